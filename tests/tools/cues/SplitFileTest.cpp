#include "tools/cues/SplitFile.h"

#include "components/Bitton.h"
#include "components/FrameFolder.h"
#include "engine/AudioEditor.h"
#include "engine/SXLists.h"
#include "engine/Texts.h"
#include "formats/AudioManager.h"
#include "tests/support/RecordingMessages.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ToolOracle.h"
#include "tools/cues/FormSplitFile.h"

#include <QLineEdit>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using SxTest::Output;
using SxTest::RecordingMessages;
using SxTest::ScratchPath;
using SxTest::Shell;

class SplitFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!SxTest::HaveTool("sox") || !SxTest::HaveTool("python3"))
            GTEST_SKIP() << "sox or python3 is missing";
        AudioEditor::SetFileOpener(&opener_);
    }
    void TearDown() override { AudioEditor::SetFileOpener(nullptr); }

    // A 16-bit stereo WAV of quiet noise with a full-scale click on both channels at each of the frames.
    static std::string ClickFile(const std::string& name, int rate, int frames, const std::vector<int>& clicks)
    {
        const std::string path = ScratchPath(name);
        std::string list;
        for (int c : clicks)
            list += std::to_string(c) + ",";
        const std::string script = "import wave,struct,random\n"
                                   "random.seed(5)\n"
                                   "clicks={" +
                                   list +
                                   "}\n"
                                   "w=wave.open('" +
                                   path +
                                   "','wb');w.setnchannels(2);w.setsampwidth(2);"
                                   "w.setframerate(" +
                                   std::to_string(rate) +
                                   ")\n"
                                   "d=bytearray()\n"
                                   "for i in range(" +
                                   std::to_string(frames) +
                                   "):\n"
                                   "  v=30000 if i in clicks else random.randint(-300,300)\n"
                                   "  d+=struct.pack('<hh',v,v)\n"
                                   "w.writeframes(bytes(d));w.close()\n";
        const std::string maker = ScratchPath("make.py");
        std::ofstream(maker) << script;
        EXPECT_TRUE(Shell("python3 '" + maker + "'"));
        return path;
    }

    static void AddCue(AudioEditor& sound, double seconds, const std::string& name)
    {
        std::string n = name, t;
        Sap::Cue cue{seconds, n.data(), t.data()};
        sound.Cues().Add(&cue);
    }

    static int64_t Frames(const std::string& path) { return std::stoll("0" + Output("soxi -s '" + path + "'")); }

    static std::string NewFolder(const std::string& name)
    {
        const std::string folder = ScratchPath(name);
        std::filesystem::create_directories(folder);
        return folder + "/";
    }

    AudioManager manager_{false};
    ManagerFileOpener opener_{manager_};
};

TEST(SplitNames, PatternsExpandAndAreChecked)
{
    EXPECT_EQ(ExpandNamePattern("A#B##", 3, 7), "A0B07");
    EXPECT_EQ(ExpandNamePattern("曲目###", 3, 4), "曲目004");
    EXPECT_EQ(ExpandNamePattern("#x", 1, 9), "9x");
    struct Case {
        const char* pattern;
        int highest;
        bool accepted;
        Text message;
    } cases[] = {
        {"曲目###", 1 + 1 + 3, true, Text::Undo},        {"曲目###", 2 + 99, true, Text::Undo},
        {"T#", 2 + 9, false, Text::BaseNameNeedsHashes}, {"#########", 5, false, Text::BaseNameTooManyHashes},
        {"a:b#", 3, false, Text::InvalidFileName},       {"########", 5, true, Text::Undo},
    };
    for (const Case& c : cases) {
        RecordingMessages messages;
        int hashes = 0;
        EXPECT_EQ(CheckNamePattern(c.pattern, c.highest, hashes), c.accepted) << c.pattern;
        ASSERT_EQ(messages.errors.size(), c.accepted ? 0u : 1u) << c.pattern;
        if (!c.accepted && c.message != Text::BaseNameNeedsHashes) {
            EXPECT_EQ(messages.errors[0], InterfaceText(c.message));
        }
    }
    for (int c : std::initializer_list<int>{'<', '>', '\\', '/', ':', '|', '"', '*', '?', 0, 31})
        EXPECT_TRUE(IsBadFileNameChar(c)) << c;
    for (int c : std::initializer_list<int>{'a', ' ', '#', 200, -20})
        EXPECT_FALSE(IsBadFileNameChar(c)) << c;
}

// Numbered CD pieces: every piece but the last is whole sectors, the rest joins the next piece, and the pieces
// joined by sox are the original exactly.
TEST_F(SplitFileTest, CdPiecesAreWholeSectorsAndJoinToTheOriginal)
{
    const int total = 44100 * 6 + 123;
    const std::string source = ClickFile("cd.wav", 44100, total, {44541, 110250, 200000});
    AudioEditor sound(source, AudioEditor::StorageMemory, nullptr, true);
    AddCue(sound, 44541 / 44100.0, "one");
    AddCue(sound, 200000 / 44100.0, "three");
    AddCue(sound, 110250 / 44100.0, "two");
    RecordingMessages messages;
    SplitRequest request;
    request.folder = NewFolder("cd");
    request.pattern = "曲目###";
    request.hashes = 3;
    EXPECT_EQ(SplitSound(sound, request), 4);
    EXPECT_TRUE(messages.errors.empty()) << messages.errors[0];
    // Boundaries by arithmetic: each piece floors to 588 frames, the rest goes on.
    const int64_t a = 44541 / 588 * 588, b = a + (110250 - a) / 588 * 588, c = b + (200000 - b) / 588 * 588;
    const int64_t expected[] = {a, b - a, c - b, total - c};
    std::string join = "sox";
    for (int i = 0; i < 4; ++i) {
        const std::string piece = request.folder + "曲目00" + std::to_string(i + 1) + ".wav";
        EXPECT_EQ(Frames(piece), expected[i]) << piece;
        join += " '" + piece + "'";
    }
    const std::string joined = ScratchPath("joined.raw"), original = ScratchPath("source.raw");
    ASSERT_TRUE(Shell(join + " -t raw '" + joined + "'"));
    ASSERT_TRUE(Shell("sox '" + source + "' -t raw '" + original + "'"));
    EXPECT_TRUE(Shell("cmp '" + joined + "' '" + original + "'"));
    // Only the pieces are left in the folder: no temporary file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(request.folder), {}), 4);
    // A new piece gets what the user's mask allows, not its private temporary file's permissions.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat first {};
    ASSERT_EQ(::stat((request.folder + "曲目001.wav").c_str(), &first), 0);
    EXPECT_EQ(first.st_mode & 0777, 0666 & ~mask);
}

// A 48 kHz sound split by cue names for CD: each piece starts on its click (the skipped head is measured in the
// sound's frames), and the piece before the first cue is left out after the question.
TEST_F(SplitFileTest, PiecesOfA48kHzSoundStartOnTheirClicks)
{
    const std::string source = ClickFile("high.wav", 48000, 48000 * 6, {96000, 240000});
    AudioEditor sound(source, AudioEditor::StorageMemory, nullptr, true);
    AddCue(sound, 2.0, "A");
    AddCue(sound, 5.0, "B");
    RecordingMessages messages; // answers the question about the head with its default, OK
    SplitRequest request;
    request.folder = NewFolder("high");
    request.naming = SplitNaming::CueNames;
    EXPECT_EQ(SplitSound(sound, request), 2);
    for (const char* name : {"A", "B"}) {
        const std::string piece = request.folder + name + ".wav";
        const std::string raw = ScratchPath("piece.raw");
        ASSERT_TRUE(Shell("sox '" + piece + "' -t s16 -c 1 '" + raw + "'"));
        std::ifstream in(raw, std::ios::binary);
        std::vector<int16_t> samples(44100);
        in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
        const auto peak = std::max_element(samples.begin(), samples.end()) - samples.begin();
        EXPECT_LT(peak, 40) << name; // the click, a few frames in after the rate conversion
        EXPECT_GT(samples[static_cast<size_t>(peak)], 15000) << name;
    }
    EXPECT_EQ(Frames(request.folder + "A.wav"), int64_t{240000 - 96000} * 44100 / 48000 / 588 * 588);
}

// An existing piece with overwrite off is reported and kept; the other pieces are written.
TEST_F(SplitFileTest, AnExistingTargetIsReportedAndTheOthersWritten)
{
    const std::string source = ClickFile("over.wav", 44100, 44100 * 3, {44100});
    AudioEditor sound(source, AudioEditor::StorageMemory, nullptr, true);
    AddCue(sound, 1.0, "x");
    AddCue(sound, 2.0, "y");
    SplitRequest request;
    request.folder = NewFolder("over");
    request.pattern = "P#";
    request.hashes = 1;
    request.format = SplitFormat::Current;
    std::ofstream(request.folder + "P2.wav") << "keep";
    RecordingMessages messages;
    EXPECT_EQ(SplitSound(sound, request), 2);
    ASSERT_EQ(messages.errors.size(), 1u);
    EXPECT_EQ(messages.errors[0], "P2.wav\n" + std::string(InterfaceText(Text::FileExistsNotOverwritten)));
    EXPECT_EQ(Frames(request.folder + "P1.wav"), 44100);
    EXPECT_EQ(Frames(request.folder + "P3.wav"), 44100);
    std::ifstream kept(request.folder + "P2.wav");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep");
    // Without cues numbering writes one file with the whole sound.
    sound.Cues().Clear();
    request.folder = NewFolder("whole");
    EXPECT_EQ(SplitSound(sound, request), 1);
    EXPECT_EQ(Frames(request.folder + "P1.wav"), 44100 * 3);
}

// A split over an earlier one with overwrite off skips every existing piece and tells of them in one message (the
// first names and how many more), not one box per piece; the pieces that are new are written.
TEST_F(SplitFileTest, ExistingPiecesAreSkippedAndToldInOneMessage)
{
    const std::string source = ClickFile("many.wav", 8000, 8000 * 14, {});
    AudioEditor sound(source, AudioEditor::StorageMemory, nullptr, true);
    for (int i = 1; i <= 13; ++i)
        AddCue(sound, i, "c" + std::to_string(i));
    SplitRequest request;
    request.folder = NewFolder("many");
    request.pattern = "P##";
    request.hashes = 2;
    request.format = SplitFormat::Current;
    // Pieces 1 to 13 are there from before; piece 14 is new.
    for (int i = 1; i <= 13; ++i)
        std::ofstream(request.folder + ExpandNamePattern("P##", 2, i) + ".wav") << "keep";
    RecordingMessages messages;
    EXPECT_EQ(SplitSound(sound, request), 1);
    ASSERT_EQ(messages.errors.size(), 1u);
    const std::string& told = messages.errors[0];
    EXPECT_EQ(told.rfind("13 个文件已存在", 0), 0u) << told;
    for (int i = 1; i <= 10; ++i)
        EXPECT_NE(told.find("\nP" + ExpandNamePattern("##", 2, i) + ".wav"), std::string::npos) << i;
    EXPECT_EQ(told.find("P11.wav"), std::string::npos) << told;
    EXPECT_NE(told.find("另外 3 个"), std::string::npos) << told;
    EXPECT_EQ(Frames(request.folder + "P14.wav"), 8000);
    std::ifstream kept(request.folder + "P13.wav");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep");

    // Nothing new to write: the same one message, and not the one that says the sound cannot be split.
    RecordingMessages again;
    EXPECT_EQ(SplitSound(sound, request), 0);
    ASSERT_EQ(again.errors.size(), 1u);
    EXPECT_EQ(again.errors[0].rfind("14 个文件已存在", 0), 0u) << again.errors[0];
}

TEST(SplitForm, OkChecksThePatternAgainstTheHighestNumber)
{
    RecordingMessages messages;
    TSplitFileForm form(nullptr, 9);
    form.Folder->Folder->setText(QString::fromStdString(SxTest::ScratchDir()));
    form.CueNumbers->setChecked(true);
    form.Filename->setText(QStringLiteral("T#"));
    form.SetModalResult(mrOk);
    EXPECT_FALSE(form.CloseQuery());
    EXPECT_EQ(messages.errors.size(), 1u);
    form.Filename->setText(QStringLiteral("T##"));
    EXPECT_TRUE(form.CloseQuery());
    EXPECT_EQ(form.Request().hashes, 2);
    form.CueNames->setChecked(true);
    EXPECT_FALSE(form.Filename->isEnabled());
}

} // namespace
