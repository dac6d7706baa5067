#include "tools/cues/MergeFiles.h"

#include "engine/EngineMessages.h"
#include "engine/File.h"
#include "engine/ProgressFactory.h"
#include "engine/SXLists.h"
#include "engine/Serr.h"
#include "engine/Texts.h"
#include "formats/AudioManager.h"
#include "tests/support/NameTakenWhileWriting.h"
#include "tests/support/RecordingMessages.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ToolOracle.h"
#include "tools/cues/FormMerger.h"
#include "tools/cues/SplitFile.h"

#include "platform/ui/Idle.h"

#include <QListWidget>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using SxTest::Output;
using SxTest::RecordingMessages;
using SxTest::ScratchPath;
using SxTest::Shell;

class MergeFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!SxTest::HaveTool("sox"))
            GTEST_SKIP() << "sox is missing";
        ASSERT_TRUE(MakeCDWaveWriter(file_, format_));
    }

    // A sox-made tone file.
    static std::string Tone(const std::string& name, int rate, int channels, double seconds, int frequency)
    {
        const std::string path = ScratchPath(name);
        EXPECT_TRUE(Shell("sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b 16 '" + path +
                          "' synth " + std::to_string(seconds) + " sine " + std::to_string(frequency) + " vol 0.5"));
        return path;
    }

    static int64_t Frames(const std::string& path) { return std::stoll("0" + Output("soxi -s '" + path + "'")); }

    static std::string NewFolder(const std::string& name)
    {
        const std::string folder = ScratchPath(name);
        std::filesystem::create_directories(folder);
        return folder + "/";
    }

    static size_t FileCount(const std::string& folder)
    {
        return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
    }

    AudioManager manager_{false};
    PluginPtr<Sap::AudioFile> file_;
    PluginPtr<Sap::Format> format_; // 16-bit stereo 44100 Hz wave
};

TEST_F(MergeFilesTest, FilesOfOtherRatesAndChannelsAreConvertedWithACueEach)
{
    RecordingMessages messages;
    const std::string folder = NewFolder("mixed");
    MergeRequest request;
    request.files = {Tone("mono22.wav", 22050, 1, 2, 440), Tone("stereo44.wav", 44100, 2, 3, 660)};
    request.output = folder + "out.wav";
    request.format = format_.get();
    request.cueSheet = true;
    SXCueList cues;
    ASSERT_TRUE(MergeFiles(request, cues));
    EXPECT_TRUE(messages.errors.empty());
    EXPECT_EQ(Frames(request.output), 220500);
    EXPECT_EQ(Output("soxi -c '" + request.output + "'"), "2\n");
    ASSERT_EQ(cues.count, 2);
    EXPECT_EQ(cues.At(0)->name, std::filesystem::path(request.files[0]).stem().string());
    EXPECT_DOUBLE_EQ(cues.At(0)->position, 0.0);
    EXPECT_EQ(cues.At(1)->name, std::filesystem::path(request.files[1]).stem().string());
    EXPECT_DOUBLE_EQ(cues.At(1)->position, 2.0);
    std::ifstream sheet(folder + "out.cue", std::ios::binary);
    std::string first;
    std::getline(sheet, first);
    EXPECT_EQ(first, "FILE \"" + request.output + "\" WAVE\r");
    EXPECT_EQ(FileCount(folder), 2u); // the output and its sheet, no work file
}

TEST_F(MergeFilesTest, SameRateFilesJoinBitIdenticalToSox)
{
    RecordingMessages messages;
    const std::string folder = NewFolder("same");
    MergeRequest request;
    request.files = {Tone("a.wav", 44100, 2, 1.3, 300), Tone("b.wav", 44100, 2, 0.7, 500),
                     Tone("c.wav", 44100, 2, 2.1, 700)};
    request.output = folder + "ours.wav";
    request.format = format_.get();
    SXCueList cues;
    ASSERT_TRUE(MergeFiles(request, cues));
    const std::string theirs = ScratchPath("theirs.wav"), ourRaw = ScratchPath("ours.raw"),
                      theirRaw = ScratchPath("theirs.raw");
    ASSERT_TRUE(
        Shell("sox '" + request.files[0] + "' '" + request.files[1] + "' '" + request.files[2] + "' '" + theirs + "'"));
    ASSERT_TRUE(Shell("sox '" + request.output + "' -t raw '" + ourRaw + "'"));
    ASSERT_TRUE(Shell("sox '" + theirs + "' -t raw '" + theirRaw + "'"));
    EXPECT_TRUE(Shell("cmp '" + ourRaw + "' '" + theirRaw + "'"));
}

// A cancel and a file without audio: the old output stays, no work file is left; only the failure is reported,
// naming its file.
TEST_F(MergeFilesTest, CancelAndFailureLeaveTheOldOutputAndNoWorkFile)
{
    const std::string folder = NewFolder("fail");
    MergeRequest request;
    request.files = {Tone("x.wav", 44100, 2, 1, 300), Tone("y.wav", 44100, 2, 1, 400)};
    request.output = folder + "out.wav";
    request.format = format_.get();
    std::ofstream(request.output) << "old";
    {
        RecordingMessages messages;
        HeadlessProgressFactory cancelling;
        cancelling.cancelAfterUpdates = 1;
        SetProgressFactory(&cancelling);
        SXCueList cues;
        EXPECT_FALSE(MergeFiles(request, cues));
        SetProgressFactory(nullptr);
        EXPECT_TRUE(messages.errors.empty());
    }
    EXPECT_EQ(FileCount(folder), 1u);
    {
        RecordingMessages messages;
        const std::string empty = ScratchPath("empty.wav");
        ASSERT_TRUE(Shell("sox -n -r 44100 -c 2 -b 16 '" + empty + "' trim 0 0"));
        request.files.push_back(empty);
        SXCueList cues;
        EXPECT_FALSE(MergeFiles(request, cues));
        ASSERT_EQ(messages.errors.size(), 1u);
        EXPECT_EQ(messages.errors[0], empty + "\n\n" + StatusText(11));
    }
    EXPECT_EQ(FileCount(folder), 1u);
    std::ifstream old(request.output);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "old");
}

// A merged sound that cannot take the output's name (a folder took it while the merge ran) is kept beside it under a
// name the clean-up of stale temporary files leaves alone, and the message says where. A folder there from the start
// is refused before anything is written.
TEST_F(MergeFilesTest, AResultThatCannotTakeItsNameIsKeptBesideIt)
{
    RecordingMessages messages;
    const std::string folder = NewFolder("taken");
    MergeRequest request;
    request.files = {Tone("one.wav", 44100, 2, 1, 300), Tone("two.wav", 44100, 2, 1, 500)};
    request.output = folder + "out.wav";
    std::filesystem::create_directory(request.output);
    request.format = format_.get();
    SXCueList cues;
    EXPECT_FALSE(MergeFiles(request, cues));
    ASSERT_EQ(messages.errors.size(), 1u);
    EXPECT_EQ(messages.errors[0], request.output + "\n\n" + StatusText(Serr::StatusCannotCreate));
    EXPECT_EQ(FileCount(folder), 1u); // the folder in the way alone
    std::filesystem::remove(request.output);

    messages.errors.clear();
    SxTest::NameTakenFactory takes(request.output);
    SetProgressFactory(&takes);
    cues.Clear();
    EXPECT_FALSE(MergeFiles(request, cues));
    SetProgressFactory(nullptr);
    const std::string kept = folder + "out (1).wav";
    ASSERT_EQ(messages.errors.size(), 1u);
    EXPECT_EQ(messages.errors[0], std::string(InterfaceText(Text::CannotReplaceOriginal)) + kept);
    EXPECT_EQ(RemoveStaleTempFiles(folder), 0);
    EXPECT_EQ(Frames(kept), 88200);
    EXPECT_EQ(FileCount(folder), 2u); // the folder in the way and the kept result
}

// A merged file is the user's like any other: a new one gets what the file-creation mask in force allows, one that
// replaces a file keeps that file's permissions, never the private mode of the work file it was written as. The mask
// is the one set when the file is written, whatever it was when the program wrote its first file.
TEST_F(MergeFilesTest, TheResultGetsTheTargetsPermissionsNotThePrivateOnesOfItsWorkFile)
{
    MergeRequest request;
    request.files = {Tone("one.wav", 44100, 2, 0.2, 300), Tone("two.wav", 44100, 2, 0.2, 500)};
    request.format = format_.get();
    struct Case {
        const char* name;
        int existing; // the mode of the file replaced, -1 for a new file
        mode_t expected;
    };
    // The mask the test was started with comes back however the test ends.
    struct OuterMask {
        const mode_t mask = ::umask(022);
        ~OuterMask() { ::umask(mask); }
    } outer;
    for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{002}}) {
        SCOPED_TRACE(mask);
        ::umask(mask);
        const std::string folder = NewFolder("modes");
        for (const Case& c : {Case{"new.wav", -1, static_cast<mode_t>(0666 & ~mask)}, Case{"shared.wav", 0664, 0664},
                              Case{"kept.wav", 0640, 0640}}) {
            SCOPED_TRACE(c.name);
            request.output = folder + c.name;
            if (c.existing >= 0) {
                std::ofstream(request.output) << "old";
                ::chmod(request.output.c_str(), static_cast<mode_t>(c.existing));
            }
            SXCueList cues;
            ASSERT_TRUE(MergeFiles(request, cues));
            struct stat info {};
            ASSERT_EQ(::stat(request.output.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, c.expected);
            EXPECT_EQ(Frames(request.output), 17640);
        }
    }
}

TEST(Playlist, EntriesResolveAgainstTheListsFolder)
{
    const std::string folder = ScratchPath("lists");
    std::filesystem::create_directories(folder + "/sub");
    std::ofstream(folder + "/sub/a.wav") << "a";
    std::ofstream(folder + "/b c.wav") << "b";
    const std::string list = folder + "/x.m3u";
    std::ofstream(list) << "#EXTM3U\r\n  sub\\a.wav  \r\n\r\n# sub/b.wav\r\nsub/missing.wav\r\nfile://" << folder
                        << "/b%20c.wav\r\nhttp://example.org/s.mp3\r\n"
                        << folder << "/sub/a.wav\r\nsub/missing.wav\r\n";
    std::vector<std::string> missing;
    const std::vector<std::string> files = ReadPlaylist(list, &missing);
    EXPECT_EQ(files, (std::vector<std::string>{folder + "/sub/a.wav", folder + "/b c.wav", folder + "/sub/a.wav"}));
    EXPECT_EQ(missing, std::vector<std::string>{folder + "/sub/missing.wav"});
    EXPECT_TRUE(ReadPlaylist(folder + "/none.m3u").empty());

    // The dialog adds what the list names and reports each missing name once.
    RecordingMessages messages;
    TFileMergerForm form(nullptr);
    form.AddFileOrPlaylist(list);
    form.AddFileOrPlaylist(folder + "/b c.wav");
    EXPECT_EQ(form.FileList->count(), 4);
    EXPECT_EQ(messages.errors.size(), 1u);
    form.FileList->setCurrentRow(0);
    form.RemoveFileAction->Execute();
    EXPECT_EQ(form.FileList->count(), 3);
    EXPECT_EQ(form.FileList->currentRow(), 0);
    // Merging needs two files.
    form.RemoveAllFileAction->Execute();
    form.AddFileOrPlaylist(folder + "/b c.wav");
    IdleRunner::RunOnce();
    EXPECT_FALSE(form.MergeAction->isEnabled());
    form.AddFileOrPlaylist(folder + "/sub/a.wav");
    IdleRunner::RunOnce();
    EXPECT_TRUE(form.MergeAction->isEnabled());
}

} // namespace
