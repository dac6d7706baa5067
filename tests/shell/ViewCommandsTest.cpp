// The view menu, the keyboard navigation, the mouse wheel's modes and the commands that ask through the small tool
// dialogs (insert silence, auto trim, file information), through the real main window offscreen: enable rules
// through the idle update, zooms against arithmetic, the play-range keys on the clocked null device, and the
// information of a saved WAV read back by ffprobe.
#include "../engine/SoundFixtures.h"
#include "ShellFixtures.h"
#include "components/Bitton.h"
#include "components/Fader.h"
#include "components/FrameNum.h"
#include "components/FrameVolume.h"
#include "components/NumEdit.h"
#include "display/WaveView.h"
#include "engine/AudioEditor.h"
#include "engine/Options.h"
#include "engine/Texts.h"
#include "platform/ui/Idle.h"
#include "playback/DevicePlay.h"
#include "shell/control/ControlView.h"
#include "shell/MainForm.h"
#include "shell/PlayRange.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/TestSupport.h"
#include "tools/dialogs/FormAutoTrim.h"
#include "tools/dialogs/FormInformation.h"
#include "tools/dialogs/FormInsertSilence.h"
#include "tools/dialogs/FormSetCursor.h"
#include "tools/dialogs/FormViewExtent.h"

#include <QApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTest>
#include <QWindow>
#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>

using namespace ShellTest;

namespace {

// At this rate a second is 8000 frames, so times convert to whole frames by hand: 2.5 s is 20000.
constexpr int kRate = 8000;

// Drives the main window at a fixed size. Commands are looked up by action name, and the actions
// are updated before each look or run, so the enabled state belongs to the selection and view just
// set.
struct Program : MainProgram {
    Program() : MainProgram(QSize(900, 600)) {}

    // A sound window over a sound of tagged frames (all selected).
    TWaveView* Window(int64_t frames, int channels = 2, int rate = kRate)
    {
        auto sound = std::make_unique<AudioEditor>();
        SoundFixtures::MakeSound(*sound, channels, rate, {{frames, 0.25f}});
        // The window takes the sound over. From here on a test reaches the sound through the
        // view's Sound(), and it holds the view only as a plain pointer.
        auto* view = new TWaveView(form.get(), std::move(sound));
        form->AddSoundWindow(view);
        // Handles the pending events before the caller goes on, as tests read the wave's width in
        // pixels straight after this.
        QApplication::processEvents();
        return view;
    }
    // An unknown name gives false, the same as a disabled action.
    bool Enabled(const char* name)
    {
        form->UpdateActions();
        TAction* a = Action(name);
        return a && a->isEnabled();
    }
    // The name must belong to an action, as the pointer is used unchecked. An action that refuses
    // to execute fails the test here, so a command run twice must still be enabled the second
    // time.
    void Run(const char* name)
    {
        form->UpdateActions();
        EXPECT_TRUE(Action(name)->Execute()) << name << " did not run";
    }
};

// Rounds a time to the nearest frame: 2.5 s at 8000 gives 20000.5, which is cut to 20000.
int64_t Frames(const TWaveView& w, double seconds)
{
    return static_cast<int64_t>(std::trunc(w.Sound().GetRate() * seconds + 0.5));
}

} // namespace

TEST(ViewMenu, EnableRulesFollowTheActiveWindowThroughTheIdleUpdate)
{
    Program program;
    // The options are global to the process. The states below expect the preset to be one second,
    // which is why a view one second long leaves ViewPreset disabled.
    Options.PresetZoom = 1.0;
    // Without a window only the auto-scroll option is there.
    for (const char* name : {"ViewAll", "ViewSelection", "ViewZoomIn", "ViewZoomOut", "ViewZoom10to1", "View1Second",
                             "ViewPreset", "ViewPrevious", "ViewStart", "ViewEnd", "ViewVerticalZoomAll",
                             "ViewVerticalZoomIn", "ViewVerticalZoomOut", "ViewSpecify"})
        EXPECT_FALSE(program.Enabled(name)) << name << " without a window";
    EXPECT_TRUE(program.Enabled("ViewAutoScroll"));

    TWaveView* w = program.Window(10 * kRate);
    // The 10:1 and 1:1 zooms depend on the pixels the wave really has, so their expected lengths
    // come from this width and not from a constant. Above 100 pixels, width / 10 is at least 10
    // frames.
    const int width = w->GetWaveWidth();
    ASSERT_GT(width, 100);
    // One position of view, markers and vertical range, with the actions whose state it decides.
    // Actions left out of the map are not checked for that position.
    struct State {
        const char* what;
        int64_t viewStart, viewEnd, start, finish;
        double low, high;
        std::map<std::string, bool> enabled;
    };
    const int64_t all = 10 * kRate;
    // The second and third states share a view, 100 to 8100, but not the start marker. With the
    // marker at 100 the one-second zoom would change nothing and is off; with it at 50 the zoom
    // would move the view and is on. ViewPreset stays off in both, as the view already has the
    // preset's length. ViewSelection is off where the view equals the selection, as with frames 7
    // to 8.
    const State states[] = {
        {"the whole sound in view and selected",
         0,
         all,
         0,
         all,
         -1,
         1,
         {{"ViewAll", false},
          {"ViewZoomOut", false},
          {"ViewSelection", false},
          {"ViewZoomIn", true},
          {"ViewZoom10to1", true},
          {"View1Second", true},
          {"ViewPreset", true},
          {"ViewVerticalZoomAll", false},
          {"ViewVerticalZoomOut", false},
          {"ViewVerticalZoomIn", true},
          {"ViewSpecify", true},
          {"ViewStart", true}}},
        {"one second in view from the start marker",
         100,
         100 + kRate,
         100,
         200,
         -0.5,
         1,
         {{"ViewAll", true},
          {"ViewZoomOut", true},
          {"ViewSelection", true},
          {"View1Second", false},
          {"View10Seconds", true},
          {"ViewPreset", false},
          {"ViewVerticalZoomAll", true},
          {"ViewVerticalZoomOut", true}}},
        {"one second in view, the start marker outside it",
         100,
         100 + kRate,
         50,
         200,
         -1,
         1,
         {{"View1Second", true}, {"ViewPreset", false}}},
        {"10:1 from the start marker",
         0,
         width / 10,
         0,
         5,
         -1,
         1,
         {{"ViewZoom10to1", false}, {"ViewZoom1to1", true}, {"ViewZoomIn", true}}},
        {"one frame in view", 7, 8, 7, 8, -1, 1, {{"ViewZoomIn", false}, {"ViewSelection", false}}},
    };
    for (const State& s : states) {
        SCOPED_TRACE(s.what);
        w->SetSelection(s.start, s.finish, false);
        w->SetView(s.viewStart, s.viewEnd);
        w->SetVerticalRange(s.low, s.high);
        // The view must have taken the range exactly. Had it been moved or clipped, the enable
        // rules would be judged against another position than the table's.
        ASSERT_EQ(w->ViewStart(), s.viewStart);
        ASSERT_EQ(w->ViewEnd(), s.viewEnd);
        for (const auto& [name, enabled] : s.enabled)
            EXPECT_EQ(program.Enabled(name.c_str()), enabled) << name;
    }
    // The previous range is there once the view changed.
    EXPECT_TRUE(program.Enabled("ViewPrevious"));
    // An empty sound has nothing to specify.
    program.Window(0);
    // The empty window just opened is now the active one, so the answer is about it and no longer
    // about w.
    EXPECT_FALSE(program.Enabled("ViewSpecify"));
}

TEST(ViewMenu, ZoomsMoveTheVisibleRangeByTheirArithmetic)
{
    Program program;
    TWaveView* w = program.Window(20 * kRate);
    const int width = w->GetWaveWidth();
    // Zoom in on 7 frames: each edge moves by one.
    w->SetView(1000, 1007);
    program.Run("ViewZoomIn");
    EXPECT_EQ(w->ViewStart(), 1001);
    EXPECT_EQ(w->ViewEnd(), 1006);
    // Zoom out of 600 frames: 100 on each side.
    w->SetView(1000, 1600);
    // 100 is a sixth of the 600 frames shown, so the view grows by a third to 800.
    program.Run("ViewZoomOut");
    EXPECT_EQ(w->ViewStart(), 900);
    EXPECT_EQ(w->ViewEnd(), 1700);

    // The expected lengths are worked out before the loop runs. The preset's entry is 20000 frames
    // and relies on the 2.5 seconds set just below.
    struct Case {
        const char* action;
        int64_t frames; // shown from the start marker
    } cases[] = {{"ViewZoom10to1", width / 10},
                 {"ViewZoom1to1", width},
                 {"View1Second", kRate},
                 {"View10Seconds", 10 * kRate},
                 {"ViewPreset", Frames(*w, 2.5)}};
    Options.PresetZoom = 2.5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        // The marker stands away from the view's left edge at 0, so a zoom that kept the old edge
        // would show.
        w->SetSelection(3000, 4000, false);
        // Back to the whole sound before each zoom, so that it has something to change and is
        // enabled. The longest one, 3000 + 80000 frames, still fits in the 160000 and is not cut
        // at the end.
        w->SetView(0, 20 * kRate);
        program.Run(c.action);
        EXPECT_EQ(w->ViewStart(), 3000);
        EXPECT_EQ(w->ViewLength(), c.frames);
        EXPECT_FALSE(program.Enabled(c.action)) << "done once, the zoom has nothing left to do";
    }
    Options.PresetZoom = 1.0;

    // Centring on a marker keeps the width; with auto-scroll the play position follows.
    Options.AutoScroll = true;
    // The view is 1000 frames wide, so centring on the finish marker at 9000 puts 500 on each
    // side, 8500 to 9500. Centring on the beginning can't go below 0 and stays at the left edge.
    w->SetView(0, 1000);
    w->SetSelection(5000, 9000, false);
    program.Run("ViewFinish");
    EXPECT_EQ(w->ViewStart(), 8500);
    EXPECT_EQ(w->ViewEnd(), 9500);
    EXPECT_EQ(w->GetPlayPosition(), 9000);
    program.Run("ViewBeginning");
    EXPECT_EQ(w->ViewStart(), 0);
    EXPECT_EQ(w->GetPlayPosition(), 0);
    Options.AutoScroll = false;
    // A view one frame wide is not centred.
    w->SetView(100, 101);
    program.Run("ViewStart");
    EXPECT_EQ(w->ViewStart(), 100);

    // Vertical zoom in takes an eighth off each side; zoom out adds a sixth; all puts the full range back.
    w->SetVerticalRange(-1, 1);
    // The span is 2, and an eighth of it is 0.25. Zooming out then adds a sixth of 1.5, again
    // 0.25, so one step out undoes one step in.
    program.Run("ViewVerticalZoomIn");
    EXPECT_DOUBLE_EQ(w->GetVerticalLow(), -0.75);
    EXPECT_DOUBLE_EQ(w->GetVerticalHigh(), 0.75);
    program.Run("ViewVerticalZoomOut");
    EXPECT_DOUBLE_EQ(w->GetVerticalLow(), -1.0);
    EXPECT_DOUBLE_EQ(w->GetVerticalHigh(), 1.0);
    // Zooming in again and again stops once a step would be below a 24-bit sample's step.
    for (int i = 0; i < 400 && program.Enabled("ViewVerticalZoomIn"); ++i) {
        // Each step leaves three quarters of the span, so about fifty steps reach the limit. The
        // count of 400 and the check for an unchanged span only keep the loop from running on if
        // the limit fails.
        const double span = w->GetVerticalSpan();
        program.Run("ViewVerticalZoomIn");
        if (w->GetVerticalSpan() == span)
            break;
    }
    // The constant is 2 to the power of -23, a 24-bit sample's step in a range of -1 to 1. An
    // eighth of the span falls below it once the span is under eight such steps; the factor 4/3
    // allows for one zoom step more.
    EXPECT_LT(w->GetVerticalSpan(), 8 * 1.1920928955078125e-7 * 4 / 3);
    EXPECT_TRUE(program.Enabled("ViewVerticalZoomAll"));
    program.Run("ViewVerticalZoomAll");
    EXPECT_EQ(w->GetVerticalSpan(), 2.0);
}

TEST(ViewMenu, SpecifyViewAndSetCursorTakeTheirDialogsTimes)
{
    Program program;
    // Clears what the dialog stored earlier, so that an earlier run can't decide how it opens.
    SXRegistry("SpecifyViewForm").ClearKey();
    TWaveView* w = program.Window(20 * kRate);
    w->SetSelection(2 * kRate, 3 * kRate, false);
    // The answer has to be set up before the command runs, as the command stays in the dialog's
    // modal loop until something closes it.
    SxTest::AnswerModal<TSpecifyViewForm>([](TSpecifyViewForm& f) {
        EXPECT_EQ(f.Start->Value(), 2.0) << "starts at the start marker";
        EXPECT_EQ(f.Start->Max(), 20.0);
        f.Start->setText(QStringLiteral("1.5"));
        f.Length->setEditText(QStringLiteral("4"));
        f.ButtonOk->click();
    });
    program.Run("ViewSpecify");
    // 1.5 s at 8000 frames a second.
    EXPECT_EQ(w->ViewStart(), 12000);
    EXPECT_EQ(w->ViewLength(), 4 * kRate);
    SxTest::AnswerModal<TSpecifyViewForm>([](TSpecifyViewForm& f) {
        f.RatioRadio->click();
        f.Start->setText(QStringLiteral("0"));
        f.Ratio->setEditText(QStringLiteral("3"));
        f.ButtonOk->click();
    });
    program.Run("ViewSpecify");
    EXPECT_EQ(w->ViewStart(), 0);
    // In ratio mode the number typed is frames per pixel, so the length follows the wave's width
    // and not the rate.
    EXPECT_EQ(w->ViewLength(), 3 * w->GetWaveWidth());

    QStringList choices;
    SxTest::AnswerModal<TSetCursorForm>([&](TSetCursorForm& f) {
        for (int i = 0; i < f.Time->count(); ++i)
            choices << f.Time->itemText(i);
        // Takes the list's own text, "3 (结束)", so the dialog must read the number and pass over
        // the label.
        f.Time->setEditText(f.Time->itemText(2)); // the finish marker, with its label after a blank
        f.ButtonOk->click();
    });
    program.Run("NavigationSetCursor");
    // The list offers the beginning, the start marker, the finish marker and the end, in seconds.
    EXPECT_EQ(choices, QStringList({QStringLiteral("0"), QStringLiteral("2 (开始)"), QStringLiteral("3 (结束)"),
                                    QStringLiteral("20 (结尾)")}));
    EXPECT_EQ(w->GetPlayPosition(), 3 * kRate);
}

// Ctrl+G shows the play position in seconds with five decimals, and a time typed into it (keys through the window
// system, the focus starting in the time) becomes the play position; a time past the end is refused with the range
// in the same form. Each step returns to the dialog's modal loop, which closes it or keeps it.
TEST(Navigation, SetCursorShowsAndTakesTimesWithFiveDecimals)
{
    Program program;
    TWaveView* w = program.Window(4 * kRate);
    w->SetPlayPosition(kRate / 4);
    program.form->activateWindow();
    // Qt delivers a shortcut such as Ctrl+G only in the active window, so the test can't go on
    // before that.
    ASSERT_TRUE(QTest::qWaitForWindowActive(program.form.get()));
    // Collects the messages shown while it lives, so that the refusal's text can be checked below.
    ScriptedMessageSink messages;
    // Sends the keys to the window and not to a widget, so they land where the focus really is.
    // Typing into the wrong box would show as a wrong position.
    auto type = [](TSetCursorForm& f, const char* text) {
        QWindow* window = f.windowHandle();
        for (const char* c = text; *c; ++c)
            QTest::keyClick(window, *c);
        QTest::keyClick(window, Qt::Key_Return);
    };
    QString shown;
    bool focusInTime = false;
    // Only compared with null once the dialog is gone; it must not be followed then.
    TSetCursorForm* refusing = nullptr;
    SxTest::AnswerModal<TSetCursorForm>([&](TSetCursorForm& f) {
        shown = f.Time->currentText();
        focusInTime = ShellTest::WaitForFocusIn(f) && f.Time->isAncestorOf(QApplication::focusWidget());
        type(f, "5"); // the shown time is selected: typing replaces it
        // Set up inside the first answer, after the refused time was typed: the dialog comes back
        // to its modal loop after the refusal, and this second answer meets it there. The sound is
        // 4 s long, so 5 is out of range.
        SxTest::AnswerModal<TSetCursorForm>([&](TSetCursorForm& again) {
            refusing = &again;
            // Selects the refused text, as otherwise 2.5 could be added to the 5 still in the box.
            QTest::keyClick(again.windowHandle(), Qt::Key_A, Qt::ControlModifier);
            type(again, "2.5");
        });
    });
    QTest::keyClick(program.form.get(), Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(shown.toStdString(), "0.25000");
    EXPECT_TRUE(focusInTime);
    EXPECT_NE(refusing, nullptr) << "a time past the end closed the dialog";
    ASSERT_EQ(messages.Shown.size(), 1u);
    EXPECT_NE(messages.Shown[0].Text.find("0.00000 到 4.00000"), std::string::npos) << messages.Shown[0].Text;
    EXPECT_EQ(w->GetPlayPosition(), 5 * kRate / 2); // 2.5 s
    // Emptied so that a dialog that fails to open the second time can't pass with the first one's
    // text.
    shown.clear();
    SxTest::AnswerModal<TSetCursorForm>([&](TSetCursorForm& f) {
        shown = f.Time->currentText();
        f.ButtonCancel->click();
    });
    // The main window has to be active again after the dialog closed, or the second Ctrl+G would
    // not reach its shortcut.
    program.form->activateWindow();
    ASSERT_TRUE(ShellTest::WaitForFocusIn(*program.form));
    QTest::keyClick(program.form.get(), Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(shown.toStdString(), "2.50000");
}

TEST(Navigation, PlayRangesFollowTheTable)
{
    // The last 24000 frames before a marker are the most that the two "before" commands play. A
    // start marker at 40000 gives 16000 to 40000, while one at 8000 is nearer to the beginning
    // than that and gives 0 to 8000.
    const int64_t L = 100000, three = 3 * 8000;
    // The table worked by hand: start S, finish F, play position P.
    struct Case {
        const char* what;
        int kind;
        int64_t S, F, P;
        bool plays;
        int64_t from, to;
    } cases[] = {
        {"play to the finish marker ahead", PlayFromPosition, 100, 5000, 1000, true, 1000, 5000},
        {"play past the finish marker runs to the end", PlayFromPosition, 100, 5000, 5000, true, 5000, L},
        {"play at the very end wraps to the whole sound", PlayFromPosition, 100, 5000, L, true, 0, L},
        {"rewind down to the start marker", PlayBackFromPosition, 100, 5000, 3000, true, 100, 3000},
        {"rewind with the start marker after the position", PlayBackFromPosition, 4000, 5000, 3000, true, 0, 3000},
        {"rewind from the beginning has nothing", PlayBackFromPosition, 0, 5000, 0, false, 0, 0},
        {"before the start marker 1 s in", PlayBeforeStart, 8000, 9000, 0, true, 0, 8000},
        {"before the start marker 5 s in", PlayBeforeStart, 40000, 50000, 0, true, 40000 - three, 40000},
        {"the selection", PlaySelection, 300, 700, 0, true, 300, 700},
        {"an empty selection plays from the beginning", PlaySelection, 700, 700, 0, true, 0, 700},
        {"before the finish marker", PlayBeforeFinish, 0, 50000, 0, true, 50000 - three, 50000},
        {"after the finish marker", PlayAfterFinish, 0, 50000, 0, true, 50000, L},
        {"after a finish marker at the end wraps", PlayAfterFinish, 0, L, 0, true, 0, L},
    };
    for (const Case& c : cases) {
        PlaySpan span;
        EXPECT_EQ(ChoosePlayRange(c.kind, c.S, c.F, c.P, L, three, span), c.plays) << c.what;
        // The span is only looked at when there is something to play; for a refused range the
        // table's from and to are fillers.
        if (c.plays) {
            EXPECT_EQ(span.From, c.from) << c.what;
            EXPECT_EQ(span.To, c.to) << c.what;
        }
    }
    PlaySpan span;
    EXPECT_FALSE(ChoosePlayRange(PlayFromPosition, 0, 0, 0, 0, three, span)) << "an empty sound plays nothing";
}

TEST(Navigation, KeysPlayInTheirDirectionOnTheClockedDevice)
{
    Program program;
    TWaveView* w = program.Window(10 * kRate);
    TControlView& control = *program.form->Control();
    struct Case {
        const char* action;
        int64_t position;
        bool plays;
        int mode;
    } cases[] = {{"NavigationPlay", 1000, true, TControlView::ModePlay},
                 {"NavigationRewind", 20000, true, TControlView::ModeRewind},
                 {"NavigationFastForward", 1000, true, TControlView::ModeFast},
                 {"NavigationBeforeStart", 0, true, TControlView::ModePlay},
                 {"NavigationAfterFinish", 0, true, TControlView::ModePlay},
                 {"NavigationRewind", 0, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        // Each case must begin with the device idle. A stop or a start is looked for only after
        // the device's clock has stepped and the control window's timer has run, in that order,
        // which is why the three calls go together here and after the command.
        control.StopPlay();
        program.ticker->Step();
        control.Timer();
        ASSERT_FALSE(control.IsPlaying());
        // The markers are at 16000 and 32000 in a sound of 80000 frames, so there is material
        // before the start and after the finish for those two commands to play.
        w->SetSelection(2 * kRate, 4 * kRate, false);
        w->SetPlayPosition(c.position);
        program.Run(c.action);
        program.ticker->Step();
        control.Timer();
        EXPECT_EQ(control.IsPlaying(), c.plays);
        if (c.plays) {
            EXPECT_EQ(control.PlayDevice().Mode(), c.mode);
        }
    }
    // Space starts the green play when nothing plays, and stops what plays.
    for (bool playing : {true, false}) {
        // The first toggle relies on the table's last row, a rewind from 0, having left the device
        // idle. The second then finds it playing and stops it.
        program.Run("NavigationTogglePlayGreen");
        program.ticker->Step();
        control.Timer();
        EXPECT_EQ(control.IsPlaying(), playing);
    }
}

TEST(Navigation, SpeedKeysAndTheWheelMoveTheFadersByTheirLine)
{
    Program program;
    TControlView& control = *program.form->Control();
    TFader* speed = control.SpeedBar;
    TFader* volume = control.VolumeBar;
    // Brings the fader to a known place first, as the steps below are counted from 1.0.
    program.Run("NavigationSpeedNormal");
    EXPECT_EQ(speed->Position(), 1.0);
    program.Run("NavigationSpeedFaster");
    program.Run("NavigationSpeedFaster");
    EXPECT_NEAR(speed->Position(), 1.0 + 2 * speed->Line(), 1e-9);
    program.Run("NavigationSpeedSlower");
    EXPECT_NEAR(speed->Position(), 1.0 + speed->Line(), 1e-9);
    // The device gives its speed in thousandths, 1000 being normal, and the tolerance of 1 allows
    // for rounding.
    EXPECT_NEAR(control.PlayDevice().EffectiveSpeed(), 1000 * (1.0 + speed->Line()), 1.0)
        << "the device follows the fader";
    program.Run("NavigationSpeedNormal");
    EXPECT_EQ(speed->Position(), 1.0);

    // Mode 1 turns the speed and mode 3 the volume; 0 and 2 are left unhandled here and move
    // neither fader. A step needs 120 in all, and smaller turns add up: 40 three times is one
    // step, while 60, -60, 60 ends at 60 and is none. The last row shows that this 60 does not
    // pass to another mode: with it, -240 would be -180 and one step instead of two.
    struct Case {
        int mode;
        std::vector<int> deltas;
        double speedSteps, volumeSteps;
        bool handled;
    } cases[] = {
        {0, {120}, 0, 0, false},        {2, {-120}, 0, 0, false},   {1, {120, 120}, 2, 0, true},
        {3, {-120}, 0, -1, true},       {3, {0, 0, 0}, 0, 0, true}, {1, {40, 40, 40}, 1, 0, true},
        {3, {60, -60, 60}, 0, 0, true}, {1, {-240}, -2, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", " << c.deltas.size() << " turns");
        Options.MouseWheel = c.mode;
        speed->MovePosition(1.0);
        volume->MovePosition(50);
        // In modes 1 and 3 a turn counts as handled even when it moves nothing yet.
        for (int delta : c.deltas)
            EXPECT_EQ(program.form->FormMouseWheel(delta), c.handled);
        EXPECT_NEAR(speed->Position(), 1.0 + c.speedSteps * speed->Line(), 1e-9);
        EXPECT_NEAR(volume->Position(), 50 + c.volumeSteps * volume->Line(), 1e-9);
    }
    // The option outlives this window, so it is put back for the tests that follow.
    Options.MouseWheel = 0;
}

TEST(Navigation, AMiddleReleaseOpensTheWheelMenuExceptInATextField)
{
    Program program;
    // Set before the menu opens, so that the check mark on WheelVolume can be seen to come from
    // the option.
    Options.MouseWheel = 3;
    QMenu* menu = program.form->WheelMenu();
    ASSERT_NE(menu, nullptr);
    QStringList names;
    for (QAction* a : menu->actions())
        names << a->objectName();
    EXPECT_EQ(names, QStringList({QStringLiteral("WheelZoom"), QStringLiteral("WheelScroll"),
                                  QStringLiteral("WheelSpeed"), QStringLiteral("WheelVolume")}));

    QTest::mouseClick(program.form->DocumentArea()->viewport(), Qt::MiddleButton);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_TRUE(program.Action("WheelVolume")->isChecked());
    program.Action("WheelSpeed")->trigger();
    // The option's number is not the place in the menu: WheelSpeed is the third entry but stands
    // for mode 1.
    EXPECT_EQ(Options.MouseWheel, 1);
    menu->hide();

    // Declared after the program, so it is destroyed first and takes itself off the form. The
    // other way round the form would delete a child that lives on the stack.
    QLineEdit field(program.form.get());
    field.show();
    QTest::mouseClick(&field, Qt::MiddleButton);
    EXPECT_FALSE(menu->isVisible()) << "a text field keeps the middle button's paste";
    Options.MouseWheel = 0;
}

TEST(EditCommands, InsertSilenceAddsItsSecondsAtTheStartMarker)
{
    Program program;
    // The test counts on the dialog's default length, which a stored earlier answer could replace.
    SXRegistry("Insert Silence").ClearKey();
    TWaveView* w = program.Window(kRate);
    EXPECT_TRUE(program.Enabled("EditInsertSilence"));
    w->SetSelection(100, 100, false);
    SxTest::AnswerModal<TInsertSilenceForm>([](TInsertSilenceForm& f) { f.ButtonOk->click(); });
    program.Run("EditInsertSilence");
    EXPECT_EQ(w->Sound().TotalLength(), kRate + 60 * kRate) << "the default minute";
    const std::vector<float> samples = SoundFixtures::ReadAll(w->Sound());
    // The samples are interleaved in two channels, so 2 * n is the left sample of frame n. Frame
    // 99 is the last before the silence, and the old frame 100 comes back 480000 frames later.
    EXPECT_EQ(samples[2 * 99], SoundFixtures::Left(0.25f, 99));
    EXPECT_EQ(samples[2 * 100], 0.0f);
    EXPECT_EQ(samples[2 * (100 + 60 * kRate)], SoundFixtures::Left(0.25f, 100));
    // Cancel inserts nothing.
    SxTest::AnswerModal<TInsertSilenceForm>([](TInsertSilenceForm& f) { f.ButtonCancel->click(); });
    program.Run("EditInsertSilence");
    EXPECT_EQ(w->Sound().TotalLength(), 61 * kRate);
}

TEST(EditCommands, AutoTrimKeepsTheLoudPartAndItsMargins)
{
    Program program;
    SXRegistry("AutoTrimForm").ClearKey();
    // Two seconds of silence, one of a loud constant, three of silence.
    const int64_t loudFrom = 2 * kRate, loudTo = 3 * kRate, length = 6 * kRate, keep = kRate / 2;
    // Mode 2 trims both ends and leaves 12000 to 28000, mode 0 only the front and leaves 12000 to
    // 48000, mode 1 only the end and leaves 0 to 28000.
    struct Case {
        int mode;         // the radio index
        int64_t from, to; // what stays of the sound, within a loud run's length (5 frames)
    } cases[] = {{2, loudFrom - keep, loudTo + keep}, {0, loudFrom - keep, length}, {1, 0, loudTo + keep}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        auto sound = std::make_unique<AudioEditor>();
        sound->SetChannels(1);
        sound->SetRate(kRate);
        std::vector<float> frames(length, 0.0f);
        std::fill(frames.begin() + loudFrom, frames.begin() + loudTo, 0.5f);
        auto storage = MakeRegion<MemoryStorage>(length, 1, false);
        storage->Write(frames.data(), 0, static_cast<int>(length));
        sound->AppendLink(VirtualStorage::RegionLink(storage));
        // The markers are set around the whole sound, as the trim works on a selection and is
        // disabled for an empty one.
        sound->SetStart(0);
        sound->SetFinish(length);
        auto* w = new TWaveView(program.form.get(), std::move(sound));
        program.form->AddSoundWindow(w);
        SxTest::AnswerModal<TAutoTrimForm>([&](TAutoTrimForm& f) {
            f.TrimModes[c.mode]->setChecked(true);
            f.ButtonOk->click();
        });
        program.Run("EditAutoTrim");
        const std::vector<float> left = SoundFixtures::ReadAll(w->Sound());
        const int64_t kept = static_cast<int64_t>(left.size());
        // The 10 is the 5 frames of detection at each of the two ends. The sound is mono, so
        // samples and frames are the same count.
        EXPECT_NEAR(kept, c.to - c.from, 10);
        // Every loud frame stays, with silence around it.
        const auto loud = std::count(left.begin(), left.end(), 0.5f);
        // 0.5 is exact in a float and the trim only cuts, so comparing for equality counts the
        // loud frames without a tolerance.
        EXPECT_EQ(loud, loudTo - loudFrom);
        // Closes the window before the next case opens its own; w must not be used after this.
        program.form->DeleteSoundWindow(w);
    }
}

TEST(FileCommands, InformationEditsTheSoundsFieldsAndTheSavedFileCarriesThem)
{
    if (!SxTest::HaveTool("ffprobe") || !SxTest::HaveTool("sox"))
        GTEST_SKIP() << "sox and ffprobe are this test's oracles";
    const std::string path = SxTest::ScratchPath("information.wav");
    ASSERT_TRUE(SxTest::Shell("sox -n -r 8000 -c 1 -b 16 " + SxTest::Quote(path) + " synth 0.5 sine 300"));
    Program program;
    EXPECT_FALSE(program.Enabled("FileInformation"));
    TWaveView* w = program.form->OpenFileWindow(path);
    ASSERT_NE(w, nullptr);
    // The test types nothing for this field, so it shows whether accepting the dialog keeps what
    // it was not given.
    w->Sound().Info().Set(Sap::InfoTool, "a tool");
    // The keys serve twice, as the object names of the dialog's boxes and as the names
    // InfoFieldName gives. A field without an entry here, other than the tool, makes the lookup
    // below throw.
    const std::map<std::string, std::string> typed = {
        {"Album", "专辑一"},    {"Artist", "Artist B"},   {"Copyright", "(c) 2026"}, {"Description", "描述"},
        {"Date", "2026/12/15"}, {"Genre", "Noise"},       {"Title", "标题"},         {"URL", "http://x.invalid/"},
        {"TrackNumber", "7"},   {"ISRC", "XX0000000001"}, {"AlbumArtist", "Various"}};
    SxTest::AnswerModal<TInformationForm>([&](TInformationForm& f) {
        for (const auto& [name, text] : typed) {
            QWidget* box = f.findChild<QWidget*>(QString::fromStdString(name));
            // The dialog mixes one-line and many-line boxes, and each kind sets its text by
            // another call.
            if (auto* line = qobject_cast<QLineEdit*>(box))
                line->setText(QString::fromStdString(text));
            else if (auto* area = qobject_cast<QPlainTextEdit*>(box))
                area->setPlainText(QString::fromStdString(text));
            else
                ADD_FAILURE() << "no box " << name;
        }
        f.ButtonOk->click();
    });
    program.Run("FileInformation");
    EXPECT_TRUE(w->Sound().IsModified());
    EXPECT_EQ(program.form->StatusPanelText(4).toStdString(), InterfaceText(Text::Modified));
    for (int i = 0; i < Sap::InfoFieldCount; ++i) {
        const char* text = w->Sound().Info().Get(i);
        EXPECT_EQ(text ? std::string(text) : "", i == Sap::InfoTool ? "a tool" : typed.at(InfoFieldName(i)));
    }
    // Clearing the title unsets it.
    SxTest::AnswerModal<TInformationForm>([](TInformationForm& f) {
        f.findChild<QLineEdit*>(QStringLiteral("Title"))->clear();
        f.ButtonOk->click();
    });
    program.Run("FileInformation");
    // An emptied box must give no value at all, not an empty string.
    EXPECT_EQ(w->Sound().Info().Get(Sap::InfoTitle), nullptr);
    // Put back before saving, as the title is among the tags looked for in the file.
    w->Sound().Info().Set(Sap::InfoTitle, "标题");

    program.Run("FileSave");
    EXPECT_FALSE(w->Sound().IsModified());
    const std::string tags =
        SxTest::Output("ffprobe -v error -show_entries format_tags -of default=nw=1 " + SxTest::Quote(path));
    // ffprobe has its own names for some fields: the description comes out as comment and the tool
    // as encoder. The URL, track number, ISRC and album artist are not looked for in the file.
    for (const auto& [tag, name] : std::map<std::string, std::string>{{"album", "Album"},
                                                                      {"artist", "Artist"},
                                                                      {"copyright", "Copyright"},
                                                                      {"comment", "Description"},
                                                                      {"date", "Date"},
                                                                      {"genre", "Genre"},
                                                                      {"title", "Title"},
                                                                      {"encoder", "Tool"}}) {
        const std::string text = name == "Tool" ? "a tool" : typed.at(name);
        EXPECT_NE(tags.find("TAG:" + tag + "=" + text), std::string::npos) << tag << " in\n" << tags;
    }
}

TEST(EditCommands, TrimAndSilenceFollowTheWindowAndItsSelection)
{
    Program program;
    EXPECT_FALSE(program.Enabled("EditAutoTrim"));
    EXPECT_FALSE(program.Enabled("EditInsertSilence"));
    TWaveView* w = program.Window(kRate);
    EXPECT_TRUE(program.Enabled("EditAutoTrim")) << "all selected";
    EXPECT_TRUE(program.Enabled("EditInsertSilence"));
    // Equal markers make an empty selection, but they still give a place to insert at, so only the
    // trim goes off.
    w->SetSelection(100, 100, false);
    EXPECT_FALSE(program.Enabled("EditAutoTrim")) << "an empty selection has nothing to trim";
    EXPECT_TRUE(program.Enabled("EditInsertSilence"));
}

TEST(Navigation, TheSwitchKeyBringsTheHiddenControlWindowBack)
{
    Program program;
    TControlView& control = *program.form->Control();
    // Hidden directly and not by a command, so the key alone has to bring the window back.
    control.hide();
    program.Run("KeySwitchWindow");
    EXPECT_TRUE(control.isVisible());
}
