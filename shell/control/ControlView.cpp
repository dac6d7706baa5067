#include "shell/control/ControlView.h"

#include "components/Bitton.h"
#include "components/Fader.h"
#include "display/DrawHelpers.h"
#include "display/WaveView.h"
#include "engine/AudioEditor.h"
#include "engine/Fourier.h"
#include "engine/Options.h"
#include "engine/Texts.h"
#include "platform/audio/AudioBackend.h"
#include "platform/audio/AudioClock.h"
#include "platform/input/Joystick.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Idle.h"
#include "playback/DevicePlay.h"
#include "playback/DevicePlayTrain.h"
#include "playback/DevicePlayer.h"
#include "playback/DeviceRecord.h"
#include "shell/WindowFrames.h"
#include "visuals/VisualManager.h"
#include "visuals/VisualWindow.h"

#include <QAccessible>
#include <QActionGroup>
#include <QCloseEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

RecordingControl noRecorder;
RecordingControl* installedRecorder = nullptr;
// The control window, told when the recorder changes (there is one in the program).
TControlView* liveControl = nullptr;
ControlProperties noProperties;
ControlProperties* installedProperties = nullptr;

constexpr int kButtonWidth = 33;
constexpr int kButtonHeight = 17;
constexpr int kFaderLeft = 107;
constexpr int kFaderHeight = 16;
constexpr int kPanelWidth = 263;
constexpr int kPanelHeight = 56;
// The visual feed's 2^11-point transform gives 1024 bins a channel.
constexpr int kFourierExponent = 11;

// The speed popup's items: caption and tag (the speed in hundredths).
struct PopupItem {
    const char* name;
    const char* caption;
    int tag;
};
const PopupItem kSpeedItems[7] = {
    {"SpeedPopupNormal", "正常速度(&1.0)", 100}, {"SpeedPopupQuarter", "四分之一速度(&0.25)", 25},
    {"SpeedPopupHalf", "半速(&0.5)", 50},        {"SpeedPopupDouble", "双倍速(&2.0)", 200},
    {"SpeedPopupTriple", "三倍速(&3.0)", 300},   {"SpeedPopupQuadruple", "四倍速(&4.0)", 400},
    {"QuadrupleSeptuple", "五倍速(&5.0)", 500}};
const PopupItem kBalanceItems[3] = {
    {"BalancePopupCenter", "居中(&C)", 0}, {"BalancePopupLeft", "左(&L)", -100}, {"BalancePopupRight", "右(&R)", 100}};

// The pictures of the transport buttons, by image index: green and yellow play, stop, rewind, fast forward,
// pause, record, pause record, stop record, setup.
QImage ButtonImage(int index)
{
    QImage image(16, 12, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    auto triangle = [&](double left, double right, const QColor& colour) {
        QPainterPath path;
        path.moveTo(left, 1);
        path.lineTo(right, 6);
        path.lineTo(left, 11);
        path.closeSubpath();
        p.fillPath(path, colour);
    };
    const QColor dark(40, 40, 40);
    switch (index) {
    case 0:
        triangle(4, 13, QColor(0, 160, 0));
        break;
    case 1:
        triangle(4, 13, QColor(220, 190, 0));
        break;
    case 2:
    case 8:
        p.fillRect(QRectF(4, 2, 8, 8), dark);
        break;
    case 3:
        triangle(8, 1, dark);
        triangle(15, 8, dark);
        break;
    case 4:
        triangle(1, 8, dark);
        triangle(8, 15, dark);
        break;
    case 5:
    case 7:
        p.fillRect(QRectF(4, 2, 3, 8), dark);
        p.fillRect(QRectF(9, 2, 3, 8), dark);
        break;
    case 6:
        p.setBrush(QColor(200, 0, 0));
        p.drawEllipse(QRectF(4, 2, 8, 8));
        break;
    case 9: // setup: three dots
        p.setBrush(dark);
        for (int i = 0; i < 3; ++i)
            p.drawEllipse(QRectF(2 + 4.5 * i, 5, 3, 3));
        break;
    default:
        break;
    }
    return image;
}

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

// What the document player reads of the played window: its document, and the visible range as it was when the
// timer last looked (the player reads it on its worker).
class TControlView::ViewSource : public PlayerWindow {
public:
    explicit ViewSource(TWaveView& view) : document_(view.Sound()) { Follow(view); }
    AudioEditor& Document() override { return document_; }
    void VisibleRange(int64_t& start, int64_t& finish) override
    {
        start = start_.load();
        finish = finish_.load();
    }
    void Follow(const TWaveView& view)
    {
        start_.store(view.ViewStart());
        finish_.store(view.ViewEnd());
    }

private:
    AudioEditor& document_;
    std::atomic<int64_t> start_{0};
    std::atomic<int64_t> finish_{0};
};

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
    } catch (...) {
        // Nothing may leave a destructor: a store that refuses keeps the window's settings of the last run.
    }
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

TAction* TControlView::MakeAction(const char* name, const QString& caption, const QString& hint, int image,
                                  const QKeySequence& key, void (TControlView::*handler)())
{
    auto* a = new TAction(this);
    a->setObjectName(QString::fromLatin1(name));
    a->setText(caption);
    a->setToolTip(hint);
    a->setStatusTip(hint);
    a->setShortcut(key);
    a->setShortcutContext(Qt::ApplicationShortcut);
    a->Category = QStringLiteral("控制器");
    a->setIcon(QIcon(QPixmap::fromImage(ButtonImage(image))));
    a->OnExecute = [this, handler](TAction*) { (this->*handler)(); };
    actions_.push_back(a);
    return a;
}

void TControlView::BuildActions()
{
    ControlPlayGreen = MakeAction("ControlPlayGreen", QStringLiteral("播放"), QStringLiteral("按绿色按钮的设置播放"), 0,
                                  QKeySequence(Qt::Key_F4), &TControlView::PlayGreen);
    ControlPlayYellow = MakeAction("ControlPlayYellow", QStringLiteral("播放"), QStringLiteral("按黄色按钮的设置播放"),
                                   1, QKeySequence(Qt::SHIFT | Qt::Key_F4), &TControlView::PlayYellow);
    ControlStop = MakeAction("ControlStop", QStringLiteral("StopAction"), QStringLiteral("停止播放"), 2,
                             QKeySequence(Qt::Key_F8), &TControlView::StopPlay);
    ControlRewind = MakeAction("ControlRewind", QStringLiteral("RewindAction"), QStringLiteral("倒放"), 3,
                               QKeySequence(Qt::Key_F5), &TControlView::Rewind);
    ControlFastForward = MakeAction("ControlFastForward", QStringLiteral("FastAction"), QStringLiteral("快进"), 4,
                                    QKeySequence(Qt::Key_F6), &TControlView::Fast);
    ControlPause = MakeAction("ControlPause", QStringLiteral("PauseAction"), QStringLiteral("暂停播放"), 5,
                              QKeySequence(Qt::Key_F7), &TControlView::Pause);
    ControlPause->setCheckable(true); // checked while paused: the pause button stays down
    ControlRecord = MakeAction("ControlRecord", QStringLiteral("RecordAction"), QStringLiteral("开始录音"), 6,
                               QKeySequence(Qt::CTRL | Qt::Key_F9), nullptr);
    ControlRecord->OnExecute = [this](TAction*) { StartRecording(true); };
    ControlPauseRecord = MakeAction("ControlPauseRecord", QStringLiteral("PauseRecordAction"),
                                    QStringLiteral("暂停录音"), 7, QKeySequence(Qt::CTRL | Qt::Key_F7), nullptr);
    ControlPauseRecord->OnExecute = [this](TAction*) { Recording().Pause(), UpdateButtons(true), UpdateStatus(); };
    ControlStopRecord = MakeAction("ControlStopRecord", QStringLiteral("StopRecordAction"), QStringLiteral("停止录音"),
                                   8, QKeySequence(Qt::CTRL | Qt::Key_F8), nullptr);
    ControlStopRecord->OnExecute = [this](TAction*) { Recording().Stop(nullptr), UpdateButtons(true), UpdateStatus(); };
    ControlSetup = MakeAction("ControlSetup", QStringLiteral("SetupAction"), QStringLiteral("设置控制器属性"), 9,
                              QKeySequence(Qt::Key_F11), nullptr);
    ControlSetup->OnExecute = [this](TAction*) { ShowProperties(-1); };
    // Without a properties dialog there is nothing to set up.
    ControlSetup->OnUpdate = [](TAction* a) { a->setEnabled(Properties().Available()); };
    ControlSetup->setEnabled(Properties().Available());
    ControlUndock = MakeAction("ControlUndock", QStringLiteral("Control Window"), QStringLiteral("显示控制器"), 10,
                               QKeySequence(), nullptr);
    ControlUndock->OnExecute = [this](TAction*) { show(); };
    // The idle pass keeps the transport's commands in step with the devices.
    for (TAction* a : {ControlPlayGreen, ControlPlayYellow, ControlStop, ControlRewind, ControlFastForward,
                       ControlPause, ControlRecord, ControlPauseRecord, ControlStopRecord})
        a->OnUpdate = [this](TAction*) { UpdateButtons(true); };
}

void TControlView::BuildControls()
{
    Panel = new QWidget(this);
    Panel->setObjectName(QStringLiteral("Panel"));
    Panel->setGeometry(0, 1, kPanelWidth, kPanelHeight);
    struct Place {
        TBitton** button;
        TAction* action;
        int x, y;
    };
    const Place places[] = {{&PlayButtonGreen, ControlPlayGreen, 0, 0},
                            {&PlayButtonYellow, ControlPlayYellow, 34, 0},
                            {&StopButton, ControlStop, 68, 0},
                            {&RewindButton, ControlRewind, 0, 18},
                            {&FastButton, ControlFastForward, 34, 18},
                            {&PauseButton, ControlPause, 68, 18},
                            {&RecordButton, ControlRecord, 0, 39},
                            {&PauseRecordButton, ControlPauseRecord, 0, 39},
                            {&StopRecordButton, ControlStopRecord, 34, 39},
                            {&SetupButton, ControlSetup, 68, 39}};
    for (const Place& p : places) {
        auto* b = new TBitton(Panel);
        b->SetAction(p.action);
        b->setGeometry(p.x, p.y, kButtonWidth, kButtonHeight);
        b->setObjectName(p.action->objectName() + QStringLiteral("Button"));
        *p.button = b;
    }
    SetupButton->setObjectName(QStringLiteral("SetupButton"));
    PauseRecordButton->hide();
    PlayButtonGreen->setContextMenuPolicy(Qt::CustomContextMenu);
    PlayButtonYellow->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(PlayButtonGreen, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupFor(0), PlayPopup->popup(PlayButtonGreen->mapToGlobal(at)); });
    connect(PlayButtonYellow, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupFor(1), PlayPopup->popup(PlayButtonYellow->mapToGlobal(at)); });

    auto fader = [this](const char* name, double low, double high, double line, double page, double position, int y,
                        int tag) {
        auto* f = new TFader(Panel);
        f->setObjectName(QString::fromLatin1(name));
        f->SetMin(low);
        f->SetMax(high);
        f->SetLine(line);
        f->SetPage(page);
        f->MovePosition(position);
        f->ShowHint = true;
        f->setProperty("tag", tag);
        f->setGeometry(kFaderLeft, y, kPanelWidth - kFaderLeft, kFaderHeight);
        f->installEventFilter(this);
        return f;
    };
    VolumeBar = fader("VolumeBar", 0, 100, 1, 10, 100, 0, 0);
    VolumeBar->OnChange = [this] { playDevice_->SetVolume(VolumeBar->Position() / 100.0); };
    BalanceBar = fader("BalanceBar", -100, 100, 1, 10, 0, 20, 1);
    BalanceBar->OnChange = [this] { playDevice_->SetBalance(BalanceBar->Position() / 100.0); };
    SpeedBar = fader("SpeedBar", 0.01, 5, 0.01, 0.1, 1, 40, 2);
    SpeedBar->SetHintFormat("%1.2f");
    SpeedBar->OnChange = [this] { playDevice_->SetSpeed(static_cast<int>(SpeedThousandths(SpeedBar->Position()))); };
}

void TControlView::BuildPopups()
{
    PlayPopup = new QMenu(this);
    PlayPopup->setObjectName(QStringLiteral("PlayPopup"));
    auto* group = new QActionGroup(PlayPopup);
    for (int region = 0; region < 9; ++region) {
        QAction* item = PlayPopup->addAction(QString::fromUtf8(kRegionCaptions[region]));
        item->setCheckable(true);
        item->setData(region);
        group->addAction(item);
        connect(item, &QAction::triggered, this,
                [this, region] { RunCommand([this, region] { PlayPopupClick(region); }); });
        PlayPopupItems[region] = item;
    }
    PlayPopup->addSeparator();
    PlayPopupLoop = PlayPopup->addAction(QStringLiteral("循环"));
    PlayPopupLoop->setCheckable(true);
    // The click itself flips the check; the handler reads the check from before it.
    connect(PlayPopupLoop, &QAction::triggered, this, [this] {
        PlayPopupLoop->setChecked(!PlayPopupLoop->isChecked());
        RunCommand([this] { PlayPopupLoopClick(); });
    });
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
    const QRect desktop = (screen ? screen->geometry() : QRect(0, 0, 1024, 768)).adjusted(-10, -10, 10, 10);
    if (r.Right - r.Left < 20 || r.Left < desktop.left() || r.Top < desktop.top() || r.Right > desktop.right() + 1 ||
        r.Bottom > desktop.bottom() + 1) {
        startLayout_ = true;
        return;
    }
    // The stored rectangle is the frame's.
    SetFrameGeometry(this, QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top), QMargins());
}

int64_t TControlView::SpeedThousandths(double factor) const
{
    return static_cast<int64_t>(factor * 1000.0);
}

// ---------------------------------------------------------------------------------------------- layout

void TControlView::SetLayout(int layout, bool reset)
{
    layout_ = std::clamp(layout, static_cast<int>(LayoutClassic), static_cast<int>(LayoutVertical));
    const int h = Panel->height();
    // What the frame adds to the client area, for the outer sizes of the default placements.
    const QSize frame = frameGeometry().size() - size();
    switch (layout_) {
    case LayoutClassic:
        setMaximumHeight(QWIDGETSIZE_MAX);
        setMinimumHeight(h + 27);
        setMinimumWidth(217);
        if (reset)
            resize(250 - frame.width(), 220 - frame.height());
        resize(width(), std::max(height(), h + 27));
        break;
    case LayoutHorizontal: {
        // One panel high, the Left and Right panes at both sides of the panel.
        const int a = 2 * h + 60;
        const int cw = std::max(width(), a + 225);
        if (height() != h + 30) {
            setMinimumHeight(0);
            setMaximumHeight(QWIDGETSIZE_MAX);
        }
        resize(cw, h + 30);
        setMaximumHeight(height());
        setMinimumHeight(height());
        setMinimumWidth(a + 217);
        break;
    }
    default:
        setMaximumHeight(QWIDGETSIZE_MAX);
        setMinimumHeight(h + 27);
        setMinimumWidth(217);
        resize(width() < 217 || reset ? 217 : width(), std::max(height(), h + 76));
        break;
    }
    ArrangeControls();
    update();
}

void TControlView::ArrangeControls()
{
    // The panel keeps its left and right margins of the layout; the faders take the width the buttons leave.
    const int h = Panel->height();
    if (layout_ == LayoutHorizontal)
        Panel->setGeometry(h + 34, 2, std::max(0, width() - (2 * h + 60) - 8), h);
    else
        Panel->setGeometry(0, 0, width(), h);
    for (TFader* f : {VolumeBar, BalanceBar, SpeedBar})
        f->resize(std::max(0, Panel->width() - kFaderLeft), kFaderHeight);
    for (int pane = 0; pane < PaneCount; ++pane)
        PlacePane(pane);
}

void TControlView::PlacePane(int pane)
{
    VisualWindow* w = pane >= 0 && pane < PaneCount ? VisualWindows[static_cast<size_t>(pane)] : nullptr;
    // A pane lent to the main window's tool bar stays where the bar put it.
    if (!w || w->parentWidget() != this)
        return;
    const int cw = width(), ch = height();
    const QRect p = Panel->geometry();
    const int pl = p.left(), pt = p.top(), pw = p.width(), ph = p.height();
    const int v = pt + ph + 5;
    int left = 0, top = 0, width = 0, height = 0;
    switch (pane) {
    case PaneStatus:
        left = pl + 1, top = v, width = 100, height = 20;
        break;
    case PaneLevel:
        left = pl + 108, top = v, width = pw - 109, height = 20;
        break;
    case PaneLeft:
        if (layout_ == LayoutClassic)
            left = 1, top = v + 27, width = (cw - 8) / 2, height = ch - top - 2;
        else if (layout_ == LayoutHorizontal)
            left = 1, top = 1, width = (cw - pw - 12) / 2, height = ch - 2;
        else
            left = 1, top = v + 27, width = cw - 2, height = (ch - top - 8) / 2;
        break;
    default:
        if (layout_ == LayoutClassic) {
            width = (cw - 8) / 2, left = cw - width - 1, top = v + 27, height = ch - top - 2;
        } else if (layout_ == LayoutHorizontal) {
            left = pl + pw + 5, top = 1, width = (cw - pw - 12) / 2, height = ch - 2;
        } else {
            const int f = std::max(0, (ch - v - 35) / 2);
            left = 1, top = ch - f - 1, width = cw - 2, height = f;
        }
        break;
    }
    w->setGeometry(left, top, std::max(0, width), std::max(0, height));
    if (pane == PaneStatus && statusText_)
        statusText_->setGeometry(w->geometry());
}

bool TControlView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Wheel && (watched == VolumeBar || watched == BalanceBar || watched == SpeedBar))
        static_cast<QWidget*>(watched)->setFocus(Qt::MouseFocusReason);
    return QWidget::eventFilter(watched, event);
}

void TControlView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    ArrangeControls();
    update();
}

void TControlView::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    // A one-pixel sunken bevel around every pane the window holds.
    QImage surface(size(), QImage::Format_ARGB32_Premultiplied);
    surface.fill(Qt::transparent);
    {
        TCanvas canvas(&surface);
        for (VisualWindow* w : VisualWindows) {
            if (!w || w->parentWidget() != this)
                continue;
            const QRect g = w->geometry();
            const TRect r{g.left() - 1, g.top() - 1, g.right() + 2, g.bottom() + 2};
            DrawBevel(&canvas, &r, -1, false);
        }
    }
    QPainter painter(this);
    painter.drawImage(0, 0, surface);
}

void TControlView::FormShow()
{
    if (OnVisualWindowShown) {
        std::lock_guard<std::mutex> hold(visuals_->Lock());
        OnVisualWindowShown(VisualWindows[PaneStatus], VisualWindows[PaneLevel], true);
        for (VisualWindow* w : {VisualWindows[PaneLevel], VisualWindows[PaneStatus]}) {
            if (w->parentWidget() != this) {
                w->setParent(this);
                w->show();
            }
        }
        SetLayout(layout_, false);
    }
    UpdateButtons(true);
}

void TControlView::FormHide()
{
    if (OnVisualWindowShown) {
        std::lock_guard<std::mutex> hold(visuals_->Lock());
        VisualWindows[PaneStatus]->move(1, 1);
        VisualWindows[PaneLevel]->move(1, 1);
        OnVisualWindowShown(VisualWindows[PaneStatus], VisualWindows[PaneLevel], false);
    }
    UpdateButtons(true);
}

void TControlView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    shownOnce_ = true;
    FormShow();
}

void TControlView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    FormHide();
}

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

void TControlView::closeEvent(QCloseEvent* event)
{
    // Closing hides: the window lives as long as the main window.
    event->ignore();
    hide();
}

// ---------------------------------------------------------------------------------------------- transport

void TControlView::RestorePlayed(int64_t position)
{
    if (TWaveView* w = played_.data()) {
        w->SetPlayPosition(position);
        w->RestorePlayCursor();
    }
}

void TControlView::StopRunning()
{
    if (playDevice_->State() == DevicePlay::StateRunning) {
        playDevice_->RequestStop();
        RestorePlayed(-1);
    }
    playDevice_->ReleaseFinishedChains();
}

DevicePlayTrain* TControlView::MakePlayTrain(TWaveView* window, int region, bool loop, int loopCount, int64_t start,
                                             int64_t finish, bool range)
{
    // The chain of the last playback is gone (stopped and released): its source may go too.
    source_ = std::make_unique<ViewSource>(*window);
    auto player = std::make_unique<DevicePlayer>(*source_, region, loop, loopCount);
    if (range)
        player->SetRange(start, finish);
    if (player->IsEmpty())
        return nullptr;
    return new DevicePlayTrain(player.release(), playDevice_.get());
}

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
    playDevice_->RequestMode(mode);
    const bool started = playDevice_->StartTrain(train);
    if (started) {
        UpdateButtons(true);
        if (StopButton->GetEnabled())
            StopButton->setFocus();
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

void TControlView::StopPlay()
{
    if (playDevice_->State() != DevicePlay::StateRunning)
        return;
    playDevice_->RequestStop();
    UpdateStatus();
    lastPlayState_ = playDevice_->State();
    RestorePlayed(playDevice_->StopPosition());
    UpdateButtons(true);
}

void TControlView::Pause()
{
    if (playDevice_->State() != DevicePlay::StateRunning)
        return;
    playDevice_->RequestMode(playDevice_->Mode() == ModePaused ? ModePlay : ModePaused);
    UpdateButtons(true);
    UpdateStatus();
}

void TControlView::PreviewMarker(bool finish)
{
    TWaveView* w = ActiveView ? ActiveView() : nullptr;
    if (!(settings_.scrubTime > 0) || !w)
        return;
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
    if (IsRecording() && !(StartupOptions & StartupPlayWhileRecording)) {
        MessageDlg(InterfaceText(Text::CannotPlayWhileRecording), mtError, mbOK);
        return;
    }
    auto* source = new TrainToPlayTransform(train);
    auto* chain = new DevicePlayTrain(source, playDevice_.get());
    StopWave(nullptr);
    train->MarkInUse();
    StartPlayback(chain, ModePlay);
}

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
    UpdateButtons(false);
}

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

bool TControlView::IsStateSettled()
{
    return playDevice_->State() == lastPlayState_ && Recording().IsSettled();
}

void TControlView::StartRecording(bool ask)
{
    if (!Recording().Available())
        return;
    Recording().Start(ActiveView ? ActiveView() : nullptr, ask);
    UpdateButtons(true);
    UpdateStatus();
}

// ---------------------------------------------------------------------------------------------- fader popups

void TControlView::BuildFaderPopups()
{
    auto build = [this](QMenu*& menu, const char* name, const PopupItem* items, int count, QAction** actions,
                        TFader* fader, void (TControlView::*setup)(), void (TControlView::*click)(int)) {
        menu = new QMenu(this);
        menu->setObjectName(QString::fromLatin1(name));
        // Radio items that may all be clear: a fader position between the items checks none.
        auto* group = new QActionGroup(menu);
        group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
        for (int i = 0; i < count; ++i) {
            QAction* item = menu->addAction(QString::fromUtf8(items[i].caption));
            item->setObjectName(QString::fromLatin1(items[i].name));
            item->setCheckable(true);
            item->setProperty("tag", items[i].tag);
            group->addAction(item);
            const int tag = items[i].tag;
            connect(item, &QAction::triggered, this,
                    [this, click, tag] { RunCommand([this, click, tag] { (this->*click)(tag); }); });
            actions[i] = item;
        }
        connect(menu, &QMenu::aboutToShow, this, [this, setup] { (this->*setup)(); });
        fader->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(fader, &QWidget::customContextMenuRequested, this,
                [menu, fader](const QPoint& at) { menu->popup(fader->mapToGlobal(at)); });
    };
    build(SpeedPopup, "SpeedPopup", kSpeedItems, 7, SpeedPopupItems, SpeedBar, &TControlView::SpeedPopupSetup,
          &TControlView::SpeedPopupClick);
    build(BalancePopup, "BalancePopup", kBalanceItems, 3, BalancePopupItems, BalanceBar,
          &TControlView::BalancePopupSetup, &TControlView::BalancePopupClick);
}

void TControlView::SpeedPopupSetup()
{
    const int tag = static_cast<int>(SpeedBar->Position() * 100.0);
    QAction* match = nullptr;
    for (QAction* item : SpeedPopupItems)
        if (!match && item->property("tag").toInt() == tag)
            match = item;
    for (QAction* item : SpeedPopupItems)
        item->setChecked(item == match);
}

void TControlView::SpeedPopupClick(int tag)
{
    SpeedBar->MovePosition(tag / 100.0);
    playDevice_->SetSpeed(static_cast<int>(SpeedThousandths(SpeedBar->Position())));
}

void TControlView::BalancePopupSetup()
{
    const double position = BalanceBar->Position();
    for (QAction* item : BalancePopupItems)
        item->setChecked(item->property("tag").toInt() == position);
}

void TControlView::BalancePopupClick(int tag)
{
    BalanceBar->MovePosition(tag);
    playDevice_->SetBalance(BalanceBar->Position() / 100.0);
}

// ---------------------------------------------------------------------------------------------- properties

void TControlView::ShowProperties(int page)
{
    if (Properties().Show(*this, page))
        WriteControlDialogSettings(settings_, window_);
}

// ---------------------------------------------------------------------------------------------- play popup

void TControlView::CheckPlayPopup(int region, bool loop)
{
    for (int i = 0; i < 9; ++i)
        PlayPopupItems[i]->setChecked(i == region);
    PlayPopupLoop->setChecked(loop);
}

void TControlView::PopupFor(int button)
{
    popupButton_ = button;
    if (button == 0)
        CheckPlayPopup(settings_.greenRegion, settings_.greenLoop);
    else
        CheckPlayPopup(settings_.yellowRegion, settings_.yellowLoop);
}

void TControlView::PlayPopupClick(int region)
{
    (popupButton_ == 0 ? settings_.greenRegion : settings_.yellowRegion) = region;
}

void TControlView::PlayPopupLoopClick()
{
    bool& loop = popupButton_ == 0 ? settings_.greenLoop : settings_.yellowLoop;
    loop = !PlayPopupLoop->isChecked();
}

// ---------------------------------------------------------------------------------------------- timer and state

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
