// The control window's life: the seams through which it reaches the recorder and the properties dialog, its
// construction in stages, the settings it reads at start and applies to its device, and its end, which stores the
// window's own values and takes down the device and the panes in the order their threads need.
#include "shell/control/ControlView.h"

#include "components/Fader.h"
#include "engine/Fourier.h"
#include "engine/Options.h"
#include "engine/Texts.h"
#include "platform/audio/AudioBackend.h"
#include "platform/audio/AudioClock.h"
#include "platform/input/Joystick.h"
#include "platform/registry/Registry.h"
#include "platform/ui/Form.h"
#include "platform/ui/Idle.h"
#include "playback/DevicePlay.h"
#include "shell/WindowFrames.h"
#include "shell/control/ControlViewParts.h"
#include "visuals/VisualManager.h"
#include "visuals/VisualWindow.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <algorithm>

namespace {

RecordingControl noRecorder;
RecordingControl* installedRecorder = nullptr;
// The control window, told when the recorder changes (there is one in the program).
TControlView* liveControl = nullptr;
ControlProperties noProperties;
ControlProperties* installedProperties = nullptr;

// The visual feed's 2^11-point transform gives 1024 bins a channel.
constexpr int kFourierExponent = 11;

} // namespace

const char* const kRegionCaptions[9] = {"全部", "选区",       "非选区", "光标",          "光标到结尾",
                                        "查看", "查看到结尾", "结束",   "前奏/循环/结尾"};

std::string DeviceStartFailureText(Text headline, const std::string& reason)
{
    std::string text = InterfaceText(headline);
    if (!reason.empty())
        text += "\n\n" + reason;
    return text;
}

void SetRecordingControl(RecordingControl* control)
{
    installedRecorder = control;
    if (liveControl)
        liveControl->RecorderChanged();
}

RecordingControl& Recording()
{
    return installedRecorder ? *installedRecorder : noRecorder;
}

void SetControlProperties(ControlProperties* properties)
{
    installedProperties = properties;
}

ControlProperties& Properties()
{
    return installedProperties ? *installedProperties : noProperties;
}

void ShowControlProperties(int page)
{
    if (liveControl)
        liveControl->ShowProperties(page);
}

// The refresh thread's side of the window: it gathers each frame under the visual lock.
class TControlView::Feed final : public VisualFeed {
public:
    explicit Feed(TControlView& control) : control_(control) {}
    void Gather(VisualFrame& frame) override { control_.ComputeVisuals(frame); }

private:
    TControlView& control_;
};

// Tells the window when a screen reader starts after the program did.
class TControlView::AccessibilityWatch final : public QAccessible::ActivationObserver {
public:
    explicit AccessibilityWatch(TControlView& control) : control_(control)
    {
        QAccessible::installActivationObserver(this);
    }
    ~AccessibilityWatch() override { QAccessible::removeActivationObserver(this); }
    void accessibilityActiveChanged(bool active) override
    {
        if (active)
            control_.EnsureStatusText(true);
    }

private:
    TControlView& control_;
};

// ---------------------------------------------------------------------------------------------- construction

TControlView::TControlView(QWidget* owner, const ControlEnvironment& environment)
    : QWidget(owner, (StartupOptions & StartupNotOnTop) ? Qt::Tool : Qt::Tool | Qt::WindowStaysOnTopHint),
      backend_(environment.Backend ? *environment.Backend : SxAudio::DefaultAudioBackend()),
      samples_(2 * kFeedFrames, 0.0f), spectrum_(kFeedFrames, 0.0f), still_(2 * kFeedFrames, 0.0f)
{
    setObjectName(QStringLiteral("ControlView"));
    setWindowTitle(QStringLiteral("控制器"));
    // A tool window of the main window: it goes away with the main window minimised, and comes back with it.
    MinimizeWithOwner(this);
    fourier_ = std::make_unique<Fourier>(kFourierExponent);
    ReadSettings();
    fourier_->SetWindow(window_.fftWindow);
    playDevice_ = std::make_unique<DevicePlay>(backend_, environment.MakeTicker ? environment.MakeTicker()
                                                                                : SxAudio::MakeTimerTicker());
    visuals_ = std::make_unique<VisualPanes>(window_.frameRate);
    manager_ = std::make_unique<VisualManager>(!(StartupOptions & StartupNoVisualPlugins));
    feed_ = std::make_unique<Feed>(*this);
    visuals_->SetFeed(feed_.get());
    settings_.playbackDevice = playDevice_.get();
    settings_.visualManager = manager_.get();
    settings_.visualWindows = VisualWindows.data();
    BuildActions();
    BuildControls();
    BuildPopups();
    BuildFaderPopups();
    SelectPlaybackDevice();
    BuildVisualPopup();
    BuildPanes();
    OpenJoystick();
    if (joystickMode_ != window_.joystickMode) {
        window_.joystickMode = joystickMode_;
        SXRegistry(kControlKey).WriteInteger(ControlValue::JoystickMode, joystickMode_);
    }
    ApplyStoredPlacement();
    ApplyDeviceSettings();
    LoadPaneVisuals();
    visuals_->Resume();
    TimerControl = new QTimer(this);
    TimerControl->setInterval(environment.TimerMs);
    pollMs_ = std::max(1, environment.TimerMs);
    connect(TimerControl, &QTimer::timeout, this, [this] { RunCommand([this] { Timer(); }); });
    TimerControl->start();
    LoadQuickList();
    SetLayout(layout_, false);
    BindActiveSound();
    liveControl = this;
    RecorderChanged();
    accessibility_ = std::make_unique<AccessibilityWatch>(*this);
    EnsureStatusText();
    UpdateButtons(false);
    UpdateStatus();
}

TControlView::~TControlView()
{
    TimerControl->stop();
    if (liveControl == this)
        liveControl = nullptr;
    accessibility_.reset();
    // The refresh thread reads the device and draws into the panes: it ends before either goes.
    visuals_->Stop();
    playDevice_->RequestClose();
    playDevice_->Shutdown();
    playDevice_.reset();
    source_.reset();
    for (int pane = 0; pane < PaneCount; ++pane) {
        visuals_->SetPane(pane, nullptr);
        delete VisualWindows[static_cast<size_t>(pane)]; // wherever it lives now: here or in a main-window bar
        VisualWindows[static_cast<size_t>(pane)] = nullptr;
    }
    joystick_.reset();
    input_.reset();
    visuals_.reset();
    feed_.reset();
    // Unloads the visual modules: every visual they made went with its pane.
    manager_.reset();
    fourier_.reset();
}

void TControlView::SaveExitSettings()
{
    window_.layout = layout_;
    window_.volume = static_cast<int>(VolumeBar->Position());
    window_.balance = static_cast<int>(BalanceBar->Position());
    const bool normal = !(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized));
    // The frame, as the user sees the window; a window not shown in this run keeps the place it had.
    if (normal && shownOnce_) {
        const QRect g = frameGeometry();
        window_.location = SXRect{g.left(), g.top(), g.right() + 1, g.bottom() + 1};
    }
    try {
        WriteControlExitSettings(window_, normal, statusText_ != nullptr);
    } catch (const Registry::Error&) {
    }
}

void TControlView::ReadSettings()
{
    ReadControlSettings(settings_, window_);
    joystickMode_ = window_.joystickMode;
    pedalMask_ = static_cast<uint32_t>(window_.pedalMask);
    layout_ = window_.layout;
    if (layout_ < LayoutClassic || layout_ > LayoutVertical) {
        layout_ = LayoutVertical;
        startLayout_ = true;
    }
}

void TControlView::ApplyDeviceSettings()
{
    playDevice_->SetFastSpeed(static_cast<int>(SpeedThousandths(settings_.fastSpeed)));
    playDevice_->SetRewindSpeed(static_cast<int>(SpeedThousandths(settings_.rewindSpeed)));
    playDevice_->SetSampleBits(16 + 8 * settings_.playResolution);
    VolumeBar->MovePosition(window_.volume);
    playDevice_->SetVolume(VolumeBar->Position() / 100.0);
    BalanceBar->MovePosition(window_.balance);
    playDevice_->SetBalance(BalanceBar->Position() / 100.0);
    SpeedBar->MovePosition(1.0);
    playDevice_->SetLatency(window_.latencyTime);
    playDevice_->SetDelayStart(window_.delayStart);
}

void TControlView::ApplyStoredPlacement()
{
    SetLayout(layout_, false);
    if (!window_.location) {
        startLayout_ = true;
        return;
    }
    const SXRect& r = *window_.location;
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect desktop = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    // The stored rectangle is the frame's: a place not whole on this screen (another screen's, or a window spread
    // over the screen's edge) is no place to come back to.
    const QRect frame(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
    if (frame.width() < 20 || !desktop.contains(frame)) {
        startLayout_ = true;
        return;
    }
    SetFrameGeometry(this, frame, QMargins());
}

int64_t TControlView::SpeedThousandths(double factor) const
{
    return static_cast<int64_t>(factor * 1000.0);
}

// ---------------------------------------------------------------------------------------------- properties

void TControlView::ShowProperties(int page)
{
    if (Properties().Show(*this, page))
        WriteControlDialogSettings(settings_, window_);
}
