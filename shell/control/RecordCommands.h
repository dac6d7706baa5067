// The recording commands of the control window: record (with the Ctrl-key safety, the auto-save and power-down
// questions, the short-selection warning, timed and level-activated recording), pause, stop, the record popup on the
// record button, the record status window and the auto-save when a recording ended by itself. The recording itself
// is the recording device pulling a record chain whose recorder writes into the sound window's document; this class
// owns that device and reads the recording settings from the control window's ControlSet.
//
// A stopped recording is spliced into its document when its finished chain is released, and only on the main
// thread: right after a stop asked for here, or on the next tick of the control window's timer for a recording that
// ended by itself or that a document stopped through its thread holder. An edit of a recorded document stops the
// recording first (the sound window asks through ControlStopWave), so the splice comes before the edit.
//
// Threads: main thread only.
#pragma once

#include "shell/control/ControlView.h"

#include <QPointer>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

class DeviceRecord;
class DeviceRecorder;
class QAction;
class QMenu;
class TRecordHint;
namespace SxAudio {
class AudioBackend;
class ServiceTicker;
} // namespace SxAudio

// The calendar time of the next moment at `seconds` after midnight (whole seconds) on `weekday` (0 Sunday), in local
// time, seen from `now`: later today, or up to a week ahead; the moment itself counts as now only when not yet past.
std::time_t NextRecordTime(double seconds, int weekday, std::time_t now);

class RecordCommands : public RecordingControl {
public:
    // Opens the stored capture device (the default entry when it is gone) with the stored resolution and DC filter.
    RecordCommands(TControlView& control, SxAudio::AudioBackend& backend,
                   std::unique_ptr<SxAudio::ServiceTicker> ticker);
    // Stops and closes the device; a recording still running is spliced into its document first.
    ~RecordCommands() override;
    RecordCommands(const RecordCommands&) = delete;
    RecordCommands& operator=(const RecordCommands&) = delete;

    // ---- RecordingControl ----
    bool Available() override { return true; }
    void Start(TWaveView* window, bool ask) override;
    void Pause() override;
    void Stop(TWaveView* window) override;
    void StopDevice() override;
    void Tick(TWaveView* active) override;
    bool IsRecording() override;
    bool IsPaused() override;
    bool IsRecordingView(TWaveView* window) override;
    bool IsSettled() override;
    DeviceRecord* VisualDevice() override { return device_.get(); }
    double WaitingSeconds() override;

    // ---- the commands ----

    // PauseRecord: a paused or waiting recording goes on, a running one pauses.
    void PauseRecord();
    // StopRecord: ends the recording (or monitoring) and splices it at once; never auto-saved.
    void StopRecord();
    // Saves the recorded window's sound after a recording ended by itself; then the pending power-down.
    void AutoSaveRecording();
    // Fills and shows the record status window, when "Record Show Settings" is on.
    void ShowRecordHint();

    // The record popup of the record button and its items; SetRecordPopup checks them from the settings.
    QMenu* RecordPopup;
    QAction *RecordPopupMonitor, *RecordPopupTimer, *RecordPopupLevel, *RecordPopupBounded, *RecordPopupLoop,
        *RecordPopupUnbounded;
    void SetRecordPopup();

    // ---- state ----
    DeviceRecord& RecordDevice() { return *device_; }
    TWaveView* RecordedWindow() const { return recorded_.data(); }
    std::time_t RecordTimerTarget() const { return timerTarget_; }
    bool AutoSavePending() const { return autoSave_; }
    bool PowerDownPending() const { return powerDown_; }
    // Forgets a pending auto-save and power-down (auto-save was switched off).
    void ClearAutoSave() { autoSave_ = powerDown_ = false; }
    // Null until a recording first showed it.
    TRecordHint* Hint() const;

    // ---- what the program (or a test) provides ----

    // Gives an untitled window a file name for the auto-save (the Save-As dialog); true when it has one.
    std::function<bool(TWaveView*)> AskAutoSaveFileName;
    // The keyboard modifiers held now (the Ctrl-key safety, the Ctrl+Alt mixer choice).
    std::function<Qt::KeyboardModifiers()> KeyModifiers;
    // The calendar time now (timed recording).
    std::function<std::time_t()> Now;

private:
    ControlSet& Settings() { return control_.Settings(); }
    void OpenDevice(SxAudio::AudioBackend& backend);
    // Step 4 of a start: the auto-save and power-down questions; false when nothing is to be recorded.
    bool AskAutoSave(TWaveView* window, bool ask);
    // Step 7: builds the recorder and starts the device on it; the error text, empty when it started.
    std::string StartChain(TWaveView* window);
    // Takes every chain the device has finished and releases it, splicing recordings into their documents.
    // Failures are reported unless `quiet` (the window is going).
    void ReleaseFinished(bool quiet = false);
    void HideRecordLine();
    // One tick's parts.
    void TickRecordState(TWaveView* active);
    void TickIdle(TWaveView* active);
    // True when the tick ends here (a waiting recording started).
    bool TickRecording();
    std::string RecordInputs();
    void BuildPopup();
    // The popup items' handlers.
    void ToggleMonitor();
    void ToggleTimer();
    void ToggleLevel();
    void ModeBounded();
    void ModeLoop();
    void ModeUnbounded();

    TControlView& control_;
    std::unique_ptr<DeviceRecord> device_;
    QPointer<TWaveView> recorded_;
    // The recorder of the chain started last, until its chain is released (for its queued cues).
    DeviceRecorder* recorder_ = nullptr;
    int lastState_ = 0;
    bool firstTick_ = true;
    std::time_t timerTarget_ = 0;
    bool autoSave_ = false;
    bool powerDown_ = false;
    QPointer<TRecordHint> hint_;
};
