// Help topics, the manual and web addresses: only http and https addresses and files inside the help folder are
// ever handed to the desktop.
#include "tools/common/Help.h"
#include "ShellFixtures.h"
#include "components/FormVisual.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Form.h"
#include "plugins/PluginManager.h"
#include "shell/control/ControlView.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/RecordingOpener.h"
#include "tests/support/TestSupport.h"
#include "visuals/VisualCatalogue.h"

#include <QAction>
#include <QUrl>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using SxTest::RecordingOpener;

void Touch(const std::string& path)
{
    std::fclose(std::fopen(path.c_str(), "w"));
}

class HelpTest : public testing::Test {
protected:
    void SetUp() override
    {
        folder = SxTest::ScratchPath("help");
        std::filesystem::create_directories(folder + "/sub");
        for (const char* name : {"Contents.html", "Sonatrix.htm", "OptionsStorage.html", "VisualFrequency.html"})
            Touch(folder + "/" + name);
        outside = SxTest::ScratchPath("outside.html");
        Touch(outside);
        ASSERT_EQ(symlink(outside.c_str(), (folder + "/escape.html").c_str()), 0);
        SetHelpFolder(folder);
    }
    void TearDown() override { SetHelpFolder({}); }

    std::string folder;
    std::string outside;
};

TEST_F(HelpTest, OnlyWebAddressesAndHelpFilesAreOpened)
{
    const std::string real = std::filesystem::canonical(folder).string();
    struct Case {
        std::string text;
        std::string opened; // empty: refused
    } cases[] = {
        {"https://sonatrix.example/", "https://sonatrix.example/"},
        {"HTTP://Example.org/notes?v=5#new", "http://example.org/notes?v=5#new"},
        {"Contents.html", "file://" + real + "/Contents.html"},
        {"OptionsStorage.html#undo", "file://" + real + "/OptionsStorage.html#undo"},
        // A topic stored under another file name opens that file; the stored name opens it too.
        {"VisualSpectrum.html", "file://" + real + "/VisualFrequency.html"},
        {"VisualSpectrum.html#scale", "file://" + real + "/VisualFrequency.html#scale"},
        {"VisualFrequency.html", "file://" + real + "/VisualFrequency.html"},
        {"VisualSpectrogram.html", ""}, // stored under a name this folder lacks
        {folder + "/Sonatrix.htm", "file://" + real + "/Sonatrix.htm"},
        {"", ""},
        {"http://", ""},
        {"https://exa mple.org/", ""},
        {"ftp://example.org/file", ""},
        {"file:///etc/passwd", ""},
        {"javascript:alert(1)", ""},
        {"mailto:someone@example.org", ""},
        {"5.01", ""}, // a version text is no address and no topic
        {"../" + std::filesystem::path(outside).filename().string(), ""},
        {outside, ""},
        {"escape.html", ""}, // a link inside that leads out
        {"Missing.html", ""},
        {"sub", ""},
        {"#top", ""},
        {"Contents.html; rm -rf ~", ""},
    };
    for (const Case& c : cases) {
        RecordingOpener opener;
        EXPECT_EQ(OpenDocument(c.text), !c.opened.empty()) << c.text;
        if (c.opened.empty())
            EXPECT_TRUE(opener.opened.empty()) << c.text;
        else
            EXPECT_EQ(opener.opened, std::vector<std::string>{c.opened}) << c.text;
    }
}

TEST_F(HelpTest, TheManualAndHelpJumpsOpenTopicsOfTheFolder)
{
    RecordingOpener opener;
    const std::string real = std::filesystem::canonical(folder).string();
    EXPECT_TRUE(OpenManual());
    InstallHelpHandler();
    EXPECT_TRUE(HelpJump("OptionsStorage.html"));
    SetHelpHandler({});
    EXPECT_EQ(opener.opened, (std::vector<std::string>{"file://" + real + "/Sonatrix.htm",
                                                       "file://" + real + "/OptionsStorage.html"}));
    SetHelpFolder({});
    EXPECT_EQ(HelpFolder().back(), '/');
    EXPECT_NE(HelpFolder().find("/help/"), std::string::npos);
}

// A topic that is there but that no program of the desktop opens is reported once, naming its file; a topic that
// is not there, or an address, is no such case.
TEST_F(HelpTest, ATopicNoProgramOpensIsReportedWithItsFile)
{
    const std::string real = std::filesystem::canonical(folder).string();
    RecordingOpener opener(false);
    ScriptedMessageSink boxes;
    EXPECT_FALSE(ShowHelpTopic("OptionsStorage.html"));
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Type, mtError);
    EXPECT_NE(boxes.Shown[0].Text.find(real + "/OptionsStorage.html"), std::string::npos) << boxes.Shown[0].Text;
    InstallHelpHandler();
    EXPECT_TRUE(HelpJump("Contents.html")); // a message box's Help button goes the same way
    SetHelpHandler({});
    EXPECT_EQ(boxes.Shown.size(), 2u);
    EXPECT_FALSE(ShowHelpTopic("Missing.html"));
    EXPECT_FALSE(ShowHelpTopic("VisualSpectrogram.html"));
    EXPECT_FALSE(ShowHelpTopic("https://sonatrix.example/"));
    EXPECT_EQ(boxes.Shown.size(), 2u);

    RecordingOpener opens;
    EXPECT_TRUE(ShowHelpTopic("OptionsStorage.html"));
    EXPECT_EQ(boxes.Shown.size(), 2u);
}

TEST(HelpTopics, EveryTopicTheShellNamesIsShipped)
{
    SetHelpFolder(SX_HELP_SOURCE);
    RecordingOpener opener;
    for (const char* topic :
         {"Contents.html", "Sonatrix.htm", "OptionsStorage.html", "OptionsWindow.html", "CheckForUpdates.html",
          "PlaybackError.html", "RecordError.html", "OptionsColour.html", "OptionsFileFormats.html", "FileFormat.html",
          "EffectSpectrumFilter.html", "VisualSpectrogram.html", "VisualSpectrum.html", "ViewSpecify.html"})
        EXPECT_TRUE(OpenDocument(topic)) << topic;
    SetHelpFolder({});
}

// Every built-in visual with settings, opened from the pane pop-up of the control window: its Help button is enabled
// exactly where the visual names a help topic, and pressing it opens a page that the help folder holds. The waveform
// and X-Y plot share a page that names none.
TEST(HelpTopics, EveryVisualsSettingsOfferHelpExactlyWhereItHasATopic)
{
    SetHelpFolder(SX_HELP_SOURCE);
    InstallHelpHandler();
    RecordingOpener opener;
    ShellTest::ControlWindowRig t(true);
    TControlView& c = *t.control;
    int visuals = 0;
    for (int entry = 0; entry < BuiltinVisualCount; ++entry) {
        if (!(BuiltinVisualFlags(entry) & Svp::VisualHasSettings))
            continue;
        ++visuals;
        SCOPED_TRACE(BuiltinVisualName(entry));
        ASSERT_TRUE(c.SetPaneVisual(PaneLeft, MakePluginLocation(BuiltinModuleName, BuiltinVisualName(entry)), false));
        c.SetupVisualPopup(PaneLeft, TControlView::PaneMask(PaneLeft));
        ASSERT_TRUE(c.VisualPopupProperties->isEnabled());
        bool shown = false, enabled = false;
        const size_t opened = opener.opened.size();
        SxTest::AnswerModal<TVisualForm>([&](TVisualForm& f) {
            shown = true;
            enabled = f.ButtonHelp->isEnabled();
            if (enabled)
                f.ButtonHelp->click();
            f.ButtonCancel->click();
        });
        c.VisualPopupProperties->trigger();
        ASSERT_TRUE(shown);
        const std::string name = BuiltinVisualName(entry);
        EXPECT_EQ(enabled, name != "波形" && name != "X-Y 曲线");
        ASSERT_EQ(opener.opened.size(), opened + (enabled ? 1 : 0));
        if (enabled) {
            const std::filesystem::path page =
                QUrl(QString::fromStdString(opener.opened.back())).toLocalFile().toStdString();
            EXPECT_TRUE(std::filesystem::is_regular_file(page)) << page;
            EXPECT_EQ(std::filesystem::canonical(page).parent_path(), std::filesystem::canonical(SX_HELP_SOURCE));
        }
    }
    EXPECT_EQ(visuals, 9);
    SetHelpHandler({});
    SetHelpFolder({});
}

} // namespace
