// The control window: the program's one transport window. Play (green and yellow), stop, pause, rewind, fast
// forward and record buttons and the volume, balance and speed faders. It is created once by the main window,
// stays on top of it (a tool window), hides when closed and lives until the main window goes. It owns the playback
// device and the transport settings (ControlSet) of the key "Control"; its 50 ms timer reflects what the device did
// on its own thread (a playback that reached its end, a device error) in the buttons and the play line of the
// sound window. It is the transport every other window reaches through Transport().
//
// Recording lives in its own component; the window reaches it through the RecordingControl seam, whose default
// has no recorder (the record commands stay disabled).
//
// Threads: main thread only.
#pragma once

#include "display/WaveView.h"
#include "engine/TransportServices.h"
#include "playback/ControlSet.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class DevicePlay;
class DevicePlayTrain;
class QLabel;
class QMenu;
class QTimer;
class TAction;
class TBitton;
class TFader;
namespace SxAudio {
class AudioBackend;
class ServiceTicker;
} // namespace SxAudio

// Where the control window gets its device; the defaults are the program's own.
struct ControlEnvironment {
    SxAudio::AudioBackend* Backend = nullptr; // null: DefaultAudioBackend()
    // The service beat of the device thread; null: a timer ticker.
    std::function<std::unique_ptr<SxAudio::ServiceTicker>()> MakeTicker;
    int TimerMs = 50;
};

// What the control window needs of the recorder. The default has none: nothing records and the record commands
// are disabled.
class RecordingControl {
public:
    virtual ~RecordingControl() = default;
    virtual bool Available() { return false; }
    // Recording into the active sound window (ask: show the recording settings first).
    virtual void Start(TWaveView* window, bool ask) {}
    virtual void Pause() {}
    // Stops the recording of that window (every window for null) and forgets the window.
    virtual void Stop(TWaveView* window) {}
    // A document stopping its readers asks for the device to stop; the recording waits for the next tick.
    virtual void StopDevice() {}
    // The control window's timer tick (active: the active sound window or null).
    virtual void Tick(TWaveView* active) {}
    virtual bool IsRecording() { return false; }
    virtual bool IsPaused() { return false; }
    virtual bool IsRecordingView(TWaveView* window) { return false; }
    // Whether the device is in the state the control window's timer last handled.
    virtual bool IsSettled() { return true; }
};
// Installs a recorder (null restores the default); the caller keeps ownership.
void SetRecordingControl(RecordingControl* control);
RecordingControl& Recording();

class TControlView : public QWidget, public TransportServices {
    Q_OBJECT
public:
    enum : int { LayoutClassic = 0, LayoutHorizontal = 1, LayoutVertical = 2 };
    // Device modes of the playback device.
    enum : int { ModePlay = 0, ModePaused = 1, ModeFast = 2, ModeRewind = 3 };

    TControlView(QWidget* owner, const ControlEnvironment& environment);
    // Writes the window's own values, stops and ends the device.
    ~TControlView() override;

    // ---- controls ----
    TBitton *PlayButtonGreen, *PlayButtonYellow, *StopButton, *RewindButton, *FastButton, *PauseButton, *RecordButton,
        *PauseRecordButton, *StopRecordButton;
    TFader *VolumeBar, *BalanceBar, *SpeedBar;
    QLabel* StateLabel;
    TAction *ControlPlayGreen, *ControlPlayYellow, *ControlStop, *ControlRewind, *ControlFastForward, *ControlPause,
        *ControlRecord, *ControlPauseRecord, *ControlStopRecord, *ControlUndock;
    QTimer* TimerControl;
    QMenu* PlayPopup;
    QAction* PlayPopupItems[9];
    QAction* PlayPopupLoop;
    const std::vector<TAction*>& Actions() const { return actions_; }

    // The active sound window as the main window sees it (none until set).
    std::function<TWaveView*()> ActiveView;
    // The window was shown (true) or hidden (false).
    std::function<void(bool shown)> OnVisualWindowShown;

    ControlSet& Settings() { return settings_; }
    ControlWindowSettings& WindowSettings() { return window_; }
    DevicePlay& PlayDevice() { return *playDevice_; }

    // ---- layout ----
    void SetLayout(int layout, bool reset);
    int Layout() const { return layout_; }
    // Whether the main window is to apply the layout's default placement (no usable stored layout or position).
    bool StartLayoutWanted() const { return startLayout_; }
    void FormShow();
    void FormHide();

    // ---- transport ----
    void Play(int mode, bool yellow);
    void PlayGreen() { Play(ModePlay, false); }
    void PlayYellow() { Play(ModePlay, true); }
    void Fast() { Play(ModeFast, true); }
    void Rewind() { Play(ModeRewind, true); }
    void Pause();
    void PlayRange(TWaveView* window, int64_t start, int64_t finish, int mode, int region);
    // Region mode 10 in the direction's device mode: rewind below 0, play at 0, fast forward above.
    void PlayRangeMode(TWaveView* window, int64_t start, int64_t finish, int direction);
    bool StartPlayback(DevicePlayTrain* train, int mode);
    void StopPlay();
    void PreviewMarker(bool finish);
    void PlayTrain(Train* train);
    void StopWave(TWaveView* window);
    void StopDevice(bool record);
    bool IsPlaying();
    bool IsPlayingView(TWaveView* window) override;
    bool IsRecording();
    bool IsRecordingView(TWaveView* window);
    bool IsStateSettled();
    void StartRecording(bool ask);
    TWaveView* PlayedWindow() const { return played_.data(); }

    // The play popup of the green (0) or yellow (1) button.
    void CheckPlayPopup(int region, bool loop);
    void PopupFor(int button);
    void PlayPopupClick(int region);
    void PlayPopupLoopClick();

    // ---- timer and state ----
    void Timer();
    void UpdateButtons(bool considerActive);
    void UpdateStatus();
    const std::string& StateWord() const { return stateWord_; }

    // ---- TransportServices ----
    void ControlStopDevice(bool record) override { StopDevice(record); }
    void ControlStopWave(TWaveView* window) override { StopWave(window); }
    void ControlStopPlay() override { StopPlay(); }
    void ControlPlayRange(TWaveView* window, int64_t start, int64_t end) override
    {
        PlayRange(window, start, end, ModePlay, 9);
    }
    void ControlPlayTrain(Train* train) override { PlayTrain(train); }
    void ControlPreviewStart() override { PreviewMarker(false); }
    void ControlPreviewFinish() override { PreviewMarker(true); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class ViewSource;

    // ---- construction stages ----
    void BuildControls();
    void BuildActions();
    void BuildPopups();
    void ReadSettings();
    void ApplyStoredPlacement();
    void ApplyDeviceSettings();
    void SelectPlaybackDevice();

    TAction* MakeAction(const char* name, const QString& caption, const QString& hint, int image,
                        const QKeySequence& key, void (TControlView::*handler)());
    // Stops a running playback and puts the old played window's play line back.
    void StopRunning();
    // A player over the window in the region mode, or null when its parts hold nothing.
    DevicePlayTrain* MakePlayTrain(TWaveView* window, int region, bool loop, int loopCount, int64_t start = 0,
                                   int64_t finish = 0, bool range = false);
    void RestorePlayed(int64_t position);
    void ArrangeControls();
    int64_t SpeedThousandths(double factor) const;

    SxAudio::AudioBackend& backend_;
    ControlSet settings_;
    ControlWindowSettings window_;
    std::vector<TAction*> actions_;
    std::unique_ptr<DevicePlay> playDevice_;
    // The source of the chain now attached: its window's document and visible range. It outlives the chain, which
    // the device releases on this thread before a new source takes its place.
    std::unique_ptr<ViewSource> source_;
    QPointer<TWaveView> played_;
    int lastPlayState_ = 0;
    std::string stateWord_ = "Stop";
    int layout_ = LayoutVertical;
    bool startLayout_ = false;
    int popupButton_ = 0;
};
