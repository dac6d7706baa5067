// The command line as the first idle call serves it, the idle handler's requests, and the receiving end of the
// hand-over, all against a stand-in main window.
#include "StandInWindow.h"

#include "engine/EngineMessages.h"
#include "engine/Options.h"
#include "engine/Switches.h"
#include "shell/startup/HandOver.h"
#include "shell/ShellTexts.h"
#include "tests/support/RecordingMessages.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

std::string StartupRequestMakeFile(const std::string& name)
{
    const std::string path = SxTest::ScratchPath(name);
    FILE* f = std::fopen(path.c_str(), "w");
    std::fputs("RIFF", f);
    std::fclose(f);
    return path;
}

using Calls = std::vector<std::string>;

// Starts as the program does: construction, then idle calls until nothing is left to do.
Calls RunStartup(const std::vector<std::string>& commandLine, int rate = 44100, bool checkUpdates = false)
{
    SetCommandLine(commandLine);
    Options.CheckForUpdates = checkUpdates;
    StartupRequest requests;
    StandInWindow window(requests);
    window.Rate = rate;
    requests.BeginConstruction();
    requests.EndConstruction();
    for (int i = 0; i < 5 && requests.IdleCheck(); ++i)
        requests.ApplicationIdle();
    Options.CheckForUpdates = true;
    return window.Calls;
}

TEST(StartupRequest, CommandLinesOpenFilesAndSetRequests)
{
    const std::string a = StartupRequestMakeFile("a.wav"), b = StartupRequestMakeFile("b b.wav");
    const std::string folder = SxTest::ScratchPath("folder");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string dashed = StartupRequestMakeFile("-dash.wav");

    struct Case {
        std::vector<std::string> line;
        Calls calls;
    } cases[] = {
        {{a, b}, {"open " + a, "open " + b}},
        // Unknown switches, missing files and folders are passed over without a word.
        {{"-bogus", a, "-x:1", SxTest::ScratchPath("missing.wav"), folder}, {"open " + a}},
        {{"-new"}, {"new"}},
        {{a, "-play"}, {"open " + a, "play " + a}},
        {{"-record", a}, {"open " + a, "record " + a}},
        // "close" alone does nothing; with nothing to play it is dropped.
        {{"-close", a}, {"open " + a}},
        {{"-play", "-close"}, {}},
        // After "--" a name that begins with "-" is a file; "--" itself is not.
        {{"--", dashed, "-play"}, {"open " + dashed}},
        // Batch mode runs instead of everything else.
        {{"-process", a, "-play"}, {"batch"}},
        // Samples: frames 100 to 150 of the first file only.
        {{a, b, "-region:100,50"}, {"open " + a, "select 100..150 in " + a, "open " + b}},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& p : c.line)
            shown += p + " ";
        EXPECT_EQ(RunStartup(c.line), c.calls) << shown;
    }
}

TEST(StartupRequest, RegionSecondsReadTheSameUnderAGermanLocale)
{
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";
    const std::string a = StartupRequestMakeFile("first.wav"), b = StartupRequestMakeFile("second.wav");
    // 1.5 s to 3.5 s as frames of the first file's rate, rounded.
    const Calls calls = RunStartup({"-REGION:1.5,2", a, b}, 44100);
    const Calls odd = RunStartup({a, "-region:0.00001,0.00002"}, 44100);
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(calls, (Calls{"open " + a, "select 66150..154350 in " + a, "open " + b}));
    // 0.441 and 1.323 frames round to 0 and 1.
    EXPECT_EQ(odd, (Calls{"open " + a, "select 0..1 in " + a}));
}

TEST(StartupRequest, AMalformedRegionIsReportedOnceAndIgnored)
{
    const std::string a = StartupRequestMakeFile("c.wav");
    for (const char* region : {"-region:1,5,2", "-region:", "-region:x,y"}) {
        SxTest::RecordingMessages messages;
        EXPECT_EQ(RunStartup({a, region, "-play"}), (Calls{"open " + a, "play " + a})) << region;
        ASSERT_EQ(messages.errors.size(), 1u) << region;
        EXPECT_EQ(messages.errors[0], std::string(kBadSwitchNumberText) + region);
    }
}

TEST(StartupRequest, TheUpdateCheckWaitsUnlessTheProgramRecordsOrCloses)
{
    const std::string a = StartupRequestMakeFile("d.wav");
    EXPECT_EQ(RunStartup({a}, 44100, true), (Calls{"open " + a, "update check"}));
    EXPECT_EQ(RunStartup({a, "-record"}, 44100, true), (Calls{"open " + a, "record " + a}));
    EXPECT_EQ(RunStartup({a, "-play", "-close"}, 44100, true), (Calls{"open " + a, "play " + a}));
}

TEST(StartupRequest, PlayAndCloseEndTheProgramOnlyOncePlaybackIsOver)
{
    const std::string a = StartupRequestMakeFile("e.wav");
    SetCommandLine({"-play", "-close", a});
    Options.CheckForUpdates = false;
    StartupRequest requests;
    StandInWindow window(requests);
    requests.BeginConstruction();
    requests.EndConstruction();
    ASSERT_TRUE(requests.IdleCheck());
    requests.ApplicationIdle();
    EXPECT_EQ(window.Calls, (Calls{"open " + a, "play " + a}));
    EXPECT_TRUE(window.Playing);
    // While it plays there is nothing to do.
    EXPECT_FALSE(requests.IdleCheck());
    EXPECT_EQ(requests.Word, uint32_t{RequestClose});
    window.Playing = false;
    ASSERT_TRUE(requests.IdleCheck());
    requests.ApplicationIdle();
    EXPECT_EQ(window.Calls.back(), "close");
    EXPECT_EQ(requests.Word, 0u);
    Options.CheckForUpdates = true;
}

TEST(StartupRequest, TheIdleHandlerFollowsTheActiveSoundWindow)
{
    SetCommandLine({});
    Options.CheckForUpdates = false;
    StartupRequest requests;
    StandInWindow window(requests);
    requests.BeginConstruction();
    requests.EndConstruction();
    requests.ApplicationIdle();
    EXPECT_EQ(requests.Active().View, nullptr);

    window.Windows = {"one"};
    window.SelectRegion(10, 60);
    EXPECT_FALSE(requests.IdleCheck());
    EXPECT_NE(requests.Active().View, nullptr);
    EXPECT_EQ(requests.Active().Length, window.Length);
    EXPECT_EQ(requests.Active().SelectionLength, 50);

    // A play request waits for a window; record and close requests are dropped without one.
    window.Windows.clear();
    requests.Word = RequestPlay | RequestRecord | RequestClose;
    window.Calls.clear();
    EXPECT_FALSE(requests.IdleCheck());
    EXPECT_EQ(window.Calls, (Calls{"status bar"}));
    EXPECT_EQ(requests.Word, uint32_t{RequestPlay});
    EXPECT_EQ(requests.Active().Length, 0);
    window.Windows = {"two"};
    ASSERT_TRUE(requests.IdleCheck());
    requests.ApplicationIdle();
    EXPECT_EQ(window.Calls.back(), "play two");

    requests.RetileRequest = true;
    ASSERT_TRUE(requests.IdleCheck());
    requests.ApplicationIdle();
    EXPECT_EQ(window.Calls.back(), "tile");
    EXPECT_FALSE(requests.RetileRequest);
    Options.CheckForUpdates = true;
}

TEST(StartupRequest, AHandedOverTextOpensItsNamesAndMayAskForPlayback)
{
    const std::string quote = "/music/say \"hi\".wav";
    struct Case {
        std::string text;
        Calls calls;
        bool play;
    } cases[] = {
        {"\"/a.wav\" \"/b c.wav\" ", {"open /a.wav", "open /b c.wav", "front"}, false},
        {"\"/a.wav\"  -play", {"open /a.wav", "front"}, true},
        {"\"/music/say \"\"hi\"\".wav\" ", {"open " + quote, "front"}, false},
        // Short texts never ask for playback; a text that does not begin with a quote opens nothing.
        {"-play", {"front"}, false},
        {" \"/a.wav\" -play", {"front"}, true},
        // The walk stops at an empty name, a cut-off name, and takes no relative names.
        {"\"/a.wav\" \"\" \"/b.wav\" ", {"open /a.wav", "front"}, false},
        {"\"/a.wav\" \"/b.w", {"open /a.wav", "front"}, false},
        {"\"relative.wav\" \"/b.wav\" ", {"open /b.wav", "front"}, false},
        // A zero byte ends the text, whatever follows it.
        {std::string("\"/a.wav\" \0 -play", 16), {"open /a.wav", "front"}, false},
        {"", {"front"}, false},
    };
    for (const Case& c : cases) {
        StartupRequest requests;
        StandInWindow window(requests);
        EXPECT_EQ(requests.CopyData(c.text.data(), c.text.size()), 1);
        EXPECT_EQ(window.Calls, c.calls) << c.text;
        EXPECT_EQ((requests.Word & RequestPlay) != 0, c.play) << c.text;
    }
}

} // namespace
