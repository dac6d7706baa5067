// The Edit menu of the main window: the enable rules of its actions through the idle update over a table of states,
// the dialog-free edits on a sox-made file against sox's own trims and joins or plain arithmetic with undo bringing
// the samples back exactly, the popup of undo steps, mix and crossfade through their dialogs against arithmetic,
// the set-markers dialog, the dropped markers and paste as a new sound numbered with File New.
#include "ShellFixtures.h"

#include "components/Action.h"
#include "components/FrameVolume.h"
#include "components/NumEdit.h"
#include "components/RadioGroup.h"
#include "engine/AudioEditor.h"
#include "engine/Options.h"
#include "engine/Texts.h"
#include "tests/engine/SoundFixtures.h"
#include "tests/support/ModalAnswer.h"
#include "tools/dialogs/FormCrossfade.h"
#include "tools/dialogs/FormMix.h"
#include "tools/dialogs/FormNewSound.h"
#include "tools/dialogs/FormSetMarker.h"

#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

using namespace ShellTest;

namespace {

// Each test builds its own program object, opens a sound that sox wrote, sets a selection in
// frames and runs menu actions by name through Run, which refreshes the enable states first. The
// outcome is read back from the window's sound and compared with samples worked out apart from the
// program: 16-bit bytes where sox made the expected file, floats where the expected values are
// computed here. The clipboard is a sound of its own, reached without a window, so tests fill or
// empty it before they rely on it. Handlers for dialogs are registered before the action that
// opens them.
constexpr int kEditCommandsRate = 8000;

// One second of quiet stereo tone and noise at 8000 Hz, written by sox once.
std::string EditCommandsSoundFile(const std::string& name = "edit.wav", int channels = 2)
{
    // An existing file is reused without a look at its channel count, so each channel count needs
    // its own name: edit.wav is stereo, mono.wav has one channel.
    const std::string path = SxTest::ScratchPath(name);
    if (!std::filesystem::exists(path)) {
        EXPECT_TRUE(SxTest::Shell("sox -n -r 8000 -c " + std::to_string(channels) + " -b 16 " + SxTest::Quote(path) +
                                  " synth 1 sine 440 synth 1 whitenoise amod 0.3 vol 0.4"));
    }
    return path;
}

// What sox makes of the inputs (joined in order) and the effects, read back as 16-bit samples.
std::string SoxMade(const std::string& name, const std::string& inputs, const std::string& effects = "")
{
    // The output format follows from the name's extension, and several inputs are joined in the
    // order given. An empty effects string makes a plain join.
    const std::string out = SxTest::ScratchPath(name);
    EXPECT_TRUE(SxTest::Shell("sox " + inputs + " " + SxTest::Quote(out) + " " + effects)) << inputs << effects;
    return SoxSamples(out);
}

// The sound's samples as 16-bit little-endian bytes, as the program writes them to such a file.
std::string Samples16(AudioEditor& sound)
{
    // Samples come interleaved, so a stereo frame gives four bytes. Clamping comes before the
    // scaling, as a value beyond full scale would not fit int16_t. Example: 0.5 * 32767 = 16383.5,
    // rounded to 16384 = 0x4000, stored as 00 then 40.
    std::string bytes;
    for (const float f : SoundFixtures::ReadAll(sound)) {
        const auto v = static_cast<int16_t>(std::lround(std::clamp(f, -1.0f, 1.0f) * 32767.0f));
        bytes.push_back(static_cast<char>(v & 0xFF));
        bytes.push_back(static_cast<char>((v >> 8) & 0xFF));
    }
    return bytes;
}

// Frames from..to of 16-bit stereo bytes.
std::string Frames(const std::string& bytes, int64_t from, int64_t to)
{
    // The end is exclusive and a frame takes 4 bytes, two channels of two bytes. Frames 1000..3000
    // are thus 8000 bytes from offset 4000. Mono bytes would be cut at the wrong places.
    return bytes.substr(static_cast<size_t>(from * 4), static_cast<size_t>((to - from) * 4));
}

// Selects the clipboard's whole length and deletes it, because the clipboard is not owned by the
// program object and may still hold what an earlier test copied. With nothing in it the range is
// 0..0.
void EmptyClipboard()
{
    AudioEditor& clipboard = ClipboardSound();
    clipboard.SetStart(0);
    clipboard.SetFinish(clipboard.TotalLength());
    clipboard.Delete(false);
}

// The main program with room for 30 undo steps, set in the global Options after the base is built.
// The popup test makes 25 steps and expects to find each of them, so the limit must stay at 25 or
// more.
struct EditCommandsProgram : MainProgram {
    EditCommandsProgram() { Options.UndoLevels = 30; }
    bool Enabled(const char* name)
    {
        // A name without an action counts as disabled, so a misspelt name shows up only where the
        // action is expected to be enabled.
        TAction* a = Action(name);
        return a && a->isEnabled();
    }
    // Runs the action as a key press or menu click would: after an update, when enabled.
    bool Run(const char* name)
    {
        // The selection, clipboard or undo steps may have changed since the last update, and
        // Execute has to see the enable state that follows from them. The result is false for an
        // unknown name, so callers assert on it.
        form->UpdateActions();
        TAction* a = Action(name);
        return a && a->Execute();
    }
};

} // namespace

// Walks one program through a chain of states and compares 27 actions with a string of flags after
// each. The states build on one another through the shared window pointer, so rows cannot be
// reordered, removed or run alone without changing what the later ones start from.
TEST(EditMenu, EnableRulesOverATableOfStates)
{
    EditCommandsProgram program;
    EmptyClipboard();
    // The actions whose state the table gives, in the order of the flags below.
    const char* names[] = {"EditUndo",
                           "EditRedo",
                           "EditCut",
                           "EditCopy",
                           "EditCopyTo",
                           "EditDelete",
                           "EditMute",
                           "EditPaste",
                           "EditPasteAtEnd",
                           "EditMix",
                           "EditCrossfade",
                           "EditOverwrite",
                           "EditPasteNew",
                           "EditTrim",
                           "EditSelectAll",
                           "EditChannel",
                           "EditChannelLeft",
                           "EditSelectView",
                           "EditMarkerSet",
                           "EditMarkerPrevious",
                           "EditMarkerDropStart",
                           "EditMarkerSaveRange",
                           "EditMarkerRecallRange",
                           "EditCueDrop",
                           "EditCueJumpNext",
                           "EditCueSplitFile",
                           "EditCueShowLines"};
    constexpr size_t kCount = std::size(names);
    // One row: a step that turns the previous state into this one, and the flags expected
    // afterwards. Flag i belongs to names[i], so a new action needs a new character at the same
    // place in each row.
    struct State {
        const char* what;
        std::function<void(EditCommandsProgram&)> make;
        const char* enabled; // one 0 or 1 per name above
    };
    // Captured by reference in the steps below, so a window opened by one row is the one the next
    // row works on or closes.
    TWaveView* w = nullptr;
    const State states[] = {
        {"no sound window", [](EditCommandsProgram&) {}, "000000000000000000000000001"},
        {"an empty sound",
         [&](EditCommandsProgram& p) {
             NewSoundSettings s;
             s.Channels = 2;
             s.Rate = kEditCommandsRate;
             s.Seconds = 0;
             // File New takes its channels, rate and length from the saved settings, so they are
             // stored first. Zero seconds gives an open window without samples, where the flags
             // leave four actions on: EditChannel, EditMarkerDropStart, EditCueDrop and
             // EditCueShowLines.
             SaveNewSoundSettings(s);
             p.form->FileNewExecute(nullptr);
             w = p.form->ActiveWaveView();
         },
         "000000000000000100001001001"},
        {"stereo, a selection, the clipboard empty",
         [&](EditCommandsProgram& p) {
             // The empty sound is closed first. With the clipboard still empty the six flags from
             // EditPaste to EditPasteNew stay 0, EditMarkerRecallRange waits for a saved range and
             // EditCueSplitFile for a cue.
             p.form->DeleteSoundWindow(w);
             w = p.Open(EditCommandsSoundFile());
             w->SetView(0, 8000);
             w->SetSelection(1000, 3000, true);
         },
         "001111100000011111111101101"},
        {"the clipboard full, a range saved, a cue",
         [&](EditCommandsProgram&) {
             // Copy, SaveRange and the cue each lift one of the restrictions of the row before,
             // which leaves just undo and redo off, as nothing has been edited yet.
             w->Copy();
             w->SaveRange();
             std::string name = "cue", text;
             Sap::Cue cue{0.5, name.data(), text.data()};
             w->Sound().Cues().Add(&cue);
         },
         "001111111111111111111111111"},
        {"the whole sound selected and viewed",
         [&](EditCommandsProgram&) {
             // With selection and view both covering 0..8000, EditTrim, EditSelectAll and
             // EditSelectView would change nothing, and their flags turn to 0.
             w->SetSelection(0, 8000, true);
             w->SetView(0, 8000);
         },
         "001111111111100110111111111"},
        {"nothing selected, a step undone",
         [&](EditCommandsProgram&) {
             // Deleting and undoing leaves one step to redo and none to undo. The selection is
             // then made empty at 500, which turns off the five flags from EditCut to EditMute
             // while pasting stays possible.
             w->SetSelection(0, 100, true);
             w->Delete();
             w->Undo();
             w->SetSelection(500, 500, true);
         },
         "010000011111111111111111111"},
        {"a mono sound, the markers equal to the view",
         [&](EditCommandsProgram& p) {
             // The clipboard outlives the closed window, so pasting stays on, while the saved
             // range and the cue are gone with the old sound. One channel turns off
             // EditChannelLeft, and a selection equal to the view turns off EditSelectView.
             p.form->DeleteSoundWindow(w);
             w = p.Open(EditCommandsSoundFile("mono.wav", 1));
             w->SetView(2000, 4000);
             w->SetSelection(2000, 4000, true);
         },
         "001111111111111100111101101"},
    };
    for (const State& s : states) {
        SCOPED_TRACE(s.what);
        s.make(program);
        program.form->UpdateActions();
        // A string of the wrong length would shift flags against names or be read past its end, so
        // the test stops here.
        ASSERT_EQ(std::strlen(s.enabled), kCount);
        for (size_t i = 0; i < kCount; ++i)
            EXPECT_EQ(program.Enabled(names[i]), s.enabled[i] == '1') << names[i];
    }
    // While a long job of the sound runs, every command that changes it waits.
    {
        // The inner block ends the busy state before the window it refers to is deleted below.
        TWaveForm::BusyScope busy(*w);
        program.form->UpdateActions();
        for (const char* name : {"EditUndo", "EditCut", "EditPaste", "EditMix", "EditTrim", "EditSelectAll",
                                 "EditMarkerSet", "EditCueDrop", "EditCueJumpNext"})
            EXPECT_FALSE(program.Enabled(name)) << name << " during a long job";
    }
    // The channel items are checked by the sound's channel choice.
    program.form->DeleteSoundWindow(w);
    w = program.Open(EditCommandsSoundFile());
    // Channel choice 2 is the right channel. The item for both must lose its mark as well, since
    // the choices exclude one another.
    w->SetChannel(2);
    program.form->UpdateActions();
    EXPECT_TRUE(program.Action("EditChannelRight")->isChecked());
    EXPECT_FALSE(program.Action("EditChannelBoth")->isChecked());
}

// Runs ten edits, each in a newly opened window with the same 2000 frames on the clipboard, and
// compares the whole sound as 16-bit bytes with the expected result, then once more with the
// original after a single undo.
TEST(EditMenu, DialogFreeEditsMatchSoxAndArithmeticAndUndoBringsTheSamplesBack)
{
    EditCommandsProgram program;
    const std::string path = EditCommandsSoundFile();
    const std::string in = SxTest::Quote(path);
    const std::string original = SoxSamples(path);
    ASSERT_EQ(original.size(), 8000u * 4);
    // The clipboard holds frames 1000..3000 of the file wherever a case needs it.
    const std::string clip = Frames(original, 1000, 3000);
    // The two numbers of sox's trim are a start and a length, and the s suffix counts samples per
    // channel: 1000s 2000s is frames 1000..3000. Head, tail and rest are the frames before 1000,
    // from 3000 on and from 1000 on.
    const std::string clipFile = SxTest::Quote(SxTest::ScratchPath("clip.wav"));
    ASSERT_TRUE(SxTest::Shell("sox " + in + " " + clipFile + " trim 1000s 2000s"));
    const std::string head = SxTest::Quote(SxTest::ScratchPath("head.wav"));
    const std::string tail = SxTest::Quote(SxTest::ScratchPath("tail.wav"));
    ASSERT_TRUE(SxTest::Shell("sox " + in + " " + head + " trim 0 1000s"));
    ASSERT_TRUE(SxTest::Shell("sox " + in + " " + tail + " trim 3000s"));
    const std::string rest = SxTest::Quote(SxTest::ScratchPath("rest.wav"));
    ASSERT_TRUE(SxTest::Shell("sox " + in + " " + rest + " trim 1000s"));
    std::string muted = original;
    // Zero bytes are silence in signed 16-bit samples. The factor 4 turns frames into bytes, so
    // bytes 4000..12000 are cleared and the length stays the same.
    std::fill(muted.begin() + 1000 * 4, muted.begin() + 3000 * 4, '\0');

    // A command, the selection it starts from, the bytes of the whole sound it must leave and the
    // name its undo step must carry.
    struct Case {
        const char* action;
        int64_t start, finish; // the selection before the command
        std::string expected;
        Text undoName;
    };
    // The lengths tell the commands apart. Overwrite replaces 2000 frames by 2000 and stays at
    // 8000; Replace takes out the 500 selected and puts in 2000, giving 9500; a paste gives 10000.
    // Pasting at the beginning or end has to ignore the selection 4000..5000, and
    // EditPasteAtFinish inserts at 6000, not at the start marker.
    const Case cases[] = {
        {"EditTrim", 1000, 3000, SoxMade("trim.wav", in, "trim 1000s 2000s"), Text::Trim},
        // Delete is the two trims around the selection joined.
        {"EditDelete", 1000, 3000, SoxMade("delete.wav", head + " " + tail), Text::Delete},
        {"EditCut", 1000, 3000, SoxMade("cut.wav", head + " " + tail), Text::Cut},
        {"EditPaste", 1000, 1000, SoxMade("paste.wav", head + " " + clipFile + " " + rest), Text::Paste},
        {"EditPasteAtBeginning", 4000, 5000, SoxMade("begin.wav", clipFile + " " + in), Text::Paste},
        {"EditPasteAtEnd", 4000, 5000, SoxMade("end.wav", in + " " + clipFile), Text::Paste},
        {"EditMute", 1000, 3000, muted, Text::Silence},
        {"EditOverwrite", 5000, 5000, Frames(original, 0, 5000) + clip + Frames(original, 7000, 8000), Text::Overwrite},
        {"EditReplace", 5000, 5500, Frames(original, 0, 5000) + clip + Frames(original, 5500, 8000), Text::Replace},
        {"EditPasteAtFinish", 0, 6000, Frames(original, 0, 6000) + clip + Frames(original, 6000, 8000), Text::Paste},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        TWaveView* w = program.Open(path);
        ASSERT_NE(w, nullptr);
        // If reading and converting already differed from sox, each comparison below would fail
        // for a reason unrelated to the edit.
        ASSERT_EQ(Samples16(w->Sound()), original) << "the program reads what sox reads";
        w->SetSelection(1000, 3000, false);
        // The clipboard is filled anew in each round, as EditCut writes to it too. The case's own
        // selection is set afterwards, because Copy takes the current one.
        w->Copy();
        w->SetSelection(c.start, c.finish, false);
        ASSERT_TRUE(program.Run(c.action));
        // The sizes are compared as numbers, while the contents go through EXPECT_TRUE so that a
        // mismatch does not print tens of thousands of raw bytes.
        EXPECT_EQ(Samples16(w->Sound()).size(), c.expected.size());
        EXPECT_TRUE(Samples16(w->Sound()) == c.expected);
        // The window is new, so its single undo step is at index 0.
        EXPECT_STREQ(w->Sound().GetUndoName(0), InterfaceText(c.undoName));
        ASSERT_TRUE(program.Run("EditUndo"));
        EXPECT_TRUE(Samples16(w->Sound()) == original);
        program.form->DeleteSoundWindow(w);
    }
}

// Makes more steps than the popup shows, checks that they are listed newest first, and that
// picking an entry undoes it together with the newer ones above it.
TEST(EditMenu, TheUndoPopupListsTheNewestTwentyStepsAndItsThirdItemUndoesThree)
{
    EditCommandsProgram program;
    TWaveView* w = program.Open(EditCommandsSoundFile());
    ASSERT_NE(w, nullptr);
    // 25 steps, each muting a different stretch so that the lengths and names tell the steps apart.
    for (int i = 0; i < 25; ++i) {
        // Even rounds delete 50 frames and odd ones mute 50, so the names alternate and the 13
        // deletes shorten the sound from 8000 to 7350 frames. The last selection ends at 2450,
        // well inside that.
        w->SetSelection(i * 100, i * 100 + 50, false);
        ASSERT_TRUE(program.Run(i % 2 ? "EditMute" : "EditDelete"));
    }
    ASSERT_EQ(w->Sound().UndoCount(), 25u);
    program.form->UpdateActions();
    EXPECT_EQ(program.Action("EditUndo")->text().toStdString(),
              std::string(InterfaceText(Text::Undo)) + InterfaceText(Text::Delete));
    // Serves merely as the control the popup is asked for; without one the call must refuse.
    QWidget button;
    EXPECT_FALSE(program.form->EditUndoContextPopup(nullptr, QPoint(10, 10))) << "no control, no popup";
    ASSERT_TRUE(program.form->EditUndoContextPopup(&button, QPoint(10, 10)));
    QMenu* popup = program.form->UndoPopup();
    ASSERT_NE(popup, nullptr);
    const QList<QAction*> items = popup->actions();
    ASSERT_EQ(items.size(), 20);
    // Entry i stands for step 24 - i: the first is step 24, a delete, and the twentieth is step 5,
    // a mute. Steps 0 to 4 are not listed.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(items[i]->text().toStdString(), InterfaceText((24 - i) % 2 ? Text::Silence : Text::Delete)) << i;
    const int64_t length = w->Sound().TotalLength();
    // The entry at index 2 undoes three steps, which move to the redo side: 25 becomes 22 and 3.
    items[2]->trigger();
    EXPECT_EQ(w->Sound().UndoCount(), 22u);
    EXPECT_EQ(w->Sound().RedoCount(), 3u);
    // Steps 24 (delete), 23 (mute) and 22 (delete) undone: two deletes of 50 frames come back.
    EXPECT_EQ(w->Sound().TotalLength(), length + 100);
    // A new popup replaces the old one.
    ASSERT_TRUE(program.form->EditUndoContextPopup(&button, QPoint(10, 10)));
    EXPECT_NE(program.form->UndoPopup(), nullptr);
    // 22 steps remain, still more than twenty, so the new popup is full again.
    EXPECT_EQ(program.form->UndoPopup()->actions().size(), 20);
    program.form->UndoPopup()->hide();
}

// Mixes the copied frames 1000..3000 into the sound twice, once wholly inside it and once past its
// end, and checks each sample against a plain weighted sum, with an undo in between.
TEST(EditMenu, MixThroughItsDialogAddsTheClipboardAtTheStartTimeAndVolume)
{
    EditCommandsProgram program;
    TWaveView* w = program.Open(EditCommandsSoundFile());
    ASSERT_NE(w, nullptr);
    const std::vector<float> before = SoundFixtures::ReadAll(w->Sound());
    w->SetSelection(1000, 3000, false);
    w->Copy();
    w->SetSelection(7000, 7000, false);
    struct Case {
        const char* start; // typed into the dialog
        const char* decibels;
        int64_t at;
        float gain;
    };
    // The start is tried as plain seconds and as minutes and seconds: 0.5 s * 8000 = 4000 and
    // 0.875 s * 8000 = 7000. A level of -6.0206 dB is a factor of 10^(-6.0206 / 20) = 0.5, and 0
    // dB is 1.
    const Case cases[] = {{"0.5", "-6.0206", 4000, 0.5f}, {"0:00.875", "0", 7000, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        bool shown = false;
        // The dialog is modal, so its handler must be in place before Run, which comes back after
        // the dialog has closed. The flag proves that the handler was called, as its checks would
        // otherwise be skipped silently.
        SxTest::AnswerModal<TMixForm>([&](TMixForm& form) {
            shown = true;
            // Opens at the start marker.
            EXPECT_NEAR(form.Start->GetLimitedValue(), 7000.0 / kEditCommandsRate, 1e-9);
            form.Start->setText(QString::fromLatin1(c.start));
            form.VolumeFrame->VolumeBox->setEditText(QString::fromLatin1(c.decibels));
            form.ButtonOk->click();
        });
        ASSERT_TRUE(program.Run("EditMix"));
        ASSERT_TRUE(shown);
        const std::vector<float> after = SoundFixtures::ReadAll(w->Sound());
        // The sound grows where the clipboard runs past its end.
        const int64_t frames = std::max<int64_t>(8000, c.at + 2000);
        ASSERT_EQ(after.size(), static_cast<size_t>(frames * 2));
        for (int64_t i = 0; i < frames * 2; ++i) {
            const int64_t frame = i / 2;
            // Past the old end there is silence to mix into. The clipboard's frame 0 is the
            // sound's frame 1000, so with the start at 4000 the result at frame 4000 is the old
            // value plus half of frame 1000, and i % 2 keeps left and right apart.
            float expected = frame < 8000 ? before[i] : 0.0f;
            if (frame >= c.at && frame < c.at + 2000)
                expected += c.gain * before[(frame - c.at + 1000) * 2 + i % 2];
            ASSERT_NEAR(after[i], expected, 1e-6) << "frame " << frame;
        }
        EXPECT_STREQ(w->Sound().GetUndoName(0), InterfaceText(Text::Mix));
        // The selection moves to the stretch that was mixed in, whatever it was before.
        EXPECT_EQ(w->GetStart(), c.at);
        EXPECT_EQ(w->GetFinish(), c.at + 2000);
        ASSERT_TRUE(program.Run("EditUndo"));
        EXPECT_TRUE(SoundFixtures::ReadAll(w->Sound()) == before);
        // The next round expects the dialog to open at 7000 again, and the mix has moved the
        // markers.
        w->SetSelection(7000, 7000, false);
    }
}

// First has the dialog refuse two fades that are too long, then runs a valid one and compares the
// result with a linear fade computed here, piece by piece. The choices must be found in the
// registry afterwards.
TEST(EditMenu, CrossfadeThroughItsDialogFadesTheEndsAgainstArithmeticAndRefusesTooLongFades)
{
    EditCommandsProgram program;
    TWaveView* w = program.Open(EditCommandsSoundFile());
    ASSERT_NE(w, nullptr);
    const std::vector<float> before = SoundFixtures::ReadAll(w->Sound());
    // A clipboard of 2000 frames (0.25 s) and the sound selected up to frame 6000.
    w->SetSelection(1000, 3000, false);
    w->Copy();
    w->SetSelection(2000, 6000, false);
    {
        // Longer than the clipboard: message 108; longer than the selection: message 109; the dialog stays each
        // time until cancelled.
        ScriptedMessageSink boxes;
        std::vector<bool> closes;
        SxTest::AnswerModal<TCrossfadeForm>([&](TCrossfadeForm& form) {
            // 0.3 s is 2400 frames against 2000 on the clipboard. The second try, 0.2 s or 1600
            // frames, would fit there but not in the 1000 frames selected while the dialog is
            // open, so the check has to use the selection as it is at that moment.
            form.Length->setEditText(QStringLiteral("0.3"));
            form.SetModalResult(mrOk);
            // CloseQuery is called directly so that its answer can be kept while the dialog stays
            // open for the next attempt.
            closes.push_back(form.CloseQuery());
            form.Length->setEditText(QStringLiteral("0.2"));
            w->SetSelection(5000, 6000, false); // 0.125 s selected
            form.SetModalResult(mrOk);
            closes.push_back(form.CloseQuery());
            form.ButtonCancel->click();
        });
        ASSERT_TRUE(program.Run("EditCrossfade"));
        EXPECT_EQ(closes, (std::vector<bool>{false, false}));
        ASSERT_EQ(boxes.Shown.size(), 2u);
        EXPECT_EQ(boxes.Shown[0].Text, InterfaceText(Text::ClipboardTooShortForCrossfade));
        EXPECT_EQ(boxes.Shown[1].Text, InterfaceText(Text::SelectionTooShortForCrossfade));
        // Neither the refusals nor the cancel may leave an undo step behind, though the action
        // itself counts as run.
        EXPECT_FALSE(w->Sound().CanUndo());
        w->SetSelection(2000, 6000, false);
    }
    // 0.1 s = 800 frames, linear both ways, at the end of the selection: the sound's frames 5200..6000 fade out
    // under the clipboard's first 800, and the clipboard's remaining 1200 frames follow.
    SxTest::AnswerModal<TCrossfadeForm>([](TCrossfadeForm& form) {
        form.Length->setEditText(QStringLiteral("0.1"));
        form.Position->SetItemIndex(0);
        form.OutCurve->SetItemIndex(1);
        form.InCurve->SetItemIndex(1);
        form.ButtonOk->click();
    });
    ASSERT_TRUE(program.Run("EditCrossfade"));
    const std::vector<float> after = SoundFixtures::ReadAll(w->Sound());
    // The 800 faded frames are shared by both sounds, so 2000 clipboard frames add 1200: 8000 +
    // 2000 - 800 = 9200.
    ASSERT_EQ(after.size(), static_cast<size_t>((8000 + 1200) * 2));
    auto original = [&](int64_t frame, int side) { return before[frame * 2 + side]; };
    auto clip = [&](int64_t frame, int side) { return before[(1000 + frame) * 2 + side]; };
    for (int64_t f = 0; f < 9200; ++f)
        for (int side = 0; side < 2; ++side) {
            // Four pieces: the sound untouched up to 5200, the fade up to 6000, the rest of the
            // clipboard up to 7200, then the sound from frame 6000 on, moved by 1200. At 5600 the
            // weight d is 0.5, so half of clipboard frame 400 meets half of the sound's frame
            // 5600.
            float expected;
            if (f < 5200)
                expected = original(f, side);
            else if (f < 6000) {
                const float d = static_cast<float>(f - 5200) / 800.0f;
                expected = clip(f - 5200, side) * d + original(f, side) * (1.0f - d);
            } else if (f < 7200)
                expected = clip(f - 5200, side);
            else
                expected = original(f - 1200, side);
            ASSERT_NEAR(after[f * 2 + side], expected, 1e-6) << "frame " << f;
        }
    EXPECT_STREQ(w->Sound().GetUndoName(0), InterfaceText(Text::Crossfade));
    // The choices are kept for the next time.
    const SXRegistry key("CrossfadeForm");
    // The defaults passed here, 0 and true, differ from the expected values, so a value that was
    // not stored fails the check.
    EXPECT_DOUBLE_EQ(key.ReadFloat("Length", 0), 0.1);
    EXPECT_FALSE(key.ReadBool("Position", true));
}

// Sets both markers by sample numbers through the dialog and steps back to the earlier ones, then
// drops single markers at the cursor, where the start must never end up after the finish.
TEST(EditMenu, SetMarkersAlignsTheSelectionAndDroppedMarkersKeepTheOtherInOrder)
{
    EditCommandsProgram program;
    TWaveView* w = program.Open(EditCommandsSoundFile());
    ASSERT_NE(w, nullptr);
    w->SetSelection(100, 200, false);
    SxTest::AnswerModal<TSetMarkerForm>([](TSetMarkerForm& form) {
        form.BySample->click();
        form.SampleStart->setText(QStringLiteral("0"));
        form.SampleFinish->setText(QStringLiteral("1000"));
        // This alignment leaves the start at 0 and lengthens the range, so the finish typed as
        // 1000 comes out as 1176.
        form.Alignment->SetItemIndex(1);
        form.ButtonOk->click();
    });
    ASSERT_TRUE(program.Run("EditMarkerSet"));
    EXPECT_EQ(w->GetStart(), 0);
    EXPECT_EQ(w->GetFinish(), 1176);
    ASSERT_TRUE(program.Run("EditMarkerPrevious"));
    EXPECT_EQ(w->GetStart(), 100) << "the markers before the dialog come back";
    EXPECT_EQ(w->GetFinish(), 200);

    // The play position (the cursor while nothing plays) past the finish: the finish goes to the end.
    struct Case {
        const char* action;
        int64_t start, finish, position;
        int64_t newStart, newFinish;
    };
    // When the dropped marker passes the other, that one moves to its own end of the sound: a
    // start at 3000 beyond the finish 2000 sends the finish to 8000, and a finish at 500 before
    // the start 1000 sends the start to 0. Otherwise the other marker stays.
    const Case cases[] = {{"EditMarkerDropStart", 1000, 2000, 3000, 3000, 8000},
                          {"EditMarkerDropStart", 1000, 2000, 1500, 1500, 2000},
                          {"EditMarkerDropFinish", 1000, 2000, 500, 0, 500},
                          {"EditMarkerDropFinish", 1000, 2000, 4000, 1000, 4000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " at " + std::to_string(c.position));
        w->SetSelection(c.start, c.finish, false);
        // Set after the selection, so that the command finds the cursor at the case's position
        // whatever SetSelection did to it.
        w->Sound().SetCursorPosition(c.position);
        ASSERT_TRUE(program.Run(c.action));
        EXPECT_EQ(w->GetStart(), c.newStart);
        EXPECT_EQ(w->GetFinish(), c.newFinish);
    }
}

// Alternates paste as new with File New and expects one common run of numbers in the window
// titles.
TEST(EditMenu, PasteAsNewNumbersItsUntitledWindowsWithFileNew)
{
    EditCommandsProgram program;
    TWaveView* w = program.Open(EditCommandsSoundFile());
    ASSERT_NE(w, nullptr);
    w->SetSelection(1000, 3000, false);
    w->Copy();
    // With the source closed, the pasted sound can come from nothing but the clipboard, and
    // EditPasteNew must work without an active window.
    program.form->DeleteSoundWindow(w);
    ASSERT_EQ(program.form->ActiveWaveView(), nullptr);
    const QString untitled = QString::fromUtf8(InterfaceText(Text::Untitled));
    ASSERT_TRUE(program.Run("EditPasteNew"));
    program.form->FileNewExecute(nullptr);
    ASSERT_TRUE(program.Run("EditPasteNew"));
    const std::vector<TWaveView*> windows = program.form->SoundWindows();
    ASSERT_EQ(windows.size(), 3u);
    // The windows are expected in the order they were opened, numbered from 1, so the File New
    // window in the middle takes number 2 and the second paste number 3.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(windows[i]->windowTitle(), untitled + QString::number(i + 1)) << i;
    for (TWaveView* pasted : {windows[0], windows[2]}) {
        // The copied range 1000..3000 gives 2000 frames and keeps both channels. The sound counts
        // as modified because it has not been saved to a file.
        EXPECT_EQ(pasted->Sound().TotalLength(), 2000);
        EXPECT_EQ(pasted->Sound().GetChannels(), 2);
        EXPECT_TRUE(pasted->Sound().IsModified());
    }
}
