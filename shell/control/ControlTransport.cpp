// The control window's transport (a part of TControlView): playing a sound window in its region mode, a range or a
// train, fast forward, rewind, pause and stop, the questions other windows ask of the transport, the start of a
// recording, and the play buttons' popup of region modes and looping.
#include "components/Bitton.h"
#include "engine/AudioEditor.h"
#include "engine/Options.h"
#include "engine/Texts.h"
#include "platform/ui/Dialogs.h"
#include "playback/DevicePlay.h"
#include "playback/DevicePlayTrain.h"
#include "playback/DeviceRecord.h"
#include "shell/control/ControlView.h"
#include "shell/control/ControlViewParts.h"
#include "visuals/VisualWindow.h"

#include <QAction>

// Puts the play cursor of the window last played back after a playback; does nothing when played_
// holds no window.
void TControlView::RestorePlayed(int64_t position)
{
    if (TWaveView* w = played_.data()) {
        w->SetPlayPosition(position);
        w->RestorePlayCursor();
    }
}

// Clears the way for a new playback. Unlike StopPlay it leaves lastPlayState_, the buttons and the
// status alone, since StartPlayback sets them. It releases chains even when nothing runs, because
// a playback that ended by itself may still have one that reads source_.
void TControlView::StopRunning()
{
    if (playDevice_->State() == DevicePlay::StateRunning) {
        playDevice_->RequestStop();
        RestorePlayed(-1);
    }
    playDevice_->ReleaseFinishedChains();
}

// Returns null when the region or range holds nothing to play, and callers then start nothing.
// Call it only after the finished chains are released, as it replaces source_.
DevicePlayTrain* TControlView::MakePlayTrain(TWaveView* window, int region, bool loop, int loopCount, int64_t start,
                                             int64_t finish, bool range)
{
    // The chain of the last playback is gone (stopped and released): its source may go too.
    source_ = std::make_unique<ViewSource>(*window);
    // The player works on *source_, so source_ must stay in place until the chain built here has
    // been released.
    auto player = std::make_unique<DevicePlayer>(*source_, region, loop, loopCount);
    if (range)
        player->SetRange(start, finish);
    if (player->IsEmpty())
        return nullptr;
    return new DevicePlayTrain(player.release(), playDevice_.get());
}

// While the active window is playing, another mode only switches the running playback. The same
// mode restarts it if it is ModePlay and is ignored otherwise. If another window is playing, that
// playback stops first and the active one starts.
void TControlView::Play(int mode, bool yellow)
{
    TWaveView* active = ActiveView ? ActiveView() : nullptr;
    if (playDevice_->State() == DevicePlay::StateRunning) {
        if (active && active == played_.data()) {
            if (mode != playDevice_->Mode()) {
                playDevice_->RequestMode(mode);
                UpdateStatus();
                return;
            }
            if (mode != ModePlay)
                return;
        }
        StopRunning();
    }
    // Set only after StopRunning, which still needs the old window in played_ to restore its
    // cursor.
    played_ = active;
    // The panes follow the sound about to play (a second window's play brings its own format and lists), and
    // monitoring the input gives way to it.
    BindActiveSound();
    if (DeviceRecord* input = Recording().VisualDevice(); input && input->IsMonitoring())
        Recording().StopDevice();
    if (Recording().IsRecording() && Recording().IsRecordingView(active) &&
        !(StartupOptions & StartupPlayWhileRecording)) {
        MessageDlg(InterfaceText(Text::CannotPlayWhileRecording), mtError, mbOK);
        return;
    }
    if (!active)
        return;
    const int region = yellow ? settings_.yellowRegion : settings_.greenRegion;
    const bool loop = yellow ? settings_.yellowLoop : settings_.greenLoop;
    const int count = yellow ? settings_.yellowLoopCount : settings_.greenLoopCount;
    playDevice_->ReleaseFinishedChains();
    DevicePlayTrain* train = MakePlayTrain(active, region, loop, count);
    if (!train)
        return;
    StartPlayback(train, mode);
}

// Plays a stretch of a window once, without looping. Unlike Play, it neither rebinds the panes nor
// checks for a recording in progress.
void TControlView::PlayRange(TWaveView* window, int64_t start, int64_t finish, int mode, int region)
{
    StopRunning();
    played_ = window;
    if (!window)
        return;
    DevicePlayTrain* train = MakePlayTrain(window, region, false, 0, start, finish, true);
    if (!train)
        return;
    StartPlayback(train, mode);
}

void TControlView::PlayRangeMode(TWaveView* window, int64_t start, int64_t finish, int direction)
{
    PlayRange(window, start, finish, direction < 0 ? ModeRewind : direction > 0 ? ModeFast : ModePlay, 10);
}

bool TControlView::StartPlayback(DevicePlayTrain* train, int mode)
{
    // The mode is requested before the start, so that the train begins in it.
    playDevice_->RequestMode(mode);
    const bool started = playDevice_->StartTrain(train);
    if (started) {
        UpdateButtons(true);
        if (StopButton->GetEnabled())
            StopButton->setFocus();
        // Noting the state here keeps the next timer tick from handling the start as a change of
        // its own.
        lastPlayState_ = playDevice_->State();
    } else {
        std::string reason;
        playDevice_->TakeError(reason);
        MessageDlg(DeviceStartFailureText(Text::CannotStartPlayback, reason), mtError, mbOK | mbHelp,
                   "PlaybackError.html");
    }
    UpdateStatus();
    return started;
}

// Does at once what the timer would do at the end of a playback, except releasing the chain, which
// is left to StopWave or the next start.
void TControlView::StopPlay()
{
    if (playDevice_->State() != DevicePlay::StateRunning)
        return;
    playDevice_->RequestStop();
    UpdateStatus();
    // If the device has already left the running state, the timer sees no change and does not
    // restore the cursor again; if not, the timer handles the end when it comes.
    lastPlayState_ = playDevice_->State();
    RestorePlayed(playDevice_->StopPosition());
    UpdateButtons(true);
}

void TControlView::Pause()
{
    if (playDevice_->State() != DevicePlay::StateRunning)
        return;
    // Pausing forgets fast forward or rewind: the next call resumes in ModePlay, whatever ran
    // before.
    playDevice_->RequestMode(playDevice_->Mode() == ModePaused ? ModePlay : ModePaused);
    UpdateButtons(true);
    UpdateStatus();
}

void TControlView::PreviewMarker(bool finish)
{
    TWaveView* w = ActiveView ? ActiveView() : nullptr;
    if (!(settings_.scrubTime > 0) || !w)
        return;
    // At 44100 Hz and a scrubTime of 0.5, n is 22050 samples. A finish marker at 100000 then
    // previews 77950 to 100000, the stretch leading up to it, while a start marker previews the
    // 22050 samples after it.
    const int64_t n = static_cast<int64_t>(w->Sound().GetRate() * settings_.scrubTime + 0.5);
    const int64_t start = finish ? w->GetFinish() - n : w->GetStart();
    const int64_t end = finish ? w->GetFinish() : start + n;
    if (w->Sound().TotalLength() > start)
        PlayRange(w, start, end, ModePlay, 9);
}

void TControlView::PlayTrain(Train* train)
{
    if (!train)
        return;
    // Stricter than Play: a recording in any window blocks the train, not just one in the window
    // to be played.
    if (IsRecording() && !(StartupOptions & StartupPlayWhileRecording)) {
        MessageDlg(InterfaceText(Text::CannotPlayWhileRecording), mtError, mbOK);
        return;
    }
    auto* source = new TrainToPlayTransform(train);
    auto* chain = new DevicePlayTrain(source, playDevice_.get());
    // This also empties played_, so the timer moves no window's cursor while the train runs, and
    // unbinds the panes, which the timer leaves alone until the playback is over.
    StopWave(nullptr);
    train->MarkInUse();
    StartPlayback(chain, ModePlay);
}

// Null stands for whichever window is playing. For a given window, a playback belonging to another
// one goes on. The chain is released here because it reads from the window's sound.
void TControlView::StopWave(TWaveView* window)
{
    VisualizePosition(nullptr, 0);
    if (!window || window == played_.data()) {
        StopPlay();
        playDevice_->ReleaseFinishedChains();
        played_ = nullptr;
    }
    Recording().Stop(window);
    // Unless a playback and a recording both go on, the panes let go of the lists they hold, whichever window
    // they came from (the timer binds the active sound again), before a document goes.
    if (!(played_ && Recording().IsRecording())) {
        for (VisualWindow* w : VisualWindows)
            w->SetLists(nullptr, nullptr);
        bound_ = nullptr;
        boundRaw_ = nullptr;
    }
    // False counts as having no active window, so the play and record buttons go off even if
    // ActiveView still returns this one; the play buttons stay on only while another playback
    // runs.
    UpdateButtons(false);
}

// Only passes the request on. For playback, the timer notices the changed state and then restores
// the cursor, the status and the buttons.
void TControlView::StopDevice(bool record)
{
    if (!record)
        playDevice_->RequestStop();
    else
        Recording().StopDevice();
}

bool TControlView::IsPlaying()
{
    return playDevice_->State() == DevicePlay::StateRunning;
}

bool TControlView::IsPlayingView(TWaveView* window)
{
    // played_ keeps its window after a playback ends, so the device's state has to be asked as
    // well.
    return window && window == played_.data() && IsPlaying();
}

bool TControlView::IsRecording()
{
    return Recording().IsRecording();
}

bool TControlView::IsRecordingView(TWaveView* window)
{
    return Recording().IsRecordingView(window);
}

// False while the device has changed state and the timer has not yet dealt with it, or while the
// recorder is not settled.
bool TControlView::IsStateSettled()
{
    return playDevice_->State() == lastPlayState_ && Recording().IsSettled();
}

void TControlView::StartRecording(bool ask)
{
    if (!Recording().Available())
        return;
    Recording().Start(ActiveView ? ActiveView() : nullptr, ask);
    // The outcome of Start is not needed here: both updates ask the recorder afresh, so they also
    // fit a recording that did not begin.
    UpdateButtons(true);
    UpdateStatus();
}

// ---------------------------------------------------------------------------------------------- play popup

void TControlView::CheckPlayPopup(int region, bool loop)
{
    // A region outside 0 to 8 leaves all nine items unchecked.
    for (int i = 0; i < 9; ++i)
        PlayPopupItems[i]->setChecked(i == region);
    PlayPopupLoop->setChecked(loop);
}

void TControlView::PopupFor(int button)
{
    // Remembered for the click handlers, which write to the green settings for 0 and to the yellow
    // ones otherwise.
    popupButton_ = button;
    if (button == 0)
        CheckPlayPopup(settings_.greenRegion, settings_.greenLoop);
    else
        CheckPlayPopup(settings_.yellowRegion, settings_.yellowLoop);
}

// Changes only the setting. Play reads it when it starts a playback, so one already running keeps
// its region, and the check mark follows at the next PopupFor.
void TControlView::PlayPopupClick(int region)
{
    (popupButton_ == 0 ? settings_.greenRegion : settings_.yellowRegion) = region;
}

void TControlView::PlayPopupLoopClick()
{
    bool& loop = popupButton_ == 0 ? settings_.greenLoop : settings_.yellowLoop;
    loop = !PlayPopupLoop->isChecked();
}
