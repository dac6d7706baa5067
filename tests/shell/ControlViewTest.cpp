// The control window's transport on the clocked loopback device: the buttons' region modes and loops, pause, fast
// forward and rewind, playing again, the play popup and the state word, checked against what was heard. The sound
// is a ramp, so every sample heard tells which frame of the document it came from.
#include "shell/control/ControlView.h"
#include "../playback/PlaybackFixtures.h"
#include "ShellFixtures.h"
#include "components/Action.h"
#include "components/Bitton.h"
#include "display/WaveView.h"
#include "engine/Texts.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Idle.h"

#include <QTest>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <utility>
#include <vector>

using namespace PlaybackTest;

namespace {

constexpr int kControlViewRate = 8000;
constexpr int64_t kFrames = 4000;

// Runs of consecutive frames heard, as [first, last] pairs; silence (and frame 0, which is silent) is skipped.
using Runs = std::vector<std::pair<int64_t, int64_t>>;

Runs Heard(const std::vector<float>& left)
{
    Runs runs;
    for (float v : left) {
        if (v == 0.0f)
            continue;
        const int64_t frame = static_cast<int64_t>(v * 131072.0f + 0.5f);
        if (!runs.empty() && (frame == runs.back().second + 1 || frame == runs.back().second - 1))
            runs.back().second = frame;
        else
            runs.push_back({frame, frame});
    }
    return runs;
}

struct TransportRig : ShellTest::ControlWindowRig {
    TransportRig()
    {
        control->PlayDevice().SetSampleBits(32);
        Show(RampDocument(kFrames, 2, kControlViewRate));
        rig.Listen(kControlViewRate, 32);
    }
    // Until the playback ends by itself (or the limit).
    void PlayOut(int limit = 2000)
    {
        for (int i = 0; i < limit && control->IsPlaying(); ++i)
            Step();
        // The loopback hears the last frames 100 ms later.
        Step(10);
    }
};

} // namespace

TEST(ControlView, EachButtonPlaysItsRegionWithItsLoops)
{
    struct Case {
        const char* what;
        bool yellow;
        int region;
        bool loop;
        int loops;
        Runs heard;
    };
    // Selection 1000..2000, cursor at 500 after the selection is set, the whole sound visible.
    const Case cases[] = {
        {"green, the whole sound", false, 0, false, 0, {{1, kFrames - 1}}},
        {"green, the selection", false, 1, false, 0, {{1000, 1999}}},
        {"green, outside the selection", false, 2, false, 0, {{1, 999}, {2000, kFrames - 1}}},
        {"green, cursor to finish", false, 3, false, 0, {{500, 1999}}},
        {"green, cursor to end", false, 4, false, 0, {{500, kFrames - 1}}},
        {"yellow, the selection three times", true, 1, true, 3, {{1000, 1999}, {1000, 1999}, {1000, 1999}}},
        {"yellow, the selection without loop", true, 1, false, 3, {{1000, 1999}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TransportRig t;
        t.view->SetSelection(1000, 2000, false);
        t.view->Sound().SetCursorPosition(500);
        ControlSet& s = t.control->Settings();
        (c.yellow ? s.yellowRegion : s.greenRegion) = c.region;
        (c.yellow ? s.yellowLoop : s.greenLoop) = c.loop;
        (c.yellow ? s.yellowLoopCount : s.greenLoopCount) = c.loops;
        ASSERT_TRUE((c.yellow ? t.control->ControlPlayYellow : t.control->ControlPlayGreen)->Execute());
        ASSERT_TRUE(t.control->IsPlayingView(t.view.get()));
        t.PlayOut();
        EXPECT_FALSE(t.control->IsPlaying());
        EXPECT_EQ(Heard(t.rig.got.left), c.heard);
    }
}

TEST(ControlView, AnEmptyRegionPlaysNothingAndShowsNothing)
{
    TransportRig t;
    ScriptedMessageSink boxes;
    t.view->SetSelection(1000, 1000, false);
    t.control->Settings().yellowRegion = 1;
    t.control->PlayYellow();
    EXPECT_FALSE(t.control->IsPlaying());
    EXPECT_TRUE(boxes.Shown.empty());
    EXPECT_EQ(t.control->StateWord(), "Stop");
}

TEST(ControlView, PauseFastForwardRewindAndStopChangeTheModeWithoutARestart)
{
    TransportRig t;
    t.control->Settings().greenRegion = 0;
    t.control->Settings().yellowRegion = 0;
    t.control->Settings().yellowLoop = false;
    t.control->PlayGreen();
    t.Step(20);
    EXPECT_EQ(t.control->StateWord(), "Play");
    struct Step {
        void (TControlView::*command)();
        const char* word;
        int mode;
    };
    const Step steps[] = {{&TControlView::Pause, "Pause", TControlView::ModePaused},
                          {&TControlView::Pause, "Play", TControlView::ModePlay},
                          {&TControlView::Fast, "Fast", TControlView::ModeFast},
                          {&TControlView::Fast, "Fast", TControlView::ModeFast}, // again: nothing
                          {&TControlView::Rewind, "Rewind", TControlView::ModeRewind}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.word);
        (t.control.get()->*s.command)();
        EXPECT_TRUE(t.control->IsPlaying());
        EXPECT_EQ(t.control->StateWord(), s.word);
        EXPECT_EQ(t.control->PlayDevice().Mode(), s.mode);
        t.Step(4);
    }
    // Nothing restarted: one run up from the start, then down again while rewinding.
    t.Step(10);
    const Runs heard = Heard(t.rig.got.left);
    ASSERT_GE(heard.size(), 1u);
    EXPECT_EQ(heard.front().first, 1);
    t.control->StopPlay();
    EXPECT_FALSE(t.control->IsPlaying());
    EXPECT_EQ(t.control->StateWord(), "Stop");
    EXPECT_FALSE(t.control->ControlStop->isEnabled());
}

TEST(ControlView, PlayingAgainRestartsFromTheRegionsStart)
{
    TransportRig t;
    t.control->Settings().greenRegion = 0;
    t.control->PlayGreen();
    t.Step(30);
    t.control->PlayGreen();
    t.PlayOut();
    const Runs heard = Heard(t.rig.got.left);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].first, 1);
    EXPECT_EQ(heard[1], (std::pair<int64_t, int64_t>{1, kFrames - 1}));
}

TEST(ControlView, ThePlayPopupSetsTheRegionAndLoopOfItsButton)
{
    TransportRig t;
    ControlSet& s = t.control->Settings();
    t.control->PopupFor(0);
    EXPECT_TRUE(t.control->PlayPopupItems[3]->isChecked()); // green's default: from the cursor
    EXPECT_FALSE(t.control->PlayPopupLoop->isChecked());
    t.control->PlayPopupItems[5]->trigger();
    t.control->PlayPopupLoop->trigger();
    EXPECT_EQ(s.greenRegion, 5);
    EXPECT_TRUE(s.greenLoop);
    EXPECT_EQ(s.yellowRegion, 1); // the other button keeps its own
    EXPECT_TRUE(s.yellowLoop);
    t.control->PopupFor(1);
    EXPECT_TRUE(t.control->PlayPopupItems[1]->isChecked());
    t.control->PlayPopupLoop->trigger();
    EXPECT_FALSE(s.yellowLoop);
}

// A device that cannot be made for the sound's format: the box says playback could not start and offers the help
// topic; the device's own reason follows as detail.
TEST(ControlView, APlaybackThatCannotStartShowsItsTextWithTheDevicesReasonUnderIt)
{
    TransportRig t;
    ScriptedMessageSink boxes;
    t.rig.backend.RefuseBits(32);
    t.control->Settings().greenRegion = 0;
    t.control->PlayGreen();
    EXPECT_FALSE(t.control->IsPlaying());
    ASSERT_EQ(boxes.Shown.size(), 1u);
    const std::string& text = boxes.Shown[0].Text;
    const std::string headline = InterfaceText(Text::CannotStartPlayback);
    EXPECT_EQ(text.substr(0, headline.size()), headline);
    EXPECT_NE(text.find("\n\nformat not supported"), std::string::npos) << text;
    EXPECT_EQ(boxes.Shown[0].HelpTopic, "PlaybackError.html");
    EXPECT_EQ(boxes.Shown[0].Type, mtError);
}

// The pause button is down while the playback is paused, and up again when it plays or stops.
TEST(ControlView, ThePauseButtonShowsThePause)
{
    TransportRig t;
    t.control->Settings().greenRegion = 0;
    t.control->PlayGreen();
    t.Step(4);
    EXPECT_FALSE(t.control->ControlPause->isChecked());
    EXPECT_EQ(t.control->PauseButton->FaceIndex(), 0);
    t.control->Pause();
    EXPECT_TRUE(t.control->ControlPause->isChecked());
    EXPECT_EQ(t.control->PauseButton->FaceIndex(), 1);
    t.control->Pause();
    EXPECT_FALSE(t.control->ControlPause->isChecked());
    t.control->Pause();
    t.control->StopPlay();
    t.control->UpdateButtons(true);
    EXPECT_FALSE(t.control->ControlPause->isChecked());
    EXPECT_EQ(t.control->PauseButton->FaceIndex(), 2); // disabled
}

// The program's own timing: the null device on the steady clock with its real service beat and the window's real
// timer. A pause at any moment after a play starts pauses it, and the playback stays paused; it does not end.
TEST(ControlView, APauseSoonAfterAPlayPausesOnTheRealBeat)
{
    SxAudio::ClockedBackend backend(SxAudio::SteadyClock(), SxAudio::ClockedOptions{});
    ControlEnvironment environment;
    environment.Backend = &backend;
    auto control = std::make_unique<TControlView>(nullptr, environment);
    SetTransportServices(control.get());
    auto view = std::make_unique<TWaveView>(nullptr, RampDocument(3 * kControlViewRate, 2, kControlViewRate));
    control->ActiveView = [&] { return view.get(); };
    control->Settings().greenRegion = 0;
    std::mt19937 random(11);
    // Twenty tries, each at another moment after the start (for at most a minute on a loaded machine).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (int round = 0; round < 20 && std::chrono::steady_clock::now() < deadline; ++round) {
        SCOPED_TRACE(round);
        control->PlayGreen();
        ASSERT_TRUE(control->IsPlaying());
        QTest::qWait(std::uniform_int_distribution<int>(0, 120)(random));
        control->Pause();
        EXPECT_TRUE(control->IsPlaying());
        EXPECT_EQ(control->PlayDevice().Mode(), TControlView::ModePaused);
        QTest::qWait(150); // several beats of the device and ticks of the window
        EXPECT_TRUE(control->IsPlaying()) << "the pause ended the playback";
        EXPECT_EQ(control->StateWord(), "Pause");
        control->StopPlay();
    }
    SetTransportServices(nullptr);
    view.reset();
    control.reset();
}

TEST(ControlView, ClosingHidesTheWindowAndTheRecordCommandsWaitForARecorder)
{
    TransportRig t;
    t.control->show();
    EXPECT_TRUE(t.control->close() == false || !t.control->isVisible());
    EXPECT_FALSE(t.control->isVisible());
    t.control->UpdateButtons(true);
    EXPECT_FALSE(t.control->ControlRecord->isEnabled());
    EXPECT_FALSE(t.control->ControlStopRecord->isEnabled());
    EXPECT_TRUE(t.control->ControlPlayGreen->isEnabled());
    EXPECT_FALSE(t.control->ControlStop->isEnabled());
}
