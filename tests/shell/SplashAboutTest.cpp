// The splash with its stages and picture, and the about box with the update switch.
#include "ShellFixtures.h"

#include "components/Bitton.h"
#include "engine/Options.h"
#include "engine/SXRegistry.h"
#include "engine/Switches.h"
#include "engine/Version.h"
#include "shell/startup/FormAbout.h"
#include "shell/startup/FormSplash.h"
#include "shell/startup/Logo.h"
#include "tests/support/RecordingOpener.h"
#include "tests/support/TestContext.h"
#include "tools/common/Help.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Where a person finds the pictures to look at.
std::string SplashAboutShotPath(const char* name)
{
    std::string path = SX_SHOT_FOLDER;
    path += '/';
    path += name;
    return path;
}

using SxTest::RecordingOpener;

// Runs act on the modal box once it shows.
template <typename Box, typename Act> void SplashAboutWhenShown(Act act)
{
    QTimer::singleShot(0, SxTest::TestContext(), [act] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<Box*>(w); box && box->isVisible()) {
                act(box);
                return;
            }
    });
}

TEST(Splash, StagesShowTheirTexts)
{
    EXPECT_EQ(SplashStageText(0), QStringLiteral("正在加载设置..."));
    EXPECT_EQ(SplashStageText(4), QStringLiteral("正在创建控制器窗口和视觉..."));
    EXPECT_EQ(SplashStageText(8), QStringLiteral("完成"));
    EXPECT_EQ(SplashStageText(9), QString());

    TSplashForm splash;
    EXPECT_EQ(splash.size(), QSize(216, 98));
    EXPECT_EQ(splash.windowTitle(), QStringLiteral("Sonatrix"));
    EXPECT_TRUE(splash.windowFlags() & Qt::FramelessWindowHint);
    splash.show();
    for (int stage = 0; stage <= 8; ++stage) {
        splash.SetStage(stage);
        EXPECT_EQ(splash.Status->text(), SplashStageText(stage));
    }
}

TEST(Splash, NotInBatchModeAndNotWithTheSwitch)
{
    SetCommandLine({"/music/a.wav"});
    EXPECT_TRUE(SplashWanted(false));
    EXPECT_FALSE(SplashWanted(true));
    SetCommandLine({"-NoSplash", "/music/a.wav"});
    EXPECT_FALSE(SplashWanted(false));
    SetCommandLine({});
}

TEST(Splash, TheLogoFillsWithLightAsTheStagesGoBy)
{
    TSplashForm splash;
    const QRect logo = splash.LogoRect();
    const int unit = logo.width() / kLogoUnitsWide;
    EXPECT_EQ(unit, 4);
    EXPECT_EQ(logo.width(), 48 * unit);
    EXPECT_EQ(logo.height(), 16 * unit);
    // Inside the first half-wave near its crest, and beside the logo.
    const QPoint crest(logo.left() + 6 * unit, logo.top() + 2 * unit + 1);
    const QPoint beside(8, 8);

    splash.SetStage(0);
    const QImage first = splash.Picture();
    ASSERT_FALSE(first.isNull());
    splash.SetStage(8);
    const QImage last = splash.Picture();
    ASSERT_TRUE(last.save(QString::fromStdString(SplashAboutShotPath("Splash.png"))));

    const QColor gold0 = first.pixelColor(crest), gold8 = last.pixelColor(crest);
    EXPECT_GT(gold0.red(), 200);
    EXPECT_GT(gold0.green(), 180);
    EXPECT_LT(gold0.blue(), 70);
    EXPECT_GT(gold8.blue(), gold0.blue()) << "the bright band rose to the crest";
    const QColor blue = first.pixelColor(beside);
    EXPECT_EQ(blue.red(), 0);
    EXPECT_EQ(blue.green(), 0);
    EXPECT_GE(blue.blue(), 128);

    // The version is written at the bottom right of the working area: its light face is the only grey there (the
    // background and the shadow have no red and no green).
    int versionPixels = 0;
    for (int y = 40; y < 98 - splash.Status->height(); ++y)
        for (int x = 150; x < 211; ++x) {
            const QColor c = last.pixelColor(x, y);
            versionPixels += c.red() >= 64 && c.red() == c.green();
        }
    EXPECT_GT(versionPixels, 20);
}

TEST(About, TheBoxShowsTheVersionAndStoresTheUpdateSwitch)
{
    SXRegistry(kOptionsKey).DeleteKey();
    Options = SXOptions{};
    ASSERT_TRUE(Options.CheckForUpdates);
    // The switch means something only where an update server is set.
    SXRegistry(kOptionsKey).WriteString("UpdateServer", "http://127.0.0.1:9/");
    QImage shot;
    SplashAboutWhenShown<TAboutBox>([&](TAboutBox* box) {
        EXPECT_EQ(box->Program->text(), QStringLiteral("Sonatrix v") + QString::fromStdString(ProgramVersionText()));
        EXPECT_TRUE(box->CheckUpdates->isChecked());
        EXPECT_TRUE(box->Libraries->toPlainText().contains(QStringLiteral("Qt 6")));
        shot = box->grab().toImage();
        box->CheckUpdates->setChecked(false);
        box->ButtonOk->Click();
    });
    HelpAboutExecute(nullptr);
    EXPECT_FALSE(Options.CheckForUpdates);
    EXPECT_FALSE(SXRegistry(kOptionsKey).ReadBool("CheckForUpdates", true));
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(QString::fromStdString(SplashAboutShotPath("About.png"))));

    // Escape closes it as well, leaving the switch as the user set it.
    SplashAboutWhenShown<TAboutBox>([](TAboutBox* box) {
        box->CheckUpdates->setChecked(true);
        QTest::keyClick(box, Qt::Key_Escape);
    });
    HelpAboutExecute(nullptr);
    EXPECT_TRUE(Options.CheckForUpdates);
    SXRegistry(kOptionsKey).DeleteKey();
    Options = SXOptions{};
}

// The stored choice of the update switch, written whatever the options held before.
void StoreCheckForUpdates(bool on)
{
    Options.CheckForUpdates = !on;
    SetCheckForUpdates(on);
}

// Help > About on the main window, closed with its OK button: whether its update switch was enabled and ticked.
std::pair<bool, bool> AboutSwitchAsShown(ShellTest::MainProgram& program)
{
    std::pair<bool, bool> seen{false, false};
    bool shown = false;
    SplashAboutWhenShown<TAboutBox>([&](TAboutBox* box) {
        shown = true;
        seen = {box->CheckUpdates->isEnabled(), box->CheckUpdates->isChecked()};
        QTest::mouseClick(box->ButtonOk, Qt::LeftButton);
    });
    EXPECT_TRUE(program.Action("HelpAbout")->Execute());
    EXPECT_TRUE(shown);
    return seen;
}

TEST(About, WithoutAnUpdateServerTheSwitchIsOffAndTheStoredChoiceKept)
{
    SXRegistry(kOptionsKey).DeleteKey();
    Options = SXOptions{};
    ShellTest::MainProgram program;
    for (const bool stored : {true, false}) {
        StoreCheckForUpdates(stored);
        const auto [enabled, ticked] = AboutSwitchAsShown(program);
        EXPECT_FALSE(enabled) << "stored " << stored;
        EXPECT_FALSE(ticked) << "stored " << stored;
        EXPECT_EQ(Options.CheckForUpdates, stored);
        EXPECT_EQ(SXRegistry(kOptionsKey).ReadBool("CheckForUpdates", !stored), stored);
    }

    // Once a server is set, the switch is there again with the choice the user made before.
    SXRegistry(kOptionsKey).WriteString("UpdateServer", "http://127.0.0.1:9/");
    for (const bool stored : {false, true}) {
        StoreCheckForUpdates(stored);
        const auto [enabled, ticked] = AboutSwitchAsShown(program);
        EXPECT_TRUE(enabled) << "stored " << stored;
        EXPECT_EQ(ticked, stored);
        EXPECT_EQ(Options.CheckForUpdates, stored);
    }
    SXRegistry(kOptionsKey).DeleteKey();
    Options = SXOptions{};
}

TEST(About, TheBoxShowsNoAddressAndOpensNothing)
{
    // The project has no web page yet: no link, no address in any text, and a click anywhere opens nothing.
    RecordingOpener opener;
    TAboutBox box;
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    EXPECT_TRUE(box.findChildren<TLink*>().isEmpty());
    for (const QLabel* label : box.findChildren<QLabel*>())
        EXPECT_FALSE(label->text().contains(QStringLiteral("://"))) << label->text().toStdString();
    EXPECT_FALSE(box.Libraries->toPlainText().contains(QStringLiteral("://")));
    for (QWidget* w : box.findChildren<QWidget*>())
        if (w != box.ButtonOk && w->isVisible())
            QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    EXPECT_TRUE(opener.opened.empty());
}

} // namespace
