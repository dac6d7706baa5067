// The Effect menu of the main window: its actions and their enable rules, running effects over a real sound with one
// undo step (sox reads the original), the reasons an effect is refused, the preset popup, the two rate commands and
// the plug-ins submenu built from a real plug-in module loaded from the test program's folder.
#include "ModalFixtures.h"
#include "ShellFixtures.h"

#include "components/Action.h"
#include "components/Bitton.h"
#include "components/FormPreset.h"
#include "components/FormProgress.h"
#include "components/NumEdit.h"
#include "effects/BuiltinEffects.h"
#include "effects/EffectVolume.h"
#include "engine/AudioEditor.h"
#include "engine/Options.h"
#include "engine/ProgressFactory.h"
#include "engine/SXLists.h"
#include "engine/Texts.h"
#include "plugins/ConfigStream.h"
#include "plugins/PluginManager.h"
#include "shell/EffectCommands.h"
#include "tests/engine/SoundFixtures.h"
#include "tests/support/ModalAnswer.h"
#include "tools/chains/FormEffect.h"
#include "tools/dialogs/FormRate.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

using namespace ShellTest;

namespace {

// A stereo sound of noise and a tone, written by sox.
std::string SoundFile(const std::string& name, int rate = 44100, int channels = 2)
{
    // The name alone decides which file a caller gets: an existing file is returned as it is and
    // rate and channels are not looked at again. Two sounds of different formats therefore need
    // two names, as enable1.wav and enable2.wav have.
    const std::string path = SxTest::ScratchPath(name);
    if (!std::filesystem::exists(path)) {
        // A function that returns a value cannot use ASSERT_TRUE, so when sox fails the path still
        // goes back to the caller, whose own ASSERT on the opened window then ends the test.
        EXPECT_TRUE(SxTest::Shell("sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b 16 " +
                                  SxTest::Quote(path) + " synth 1 sine 440 synth 1 whitenoise amod 0.3 vol 0.4"));
    }
    return path;
}

// The document's samples as 16-bit integers, as the program writes them back to such a file; compared with
// SoxSamples of the file.
std::string Samples16(AudioEditor& sound)
{
    // A sample is held within -1 to 1, scaled by 32767 and rounded, then stored low byte first. So
    // 0.5 gives 16383.5, rounded to 16384 (0x4000), stored as 00 40. Without the clamp a sample
    // beyond full scale would wrap round in the cast to 16 bits.
    std::string bytes;
    for (const float f : SoundFixtures::ReadAll(sound)) {
        const auto v = static_cast<int16_t>(std::lround(std::clamp(f, -1.0f, 1.0f) * 32767.0f));
        bytes.push_back(static_cast<char>(v & 0xFF));
        bytes.push_back(static_cast<char>((v >> 8) & 0xFF));
    }
    return bytes;
}

// Answers every effect settings window that shows while it lives (the window is not application-modal, so it is
// looked for among the top-level windows). whenActive: only once the window is the active one, as a user's key or
// click comes.
class SettingsAnswer {
public:
    // The poll gets its own share of the state, so a tick that comes after this object has gone
    // still reads valid memory, sees the stop mark and ends. The poll goes on until then, so one
    // object can answer several windows in turn.
    explicit SettingsAnswer(std::function<void(TEffectWrapper&)> act, bool whenActive = false)
        : state(std::make_shared<State>())
    {
        state->act = std::move(act);
        SxTest::PollUntil([s = state, whenActive] {
            if (s->stopped)
                return true;
            // A window can still be visible after its answer, so one that already has a modal
            // result is passed over. Otherwise a later tick would answer it again and Shown()
            // would count it twice.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* wrapper = qobject_cast<TEffectWrapper*>(w);
                    wrapper && wrapper->isVisible() && wrapper->ModalResult() == mrNone &&
                    (!whenActive || QApplication::activeWindow() == wrapper)) {
                    ++s->shown;
                    s->act(*wrapper);
                }
            // False keeps the poll going even after an answer; the destructor is what ends it.
            return false;
        });
    }
    // OK.
    SettingsAnswer() : SettingsAnswer([](TEffectWrapper& w) { w.ButtonOk->click(); }) {}
    // The answer function often refers to locals of the test. Once this mark is set it is not
    // called again, so those locals may go out of scope after this object.
    ~SettingsAnswer() { state->stopped = true; }
    int Shown() const { return state->shown; }

private:
    // What the object and its poll have in common; it is freed when the later of the two lets go
    // of it.
    struct State {
        std::function<void(TEffectWrapper&)> act;
        int shown = 0;
        bool stopped = false;
    };
    std::shared_ptr<State> state;
};

// The identity by which RunEffect and ApplyEffectToWave find a built-in effect and which its
// action gives as EffectLocation(). It holds the effect's name as the interface shows it, so it
// has to be built from InterfaceText and not from a fixed string.
std::string Location(Text name)
{
    return MakePluginLocation(BuiltinModuleName, InterfaceText(name));
}

// The main program with a question about one action's enabled state added.
struct Program : MainProgram {
    // The enabled states are worked out in UpdateActions, so it runs first; otherwise the answer
    // could date from before the last change of window or selection. False stands both for a
    // disabled action and for one that is not found.
    bool Enabled(const char* name)
    {
        form->UpdateActions();
        TAction* a = Action(name);
        return a && a->isEnabled();
    }
};

} // namespace

TEST(EffectMenu, EveryBuiltInEffectHasItsNamedActionWithCaptionIconAndPlace)
{
    Program program;
    QMenu* menu = program.form->EffectMenu();
    ASSERT_NE(menu, nullptr);
    int found = 0;
    for (const BuiltinEffect& effect : BuiltinEffects()) {
        const std::string identity = MakePluginLocation(BuiltinModuleName, InterfaceText(effect.name));
        TEffectAction* action = nullptr;
        // Actions are matched by identity and not by position, so the order in which the menu
        // lists them does not matter here.
        for (TEffectAction* a : program.form->EffectActions())
            if (a->EffectLocation() == identity)
                action = a;
        ASSERT_NE(action, nullptr) << identity;
        ++found;
        QString caption = QString::fromUtf8(InterfaceText(effect.name));
        // By menu custom the dots say that a settings window comes first, so they depend on the
        // same flag that makes the effect show one.
        if (effect.flags & Sfx::EffectHasSettings)
            caption += "...";
        EXPECT_EQ(action->text(), caption) << identity;
        EXPECT_FALSE(action->icon().isNull()) << identity;
        // Tag 1 marks the actions of built-in effects; those of plug-in effects carry 0, as the
        // submenu test checks.
        EXPECT_EQ(action->property("Tag").toInt(), 1) << identity;
        EXPECT_TRUE(menu->actions().contains(action)) << identity << ": in the Effect menu itself";
        EXPECT_TRUE(action->objectName().startsWith("Effect")) << identity;
        EXPECT_EQ(program.form->FindAction(action->objectName()), action) << identity;
    }
    // The loop by itself would also pass over a list that had lost entries, or over an empty one.
    // Adding a built-in effect means raising this number.
    EXPECT_EQ(found, 33);
    // The loop checks just the "Effect" prefix of the object names. These are spelled out because
    // code looks actions up by the whole name, so a renamed one would no longer be found.
    for (const char* name : {"EffectPan", "EffectChannelMix", "EffectMaxMatch", "EffectRemoveVocals", "EffectEcho",
                             "EffectReverb", "EffectPlaybackRate", "EffectResample"})
        EXPECT_NE(program.form->FindAction(name), nullptr) << name;
}

TEST(EffectMenu, EnableRulesFollowTheActiveSoundItsSelectionAndChannels)
{
    Program program;
    // An ordinary effect needs a selection, panning needs two channels as well, and the two rate
    // commands work on the whole sound and so need just an open window.
    struct Case {
        const char* what;
        int channels; // 0: no sound window
        bool selection;
        bool effect;   // EffectEcho
        bool stereo;   // EffectPan
        bool lengthed; // EffectPlaybackRate, EffectResample
    } cases[] = {
        {"no sound window", 0, false, false, false, false},
        {"stereo, no selection", 2, false, false, false, true},
        {"stereo, selection", 2, true, true, true, true},
        {"mono, selection", 1, true, true, false, true},
    };
    for (const Case& c : cases) {
        // Stays null in the first case, where no window is opened and there is nothing to close at
        // the end of the round.
        TWaveView* w = nullptr;
        if (c.channels) {
            w = program.Open(SoundFile(c.channels == 2 ? "enable2.wav" : "enable1.wav", 44100, c.channels));
            ASSERT_NE(w, nullptr);
            // Without a selection both ends are 0, which is an empty range at the start of the
            // sound.
            w->SetSelection(c.selection ? 100 : 0, c.selection ? 5000 : 0, false);
        }
        EXPECT_EQ(program.Enabled("EffectEcho"), c.effect) << c.what;
        EXPECT_EQ(program.Enabled("EffectPan"), c.stereo) << c.what;
        EXPECT_EQ(program.Enabled("EffectPlaybackRate"), c.lengthed) << c.what;
        EXPECT_EQ(program.Enabled("EffectResample"), c.lengthed) << c.what;
        if (w)
            program.form->DeleteSoundWindow(w);
    }
}

TEST(EffectMenu, AnEffectChangesTheSelectionWithOneUndoStepAndUndoRestoresTheSamplesExactly)
{
    Program program;
    const std::string path = SoundFile("apply.wav");
    // The reference is sox's reading of the file and not the program's own, so a reading error in
    // the program cannot hide by being on both sides of the comparison.
    const std::string original = SoxSamples(path);
    struct Case {
        const char* action;
        Text name;
        bool dialog;
        bool nudge; // the effect's own settings would keep the sound as it is
    } cases[] = {
        {"EffectVolume", Text::ChangeVolume, true, true},
        {"EffectFadeIn", Text::FadeIn, true, false},
        {"EffectReverse", Text::Reverse, false, false},
        {"EffectEcho", Text::Echo, true, false},
        {"EffectPass", Text::LowHighPass, true, false},
        {"EffectPitch", Text::Pitch, true, true},
        {"EffectNoiseReduction", Text::NoiseReduction, true, false},
    };
    for (const Case& c : cases) {
        // The file is opened anew in each round, so the undo list starts empty and a count of
        // exactly 1 shows that the effect made a single step.
        TWaveView* w = program.Open(path);
        ASSERT_NE(w, nullptr);
        AudioEditor& sound = w->Sound();
        // The later checks compare with sox's samples, which means something only if the two agree
        // before the effect. The comparison is made inside ASSERT_TRUE so that a failure does not
        // print the whole sound.
        ASSERT_TRUE(Samples16(sound) == original) << "the program reads what sox reads";
        // The sound has 44100 frames, one second, so there is untouched sound on both sides of the
        // selection.
        w->SetSelection(2000, 30000, false);
        // The first number of the page moves to an end of its range, so that no effect keeps the sound as it is.
        SettingsAnswer answer([nudge = c.nudge](TEffectWrapper& f) {
            // Without nudge the list is empty and the loop does nothing, which leaves the effect's
            // own settings for OK to apply.
            for (QWidget* control : nudge ? f.PagePanel->findChildren<QWidget*>() : QList<QWidget*>())
                if (auto* field = dynamic_cast<NumField*>(control)) {
                    // A value already at the top of its range goes to the bottom, any other goes
                    // to the top. Either way it differs from what the page opened with, as long as
                    // the range has more than one value.
                    field->SetValue(field->StoredValue() != field->Max() ? field->Max() : field->Min());
                    break;
                }
            f.ButtonOk->click();
        });
        ASSERT_TRUE(program.Action(c.action)->Execute()) << c.action;
        // An effect without settings, here Reverse, has to run with no window at all, so its count
        // is 0 and not just an ignored extra window.
        EXPECT_EQ(answer.Shown(), c.dialog ? 1 : 0) << c.action;
        ASSERT_EQ(sound.UndoCount(), 1u) << c.action;
        EXPECT_STREQ(sound.GetUndoName(0), InterfaceText(c.name)) << c.action;
        EXPECT_TRUE(Samples16(sound) != original) << c.action << ": the selection changed";
        w->Undo();
        EXPECT_TRUE(Samples16(sound) == original) << c.action << ": undo gives back sox's samples";
        sound.SetModified(false);
        program.form->DeleteSoundWindow(w);
    }
}

TEST(EffectMenu, EffectsOnOneChannelOfAStereoSoundLeaveTheOtherAsItWas)
{
    Program program;
    const std::string path = SoundFile("channel.wav");
    TWaveView* w = program.Open(path);
    ASSERT_NE(w, nullptr);
    AudioEditor& sound = w->Sound();
    const std::vector<float> before = SoundFixtures::ReadAll(sound);
    // The selection covers the whole length, so the channel mask is the one thing that limits the
    // effect.
    w->SetSelection(0, sound.TotalLength(), false);
    w->SetChannel(Sfx::MaskLeft);
    SettingsAnswer answer;
    program.form->ApplyEffectToWave(w, Location(Text::Echo), "");
    ASSERT_EQ(answer.Shown(), 1);
    const std::vector<float> after = SoundFixtures::ReadAll(sound);
    ASSERT_EQ(after.size(), before.size());
    bool leftChanged = false;
    // The samples are interleaved, left then right: i = 6 is the left sample of frame 3 and i + 1
    // = 7 its right one. The right one must be equal to the last bit, so it may not even pass
    // through a conversion.
    for (size_t i = 0; i < after.size(); i += 2) {
        leftChanged |= after[i] != before[i];
        // ASSERT stops at the first differing frame; EXPECT could report tens of thousands of
        // them.
        ASSERT_EQ(after[i + 1], before[i + 1]) << "frame " << i / 2;
    }
    EXPECT_TRUE(leftChanged);
    sound.SetModified(false);
}

TEST(EffectMenu, ReasonsAnEffectIsRefusedAreShownAfterItsIdentity)
{
    Program program;
    TWaveView* w = program.Open(SoundFile("refuse.wav"));
    ASSERT_NE(w, nullptr);
    w->SetSelection(2000, 30000, false);
    // The clipboard sound does not belong to this Program, so it is emptied here to be sure that
    // the "Needs Clip" case meets an empty clipboard.
    ClipboardSound().Delete(false);
    // The first three identities are malformed in different ways: no module part, an empty module
    // part and an empty effect name. All of them have to end in the same message.
    struct Case {
        std::string identity;
        std::string preset;
        bool cancelScan;
        Text reason; // Text::Empty: runs without a message
    } cases[] = {
        {"回声", "", false, Text::CannotCreateEffect},
        {"回声 <>", "", false, Text::CannotCreateEffect},
        {" <Sonatrix*>", "", false, Text::CannotCreateEffect},
        {"Needs Clip <MenuTools>", "", false, Text::EffectNeedsMatchingClipboard},
        {Location(Text::MaximizeVolume), "", true, Text::EffectScanFailed}, // the scan is required
        {Location(Text::Offset), "x", true, Text::EffectPresetUnusable},    // optional scan; no such preset
        {Location(Text::Reverse), "", false, Text::Empty},
    };
    for (const Case& c : cases) {
        // A fresh factory for each round, handed over just for the cases whose scan is to be
        // cancelled.
        HeadlessProgressFactory cancelling;
        cancelling.cancelAfterUpdates = 0;
        if (c.cancelScan)
            SetProgressFactory(&cancelling);
        // Made anew in each round, so the messages it holds are those of this case alone.
        ScriptedMessageSink boxes;
        // The cases share one window, so the undo count is compared with its value before the run
        // and not with a fixed number.
        const size_t undo = w->Sound().UndoCount();
        program.form->RunEffect(w, c.identity, c.preset);
        // The program holds a pointer to the local factory, so the normal one has to be back
        // before this round ends and the local one is destroyed.
        if (c.cancelScan)
            InstallProgressWindows();
        // The last case is a plain success on the same window, which also shows that the refusals
        // before it left the sound usable.
        if (c.reason == Text::Empty) {
            EXPECT_TRUE(boxes.Shown.empty()) << c.identity;
            EXPECT_EQ(w->Sound().UndoCount(), undo + 1) << c.identity;
        } else {
            ASSERT_EQ(boxes.Shown.size(), 1u) << c.identity;
            EXPECT_EQ(boxes.Shown[0].Text, c.identity + ": " + InterfaceText(c.reason)) << c.identity;
            EXPECT_EQ(boxes.Shown[0].Type, mtError) << c.identity;
            EXPECT_EQ(w->Sound().UndoCount(), undo) << c.identity;
        }
    }
    w->Sound().SetModified(false);
}

TEST(EffectMenu, TheSettingsWindowOpensWithTheDefaultPresetsSettings)
{
    Program program;
    TWaveView* w = program.Open(SoundFile("default.wav"));
    ASSERT_NE(w, nullptr);
    w->SetSelection(0, 10000, false);
    // The place of this effect's presets, written out in full: the settings window has to look in
    // exactly this key to find the record stored below.
    const std::string key = "Presets\\Effect\\Sonatrix*\\" + std::string(InterfaceText(Text::ChangeVolume));
    {
        VolumeEffect stored;
        // 0.25 differs from the gain of 1.0 the effect has by itself, so seeing it in the window
        // proves that the record was read. It is also exact in binary, so it comes back without
        // rounding.
        ASSERT_TRUE(stored.SetGain(0.25));
        SXWriteConfig record;
        ASSERT_TRUE(stored.WriteConfig(&record));
        record.SaveToKey(key, InterfaceText(Text::DefaultPreset));
    }
    double shownGain = 0.0;
    SettingsAnswer look([&shownGain](TEffectWrapper& f) {
        // If the window held an object of another type, shownGain would stay 0 and the comparison
        // with 0.25 would fail.
        if (auto* volume = dynamic_cast<VolumeEffect*>(f.Object()))
            shownGain = volume->Gain();
        f.ButtonCancel->click();
    });
    program.form->ApplyEffectToWave(w, Location(Text::ChangeVolume), "");
    EXPECT_EQ(look.Shown(), 1);
    EXPECT_DOUBLE_EQ(shownGain, 0.25);
    EXPECT_EQ(w->Sound().UndoCount(), 0u) << "Cancel changes nothing";
    // A default preset left behind would give later tests a starting gain of 0.25 where they
    // expect 1.0.
    SXRegistry(key).ClearKey();
}

TEST(EffectMenu, StoredPresetsThatAreShortOrOutOfRangeAreRefusedWithAMessageAndChangeNothing)
{
    Program program;
    TWaveView* w = program.Open(SoundFile("badpreset.wav"));
    ASSERT_NE(w, nullptr);
    w->SetSelection(0, 10000, false);
    SXRegistry key("Presets\\Effect\\Sonatrix*\\" + std::string(InterfaceText(Text::ChangeVolume)));
    key.ClearKey();
    // The change-volume record is the gain as one little-endian double.
    const auto gainRecord = [](double gain) {
        // The bytes are copied as they lie in memory, which gives the stored order on a
        // little-endian machine.
        std::string bytes(sizeof gain, '\0');
        std::memcpy(bytes.data(), &gain, sizeof gain);
        return bytes;
    };
    // The bad records fail in different ways: 4 of the 8 bytes, no bytes, a full record that is no
    // finite number, and finite gains too large or below zero. A check of the length alone would
    // let the last four through.
    struct Case {
        const char* name;
        std::string record;
    } cases[] = {
        {"Short", gainRecord(0.5).substr(0, 4)},
        {"Empty", ""},
        {"NotANumber", gainRecord(std::nan(""))},
        {"Infinite", gainRecord(INFINITY)},
        {"Huge", gainRecord(1e300)},
        {"Negative", gainRecord(-2.0)},
    };
    // The records are written as raw bytes, past VolumeEffect and its SetGain, so that values an
    // effect might refuse to hold still reach the loading code.
    for (const Case& c : cases)
        key.WriteBinary(c.name, c.record.data(), c.record.size());
    ScriptedMessageSink boxes;
    std::vector<double> gains;
    SettingsAnswer pick([&](TEffectWrapper& f) {
        auto* volume = dynamic_cast<VolumeEffect*>(f.Object());
        for (const Case& c : cases) {
            const int i = f.PresetBox->findText(QString::fromUtf8(c.name));
            ASSERT_GE(i, 0) << c.name;
            f.PresetBox->setCurrentIndex(i);
            // Qt sends activated just for a choice made by the user, not for setCurrentIndex, so
            // it is sent by hand; without it no preset would be loaded.
            emit f.PresetBox->activated(i);
            // The gain is noted after each choice, so entry i belongs to case i. A window with an
            // object of another type gives -1.0, which fails the comparison with 1.0 below.
            gains.push_back(volume ? volume->Gain() : -1.0);
        }
        f.ButtonOk->click();
    });
    const std::string before = Samples16(w->Sound());
    program.form->ApplyEffectToWave(w, Location(Text::ChangeVolume), "");
    ASSERT_EQ(pick.Shown(), 1);
    // One message for each record, in the order they were picked. This has to be an ASSERT because
    // the loop below indexes the messages by case.
    ASSERT_EQ(boxes.Shown.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(boxes.Shown[i].Text, InterfaceText(Text::CannotLoadPreset) + std::string(cases[i].name));
        EXPECT_EQ(gains[i], 1.0) << cases[i].name << ": the settings stay as they were";
    }
    // OK with the untouched settings: unity gain, the samples as they were.
    EXPECT_EQ(Samples16(w->Sound()), before);
    key.ClearKey();
    w->Sound().SetModified(false);
}

TEST(EffectMenu, ThePresetPopupListsTheStoredPresetsAndRunsOneWithoutTheSettingsWindow)
{
    Program program;
    TWaveView* w = program.Open(SoundFile("preset.wav"));
    ASSERT_NE(w, nullptr);
    w->SetSelection(0, 10000, false);
    TAction* volume = program.Action("EffectVolume");
    SXRegistry("Presets\\Effect\\Sonatrix*\\" + std::string(InterfaceText(Text::ChangeVolume))).ClearKey();
    // The result is true although no menu appears: it says that the action is one with presets,
    // not that there are any to list.
    EXPECT_TRUE(program.form->EffectContextPopup(volume, QPoint(10, 10)));
    EXPECT_EQ(program.form->PresetPopup(), nullptr) << "no stored preset: no menu at all";
    // The rate command is opened through its own dialog and has no effect presets, so the popup
    // request is turned down.
    EXPECT_FALSE(program.form->EffectContextPopup(program.Action("EffectPlaybackRate"), QPoint(10, 10)));

    // Two presets stored through the settings window itself.
    for (const char* name : {"Quiet", "Loud"}) {
        // Each answer lives for one round; if the first one were still there, it would also act on
        // the second window and store its own name again.
        SettingsAnswer store([name](TEffectWrapper& f) {
            f.PresetBox->setEditText(QString::fromUtf8(name));
            // The preset is stored at this click, so the Cancel that follows drops the settings of
            // the window but not the preset.
            f.AddPresetClick();
            f.ButtonCancel->click();
        });
        program.form->ApplyEffectToWave(w, Location(Text::ChangeVolume), "");
        EXPECT_EQ(store.Shown(), 1);
    }
    ASSERT_TRUE(program.form->EffectContextPopup(volume, QPoint(10, 10)));
    QMenu* popup = program.form->PresetPopup();
    ASSERT_NE(popup, nullptr);
    ASSERT_EQ(popup->actions().size(), 2);
    auto* item = qobject_cast<TEffectMenuItem*>(popup->actions()[0]);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Identity(), Location(Text::ChangeVolume));
    // The order of the two presets is left open: the item must show whichever name it carries.
    EXPECT_EQ(item->text(), QString::fromStdString(item->PresetName()));
    // Would press OK if a window came up after all, so a mistake shows as a count of 1 and not as
    // a test that waits for an answer.
    SettingsAnswer never;
    const size_t undo = w->Sound().UndoCount();
    item->trigger();
    EXPECT_EQ(w->Sound().UndoCount(), undo + 1);
    EXPECT_EQ(never.Shown(), 0) << "a preset runs without the settings window";
    // A second popup replaces the first.
    ASSERT_TRUE(program.form->EffectContextPopup(volume, QPoint(10, 10)));
    EXPECT_NE(program.form->PresetPopup(), nullptr);
    w->Sound().SetModified(false);
}

TEST(EffectMenu, PlaybackRateScalesTheCuesAndUndoRestoresRateAndCuesExactly)
{
    Program program;
    TWaveView* w = program.Open(SoundFile("rate.wav"));
    ASSERT_NE(w, nullptr);
    AudioEditor& sound = w->Sound();
    // Cue positions are in seconds, so they depend on the rate although the samples do not. The
    // cue at 0.25 is frame 11025 at 44100; played at 22050 that frame comes at 0.5.
    for (double at : {0.1, 0.25, 0.7}) {
        Sap::Cue cue{at, const_cast<char*>("cue"), const_cast<char*>("")};
        sound.Cues().Add(&cue);
    }
    const std::vector<double> cues = SoundFixtures::CuePositions(sound);
    const std::vector<float> samples = SoundFixtures::ReadAll(sound);
    struct Case {
        int rate;
        bool changes;
    } cases[] = {{44100, false}, {22050, true}};
    // The order of the cases matters: the one that keeps the rate comes first, while the sound is
    // still at 44100 with an empty undo list. The second ends with Redo and leaves it at 22050.
    for (const Case& c : cases) {
        ScriptedMessageSink boxes;
        // The answer is set up before the command, because Execute does not come back until the
        // modal dialog has been closed.
        SxTest::AnswerModal<TRateForm>([&](TRateForm& f) {
            EXPECT_EQ(f.windowTitle(), QString::fromUtf8(InterfaceText(Text::PlaybackRate)));
            EXPECT_EQ(f.Rate->Value(), 44100);
            f.Rate->SetValue(c.rate);
            f.ButtonOk->click();
        });
        program.Action("EffectPlaybackRate")->Execute();
        if (!c.changes) {
            ASSERT_EQ(boxes.Shown.size(), 1u);
            EXPECT_EQ(boxes.Shown[0].Text, InterfaceText(Text::SettingsUnchanged));
            EXPECT_EQ(sound.UndoCount(), 0u);
            continue;
        }
        EXPECT_EQ(sound.GetRate(), 22050);
        const std::vector<double> scaled = SoundFixtures::CuePositions(sound);
        ASSERT_EQ(scaled.size(), cues.size());
        // Halving the rate gives a factor of exactly 2, and doubling a binary number loses
        // nothing, so the comparison needs no tolerance.
        for (size_t i = 0; i < cues.size(); ++i)
            EXPECT_EQ(scaled[i], cues[i] * 2) << i;
        EXPECT_EQ(SoundFixtures::ReadAll(sound), samples) << "the samples are not touched";
        ASSERT_EQ(sound.UndoCount(), 1u);
        EXPECT_STREQ(sound.GetUndoName(0), InterfaceText(Text::PlaybackRate));
        w->Undo();
        EXPECT_EQ(sound.GetRate(), 44100);
        EXPECT_EQ(SoundFixtures::CuePositions(sound), cues);
        w->Redo();
        EXPECT_EQ(sound.GetRate(), 22050);
        EXPECT_EQ(SoundFixtures::CuePositions(sound), scaled);
    }
    sound.SetModified(false);
}

TEST(EffectMenu, ResampleGivesSoxsLengthAndUndoRestoresRateAndSamples)
{
    Program program;
    const std::string path = SoundFile("resample.wav");
    const std::string oracle = SxTest::ScratchPath("resample48.wav");
    // sox converts the same file to 48000 as a measure for the length.
    ASSERT_TRUE(SxTest::Shell("sox " + SxTest::Quote(path) + " -r 48000 " + SxTest::Quote(oracle)));
    const int64_t expected = SoxFrames(oracle);
    // A sound has one rate for all its channels, so the command has to convert both even when just
    // the left one is chosen.
    for (const int mask : {Sfx::MaskBoth, Sfx::MaskLeft}) {
        TWaveView* w = program.Open(path);
        ASSERT_NE(w, nullptr);
        AudioEditor& sound = w->Sound();
        const std::vector<float> samples = SoundFixtures::ReadAll(sound);
        // The selection must not limit the command: if 1000 frames alone were converted, the total
        // length would miss sox's for the whole file.
        w->SetSelection(1000, 2000, false);
        w->SetChannel(mask);
        SxTest::AnswerModal<TRateForm>([](TRateForm& f) {
            EXPECT_EQ(f.windowTitle(), QString::fromUtf8(InterfaceText(Text::Resample)));
            f.Rate->SetValue(48000);
            f.ButtonOk->click();
        });
        program.Action("EffectResample")->Execute();
        EXPECT_EQ(sound.GetRate(), 48000) << mask;
        // One frame of difference is allowed, since two resamplers may round the last frame
        // differently.
        EXPECT_NEAR(sound.TotalLength(), expected, 1) << mask;
        const std::vector<float> after = SoundFixtures::ReadAll(sound);
        // The samples of both channels are read interleaved, so there have to be two for each
        // frame. A channel left at its old length would break this.
        EXPECT_EQ(after.size(), static_cast<size_t>(sound.TotalLength()) * 2) << mask << ": both channels as long";
        ASSERT_EQ(sound.UndoCount(), 1u);
        EXPECT_STREQ(sound.GetUndoName(0), InterfaceText(Text::Resample));
        w->Undo();
        EXPECT_EQ(sound.GetRate(), 44100) << mask;
        EXPECT_EQ(SoundFixtures::ReadAll(sound), samples) << mask;
        w->Redo();
        EXPECT_EQ(sound.GetRate(), 48000) << mask;
        EXPECT_NEAR(sound.TotalLength(), expected, 1) << mask;
        sound.SetModified(false);
        program.form->DeleteSoundWindow(w);
    }
}

TEST(EffectMenu, APluginModuleGetsOneSubmenuWithItsEffects)
{
    Program program;
    QMenu* plugins = program.form->EffectPluginMenu();
    ASSERT_TRUE(plugins->isEnabled());
    ASSERT_EQ(plugins->actions().size(), 1);
    QMenu* module = plugins->actions()[0]->menu();
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->title(), "MenuTools");
    EXPECT_FALSE(module->icon().isNull());
    ASSERT_EQ(module->actions().size(), 4);
    // Three forms of one effect's name: the menu caption, the object name without spaces or dots,
    // and the identity with the plain name. In a Qt caption a single ampersand marks a shortcut
    // letter, so it is doubled there, and that effect gets no object name.
    struct Case {
        const char* caption;
        const char* name; // "" none
        const char* identity;
    } cases[] = {
        {"Gain...", "EffectMenuToolsGain", "Gain <MenuTools>"},
        {"Rock && Roll", "", "Rock & Roll <MenuTools>"},
        {"Needs Clip", "EffectMenuToolsNeedsClip", "Needs Clip <MenuTools>"},
        {"Throws", "EffectMenuToolsThrows", "Throws <MenuTools>"},
    };
    for (int i = 0; i < 4; ++i) {
        auto* a = qobject_cast<TEffectAction*>(module->actions()[i]);
        ASSERT_NE(a, nullptr) << i;
        const Case& c = cases[i];
        EXPECT_EQ(a->text(), QString::fromUtf8(c.caption)) << i;
        EXPECT_EQ(a->objectName(), QString::fromUtf8(c.name)) << i;
        EXPECT_EQ(a->EffectLocation(), c.identity) << i;
        // 0 tells plug-in actions from the built-in ones, which carry 1.
        EXPECT_EQ(a->property("Tag").toInt(), 0) << i;
        EXPECT_TRUE(a->statusTip().contains("MenuTools")) << i;
    }
    EXPECT_EQ(QString("Rock && Roll").replace("&&", "&"), "Rock & Roll") << "one ampersand is shown";
}

TEST(EffectMenu, APluginEffectThatThrowsHalfWayLeavesTheSoundItsUndoListAndSelectionAsTheyWere)
{
    Program program;
    TWaveView* w = program.Open(SoundFile("throws.wav"));
    ASSERT_NE(w, nullptr);
    AudioEditor& sound = w->Sound();
    w->SetSelection(1000, 30000, false);
    // Taken before the run, so that changes the effect made before it threw would show up in the
    // comparison below.
    const std::string before = Samples16(sound);
    ScriptedMessageSink boxes;
    program.Action("EffectMenuToolsThrows")->Execute();
    ASSERT_EQ(boxes.Shown.size(), 1u);
    // The exception's own text has to reach the user; the wording around it is left open.
    EXPECT_NE(boxes.Shown[0].Text.find("the plug-in broke"), std::string::npos) << boxes.Shown[0].Text;
    EXPECT_EQ(Samples16(sound), before);
    EXPECT_EQ(sound.UndoCount(), 0u);
    EXPECT_EQ(sound.GetStart(), 1000);
    EXPECT_EQ(sound.GetFinish(), 30000);
    // The sound was just opened, so a failed run that marked it as modified would claim a change
    // that did not happen.
    EXPECT_FALSE(sound.IsModified());
}

TEST(EffectMenu, AnEffectNeedingTheClipboardIsMarkedAndDisabledWhileTheClipboardIsEmpty)
{
    Program program;
    TWaveView* w = program.Open(SoundFile("clip.wav"));
    ASSERT_NE(w, nullptr);
    w->SetSelection(0, 10000, false);
    ClipboardSound().Delete(false);
    TAction* needs = program.Action("EffectMenuToolsNeedsClip");
    const QString suffix = QString::fromUtf8(InterfaceText(Text::NeedsClipboardSuffix));
    program.form->UpdateActions();
    EXPECT_FALSE(needs->isEnabled());
    EXPECT_EQ(needs->text(), "Needs Clip" + suffix);
    // UpdateActions runs again and again during normal work, so a second pass with the same state
    // must leave the caption alone.
    program.form->UpdateActions();
    EXPECT_EQ(needs->text(), "Needs Clip" + suffix) << "the suffix is added once";
    // The copy comes from the same sound, so the clipboard has the format the effect asks for when
    // it runs below.
    w->Copy();
    program.form->UpdateActions();
    EXPECT_TRUE(needs->isEnabled());
    EXPECT_EQ(needs->text(), "Needs Clip");
    // With the clipboard sound it runs.
    ScriptedMessageSink boxes;
    needs->Execute();
    EXPECT_TRUE(boxes.Shown.empty());
    EXPECT_EQ(w->Sound().UndoCount(), 1u);
    // The clipboard sound outlives this Program, so it is emptied again for the tests that follow.
    ClipboardSound().Delete(false);
    w->Sound().SetModified(false);
}

TEST(EffectMenu, AConfigurationItemCallsTheModulesConfigureFunctionWithTheMainWindow)
{
    Program program;
    // RTLD_NOLOAD gives a handle just when the module is already in the process. The test thus
    // looks at the copy the main window uses, and a null handle means that it was not loaded.
    void* module = dlopen(SX_EFFECT_MENU_MODULE, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(module, nullptr) << "the main window loaded the module";
    // dlsym gives the address of the module's pointer variable, not its value, so the variable is
    // read through it after the menu item has run.
    auto* with = static_cast<void**>(dlsym(module, "sx_configured_with"));
    ASSERT_NE(with, nullptr);
    QMenu* options = nullptr;
    for (QAction* a : program.form->menuBar()->actions())
        if (a->text() == QStringLiteral("选项(&O)"))
            options = a->menu();
    ASSERT_NE(options, nullptr);
    // The menu is not opened on the screen, so its signal is sent by hand to have the submenu in
    // place before it is looked up.
    emit options->aboutToShow();
    QMenu* effects = options->findChild<QMenu*>("OptionEffectPluginMenu");
    ASSERT_NE(effects, nullptr);
    ASSERT_EQ(effects->actions().size(), 1);
    EXPECT_EQ(effects->actions()[0]->text(), "MenuTools...");
    EXPECT_FALSE(effects->actions()[0]->icon().isNull()) << "the module's icon, or the stock one";
    effects->actions()[0]->trigger();
    EXPECT_EQ(*with, static_cast<void*>(program.form.get()));
    // Gives back the reference taken by dlopen above; the main window's own reference keeps the
    // module loaded.
    dlclose(module);
}

TEST(EffectMenu, WithoutPluginModulesThePluginsSubmenuIsDisabled)
{
    // The option has to be stored before Program is built, because the plug-ins menu is filled
    // while the main window starts. The flag is added to the default ones so that nothing else
    // about the start changes.
    SXRegistry(kOptionsKey).WriteInteger("StartupOptions", kDefaultStartupOptions | StartupNoEffectPlugins);
    {
        Program program;
        EXPECT_FALSE(program.form->EffectPluginMenu()->isEnabled());
        EXPECT_TRUE(program.form->EffectPluginMenu()->isEmpty());
    }
    // Comes after the inner block, once the main window has gone. With the flag left in place,
    // later tests would find no plug-in effects in the menu.
    SXRegistry(kOptionsKey).WriteInteger("StartupOptions", kDefaultStartupOptions);
}

// Three sound windows, the second active, its frame holding the keys as a click on its title bar leaves it. An effect
// whose run shows the progress window (the sound is long enough for the run to handle events many times) keeps the
// second one active once everything has gone: the status bar shows its format, its undo is what Undo names, and
// Ctrl+Z undoes the effect on it. The same after Escape in a dialog that follows a scan's progress window. Each
// dialog is answered once it is the active window, through the window system.
TEST(EffectMenu, TheActiveSoundStaysActiveThroughTheEffectsProgressWindow)
{
    Program program;
    TMainForm& form = *program.form;
    ThreeSounds sounds(program, "active");
    ASSERT_TRUE(sounds.Ready());
    TWaveView* const second = sounds.views[1];
    const auto secondIsActive = [&] { return sounds.SecondIsActive(); };

    const auto ok = [](TEffectWrapper& f) {
        // The click goes to the native window, not to the button, so it takes the same path as a
        // real one; the centre of the button is therefore converted to window coordinates.
        QTest::mouseClick(f.windowHandle(), Qt::LeftButton, {}, f.ButtonOk->mapTo(&f, f.ButtonOk->rect().center()));
    };
    const auto escape = [](TEffectWrapper& f) { QTest::keyClick(f.windowHandle(), Qt::Key_Escape); };
    struct Case {
        const char* action;
        std::function<void(TEffectWrapper&)> answer;
        bool applies;
    } cases[] = {
        {"EffectFadeIn", ok, true},
        {"EffectEcho", ok, true},
        {"EffectDoppler", ok, true},
        {"EffectMaximize", escape, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        // Each round starts with this click, so that what the previous round left active cannot
        // decide the result.
        QTest::mouseClick(form.windowHandle(), Qt::LeftButton, {}, sounds.SecondsTitle());
        ASSERT_TRUE(QTest::qWaitFor(secondIsActive, 5000));
        sounds.SelectAllOfTheSecond();
        ASSERT_TRUE(program.Enabled(c.action));
        bool progressShown = false;
        QTimer watch;
        // The progress window comes and goes within the run, so a timer looks for it each time the
        // run handles events. The result is gathered with |=, so one sighting is enough and is not
        // lost when the window closes.
        QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                progressShown |= qobject_cast<TProgressForm*>(w) && w->isVisible();
        });
        watch.start(1);
        {
            // Waits for the window to be active, since keys and clicks sent earlier could take
            // another path than a user's. The block ends the answer before the checks that follow.
            SettingsAnswer answer(c.answer, true);
            program.Action(c.action)->trigger();
            EXPECT_EQ(answer.Shown(), 1);
        }
        EXPECT_TRUE(progressShown) << "the run showed its progress window";
        // Activation comes back from the window system some time after the windows have closed, so
        // it is waited for and not read at once.
        EXPECT_TRUE(QTest::qWaitFor(secondIsActive, 5000))
            << "active: "
            << (QApplication::activeWindow() ? QApplication::activeWindow()->metaObject()->className() : "none")
            << ", the status bar shows " << sounds.status->PanelText(2).toStdString();
        // Escape leaves the dialog after the scan, so that case shows the progress window but
        // makes no undo step.
        EXPECT_EQ(second->Sound().UndoCount(), c.applies ? 1u : 0u);
        EXPECT_EQ(program.Enabled("EditUndo"), c.applies);
        if (c.applies) {
            // The keys are sent to the main window and not to the sound, so the sound is undone
            // only if the main window still takes it as the active one.
            QTest::keyClick(form.windowHandle(), Qt::Key_Z, Qt::ControlModifier);
            EXPECT_TRUE(QTest::qWaitFor([&] { return second->Sound().UndoCount() == 0; }, 5000))
                << "Ctrl+Z undid the effect";
        }
    }
    // All applied effects have been undone by now, and the other two sounds must not have received
    // any step meant for the second.
    for (TWaveView* view : sounds.views)
        EXPECT_EQ(view->Sound().UndoCount(), 0u);
}

namespace {

// A control that takes typed values: a line, a number box, a drop-down list that takes typing.
bool IsValueField(const QWidget* w)
{
    // Fields that are read-only, lists that can just be chosen from, and other controls such as
    // buttons do not count, as a typed digit would not change their text.
    if (auto* line = qobject_cast<const QLineEdit*>(w))
        return !line->isReadOnly();
    if (auto* box = qobject_cast<const QComboBox*>(w))
        return box->isEditable();
    if (auto* spin = qobject_cast<const QAbstractSpinBox*>(w))
        return !spin->isReadOnly();
    return false;
}

// The first value field of the page (the form set into the window's page panel) in the page's own tab order: the
// window's focus chain keeps the page's controls in that order, wherever it puts them.
QWidget* FirstValueFieldOfThePage(TEffectWrapper& window)
{
    // Direct children alone are asked for, so that the first one is the page itself and not a
    // control inside it. An empty panel gives null.
    const auto pages = window.PagePanel->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    if (pages.isEmpty())
        return nullptr;
    QWidget* page = pages.front();
    // The focus chain is a ring, so the walk ends when it is back at the window. Controls outside
    // the page are skipped, and so are those with a focus proxy, such as the line inside a
    // drop-down list, for which the list itself is the answer.
    for (QWidget* w = window.nextInFocusChain(); w && w != &window; w = w->nextInFocusChain())
        if (page->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() && w->isEnabled() &&
            w->isVisibleTo(&window) && IsValueField(w))
            return w;
    return nullptr;
}

// The control that has the keys, a number box or drop-down list for the line inside it.
QWidget* KeyedControl(QWidget* focus)
{
    // Qt may name the inner line as the focus widget while FirstValueFieldOfThePage gives the box
    // around it; going up to the box makes the two comparable. Null stays null.
    if (focus && focus->parentWidget() &&
        (qobject_cast<QAbstractSpinBox*>(focus->parentWidget()) || qobject_cast<QComboBox*>(focus->parentWidget())))
        return focus->parentWidget();
    return focus;
}

QString FieldText(const QWidget* w)
{
    // Covers the same three kinds as IsValueField. A number box gives its text with any prefix and
    // suffix, so callers should not take it for a bare number.
    if (auto* line = qobject_cast<const QLineEdit*>(w))
        return line->text();
    if (auto* box = qobject_cast<const QComboBox*>(w))
        return box->currentText();
    if (auto* spin = qobject_cast<const QAbstractSpinBox*>(w))
        return spin->text();
    return {};
}

} // namespace

// Every built-in effect with a settings page, opened from the main window: the keys start in the first value field of
// the page, so a digit typed at once lands there and not in the preset name.
TEST(EffectMenu, EveryEffectWindowStartsInTheFirstValueFieldOfItsPage)
{
    Program program;
    TWaveView* w = program.Open(SoundFile("focus.wav"));
    ASSERT_NE(w, nullptr);
    for (const BuiltinEffect& effect : BuiltinEffects()) {
        // An effect without a settings page would run at once instead of opening a window, so it
        // is skipped.
        if (!(effect.flags & Sfx::EffectHasSettings))
            continue;
        SCOPED_TRACE(InterfaceText(effect.name));
        w->SetSelection(0, w->Sound().TotalLength(), false);
        // What the window showed, read before Cancel destroys it.
        bool startsThere = false, presetIsFirst = false;
        std::string focused = "nothing", expected;
        QString before, after, presetAfter;
        SettingsAnswer look(
            [&](TEffectWrapper& f) {
                QWidget* first = FirstValueFieldOfThePage(f);
                // A page without a value field has nothing to type into, so the preset name
                // becomes the expected place.
                presetIsFirst = first == nullptr;
                if (presetIsFirst)
                    first = f.PresetBox;
                expected = first->metaObject()->className();
                QWidget* focus = KeyedControl(QApplication::focusWidget());
                if (focus)
                    focused = focus->metaObject()->className();
                // The controls are compared here, while the window is alive; just the result and
                // the class names are kept for the checks.
                startsThere = focus == first;
                if (startsThere) {
                    before = FieldText(first);
                    // The key goes to the window, which passes it to the control with the focus,
                    // so the text shows where a user's digit would land.
                    QTest::keyClick(f.windowHandle(), Qt::Key_3);
                    after = FieldText(first);
                    presetAfter = f.PresetBox->currentText();
                }
                f.ButtonCancel->click();
            },
            true);
        // The answer above waits until the window is active, because before that the focus widget
        // may still belong to another window.
        program.form->ApplyEffectToWave(w, Location(effect.name), "");
        ASSERT_EQ(look.Shown(), 1);
        EXPECT_TRUE(startsThere) << "the keys are in " << focused << ", the first value field is " << expected;
        // The digits are counted because the key may replace a selected text or be inserted into
        // it: "100" may become "3" or "1003", and both go from no 3 to one. If the keys started
        // elsewhere, both texts are empty and this fails too.
        EXPECT_EQ(after.count(QLatin1Char('3')), before.count(QLatin1Char('3')) + 1)
            << "typed into \"" << before.toStdString() << "\": \"" << after.toStdString() << "\"";
        // A page whose settings are all chosen rather than typed starts in the preset name, which takes the digit.
        if (!presetIsFirst) {
            EXPECT_TRUE(presetAfter.isEmpty()) << "the preset name took \"" << presetAfter.toStdString() << "\"";
        }
    }
    w->Sound().SetModified(false);
}
