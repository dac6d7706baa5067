// The control window: the program's one transport window. Play (green and yellow), stop, pause, rewind, fast
// forward and record buttons and the volume, balance and speed faders. It is created once by the main window,
// stays on top of it (a tool window), hides when closed and lives until the main window goes. It owns the playback
// device and the transport settings (ControlSet) of the key "Control"; its 50 ms timer reflects what the device did
// on its own thread (a playback that reached its end, a device error) in the buttons and the play line of the
// sound window. It is the transport every other window reaches through Transport().
//
// Recording lives in its own component; the window reaches it through the RecordingControl seam, whose default
// has no recorder (the record commands stay disabled). The properties dialog is reached the same way
// (ControlProperties); without one the setup command stays disabled.
//
// The window owns the four visual panes (Status, Level, Left, Right), their refresh thread and the visual manager.
// While the window is hidden the Status and Level panes live in the main window's tool bars.
//
// The class is written in parts, each opening with what it holds: ControlView.cpp the window's life and settings,
// ControlBuild.cpp its actions, buttons, faders and popups, ControlLayout.cpp the three layouts and showing,
// ControlTransport.cpp playing and stopping, ControlFaders.cpp the faders' popups, ControlState.cpp the timer and
// what the window shows of the devices, ControlDevices.cpp the choice of device, ControlVisualPanes.cpp the visual
// panes and ControlJoystick.cpp the joystick and foot pedal. ControlViewParts.h is what the parts share.
//
// Threads: main thread only, except the visual feed, which runs on the refresh thread under the visual lock.
#pragma once

#include "display/WaveView.h"
#include "engine/TransportServices.h"
#include "playback/ControlSet.h"
#include "visuals/VisualPanes.h"

#include <QPointer>
#include <QWidget>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

enum class Text : int;
class Device;
class DevicePlay;
class DeviceRecord;
class DeviceList;
struct DeviceInfo;
class DevicePlayTrain;
class Fourier;
class QLineEdit;
class QMenu;
class QTimer;
class TAction;
class TBitton;
class TControlView;
class TFader;
class VisualManager;
class VisualWindow;
class XInput;
class XJoystick;
struct JoystickState;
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
    // The recording device, which feeds the visual panes while it records or monitors; it lives as long as the
    // recorder is installed. Null without one.
    virtual DeviceRecord* VisualDevice() { return nullptr; }
    // Seconds until a timed recording that waits for its time starts; negative when none waits.
    virtual double WaitingSeconds() { return -1; }
};
// Installs a recorder (null restores the default); the caller keeps ownership.
void SetRecordingControl(RecordingControl* control);
RecordingControl& Recording();

// The control properties dialog, as the window reaches it. The default has none: nothing is shown and the setup
// command stays disabled.
class ControlProperties {
public:
    virtual ~ControlProperties() = default;
    virtual bool Available() { return false; }
    // Shows the dialog on that page (-1: the page shown last); true when it was closed with OK, its values then in
    // the window's settings.
    virtual bool Show(TControlView& control, int page) { return false; }
};
// Installs a dialog (null restores the default); the caller keeps ownership.
void SetControlProperties(ControlProperties* properties);
ControlProperties& Properties();
// Opens the dialog of the process-wide control window on a page (the record status window's links); nothing
// without a control window.
void ShowControlProperties(int page);

// The captions of the nine region modes of the play buttons, by mode.
extern const char* const kRegionCaptions[9];

// The message of a device that could not start: the headline (the interface text that sends the user to the help
// topic), then the reason the device gave, when it gave one, as detail under it.
std::string DeviceStartFailureText(Text headline, const std::string& reason);

class TControlView : public QWidget, public TransportServices {
    Q_OBJECT
public:
    enum : int { LayoutClassic = 0, LayoutHorizontal = 1, LayoutVertical = 2 };
    // Device modes of the playback device.
    enum : int { ModePlay = 0, ModePaused = 1, ModeFast = 2, ModeRewind = 3 };

    TControlView(QWidget* owner, const ControlEnvironment& environment);
    // Stops and ends the device; stores nothing (the settings go on the main window's close, see SaveExitSettings).
    ~TControlView() override;

    // Stores what the next run opens the window with: its place (in the normal state, once it has shown), layout,
    // volume, balance and the status text's units. Called on the main window's close; a store that refuses keeps the
    // last run's values, as the main window's own exit settings do.
    void SaveExitSettings();

    // Pane names (VisualPaneIndex) and the pane bits of the visuals' ability flags.
    static constexpr int kQuickItems = 16;
    static const char* PaneName(int pane);
    static int PaneMask(int pane);

    // ---- controls ----
    QWidget* Panel; // the buttons and faders; the layouts move it
    TBitton *PlayButtonGreen, *PlayButtonYellow, *StopButton, *RewindButton, *FastButton, *PauseButton, *RecordButton,
        *PauseRecordButton, *StopRecordButton, *SetupButton;
    TFader *VolumeBar, *BalanceBar, *SpeedBar;
    TAction *ControlPlayGreen, *ControlPlayYellow, *ControlStop, *ControlRewind, *ControlFastForward, *ControlPause,
        *ControlRecord, *ControlPauseRecord, *ControlStopRecord, *ControlSetup, *ControlUndock;
    QTimer* TimerControl;
    QMenu* PlayPopup;
    QAction* PlayPopupItems[9];
    QAction* PlayPopupLoop;
    QMenu* SpeedPopup;
    QAction* SpeedPopupItems[7]; // normal, quarter, half, double, triple, quadruple, five times
    QMenu* BalancePopup;
    QAction* BalancePopupItems[3]; // centre, left, right
    QMenu* VisualPopup;            // tag (property "tag"): the pane it was last opened for
    QAction* VisualPopupProperties;
    QAction* VisualQuickItems[kQuickItems];
    // The four pane windows, by pane index.
    std::array<VisualWindow*, PaneCount> VisualWindows{};
    const std::vector<TAction*>& Actions() const { return actions_; }

    // The active sound window as the main window sees it (none until set).
    std::function<TWaveView*()> ActiveView;
    // The keyboard modifiers held now (Ctrl shows the peaks in the status text); null asks the system.
    std::function<Qt::KeyboardModifiers()> KeyModifiers;
    // The window was shown (true) or hidden (false); called under the visual lock with the Status and Level panes,
    // which the main window takes into its tool bars while the window is hidden.
    std::function<void(VisualWindow* status, VisualWindow* level, bool shown)> OnVisualWindowShown;

    ControlSet& Settings() { return settings_; }
    ControlWindowSettings& WindowSettings() { return window_; }
    DevicePlay& PlayDevice() { return *playDevice_; }

    // ---- devices ----
    // Chooses the device's sound device from the list. With index < 0 the one `stored` names (a description no
    // longer listed takes the first entry and says so once); else entry `index`, whose description then goes to
    // `stored` and to the value of the key "Control" named `valueName`. A chosen device that cannot be opened
    // leaves the one in use, the failure reported with `failure` (text 87 or 88), and nothing is stored. Devices
    // open for real when they first start; a stored one that fails then reports it itself. False when the
    // device chosen was not taken.
    bool SelectDevice(Device& device, const DeviceList& list, const char* valueName, std::string& stored, int index,
                      Text failure);

    // ---- layout ----
    void SetLayout(int layout, bool reset);
    int Layout() const { return layout_; }
    // Whether the main window is to apply the layout's default placement (no usable stored layout or position).
    bool StartLayoutWanted() const { return startLayout_; }
    void FormShow();
    void FormHide();
    // Sets one pane window's bounds for the current layout.
    void PlacePane(int pane);
    // Gives every pane the active sound's rate, channels and lists (44100 Hz stereo and none without one); the
    // active sound window or null.
    TWaveView* BindActiveSound();
    // The same for that window (null: the defaults).
    void BindSound(TWaveView* window);

    // ---- visual panes ----
    VisualPanes& Visuals() { return *visuals_; }
    VisualManager& Manager() { return *manager_; }
    // The pane's stored visual, else its built-in default (saved when the stored one failed).
    void LoadPaneVisual(int pane, int builtinEntry);
    // Installs the visual named by an identity text ("name <module>") with its default preset; false, leaving the
    // pane as it was, when it already shows it or nothing can be made of the text. With save the choice is stored.
    bool SetPaneVisual(int pane, const std::string& identity, bool save);
    void LoadQuickList();
    void SetupVisualPopup(int pane, int mask);
    void VisualPopupPropertiesClick();
    // The refresh rate of the panes and their thread, and the window function of the panes' spectrum ("Visual Frame
    // Rate", "Visual FFT Window"; kept in WindowSettings, written with the dialog's values).
    void SetVisualFrameRate(int framesPerSecond);
    void SetFftWindow(int window);
    void QuickVisualClick(int slot);
    // The still picture: the 2048 frames of the window's sound around that frame and their spectrum go to the panes
    // while nothing plays or records; null takes it away. Computed once per window, position and edit.
    void VisualizePosition(TWaveView* window, int64_t frame) override;
    // The installed recorder changed: the panes take their recording frames from its device (under the visual
    // lock, so the device that goes is no longer read once this returns).
    void RecorderChanged();

    // ---- the spoken status text ----
    // The read-only text box over the Status pane, for screen readers; made when accessibility is active (at
    // start-up or later), null before.
    QLineEdit* StatusTextBox() const { return statusText_; }
    // Rewrites the box: the state word, the time and, while Ctrl is held during playback or recording, the peaks.
    void UpdateStatusText();
    // "d" or "D" in the box switch the peaks between percent and decibels ("Text dB Units").
    void StatusKeyPress(QChar key);

    // ---- fader popups ----
    void SpeedPopupSetup();
    void SpeedPopupClick(int tag);
    void BalancePopupSetup();
    void BalancePopupClick(int tag);

    // ---- joystick and foot pedal ----
    // Replaces the joystick objects for the current mode; a failure switches the mode off and says so.
    void OpenJoystick();
    void SetPedalMask(uint32_t mask);
    int JoystickMode() const { return joystickMode_; }
    void SetJoystickMode(int mode) { joystickMode_ = mode; }
    uint32_t PedalMask() const { return pedalMask_; }
    bool HasJoystick() const { return joystick_ != nullptr; }
    void PollJoystick();
    // The joystick lent to the pedal dialog. While a loan lives the timer neither polls the device (the pedals
    // pressed to assign them drive nothing) nor closes it when it stops answering, so the borrower's pointer stays
    // good; the window stays the only owner. A loan ends before the window goes.
    class JoystickLoan {
    public:
        explicit JoystickLoan(TControlView& control);
        ~JoystickLoan();
        JoystickLoan(const JoystickLoan&) = delete;
        JoystickLoan& operator=(const JoystickLoan&) = delete;
        // The window's joystick; null when it has none.
        XJoystick* Joystick() const;

    private:
        TControlView& control_;
    };

    // ---- properties ----
    // The dialog; once it is confirmed the key "Control" gets every value it shows, the choices made through the
    // popups since the last confirmation among them.
    void ShowProperties(int page);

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
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // The wheel over a fader focuses it, so that the wheel and then the keys move that fader.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class ViewSource;
    class Feed;
    class AccessibilityWatch;

    // ---- construction stages ----
    void BuildControls();
    void BuildButtons();
    void BuildFaders();
    void BuildActions();
    void BuildPopups();
    void BuildFaderPopups();
    void BuildPanes();
    void BuildVisualPopup();
    // Every pane's stored visual, else its built-in default.
    void LoadPaneVisuals();
    void ReadSettings();
    void ApplyStoredPlacement();
    void ApplyDeviceSettings();
    void SelectPlaybackDevice();
    // Whether the device would open that entry (the backend is asked; nothing is played).
    bool CanOpen(Device& device, const DeviceInfo& chosen);
    // Step one of SelectDevice: the entry to take; -1 to keep the device as it is.
    int ChooseDeviceEntry(Device& device, const DeviceList& list, const std::string& stored, int index);

    TAction* MakeAction(const char* name, const QString& caption, const QString& hint, int image,
                        const QKeySequence& key, void (TControlView::*handler)());
    // Stops a running playback and puts the old played window's play line back.
    void StopRunning();
    // A player over the window in the region mode, or null when its parts hold nothing.
    DevicePlayTrain* MakePlayTrain(TWaveView* window, int region, bool loop, int loopCount, int64_t start = 0,
                                   int64_t finish = 0, bool range = false);
    void RestorePlayed(int64_t position);
    void ArrangeControls();
    // The refresh thread's gathering of a frame (under the visual lock).
    void ComputeVisuals(VisualFrame& frame);
    int64_t SpeedThousandths(double factor) const;
    // Under the visual lock: the spectrum of the sample buffer at that stride, in decibels.
    void ComputeSpectrum(int stride);
    // Under the visual lock: the device that feeds the frame and the frame's data state; null when none runs.
    Device* FeedDevice(VisualFrame& frame);
    // Under the visual lock: the peaks of the newest 1024 frames for the status text.
    void MeasurePeaks(const VisualFrame& frame);
    // Reads the 2048 frames around the position into the still buffer, widened to stereo.
    void ReadStill(TWaveView& window, int64_t frame);
    // Makes the status text box when there is none yet and a screen reader runs (or `active` says that
    // accessibility has just become active).
    void EnsureStatusText(bool active = false);
    // The poll of a stick (mode 1) and of foot pedals (modes 2 and 3).
    void PollStick(const JoystickState& state);
    void PollPedals(const JoystickState& state);

    // The visual feed: the newest 2048 stereo frames of the device.
    static constexpr int kFeedFrames = 2048;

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
    bool firstTick_ = true;
    std::string stateWord_ = "Stop";
    int layout_ = LayoutVertical;
    bool startLayout_ = false;
    bool shownOnce_ = false; // its frame is worth storing
    int popupButton_ = 0;
    QPointer<TWaveView> bound_;           // the sound the panes were last bound to
    const TWaveView* boundRaw_ = nullptr; // the same, kept to notice that it was destroyed

    // Visuals. The manager outlives the pane windows (their visuals come from its modules); the panes' refresh
    // thread is stopped before either goes.
    std::unique_ptr<VisualManager> manager_;
    std::unique_ptr<VisualPanes> visuals_;
    std::unique_ptr<Feed> feed_;
    std::unique_ptr<Fourier> fourier_;
    std::vector<float> samples_;  // 2048 stereo frames
    std::vector<float> spectrum_; // 1024 (left, right) bins
    // The recording's visual state as UpdateStatus last set it; the refresh thread hands it on with every frame.
    std::atomic<int> recordState_{Svp::RecordOff};
    // Under the visual lock: the recorder's device, the still picture and what the status text reads.
    DeviceRecord* recordDevice_ = nullptr;
    const TWaveView* stillWindow_ = nullptr; // compared only, never used
    double stillTime_ = -1.0;
    uint64_t stillChanges_ = 0;
    int stillState_ = Svp::DataNone;
    double visualTime_ = 0.0;
    double peaks_[2] = {0.0, 0.0};
    bool peakReset_ = true;
    std::vector<float> still_; // the still picture's frames as read, before they go under the lock
    // Set by the main thread's timer, read by the refresh thread.
    std::atomic<double> waitSeconds_{-1.0};
    std::atomic<bool> ctrlHeld_{false};
    std::atomic<bool> statusTextShown_{false};
    QLineEdit* statusText_ = nullptr;
    std::unique_ptr<AccessibilityWatch> accessibility_;

    // Joystick.
    std::unique_ptr<XInput> input_;
    std::unique_ptr<XJoystick> joystick_;
    int joystickMode_ = 0;
    uint32_t pedalMask_ = 0x20103;
    // Failed polls in a row; the poll interval is the timer's.
    static constexpr int kJoystickGoneMs = 1000;
    int failedPolls_ = 0;
    int pollMs_ = 50;
    int joystickLoans_ = 0;
    bool playHeld_ = false;
    bool recordHeld_ = false;
    bool returnedToPlay_ = true;
};
