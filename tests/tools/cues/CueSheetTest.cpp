/*
 * Tests the cue sheet writer and reader on real files in scratch folders. The helpers fill an
 * SXCueList and move raw bytes to and from disk, so the tests can compare exact text, line ends
 * and stray bytes. Sheets are written from a list, checked by an outside tool and read back, or
 * made by hand, sound and damaged, and read directly. The error texts gathered by a
 * RecordingMessages show whether a failure was reported, and how often. The last test goes through
 * AudioEditor, which finds the sheet by itself when a sound is opened.
 */
#include "engine/CueSheet.h"
#include "engine/Options.h"
#include "engine/SXLists.h"
#include "engine/Texts.h"
#include "formats/AudioManager.h"
#include "tests/support/RecordingMessages.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ToolOracle.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

using SxTest::Output;
using SxTest::RecordingMessages;
using SxTest::ScratchPath;

// Sap::Cue takes writable pointers, hence the local copies, which last until this returns. A
// failed ASSERT here leaves this helper but does not stop the calling test.
void AddCue(SXCueList& cues, double position, const std::string& name, const std::string& text = "")
{
    std::string n = name, t = text;
    Sap::Cue cue{position, n.data(), t.data()};
    ASSERT_TRUE(cues.Add(&cue));
}

void WriteFile(const std::string& path, const std::string& text)
{
    // Binary mode keeps line ends and zero bytes as given. The temporary stream closes at the end
    // of the statement, so the file is complete before anything reads it.
    std::ofstream(path, std::ios::binary) << text;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Directory order is unspecified, so both lists are sorted before comparing. One leftover file is
// enough to make the result false.
bool OnlyTheseFiles(const std::string& folder, std::vector<std::string> names)
{
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    std::sort(names.begin(), names.end());
    return found == names;
}

std::string NameOf(const std::string& path)
{
    return std::filesystem::path(path).filename().string();
}

// A folder that already exists is accepted and keeps its contents.
std::string NewFolder(const std::string& name)
{
    const std::string folder = ScratchPath(name);
    std::filesystem::create_directories(folder);
    return folder;
}

// Times are minutes, seconds and frames of 1/75 s. 59.9999 s is 4499.99 frames, which rounds to
// 4500 and carries into a full minute; 3723.52 s is 62 minutes, 3 seconds and 0.52 * 75 = 39
// frames. Minutes do not roll over into hours, so 6000 s gives 100.
TEST(CueSheet, IndexTimesRoundHalfAFrameAndKeepMinutesUnlimited)
{
    struct Case {
        double seconds;
        const char* text;
    } cases[] = {
        {0.0, "00:00:00"}, {59.9999, "01:00:00"},  {3723.52, "62:03:39"},
        {2.0, "00:02:00"}, {1.0 / 75, "00:00:01"}, {6000.0, "100:00:00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CueIndexTime(c.seconds), c.text) << c.seconds;
    EXPECT_STREQ(CueSheetTypeKeyword("Wave"), "WAVE");
    EXPECT_STREQ(CueSheetTypeKeyword("MPEG Audio"), "MP3");
    EXPECT_STREQ(CueSheetTypeKeyword("Apple"), "AIFF");
    EXPECT_STREQ(CueSheetTypeKeyword(""), "BINARY");
}

// Five cues of a WAV: the sheet is what an independent reader takes (cuebreakpoints prints the breakpoints of every
// track after the first), and reading it back gives every name and description as written.
TEST(CueSheet, AWrittenSheetIsReadByCuetoolsAndReadBackWhole)
{
    if (!SxTest::HaveTool("cuebreakpoints"))
        GTEST_SKIP() << "cuetools is not installed";
    RecordingMessages messages;
    const std::string folder = NewFolder("five");
    SXCueList cues;
    const std::string longName(255, 'n');
    std::string longText(10000, 'd');
    // A keyword deep inside a long description must come back as plain text and not start another
    // track.
    longText.replace(300, 5, "TRACK");
    // The cues are added out of time order on purpose; the sheet and the list read back are
    // expected in time order.
    AddCue(cues, 12.4, "say \"hi\"", "two\r\nlines");
    AddCue(cues, 1.0, "first");
    AddCue(cues, 30.25, longName, longText);
    // This text holds a real backslash followed by n. Line breaks are written the same way, so the
    // writer has to mark the difference for both to come back right.
    AddCue(cues, 7.0, "back", "a literal \\n and \\\\ stay");
    AddCue(cues, 59.9999, "minute", "\n");
    const std::string sheet = folder + "/song.cue";
    ASSERT_TRUE(WriteCueSheetFile(cues, folder + "/song.wav", "Wave", "", false));
    EXPECT_TRUE(messages.errors.empty());

    const std::string text = ReadFile(sheet);
    EXPECT_EQ(text.rfind("FILE \"" + folder + "/song.wav\" WAVE\r\n", 0), 0u) << text.substr(0, 200);
    EXPECT_EQ(text.find("\n\n"), std::string::npos);
    // A quote inside a title is doubled, and a line break in a description becomes backslash and
    // n, which keeps the description on one REM line.
    EXPECT_NE(text.find("    TITLE \"say \"\"hi\"\"\"\r\n"), std::string::npos);
    EXPECT_NE(text.find("    REM SX two\\nlines\r\n"), std::string::npos);
    // Breakpoints of tracks 2..5 in m:ss.ff form.
    EXPECT_EQ(Output("cuebreakpoints '" + sheet + "'"), "0:07.00\n0:12.30\n0:30.19\n1:00.00\n");

    // The lone "\n" of the last cue comes back as "\r\n", the line end the reader gives to every
    // break here.
    SXCueList back;
    ASSERT_TRUE(ReadCueSheet(sheet, back, false));
    ASSERT_EQ(back.count, 5);
    const char* names[] = {"first", "back", "say \"hi\"", longName.c_str(), "minute"};
    const char* texts[] = {"", "a literal \\n and \\\\ stay", "two\r\nlines", longText.c_str(), "\r\n"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_STREQ(back.At(i)->name, names[i]);
        EXPECT_STREQ(back.At(i)->text, texts[i]);
    }
    // The sheet holds whole frames, so a position can move a little: 30.25 s is 18.75 frames past
    // 30 s and is stored as 19.
    EXPECT_NEAR(back.At(2)->position, 12.4, 1.0 / 75);
}

// New cues go behind the four already in the list. A track without a title is named by its index
// in the list, not its track number, hence "4" for the first one added. A track needs a readable
// INDEX 01 to give a cue: INDEX 00 alone or "aa:bb:cc" gives none. 00:03:15 is 3 + 15/75 = 3.2 s.
TEST(CueSheet, HandWrittenSheetsReadAsTheirKeywordsSay)
{
    // If the long line were read in pieces, its tail would look like a track with a cue at 9 s.
    const std::string rem3000 = "REM " + std::string(3000, 'x') + " TRACK 09 INDEX 01 00:09:00";
    struct Case {
        const char* what;
        std::string sheet;
        std::vector<std::pair<double, std::string>> cues; // read into a list that holds 4 cues
        bool read;
    } cases[] = {
        {"lower case",
         "file \"a.wav\" wave\n track 01 audio\n  title \"One\"\n  index 01 00:01:00\n",
         {{1.0, "One"}},
         true},
        {"pre-gap",
         "TRACK 01 AUDIO\r\nINDEX 00 00:00:00\r\nINDEX 01 00:02:00\r\nTRACK 02 AUDIO\r\nINDEX 00 00:05:00\r\n",
         {{2.0, "4"}},
         true},
        {"no track line", "FILE \"a.wav\" WAVE\nTITLE \"x\"\nINDEX 01 00:01:00\n", {}, false},
        {"title-less track", "TRACK 01 AUDIO\n  INDEX 01 00:03:15\n", {{3.2, "4"}}, true},
        {"long REM line",
         "TRACK 01 AUDIO\n" + rem3000 + "\nTITLE Bare words \nINDEX 01 00:04:00\n",
         {{4.0, "Bare words"}},
         true},
        {"missing quote", "TRACK 01 AUDIO\nTITLE \"open end\nINDEX 01 01:00:00\n", {{60.0, "open end"}}, true},
        {"unknown keywords and bad times",
         "TRACK 01 AUDIO\nFLAGS DCP\nINDEX 01 aa:bb:cc\nTRACK 02 AUDIO\nPERFORMER \"p\"\nINDEX 01 99:00:00\n",
         {{5940.0, "4"}},
         true},
    };
    for (const Case& c : cases) {
        RecordingMessages messages;
        const std::string path = ScratchPath("hand.cue");
        WriteFile(path, c.sheet);
        SXCueList cues;
        for (int i = 0; i < 4; ++i)
            AddCue(cues, 100.0 + i, "old" + std::to_string(i));
        EXPECT_EQ(ReadCueSheet(path, cues, false), c.read) << c.what;
        // Holds for the failing sheet too: it must leave the four old cues and add nothing.
        ASSERT_EQ(cues.count, 4 + static_cast<int>(c.cues.size())) << c.what;
        for (size_t i = 0; i < c.cues.size(); ++i) {
            EXPECT_NEAR(cues.At(4 + static_cast<int>(i))->position, c.cues[i].first, 1e-9) << c.what;
            EXPECT_EQ(cues.At(4 + static_cast<int>(i))->name, c.cues[i].second) << c.what;
        }
        if (c.read) {
            EXPECT_TRUE(messages.errors.empty()) << c.what;
        } else {
            ASSERT_EQ(messages.errors.size(), 1u) << c.what;
            EXPECT_EQ(messages.errors[0], NameOf(path) + "\n" + InterfaceText(Text::CannotParseCueFile));
        }
    }
}

// Damaged sheets: what is valid is read, the rest is reported once (never on the quiet road), nothing hangs.
TEST(CueSheet, DamagedSheetsGiveWhatIsValidAndOneReport)
{
    std::string many;
    // Goes past the 99 tracks of the usual format, with three-digit track numbers and minutes.
    for (int i = 1; i <= 150; ++i)
        many += "TRACK " + std::to_string(i) + " AUDIO\nINDEX 01 " + std::to_string(i) + ":00:00\n";
    std::string garbage = "TRACK 01 AUDIO\nINDEX 01 00:01:00\n";
    // The multiplier is odd, so every 256 steps run through all byte values, zero and line feed
    // included, and the bytes are the same on each run.
    for (int i = 0; i < 5000; ++i)
        garbage += static_cast<char>((i * 7919) % 256);
    const std::string huge = "TRACK 01 AUDIO\nTITLE \"" + std::string(10 * 1024 * 1024, 'h') +
                             "\"\nINDEX 01 00:01:00\nTRACK 02 AUDIO\nINDEX 01 00:02:00\n";
    // The last row passes its length of 9 because the text begins with a zero byte, where a plain
    // C string would end.
    struct Case {
        const char* what;
        std::string sheet;
        int cues;
    } cases[] = {
        {"150 tracks", many, 150},
        {"binary garbage", garbage, 1},
        {"10 MB line", huge, 2},
        {"only garbage", std::string("\x00\xff\xfe TRACK", 9), 0},
    };
    for (const Case& c : cases) {
        const std::string path = ScratchPath("bad.cue");
        WriteFile(path, c.sheet);
        for (const bool quiet : {false, true}) {
            RecordingMessages messages;
            SXCueList cues;
            EXPECT_EQ(ReadCueSheet(path, cues, quiet), c.cues > 0) << c.what;
            EXPECT_EQ(cues.count, c.cues) << c.what;
            // A sheet that yields at least one cue counts as read and reports nothing, however
            // much of it was skipped. An error appears when no cue was found and the call was not
            // quiet.
            EXPECT_EQ(messages.errors.size(), !quiet && c.cues == 0 ? 1u : 0u) << c.what;
        }
    }
    RecordingMessages messages;
    SXCueList cues;
    const std::string missing = ScratchPath("missing.cue");
    EXPECT_FALSE(ReadCueSheet(missing, cues, false));
    ASSERT_EQ(messages.errors.size(), 1u);
    EXPECT_EQ(messages.errors[0], NameOf(missing) + "\n" + InterfaceText(Text::CannotFindCueFile));
    QuietCueSheetReader quietReader;
    quietReader.ReadCueSheet(missing.c_str(), cues);
    // The count is still the one from the loud call above, so the quiet reader added no message
    // for the same missing file.
    EXPECT_EQ(messages.errors.size(), 1u);
}

TEST(CueSheet, TheWriterRefusesWithoutLosingTheOldSheet)
{
    const std::string folder = NewFolder("refusals");
    SXCueList empty, cues;
    AddCue(cues, 1.0, "a");
    {
        RecordingMessages messages;
        // No cues: nothing written, an existing sheet untouched.
        WriteFile(folder + "/old.cue", "old");
        // Having no cues counts as success, not as a refusal.
        EXPECT_TRUE(WriteCueSheetFile(empty, folder + "/old.wav", "Wave", "", false));
        EXPECT_EQ(ReadFile(folder + "/old.cue"), "old");
        // Untitled sound.
        EXPECT_FALSE(WriteCueSheetFile(cues, "", "Wave", "", false));
        ASSERT_EQ(messages.errors.size(), 1u);
        EXPECT_EQ(messages.errors[0], InterfaceText(Text::CueFileNeedsName));
    }
    {
        // An existing sheet without overwrite: the question's Cancel keeps it.
        struct Refusing : RecordingMessages {
            // Keeps the question for checking and answers Cancel in place of the user.
            int Confirm(const char* question, int, int) override
            {
                questions.emplace_back(question);
                return Sap::AskCancel;
            }
            std::vector<std::string> questions;
        } messages;
        EXPECT_FALSE(WriteCueSheetFile(cues, folder + "/old.wav", "Wave", "", false));
        ASSERT_EQ(messages.questions.size(), 1u);
        EXPECT_EQ(messages.questions[0], "old.cue\n" + std::string(InterfaceText(Text::OverwriteCueFileQuestion)));
        EXPECT_EQ(ReadFile(folder + "/old.cue"), "old");
        EXPECT_TRUE(WriteCueSheetFile(cues, folder + "/old.wav", "Wave", "", true));
        EXPECT_NE(ReadFile(folder + "/old.cue").find("TITLE \"a\""), std::string::npos);
    }
    {
        // A folder that refuses writing: reported, the old sheet kept, no temporary file left.
        RecordingMessages messages;
        // The block above replaced the old sheet, so its known content is put back first.
        WriteFile(folder + "/old.cue", "old");
        // Without write permission on the folder no file can be created or renamed in it, though
        // the ones there can still be read.
        std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        const bool refused = !WriteCueSheetFile(cues, folder + "/old.wav", "Wave", "", true);
        // Permissions come back before any check, since a failed ASSERT would leave the test with
        // the folder still locked.
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
        // Root may write despite the permissions, so the refusal is checked for other users alone.
        if (::geteuid() != 0) {
            EXPECT_TRUE(refused);
            ASSERT_EQ(messages.errors.size(), 1u);
            EXPECT_EQ(messages.errors[0], "old.cue\n" + std::string(InterfaceText(Text::CannotCreateCueFile)));
            EXPECT_EQ(ReadFile(folder + "/old.cue"), "old");
        }
        EXPECT_TRUE(OnlyTheseFiles(folder, {"old.cue"}));
    }
}

// The sheet beside a sound being opened: a damaged one gives what it can and shows nothing, which a quiet or batch
// open could not answer.
TEST(CueSheet, TheSheetBesideAnOpenedSoundIsReadQuietly)
{
    if (!SxTest::HaveTool("sox"))
        GTEST_SKIP() << "sox is not installed";
    const std::string folder = NewFolder("beside");
    ASSERT_TRUE(SxTest::Shell("sox -n -r 44100 -c 1 -b 16 '" + folder + "/song.wav' synth 3 sine 440"));
    // One usable track with an unclosed title, one with an unreadable time, then bytes with a zero
    // among them, kept by the explicit length of 10.
    WriteFile(folder + "/song.cue", "FILE \"song.wav\" WAVE\nTRACK 01 AUDIO\nTITLE \"good\nINDEX 01 00:01:00\n"
                                    "TRACK 02 AUDIO\nINDEX 01 xx\n" +
                                        std::string("\xff\xfe\x00garbage", 10) + "\n");
    AudioManager manager(false);
    ManagerFileOpener opener(manager);
    QuietCueSheetReader reader;
    // The opener and reader are set for the whole class and point at locals of this test, so they
    // are cleared below before those locals go away.
    AudioEditor::SetFileOpener(&opener);
    AudioEditor::SetCueSheetReader(&reader);
    Options.UseCueFile = true;
    RecordingMessages messages;
    {
        AudioEditor sound(folder + "/song.wav", AudioEditor::StorageMemory, nullptr, false);
        ASSERT_EQ(sound.Cues().count, 1);
        EXPECT_STREQ(sound.Cues().At(0)->name, "good");
        EXPECT_DOUBLE_EQ(sound.Cues().At(0)->position, 1.0);
    }
    Options.UseCueFile = false;
    AudioEditor::SetCueSheetReader(nullptr);
    AudioEditor::SetFileOpener(nullptr);
    EXPECT_TRUE(messages.errors.empty());
}

} // namespace
