// The edit commands of batch processing: their stored records against Python's struct (written and read, planted
// in the settings file with SQLite itself), the size and value rules of loading, the marker arithmetic, the
// warnings, and what each command does to a small sound.
#include "tools/batch/EditCommand.h"

#include "engine/AudioEditor.h"
#include "engine/LevelConversion.h"
#include "engine/NumText.h"
#include "engine/SXRegistry.h"
#include "engine/Texts.h"
#include "tests/engine/SoundFixtures.h"
#include "tests/tools/batch/BatchFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

namespace {

using BatchTest::RecordingReport;
using BatchTest::StructPack;

// Expected texts come from the same interface table the commands use, so most checks follow a
// change of wording by themselves.
std::string Name(Text text)
{
    return InterfaceText(text);
}

// Formats an expected time as the commands do. The callers pass a `fraction` of -1 for silence
// lengths and -2 for marker positions; the wrong one gives a text that does not match. The result
// is a std::string, so it does not depend on the local buffer once the call returns.
std::string Time(double seconds, int fraction)
{
    char text[kNumTextSize];
    return FormatTimeText(seconds, text, fraction, 4);
}

// The leading 0 marks the value as seconds. `reference` says what they are measured from: 0 the
// beginning of the sound, 1 the start marker, 2 the end of the sound (counted backwards), 3 the
// finish marker.
PositionSpec Seconds(double value, int32_t reference)
{
    return PositionSpec{0, value, reference};
}

// The leading 1 marks the value as a percentage of the sound's length, on a scale of 0 to 100
// rather than 0 to 1.
PositionSpec Percent(double value)
{
    return PositionSpec{1, value, 0};
}

// A mono sound of `frames` frames at the rate, selected whole.
void MakeMono(AudioEditor& sound, int64_t frames, int rate)
{
    SoundFixtures::MakeSound(sound, 1, rate, {{frames, 1.0f}});
}

// The clipboard is shared by all editors and outlives a test, so copying from an editor without
// sound clears what earlier tests left there. The ASSERT ends only this helper when it fails; the
// calling test goes on.
void EmptyClipboard()
{
    AudioEditor nothing;
    nothing.Copy();
    ASSERT_EQ(ClipboardSound().TotalLength(), 0);
}

// The command is held by a shared_ptr because a vector built from a braced list copies its
// elements, which a unique_ptr would not allow.
struct RecordCase {
    const char* what;
    std::shared_ptr<EditCommand> command;
    const char* format;    // struct format of the record
    const char* arguments; // its values as Python literals
};

// Each record begins with the command's kind. Commands with parameters follow it with the number
// of bytes after these two integers: 26 for markers is twice 1 + 8 + 4, and 20 for auto trim is 8
// + 8 + 4. Simple edits store the kind alone. The "<" in the formats means little-endian without
// padding; with native alignment the doubles after a single byte would move.
std::vector<RecordCase> RecordCases()
{
    return {
        {"copy", std::make_shared<SimpleEdit>(EditCommand::Copy), "<i", "1"},
        {"replace", std::make_shared<SimpleEdit>(EditCommand::Replace), "<i", "10"},
        {"markers", std::make_shared<Selection>(Seconds(1.25, 1), Percent(75)), "<iiBdiBdi",
         "0, 26, 0, 1.25, 1, 1, 75.0, 0"},
        {"mix", std::make_shared<Mix>(0.5), "<iid", "8, 8, 0.5"},
        {"insert silence", std::make_shared<Silence>(2.5), "<iid", "9, 8, 2.5"},
        {"auto trim", std::make_shared<AutoTrim>(0.25, 0.125, 2), "<iiddi", "11, 20, 0.25, 0.125, 2"},
        {"channel", std::make_shared<Channel>(2), "<iii", "12, 4, 2"},
    };
}

// Saved records are Python's packing of the same fields, byte for byte; Python's records planted in the settings
// file load as the same command, with the same name and parameter text.
TEST(EditCommandRecords, SavedAndPlantedRecordsEqualPythonsStruct)
{
    if (!SxTest::HaveTool("python3"))
        GTEST_SKIP() << "python3 is not installed";
    SXRegistry key("Batch\\Presets\\records\\Process");
    const std::vector<RecordCase> cases = RecordCases();
    // Filled in the order of the cases, since packs[i] is later taken as the record of cases[i].
    std::vector<std::pair<std::string, std::string>> records;
    for (const RecordCase& c : cases)
        records.emplace_back(c.format, c.arguments);
    const std::vector<std::string> packs = StructPack(records);
    for (size_t i = 0; i < cases.size(); ++i) {
        const RecordCase& c = cases[i];
        SCOPED_TRACE(c.what);
        const std::string& packed = packs[i];
        // The shortest record has four bytes, so an empty string means that Python delivered
        // nothing to compare with.
        ASSERT_FALSE(packed.empty());
        ASSERT_TRUE(c.command->Save("0C", key));
        EXPECT_EQ(BatchTest::StoredData("Batch\\Presets\\records\\Process", "0C"), packed);

        // Planted under a second name, so that the load cannot succeed merely by reading back what
        // Save wrote under "0C".
        BatchTest::PlantValue("Batch\\Presets\\records\\Process", "1C", BatchTest::StoredBinary, packed);
        const std::unique_ptr<EditCommand> loaded = LoadEditCommand("1C", key);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->Kind(), c.command->Kind());
        EXPECT_EQ(loaded->GetName(), c.command->GetName());
        EXPECT_EQ(loaded->Describe(), c.command->Describe());
        // The texts above round their numbers; the bytes also show a difference that rounding
        // would hide.
        EXPECT_EQ(loaded->Record(), packed);
    }
}

// `describe` is compared only for records that load; the refused ones leave it empty.
struct ParseCase {
    const char* what;
    const char* format;
    const char* arguments;
    bool loads;
    std::string describe; // when it loads
};

// The size rules of loading and the value rules that keep outside records within the dialog's ranges.
TEST(EditCommandRecords, LoadingFollowsTheSizeAndValueRules)
{
    if (!SxTest::HaveTool("python3"))
        GTEST_SKIP() << "python3 is not installed";
    const std::string both = Name(Text::TrimBoth);
    // Refused are unknown kinds, lengths or payload counts that do not fit, and values that are
    // not finite. The marker record with payload 25 has its full 34 bytes and fails on that count
    // alone. Finite values out of range are clamped instead: silence to 0.001 to 1000000 seconds,
    // mix to -60 to 10 dB, percentages to 0 to 100. An auto trim record may lack its mode (24
    // bytes, payload 16); a missing mode, 0 or 7 all read as trimming both ends. The threshold 0.1
    // is a linear gain, hence -20 dB.
    const ParseCase cases[] = {
        {"three bytes", "<3s", "b'abc'", false, ""},
        {"40000 bytes", "<i39996x", "5", false, ""},
        {"simple edit with extra bytes", "<iii", "5, 77, 1", true, ""},
        {"unknown kind", "<i", "13", false, ""},
        {"negative kind", "<i", "-1", false, ""},
        {"channel of 16 bytes", "<iiii", "12, 4, 1, 0", false, ""},
        {"channel mask 4 kept", "<iii", "12, 4, 4", true, Name(Text::Stereo)},
        {"markers with payload 25", "<iiBdiBdi", "0, 25, 0, 1.0, 0, 0, 2.0, 0", false, ""},
        {"markers of 33 bytes", "<iiBdiBd", "0, 26, 0, 1.0, 0, 0, 2.0", false, ""},
        {"auto trim of 24 bytes", "<iidd", "11, 16, 0.5, 0.1", true, "0.500s, -20.00dB, " + both},
        {"auto trim mode 0", "<iiddi", "11, 20, 0.5, 0.1, 0", true, "0.500s, -20.00dB, " + both},
        {"auto trim mode 7", "<iiddi", "11, 20, 0.5, 0.1, 7", true, "0.500s, -20.00dB, " + both},
        {"auto trim payload 15", "<iidd", "11, 15, 0.5, 0.1", false, ""},
        {"mix of 12 bytes", "<iii", "8, 4, 0", false, ""},
        {"silence not a number", "<iid", "9, 8, float('nan')", false, ""},
        {"silence infinite", "<iid", "9, 8, float('inf')", false, ""},
        {"mix infinite", "<iid", "8, 8, float('-inf')", false, ""},
        {"auto trim threshold not a number", "<iiddi", "11, 20, 0.5, float('nan'), 3", false, ""},
        {"markers value not a number", "<iiBdiBdi", "0, 26, 0, float('nan'), 0, 0, 2.0, 0", false, ""},
        {"huge silence clamped", "<iid", "9, 8, 1e300", true, Time(1000000, -1)},
        {"negative silence clamped", "<iid", "9, 8, -5.0", true, Time(0.001, -1)},
        {"huge mix clamped", "<iid", "8, 8, 1e10", true, "10.000dB"},
        {"zero mix clamped", "<iid", "8, 8, 0.0", true, "-60.000dB"},
        {"long kept silence clamped", "<iiddi", "11, 20, 99.0, 1.0, 1", true,
         "10.000s, 0.00dB, " + Name(Text::TrimLeading)},
        {"percent above 100 clamped", "<iiBdiBdi", "0, 26, 1, 250.0, 0, 1, -3.0, 0", true, "[100.0%] - [0.0%]"},
    };
    std::vector<std::pair<std::string, std::string>> records;
    for (const ParseCase& c : cases)
        records.emplace_back(c.format, c.arguments);
    const std::vector<std::string> packs = StructPack(records);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const ParseCase& c = cases[i];
        SCOPED_TRACE(c.what);
        const std::string& record = packs[i];
        const std::unique_ptr<EditCommand> command = ParseEditCommand(record);
        // Compared in both directions: a record that loads against the rules fails here just as
        // one that is wrongly refused.
        ASSERT_EQ(command != nullptr, c.loads);
        if (command) {
            EXPECT_EQ(command->Describe(), c.describe);
        }
    }
}

TEST(EditCommandRecords, AbsentOrMistypedValuesLoadAsNone)
{
    SXRegistry key("Batch\\Presets\\absent\\Process");
    EXPECT_FALSE(LoadEditCommand("0C", key));
    // A value is there this time, but stored as a string and not as the binary data of a record.
    key.WriteString("1C", "12345678");
    EXPECT_FALSE(LoadEditCommand("1C", key));
}

TEST(EditCommandText, NamesAndParameterTexts)
{
    // The command names must stand in the text table one after another from CommandSetMarkers, in
    // the order of the kinds. A text inserted between them or a kind moved shifts the names that
    // follow.
    for (int kind = 0; kind < EditCommand::KindCount; ++kind)
        EXPECT_EQ(EditCommandName(kind), Name(static_cast<Text>(static_cast<int>(Text::CommandSetMarkers) + kind)));
    // A kind past the last one gives an empty name, not whichever text comes next in the table.
    EXPECT_EQ(EditCommandName(13), "");
    EXPECT_EQ(SimpleEdit(EditCommand::Trim).GetName(), "剪裁");

    EXPECT_EQ(Selection(Seconds(0, 0), Percent(50)).Describe(), "[" + Time(0, -2) + "] - [50.0%]");
    EXPECT_EQ(Selection(Seconds(1.5, 1), Seconds(2, 2)).Describe(),
              "[S+" + Time(1.5, -2) + "] - [T-" + Time(2, -2) + "]");
    EXPECT_EQ(FormatPositionSpec(Seconds(3, 3)), "F+" + Time(3, -2));
    // An unknown reference such as 9 is written like 3, from the finish marker.
    EXPECT_EQ(FormatPositionSpec(Seconds(3, 9)), "F+" + Time(3, -2));
    // Mix and AutoTrim take linear gains and show decibels, a mix with three decimals and a trim
    // threshold with two.
    EXPECT_EQ(Mix(DbToGain(-6)).Describe(), "-6.000dB");
    EXPECT_EQ(AutoTrim(0.5, DbToGain(-36), 1).Describe(), "0.500s, -36.00dB, 前导");
    EXPECT_EQ(AutoTrim(0.5, DbToGain(-36), 2).Describe(), "0.500s, -36.00dB, 后续");
    EXPECT_EQ(Channel(1).Describe(), "左声道");
    EXPECT_EQ(Channel(2).Describe(), "右声道");
    EXPECT_EQ(Channel(3).Describe(), "立体声");
    EXPECT_EQ(Silence(1).Describe(), Time(1, -1));
    EXPECT_EQ(SimpleEdit(EditCommand::Copy).Describe(), "");
}

struct MarkerCase {
    const char* what;
    int64_t frames;
    int rate;
    PositionSpec start;
    PositionSpec finish;
    int64_t expectStart;
    int64_t expectFinish;
    int warnings;
};

// Positions by arithmetic: truncation of percentages, rounding of seconds, measuring a finish from the start just
// set, and positions brought into the sound with one warning each.
TEST(EditCommandMarkers, PositionsByArithmetic)
{
    // 50 percent of 7 frames is 3.5, cut to 3, while 0.125 s at 4 Hz is 0.5 frames, rounded to 1.
    // Five seconds after a start just set to 88200 is 88200 + 220500 = 308700. A finish 0.75 s
    // before the end of 44100 frames falls at 11025, before the start, and is brought up to 22050
    // with a warning.
    const MarkerCase cases[] = {
        {"50 percent of 7 frames", 7, 44100, Percent(50), Percent(100), 3, 7, 0},
        {"1.5 s at 44100 Hz", 88200, 44100, Seconds(1.5, 0), Seconds(0, 2), 66150, 88200, 0},
        {"1 s before the end of 0.5 s", 22050, 44100, Seconds(1, 2), Seconds(0, 2), 0, 22050, 1},
        {"5 s after the new start", 441000, 44100, Seconds(2, 0), Seconds(5, 1), 88200, 308700, 0},
        {"after the finish marker", 441000, 44100, Seconds(1, 3), Seconds(1, 3), 88200, 88200, 0},
        {"beyond the end", 44100, 44100, Seconds(0.5, 0), Seconds(3, 0), 22050, 44100, 1},
        {"finish before start", 44100, 44100, Seconds(0.5, 0), Seconds(0.75, 2), 22050, 22050, 1},
        {"rounded half frame", 10, 4, Seconds(0.125, 0), Seconds(0.375, 0), 1, 2, 0},
    };
    for (const MarkerCase& c : cases) {
        SCOPED_TRACE(c.what);
        AudioEditor sound;
        MakeMono(sound, c.frames, c.rate);
        // Only this case needs a finish marker away from the end. Both its positions count from
        // 44100: moving the start to 88200 must not shift the reference of the finish, which would
        // otherwise land at 132300. The std::string makes the comparison one of text, not of
        // pointers.
        sound.SetFinish(c.what == std::string("after the finish marker") ? 44100 : sound.GetFinish());
        RecordingReport report;
        Selection(c.start, c.finish).Apply(report, sound);
        EXPECT_EQ(sound.GetStart(), c.expectStart);
        EXPECT_EQ(sound.GetFinish(), c.expectFinish);
        EXPECT_EQ(report.Count(BatchWarning), c.warnings) << report.Text();
    }
}

TEST(EditCommandMarkers, WarningLinesNameTheCommand)
{
    AudioEditor sound;
    MakeMono(sound, 22050, 44100);
    RecordingReport report;
    Selection(Seconds(1, 2), Seconds(0, 2)).Apply(report, sound);
    ASSERT_EQ(report.lines.size(), 1u);
    EXPECT_EQ(report.lines[0].text, Name(Text::CommandSetMarkers) + ": " + Name(Text::MarkerBeforeStart));
    EXPECT_EQ(report.lines[0].level, BatchWarning);
}

// What the commands do to the sound; warnings are logged and the edit is made anyway.
TEST(EditCommandApply, EditsWithTheirWarnings)
{
    // The blocks below depend on their order: the first needs this empty clipboard for its
    // warning, and the second fills it.
    EmptyClipboard();
    {
        AudioEditor sound;
        MakeMono(sound, 100, 1000);
        sound.SetStart(10);
        sound.SetFinish(10);
        RecordingReport report;
        SimpleEdit(EditCommand::Paste).Apply(report, sound);
        ASSERT_EQ(report.lines.size(), 1u);
        EXPECT_EQ(report.lines[0].text, Name(Text::CommandPaste) + ": " + Name(Text::ClipboardEmpty));
        EXPECT_EQ(sound.TotalLength(), 100);

        // The report is carried on from the paste, so this warning is its last line and the count
        // becomes 2.
        SimpleEdit(EditCommand::Delete).Apply(report, sound);
        EXPECT_EQ(report.lines.back().text, Name(Text::CommandDelete) + ": " + Name(Text::NothingSelected));
        EXPECT_EQ(report.Count(BatchWarning), 2);
    }
    {
        // Copy 20 frames, paste them at the start marker: the sound grows by 20 and no undo is kept.
        AudioEditor sound;
        MakeMono(sound, 100, 1000);
        sound.SetStart(0);
        sound.SetFinish(20);
        RecordingReport report;
        SimpleEdit(EditCommand::Copy).Apply(report, sound);
        // Start and finish coincide, so the paste replaces nothing and the length is 100 + 20.
        sound.SetStart(50);
        sound.SetFinish(50);
        SimpleEdit(EditCommand::Paste).Apply(report, sound);
        EXPECT_EQ(sound.TotalLength(), 120);
        EXPECT_EQ(SoundFixtures::ReadAll(sound)[50], SoundFixtures::Left(1.0f, 0));
        EXPECT_EQ(sound.UndoCount(), 0u);
        EXPECT_TRUE(report.lines.empty());

        // The clipboard still holds the 20 copied frames, so the mix has no reason to warn.
        Mix(1.0).Apply(report, sound);
        EXPECT_TRUE(report.lines.empty());
    }
    {
        AudioEditor sound;
        MakeMono(sound, 100, 1000);
        sound.SetStart(40);
        sound.SetFinish(40);
        RecordingReport report;
        Silence(0.0125).Apply(report, sound); // 1000 x 0.0125 + 0.5 = 13 frames
        EXPECT_EQ(sound.TotalLength(), 113);
        sound.SetStart(10);
        sound.SetFinish(30);
        // Trim keeps the selection and drops the rest: frames 10 to 30 leave 20.
        SimpleEdit(EditCommand::Trim).Apply(report, sound);
        EXPECT_EQ(sound.TotalLength(), 20);
    }
}

// On a stereo sound masks 1, 2 and 3 are selected as they are. Masks outside that range, and a
// mask applied to a mono sound, give -1. Mask 4 is therefore kept when a record is loaded, and
// only applying it turns it into -1.
TEST(EditCommandApply, ChannelSelection)
{
    struct Case {
        int channels;
        int32_t mask;
        int expected;
    } cases[] = {{2, 1, 1}, {2, 2, 2}, {2, 3, 3}, {2, 4, -1}, {2, 0, -1}, {1, 1, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        AudioEditor sound;
        SoundFixtures::MakeSound(sound, c.channels, 1000, {{10, 1.0f}});
        RecordingReport report;
        Channel(c.mask).Apply(report, sound);
        EXPECT_EQ(sound.GetChannelSelection(), c.expected);
    }
}

} // namespace
