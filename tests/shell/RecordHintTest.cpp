// The record hint: the texts it shows for each recording mode and duration, and the window that fits them,
// closes itself and leads to the control properties.
#include "components/Bitton.h"
#include "shell/control/FormRecordHint.h"
#include "shell/control/RecordHintText.h"

#include <QLabel>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <vector>

namespace {

// Walks a table of modes and flags. The mode gives the first part of the text, each set flag adds
// its part after ", ", and one flag is enough for bold: mode 1 with both flags gives "限制/循环, 定时器,
// 激活电平". Red is expected in no row.
TEST(RecordHintText, SettingsNameTheModeAndTheExtras)
{
    struct Case {
        int mode;
        bool timer, level;
        const char* text;
        bool bold;
    } cases[] = {
        {0, false, false, "限制", false},           {1, false, false, "限制/循环", false},
        {2, false, false, "无限制", false},         {0, true, false, "限制, 定时器", true},
        {2, false, true, "无限制, 激活电平", true}, {1, true, true, "限制/循环, 定时器, 激活电平", true},
    };
    for (const Case& c : cases) {
        const HintText t = RecordHintSettings(c.mode, c.timer, c.level);
        EXPECT_EQ(t.Text, c.text);
        EXPECT_EQ(t.Bold, c.bold) << c.text;
        EXPECT_FALSE(t.Red);
    }
}

// Start and finish are sample positions, divided by the rate of 44100. 4 * 44100 + 22050 samples
// give "4.5" and a warning, while exactly five seconds gives none. The 15000 samples past twelve
// seconds are about 0.34 s, shown as "12.3". Mode 2 reads "无限制" whatever the selection; the mode 0
// row with no window expects an empty text.
TEST(RecordHintText, TheDurationIsTheSelectionAndWarnsBelowFiveSeconds)
{
    struct Case {
        int mode;
        bool window;
        int64_t start, finish;
        const char* text;
        bool warn;
    } cases[] = {
        {2, true, 0, 44100, "无限制", false},
        {2, false, 0, 0, "无限制", false},
        {0, true, 0, 3 * 44100, "3", true},
        {1, true, 44100, 6 * 44100, "5", false},
        {0, true, 0, 4 * 44100 + 22050, "4.5", true},
        {0, true, 100, 100 + 12 * 44100 + 15000, "12.3", false},
        {0, true, 0, 65 * 44100 + 22050, "1:05.5", false},
        {0, true, 0, 0, "0", true},
        {0, true, 88200, 44100, "-1", true}, // a reversed selection
        {0, false, 0, 44100, "", false},
    };
    for (const Case& c : cases) {
        const HintText t = RecordHintDuration(c.mode, c.window, c.start, c.finish, 44100);
        EXPECT_EQ(t.Text, c.text) << c.start << ".." << c.finish;
        EXPECT_EQ(t.Red, c.warn) << c.text;
        EXPECT_EQ(t.Bold, c.warn) << c.text;
    }
}

TEST(RecordHintText, TheInputsListEveryLineWithItsVolume)
{
    // With the first argument false the answer is "无！", even though a line is listed.
    EXPECT_EQ(RecordHintInput(false, {{"麦克风", 80}}), "无！");
    EXPECT_EQ(RecordHintInput(true, {}), "");
    EXPECT_EQ(RecordHintInput(true, {{"线路输入", 75}, {"麦克风", 100}}), "线路输入 (75%), 麦克风 (100%)");
}

TEST(RecordHint, TheWindowFitsItsTextsAndClosesAfterSevenSeconds)
{
    TRecordHint hint;
    EXPECT_EQ(hint.windowTitle(), QStringLiteral("录音属性"));
    EXPECT_TRUE(hint.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(hint.Timer->interval(), 7000);
    hint.Device->setText("默认设备");
    hint.ShowPopup();
    EXPECT_TRUE(hint.isVisible());
    EXPECT_TRUE(hint.Timer->isActive());
    // The width with only the device text set is the base for the comparison after longer texts
    // are put in.
    const int narrow = hint.width();

    // Shown again before it closed: the seven seconds start again.
    QTest::qWait(50);
    // Some 50 ms have run off by now, so only a restarted timer can show more time left than this.
    const int left = hint.Timer->remainingTime();
    hint.Input->setText("线路输入 (75%), 麦克风 (100%), 立体声混音 (50%)");
    TRecordHint::SetHintText(hint.Duration, RecordHintDuration(0, true, 0, 3 * 44100, 44100));
    hint.ShowPopup();
    EXPECT_GT(hint.Timer->remainingTime(), left);
    EXPECT_GT(hint.width(), narrow) << "longer texts make the window wider";
    EXPECT_TRUE(hint.Duration->font().bold());
    EXPECT_EQ(hint.Duration->palette().color(QPalette::WindowText), QColor(Qt::red));

    // The timer's end hides it.
    hint.Timer->setInterval(1);
    hint.ShowPopup();
    // The wait runs the event loop, which the timer needs to fire. It returns as soon as the
    // window hides; 30000 ms is only the upper limit.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !hint.isVisible(); }, 30000));
    EXPECT_FALSE(hint.Timer->isActive());
}

TEST(RecordHint, LinksHideTheWindowAndOpenTheirPage)
{
    TRecordHint hint;
    std::vector<int> pages;
    hint.ShowProperties = [&](int page) { pages.push_back(page); };
    hint.Device->setText("默认设备");
    struct Case {
        TLink* link;
        int page;
    } cases[] = {{hint.InputLink, 2}, {hint.DeviceLink, 4}, {hint.SettingsLink, 1}};
    for (const Case& c : cases) {
        // Each click hides the window, so every link needs it shown again.
        hint.ShowPopup();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&hint));
        QTest::mouseClick(c.link, Qt::LeftButton, {}, QPoint(4, c.link->height() / 2));
        EXPECT_FALSE(hint.isVisible());
        EXPECT_FALSE(hint.Timer->isActive());
        // Stops the test here when no page was reported, since back() on an empty vector is
        // undefined.
        ASSERT_FALSE(pages.empty());
        EXPECT_EQ(pages.back(), c.page);
    }
    // Checking only the last page would miss a link that reports twice; the total shows one call
    // per click.
    EXPECT_EQ(pages.size(), 3u);

    // The picture only hides it.
    hint.ShowPopup();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&hint));
    // The click goes to the window itself, at the centre of the picture's geometry.
    QTest::mouseClick(&hint, Qt::LeftButton, {}, hint.ImageRecord->geometry().center());
    EXPECT_FALSE(hint.isVisible());
    EXPECT_EQ(pages.size(), 3u);
}

} // namespace
