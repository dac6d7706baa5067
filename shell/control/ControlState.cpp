// The control window's state (a part of TControlView): the timer that reflects what the devices did on their own
// threads, the enabled and shown buttons, the state word and the panes' play and record states, and the sound the
// panes are bound to.
#include "components/Action.h"
#include "components/Bitton.h"
#include "engine/AudioEditor.h"
#include "platform/ui/Dialogs.h"
#include "playback/DevicePlay.h"
#include "shell/control/ControlView.h"
#include "shell/control/ControlViewParts.h"
#include "visuals/VisualWindow.h"

#include <QGuiApplication>

TWaveView* TControlView::BindActiveSound()
{
    TWaveView* active = ActiveView ? ActiveView() : nullptr;
    BindSound(active);
    return active;
}

void TControlView::BindSound(TWaveView* active)
{
    int rate = 44100, channels = 2;
    Sap::InfoList* info = nullptr;
    Sap::CueList* cues = nullptr;
    if (active) {
        AudioEditor& document = active->Sound();
        rate = document.GetRate();
        channels = document.GetChannels();
        info = &document.Info();
        cues = &document.Cues();
    }
    for (VisualWindow* w : VisualWindows) {
        w->SetFormat(rate, channels);
        w->SetLists(info, cues);
    }
    bound_ = active;
    boundRaw_ = active;
}

void TControlView::Timer()
{
    TWaveView* active = ActiveView ? ActiveView() : nullptr;
    if (active && joystickMode_ != 0)
        PollJoystick();
    const int state = playDevice_->State();
    TWaveView* played = played_.data();
    // Every change of state is handled once; the first tick also reports an error left by the device's opening.
    if (state != lastPlayState_ || firstTick_) {
        firstTick_ = false;
        if (lastPlayState_ == DevicePlay::StateRunning) {
            // The playback reached its end (or the device gave up) on its own thread.
            playDevice_->ReleaseFinishedChains();
            RestorePlayed(playDevice_->StopPosition());
        }
        lastPlayState_ = state;
        UpdateStatus();
        UpdateButtons(true);
        std::string text;
        if (state != DevicePlay::StateRunning && playDevice_->TakeError(text) && !text.empty())
            MessageDlg(text, mtError, mbOK | mbHelp, "PlaybackError.html");
    }
    if (state == DevicePlay::StateRunning && played) {
        if (source_)
            source_->Follow(*played);
        const double seconds = playDevice_->Position();
        played->SetPlayPosition(static_cast<int64_t>(seconds * played->Sound().GetRate() + 0.5));
    }
    // While nothing plays or records the panes show the active sound: its format and lists (none once it is gone).
    // A recording keeps them on the sound being recorded, whichever window the user clicks meanwhile.
    if (!IsPlaying() && !Recording().IsRecording() && (active != bound_.data() || (boundRaw_ && !bound_)))
        BindActiveSound();
    Recording().Tick(ActiveView ? ActiveView() : nullptr);
    waitSeconds_.store(Recording().WaitingSeconds(), std::memory_order_relaxed);
    const Qt::KeyboardModifiers keys = KeyModifiers ? KeyModifiers() : QGuiApplication::queryKeyboardModifiers();
    ctrlHeld_.store((keys & Qt::ControlModifier) != 0, std::memory_order_relaxed);
    UpdateStatusText();
}

void TControlView::UpdateButtons(bool considerActive)
{
    const bool active = considerActive && ActiveView && ActiveView();
    const bool playing = IsPlaying();
    RecordingControl& recorder = Recording();
    const bool recording = recorder.IsRecording();
    for (TAction* a : {ControlPlayGreen, ControlPlayYellow, ControlFastForward, ControlRewind})
        a->setEnabled(active || playing);
    ControlStop->setEnabled(playing);
    ControlPause->setEnabled(playing);
    ControlPause->setChecked(playing && playDevice_->Mode() == ModePaused);
    ControlStopRecord->setEnabled(recording);
    const bool recordVisible = !recording || recorder.IsPaused();
    ControlRecord->setVisible(recordVisible);
    ControlRecord->setEnabled(recorder.Available() && active && recordVisible);
    ControlPauseRecord->setVisible(recording && !recorder.IsPaused());
    ControlPauseRecord->setEnabled(recording);
    RecordButton->setVisible(recordVisible);
    PauseRecordButton->setVisible(!recordVisible);
    // A stop button that has nothing more to stop hands the focus to the play button.
    if (StopButton->hasFocus() && !playing && active)
        PlayButtonGreen->setFocus();
}

void TControlView::UpdateStatus()
{
    if (IsPlaying()) {
        switch (playDevice_->Mode()) {
        case ModePaused:
            stateWord_ = "Pause";
            break;
        case ModeFast:
            stateWord_ = "Fast";
            break;
        case ModeRewind:
            stateWord_ = "Rewind";
            break;
        default:
            stateWord_ = "Play";
            break;
        }
    } else {
        stateWord_ = "Stop";
    }
    if (Recording().IsRecording())
        stateWord_ = Recording().IsPaused() ? "Pause" : "Record";
    int playState = Svp::PlayStopped;
    if (IsPlaying()) {
        const int mode = playDevice_->Mode();
        playState = mode == ModePaused   ? Svp::PlayPaused
                    : mode == ModeFast   ? Svp::PlayForward
                    : mode == ModeRewind ? Svp::PlayRewinding
                                         : Svp::Playing;
    }
    const int recordState = !Recording().IsRecording() ? Svp::RecordOff
                            : Recording().IsPaused()   ? Svp::RecordPaused
                                                       : Svp::Recording;
    recordState_.store(recordState, std::memory_order_relaxed);
    for (VisualWindow* w : VisualWindows) {
        w->SetPlayState(playState);
        w->SetRecordState(recordState);
    }
    UpdateStatusText();
}
