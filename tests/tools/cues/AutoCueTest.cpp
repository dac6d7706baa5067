#include "tools/cues/AutoCue.h"

#include "components/Bitton.h"
#include "components/NumEdit.h"

#include "components/DialogSettings.h"
#include "engine/SXRegistry.h"
#include "platform/ui/Dialogs.h"
#include "tests/display/SoundWindowFixture.h"
#include "tests/support/RecordingMessages.h"
#include "tests/support/SettingsFile.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ToolOracle.h"
#include "tools/cues/CueTools.h"
#include "tools/cues/FormAutoCue.h"

#include <QTabWidget>

#include <fstream>
#include <gtest/gtest.h>

namespace {

using namespace WindowFixtures;
using SxTest::ScratchPath;
using SxTest::Shell;

constexpr int kRate = 44100;

// A stereo sound of sox-made pieces (a 440 Hz tone or silence, each with its length), joined by sox.
std::unique_ptr<AudioEditor> SoxSound(const std::vector<std::pair<bool, double>>& pieces)
{
    std::string join = "sox";
    for (size_t i = 0; i < pieces.size(); ++i) {
        const std::string piece = ScratchPath("piece" + std::to_string(i) + ".wav");
        const std::string length = std::to_string(pieces[i].second);
        const std::string synth = pieces[i].first ? " synth " + length + " sine 440 vol 0.5" : " trim 0 " + length;
        EXPECT_TRUE(Shell("sox -n -r 44100 -c 2 -b 16 '" + piece + "'" + synth));
        join += " '" + piece + "'";
    }
    const std::string raw = ScratchPath("joined.f32");
    EXPECT_TRUE(Shell(join + " -t f32 '" + raw + "'"));
    std::ifstream in(raw, std::ios::binary);
    std::vector<float> samples;
    float value;
    while (in.read(reinterpret_cast<char*>(&value), sizeof value))
        samples.push_back(value);
    const auto frames = static_cast<int64_t>(samples.size() / 2);
    auto sound = MakeSound(2, frames, kRate, [&](int64_t i, int c) { return samples[static_cast<size_t>(i * 2 + c)]; });
    sound->SetStart(0);
    sound->SetFinish(frames);
    return sound;
}

TEST(AutoCue, NamesByTimeNumberAndLetters)
{
    struct Case {
        double seconds;
        int count, mode;
        const char* name;
    } cases[] = {
        {180.0, 0, 0, "00:03:00.00000"},
        {3.123456, 5, 0, "00:00:03.12346"},
        {1.0, 0, 1, "001"},
        {1.0, 41, 1, "042"},
        {0, 0, 2, "AAA"},
        {0, 1, 2, "AAB"},
        {0, 25, 2, "AAZ"},
        {0, 26, 2, "ABA"},
        {0, 27, 2, "ABB"},
        {0, 26 * 26 * 26, 2, "BAAA"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MakeCueName(c.seconds, c.count, c.mode), c.name) << c.count << " " << c.mode;
    // A negative mode takes the stored naming.
    SXRegistry("Auto Cue").WriteInteger("CueNaming", 2);
    EXPECT_EQ(MakeCueName(0, 27, -1), "ABB");
    SXRegistry("Auto Cue").WriteInteger("CueNaming", 0);
    EXPECT_EQ(MakeCueName(180, 27, -1), "00:03:00.00000");
}

// Tone 1 s, silence 2 s, tone 1 s, silence 0.5 s (too short), tone 1 s, silence 3 s (trailing: no cue), and the
// same after a leading silence of 2 s, which gets a cue of its own.
TEST(AutoCue, OneCuePerSilentStretchAtThePlacementFraction)
{
    if (!SxTest::HaveTool("sox"))
        GTEST_SKIP() << "sox is not installed";
    struct Case {
        bool leadingSilence;
        double placement;
        std::vector<double> cues; // seconds
    } cases[] = {
        {false, 50, {2.0}},
        {false, 0, {1.0}},
        {false, 100, {3.0}},
        {true, 50, {1.0, 4.0}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<bool, double>> pieces = {{true, 1},    {false, 2}, {true, 1},
                                                       {false, 0.5}, {true, 1},  {false, 3}};
        if (c.leadingSilence)
            pieces.insert(pieces.begin(), {false, 2});
        auto sound = SoxSound(pieces);
        AutoCueSettings settings;
        settings.placement = c.placement;
        settings.naming = 1;
        const AutoCueResult result = PlaceCuesAtSilences(*sound, settings);
        ASSERT_EQ(sound->Cues().count, static_cast<int>(c.cues.size())) << c.placement;
        EXPECT_EQ(result.added, sound->Cues().count);
        EXPECT_FALSE(result.limitReached);
        for (int i = 0; i < sound->Cues().count; ++i) {
            EXPECT_NEAR(sound->Cues().At(i)->position, c.cues[static_cast<size_t>(i)], 2 * 2048.0 / kRate)
                << c.placement;
            EXPECT_EQ(sound->Cues().At(i)->name, MakeCueName(0, i, 1));
        }
    }
    // A selection not longer than one block places nothing.
    auto sound = SoxSound({{true, 1}, {false, 2}, {true, 1}});
    sound->SetStart(44100);
    sound->SetFinish(44100 + 2048);
    EXPECT_EQ(PlaceCuesAtSilences(*sound, AutoCueSettings()).added, 0);
}

TEST(AutoCue, IntervalCuesSitAtStartPlusMultiplesAndStopAtTheLimit)
{
    auto sound = SineSound(2, 8 * kRate + kRate / 2);
    AutoCueSettings settings;
    settings.start = 0.5;
    settings.interval = 2;
    settings.naming = 0;
    EXPECT_EQ(PlaceCuesAtIntervals(*sound, settings).added, 4);
    ASSERT_EQ(sound->Cues().count, 4);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(sound->Cues().At(k)->position, 0.5 + k * 2.0);
        EXPECT_EQ(sound->Cues().At(k)->name, MakeCueName(0.5 + k * 2.0, k, 0));
    }
    settings.start = 8.5; // at the end: none
    EXPECT_EQ(PlaceCuesAtIntervals(*sound, settings).added, 0);
    settings.start = 0;
    settings.interval = 0.01; // 850 places: the run stops at the limit and says so
    auto other = SineSound(1, 8 * kRate + kRate / 2);
    const AutoCueResult result = PlaceCuesAtIntervals(*other, settings);
    EXPECT_EQ(result.added, kAutoCueLimit);
    EXPECT_TRUE(result.limitReached);
    EXPECT_EQ(other->Cues().At(0)->position, 0.0);
}

// A cue dropped on the strip: without a name the list refuses it and no undo step is left behind; with the cue
// tools installed it is named by the stored naming and undone in one step.
TEST(AutoCue, ADroppedCueIsNamedOrLeavesNoUndoStep)
{
    RecordingHost host;
    Window w(SineSound(1, 441000));
    const size_t undos = w.Sound().UndoCount();
    w.view->DropCue(1);
    EXPECT_EQ(w.Sound().Cues().count, 0);
    EXPECT_EQ(w.Sound().UndoCount(), undos);

    CueTools tools;
    SetCueWindowTools(&tools);
    SXRegistry("Auto Cue").WriteInteger("CueNaming", 1);
    w.view->DropCue(1);
    SetCueWindowTools(nullptr);
    ASSERT_EQ(w.Sound().Cues().count, 1);
    EXPECT_STREQ(w.Sound().Cues().At(0)->name, "001");
    EXPECT_EQ(w.Sound().UndoCount(), undos + 1);
    w.Sound().Undo();
    EXPECT_EQ(w.Sound().Cues().count, 0);
    SXRegistry("Auto Cue").WriteInteger("CueNaming", 0);
}

} // namespace

namespace {

// OK stores the settings and places the cues; a run that meets the limit says so once.
TEST(AutoCueForm, OkStoresTheSettingsAndPlacesTheCues)
{
    SxTest::RecordingMessages messages;
    auto sound = SineSound(1, 60 * kRate); // 600 places at the shortest interval
    TAutoCueForm form(nullptr, *sound);
    form.PageControl->setCurrentIndex(1);
    form.Interval->setEditText(QStringLiteral("0.1"));
    form.NamingRadios[2]->setChecked(true);
    form.SetModalResult(mrOk);
    ASSERT_TRUE(form.CloseQuery());
    EXPECT_TRUE(form.CuesAdded());
    EXPECT_EQ(sound->Cues().count, kAutoCueLimit);
    EXPECT_STREQ(sound->Cues().At(27)->name, "ABB");
    ASSERT_EQ(messages.errors.size(), 1u);
    EXPECT_EQ(messages.errors[0], kAutoCueLimitText);
    const AutoCueSettings stored = ReadAutoCueSettings();
    EXPECT_EQ(stored.page, 1);
    EXPECT_DOUBLE_EQ(stored.interval, 0.1);
    EXPECT_EQ(stored.naming, 2);
    SXRegistry("Auto Cue").WriteInteger("CueNaming", 0);
}

// A store that refuses the settings: OK says so, places the cues all the same, and the store keeps what it had.
TEST(AutoCueForm, ARefusedStoreIsToldAndTheCuesArePlaced)
{
    SxTest::RecordingMessages messages;
    ScriptedMessageSink boxes;
    auto sound = SineSound(1, 2 * kRate);
    SXRegistry("Auto Cue").WriteFloat("Interval", 180);
    {
        SettingsFile::RefusedWrites refused;
        TAutoCueForm form(nullptr, *sound);
        form.PageControl->setCurrentIndex(1);
        form.Interval->setEditText(QStringLiteral("0.5"));
        form.SetModalResult(mrOk);
        ASSERT_TRUE(form.CloseQuery());
    }
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Type, mtWarning);
    EXPECT_EQ(boxes.Shown[0].Text.rfind(kSettingsNotSavedText, 0), 0u) << boxes.Shown[0].Text;
    EXPECT_EQ(sound->Cues().count, 4);
    EXPECT_DOUBLE_EQ(ReadAutoCueSettings().interval, 180) << "all or none";
}

} // namespace
