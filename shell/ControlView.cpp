/*
 * Drives one playback device from a small transport window. A play command turns the stored region
 * and loop settings into a player over a sound window, wraps it in a train and starts that on the
 * device; the timer then polls the device, moves the play line and tidies up once the playback has
 * ended by itself. played_ names the window being played, source_ feeds the running player, and
 * lastPlayState_ is the device state already dealt with, so that an end is noticed once. The old
 * chain has to be released before source_ is replaced. Recording is reached only through
 * Recording().
 */
#include "shell/ControlView.h"

#include "components/Bitton.h"
#include "components/Fader.h"
#include "display/WaveView.h"
#include "engine/AudioEditor.h"
#include "engine/Options.h"
#include "engine/Texts.h"
#include "platform/audio/AudioBackend.h"
#include "platform/audio/AudioClock.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Idle.h"
#include "playback/DevicePlay.h"
#include "playback/DevicePlayTrain.h"
#include "playback/DevicePlayer.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <atomic>
#include <cmath>

namespace {

// The fallback whose inherited methods do nothing, so that Recording() can return a reference and
// its callers need no null check.
RecordingControl noRecorder;
RecordingControl* installedRecorder = nullptr;

constexpr int kButtonWidth = 34;
constexpr int kButtonHeight = 18;
constexpr int kFaderLeft = 107;
constexpr int kPanelHeight = 60;

// The pictures of the transport buttons, by image index: green and yellow play, stop, rewind, fast forward,
// pause, record, pause record, stop record.
QImage ButtonImage(int index)
{
    QImage image(16, 12, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // The base stands at left and the tip at right, so swapped arguments turn the arrow round: (4,
    // 13) points right, while (8, 1) has its base at x 8 and its tip at x 1 and points left.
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
    // An index without a picture, such as the 10 of ControlUndock, leaves the image fully
    // transparent.
    default:
        break;
    }
    return image;
}

// The index is the region number that PlayPopupClick stores and Play hands to the player, so the
// order is part of the meaning of the settings. Regions 9 and 10, passed to PlayRange, have no
// entry here.
const char* const kRegionCaptions[9] = {"全部", "选区",       "非选区", "光标",          "光标到结尾",
                                        "查看", "查看到结尾", "结束",   "前奏/循环/结尾"};

} // namespace

void SetRecordingControl(RecordingControl* control)
{
    installedRecorder = control;
}

RecordingControl& Recording()
{
    return installedRecorder ? *installedRecorder : noRecorder;
}

// What the document player reads of the played window: its document, and the visible range as it was when the
// timer last looked (the player reads it on its worker).
class TControlView::ViewSource : public PlayerWindow {
public:
    // Follow runs in the constructor so that the player finds a real range from its first read on,
    // not the 0 to 0 of the initializers, without waiting for a timer tick.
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

// ---------------------------------------------------------------------------------------------- construction

TControlView::TControlView(QWidget* owner, const ControlEnvironment& environment)
    : QWidget(owner, (StartupOptions & StartupNotOnTop) ? Qt::Tool : Qt::Tool | Qt::WindowStaysOnTopHint),
      backend_(environment.Backend ? *environment.Backend : SxAudio::DefaultAudioBackend())
{
    setObjectName(QStringLiteral("ControlView"));
    setWindowTitle(QStringLiteral("控制器"));
    // The device must exist before BuildControls, whose fader handlers call it, and before the
    // settings are applied to it.
    playDevice_ = std::make_unique<DevicePlay>(backend_, environment.MakeTicker ? environment.MakeTicker()
                                                                                : SxAudio::MakeTimerTicker());
    // The order matters: the buttons take their actions from BuildActions, the device choice needs
    // the description ReadSettings loads, and ApplyDeviceSettings and ApplyStoredPlacement move
    // faders that BuildControls has made.
    BuildActions();
    BuildControls();
    BuildPopups();
    ReadSettings();
    SelectPlaybackDevice();
    ApplyDeviceSettings();
    ApplyStoredPlacement();
    TimerControl = new QTimer(this);
    TimerControl->setInterval(environment.TimerMs);
    connect(TimerControl, &QTimer::timeout, this, [this] { Timer(); });
    TimerControl->start();
    // No ActiveView can be set yet, so the play commands start out disabled; the idle pass enables
    // them once a sound window is active.
    UpdateButtons(false);
    UpdateStatus();
}

TControlView::~TControlView()
{
    // Stopped first so that no tick can reach the device while it is being taken down.
    TimerControl->stop();
    window_.layout = layout_;
    window_.volume = static_cast<int>(VolumeBar->Position());
    window_.balance = static_cast<int>(BalanceBar->Position());
    const bool normal = !(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized));
    if (normal) {
        const QRect g = geometry();
        // QRect::right() is the last pixel inside, so one is added to store an exclusive edge. A
        // window at left 100 and 213 wide has right() 312 and is stored as 313;
        // ApplyStoredPlacement subtracts 100 and gets 213 back.
        window_.location = SXRect{g.left(), g.top(), g.right() + 1, g.bottom() + 1};
    }
    WriteControlExitSettings(window_, normal, false);
    // The device goes before source_, because the player in its chain holds a reference to that
    // source and may still read it on the worker.
    playDevice_->RequestClose();
    playDevice_->Shutdown();
    playDevice_.reset();
    source_.reset();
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
    // Application-wide, so that the transport keys also work while a sound window has the focus.
    a->setShortcutContext(Qt::ApplicationShortcut);
    a->Category = QStringLiteral("控制器");
    a->setIcon(QIcon(QPixmap::fromImage(ButtonImage(image))));
    // A caller that passes a null handler must replace OnExecute before the action can run, as the
    // record and undock actions do; calling through the null member pointer would be undefined.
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
    ControlRecord = MakeAction("ControlRecord", QStringLiteral("RecordAction"), QStringLiteral("开始录音"), 6,
                               QKeySequence(Qt::CTRL | Qt::Key_F9), nullptr);
    ControlRecord->OnExecute = [this](TAction*) { StartRecording(true); };
    ControlPauseRecord = MakeAction("ControlPauseRecord", QStringLiteral("PauseRecordAction"),
                                    QStringLiteral("暂停录音"), 7, QKeySequence(Qt::CTRL | Qt::Key_F7), nullptr);
    ControlPauseRecord->OnExecute = [this](TAction*) { Recording().Pause(), UpdateButtons(true), UpdateStatus(); };
    ControlStopRecord = MakeAction("ControlStopRecord", QStringLiteral("StopRecordAction"), QStringLiteral("停止录音"),
                                   8, QKeySequence(Qt::CTRL | Qt::Key_F8), nullptr);
    ControlStopRecord->OnExecute = [this](TAction*) { Recording().Stop(nullptr), UpdateButtons(true), UpdateStatus(); };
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
    // button is the address of the member pointer to fill, so the loop below can create a button
    // and store it in its named field in one go.
    struct Place {
        TBitton** button;
        TAction* action;
        int x, y;
    };
    // RecordButton and PauseRecordButton share the place at 0, 39. UpdateButtons shows one of them
    // and hides the other, so they must be switched together.
    const Place places[] = {{&PlayButtonGreen, ControlPlayGreen, 0, 0},
                            {&PlayButtonYellow, ControlPlayYellow, 34, 0},
                            {&StopButton, ControlStop, 68, 0},
                            {&RewindButton, ControlRewind, 0, 18},
                            {&FastButton, ControlFastForward, 34, 18},
                            {&PauseButton, ControlPause, 68, 18},
                            {&RecordButton, ControlRecord, 0, 39},
                            {&PauseRecordButton, ControlPauseRecord, 0, 39},
                            {&StopRecordButton, ControlStopRecord, 34, 39}};
    for (const Place& p : places) {
        auto* b = new TBitton(this);
        b->SetAction(p.action);
        b->setGeometry(p.x, p.y, kButtonWidth, kButtonHeight);
        b->setObjectName(p.action->objectName() + QStringLiteral("Button"));
        *p.button = b;
    }
    PauseRecordButton->hide();
    PlayButtonGreen->setContextMenuPolicy(Qt::CustomContextMenu);
    PlayButtonYellow->setContextMenuPolicy(Qt::CustomContextMenu);
    // PopupFor runs before the menu opens: it sets the check marks from this button's settings and
    // notes which button the later clicks belong to. The position arrives in button coordinates
    // and popup wants global ones.
    connect(PlayButtonGreen, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupFor(0), PlayPopup->popup(PlayButtonGreen->mapToGlobal(at)); });
    connect(PlayButtonYellow, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupFor(1), PlayPopup->popup(PlayButtonYellow->mapToGlobal(at)); });

    // OnChange is assigned after this returns, so the starting position set here does not reach
    // the device; ApplyDeviceSettings sends the real values later.
    auto fader = [this](const char* name, double low, double high, double line, double page, double position, int y) {
        auto* f = new TFader(this);
        f->setObjectName(QString::fromLatin1(name));
        f->SetMin(low);
        f->SetMax(high);
        f->SetLine(line);
        f->SetPage(page);
        f->MovePosition(position);
        f->ShowHint = true;
        f->setGeometry(kFaderLeft, y, 104, 18);
        return f;
    };
    VolumeBar = fader("VolumeBar", 0, 100, 1, 10, 100, 0);
    // The fader counts in percent and the device gets a fraction: 75 becomes 0.75. Balance is
    // scaled the same way, from -100..100 to -1..1.
    VolumeBar->OnChange = [this] { playDevice_->SetVolume(VolumeBar->Position() / 100.0); };
    BalanceBar = fader("BalanceBar", -100, 100, 1, 10, 0, 20);
    BalanceBar->OnChange = [this] { playDevice_->SetBalance(BalanceBar->Position() / 100.0); };
    SpeedBar = fader("SpeedBar", 0.01, 5, 0.01, 0.1, 1, 40);
    SpeedBar->SetHintFormat("%1.2f");
    SpeedBar->OnChange = [this] { playDevice_->SetSpeed(static_cast<int>(SpeedThousandths(SpeedBar->Position()))); };
    StateLabel = new QLabel(this);
    StateLabel->setObjectName(QStringLiteral("StateLabel"));
    StateLabel->setGeometry(68, 39, 38, kButtonHeight);
    StateLabel->setAlignment(Qt::AlignCenter);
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
        connect(item, &QAction::triggered, this, [this, region] { PlayPopupClick(region); });
        PlayPopupItems[region] = item;
    }
    PlayPopup->addSeparator();
    PlayPopupLoop = PlayPopup->addAction(QStringLiteral("循环"));
    PlayPopupLoop->setCheckable(true);
    // The click itself flips the check; the handler reads the check from before it.
    connect(PlayPopupLoop, &QAction::triggered, this, [this] {
        // Undoes Qt's own flip so that PlayPopupLoopClick sees the old state. setChecked emits no
        // triggered signal, so this does not call the handler again.
        PlayPopupLoop->setChecked(!PlayPopupLoop->isChecked());
        PlayPopupLoopClick();
    });
}

void TControlView::ReadSettings()
{
    ReadControlSettings(settings_, window_);
    layout_ = window_.layout;
    // A stored layout outside 0 to 2 falls back to vertical, and startLayout_ tells the main
    // window to place the window itself, since the stored position belonged to an unusable layout.
    if (layout_ < LayoutClassic || layout_ > LayoutVertical) {
        layout_ = LayoutVertical;
        startLayout_ = true;
    }
}

void TControlView::SelectPlaybackDevice()
{
    // The stored description chooses the device; an unknown one, or none, takes the default entry.
    const std::vector<SxAudio::DeviceEntry> outputs = backend_.Outputs();
    OSDeviceInfo chosen;
    for (size_t i = 0; i < outputs.size(); ++i) {
        // Entry 0 is taken first as the default and a matching later entry overwrites it. With
        // outputs A and B and B stored, chosen is first "0. A", then "1. B". If several
        // descriptions match, the last one wins; with no outputs at all, Open gets an empty
        // description.
        if (i == 0 || (!window_.playbackDevice.empty() && outputs[i].description == window_.playbackDevice)) {
            chosen.id = outputs[i].id;
            chosen.name = std::to_string(i) + ". " + outputs[i].description;
            chosen.module = outputs[i].module;
            chosen.description = outputs[i].description;
        }
    }
    playDevice_->Open(chosen);
}

void TControlView::ApplyDeviceSettings()
{
    playDevice_->SetFastSpeed(static_cast<int>(SpeedThousandths(settings_.fastSpeed)));
    playDevice_->SetRewindSpeed(static_cast<int>(SpeedThousandths(settings_.rewindSpeed)));
    // Each resolution step adds 8 bits: 0 gives 16, 1 gives 24, 2 gives 32.
    playDevice_->SetSampleBits(16 + 8 * settings_.playResolution);
    VolumeBar->MovePosition(window_.volume);
    // Sends the position read back from the fader, not the stored number, so that the device and
    // the fader agree.
    playDevice_->SetVolume(VolumeBar->Position() / 100.0);
    BalanceBar->MovePosition(window_.balance);
    playDevice_->SetBalance(BalanceBar->Position() / 100.0);
    // Speed is not taken from the settings: each start begins at normal speed.
    SpeedBar->MovePosition(1.0);
    playDevice_->SetLatency(window_.latencyTime);
    playDevice_->SetDelayStart(window_.delayStart);
}

void TControlView::ApplyStoredPlacement()
{
    // Called without reset, so it only sets the size limits. They have to be in place before
    // setGeometry below, which is bound by them.
    SetLayout(layout_, false);
    if (!window_.location) {
        startLayout_ = true;
        return;
    }
    const SXRect& r = *window_.location;
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Ten pixels of slack on each side let a window slightly over the edge keep its place. On a
    // 1920 pixel wide screen at 0, Left may go down to -10 and Right up to 1930.
    const QRect desktop = (screen ? screen->geometry() : QRect(0, 0, 1024, 768)).adjusted(-10, -10, 10, 10);
    // A rectangle narrower than 20 pixels or outside the desktop is not used; the main window is
    // asked for the default placement instead.
    if (r.Right - r.Left < 20 || r.Left < desktop.left() || r.Top < desktop.top() || r.Right > desktop.right() + 1 ||
        r.Bottom > desktop.bottom() + 1) {
        startLayout_ = true;
        return;
    }
    setGeometry(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
}

int64_t TControlView::SpeedThousandths(double factor) const
{
    // The device takes speeds as whole thousandths, and the cast cuts off the rest: 1.25 becomes
    // 1250, and 0.0125 becomes 12.
    return static_cast<int64_t>(factor * 1000.0);
}

// ---------------------------------------------------------------------------------------------- layout

void TControlView::SetLayout(int layout, bool reset)
{
    // Out-of-range values go to the nearest layout: -1 becomes classic, 7 becomes vertical.
    // Classic and horizontal fix the height at 60 and let only the width grow; vertical can grow
    // both ways. Without reset the current size stays as far as the new limits allow.
    layout_ = std::clamp(layout, static_cast<int>(LayoutClassic), static_cast<int>(LayoutVertical));
    const int panelWidth = kFaderLeft + 106;
    switch (layout_) {
    case LayoutClassic:
        setMinimumSize(panelWidth, kPanelHeight);
        setMaximumSize(QWIDGETSIZE_MAX, kPanelHeight);
        if (reset)
            resize(panelWidth, kPanelHeight);
        break;
    case LayoutHorizontal:
        setMinimumSize(panelWidth, kPanelHeight);
        setMaximumSize(QWIDGETSIZE_MAX, kPanelHeight);
        if (reset)
            resize(std::max(width(), 600), kPanelHeight);
        break;
    default:
        setMinimumSize(217, kPanelHeight);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        if (reset)
            resize(217, std::max(height(), 400));
        break;
    }
    ArrangeControls();
}

void TControlView::ArrangeControls()
{
    // The faders take the width the buttons leave.
    const int w = std::max(40, width() - kFaderLeft - 2);
    for (TFader* f : {VolumeBar, BalanceBar, SpeedBar})
        f->resize(w, f->height());
}

void TControlView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    ArrangeControls();
}

void TControlView::FormShow()
{
    if (OnVisualWindowShown)
        OnVisualWindowShown(true);
}

void TControlView::FormHide()
{
    if (OnVisualWindowShown)
        OnVisualWindowShown(false);
}

void TControlView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    FormShow();
}

void TControlView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    FormHide();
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
    // played_ is a QPointer and turns null when the window is destroyed, so a sound closed during
    // playback simply has no play line to restore.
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
    // Outside the if on purpose: a playback that ended by itself since the last tick is no longer
    // running but can still have its chain attached, and MakePlayTrain needs that gone.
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
    // An empty player is destroyed here by its unique_ptr and the caller gets null. Otherwise
    // release() gives the player up to the train as a raw pointer.
    if (player->IsEmpty())
        return nullptr;
    return new DevicePlayTrain(player.release(), playDevice_.get());
}

void TControlView::Play(int mode, bool yellow)
{
    TWaveView* active = ActiveView ? ActiveView() : nullptr;
    // While the active window is playing, another mode is switched in place without a restart, a
    // repeated fast or rewind does nothing, and a repeated play starts over from its region. A
    // playback of another window, or a call with no active window, is stopped first.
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
    if (Recording().IsRecording() && Recording().IsRecordingView(active) &&
        !(StartupOptions & StartupPlayWhileRecording)) {
        MessageDlg(InterfaceText(Text::CannotPlayWhileRecording), mtError, mbOK);
        return;
    }
    if (!active)
        return;
    // Fast and Rewind pass yellow as true, so a playback they start uses the yellow button's
    // region and loop settings.
    const int region = yellow ? settings_.yellowRegion : settings_.greenRegion;
    const bool loop = yellow ? settings_.yellowLoop : settings_.greenLoop;
    const int count = yellow ? settings_.yellowLoopCount : settings_.greenLoopCount;
    // StopRunning was skipped if the device was not running, so the chain of an ended playback may
    // still refer to the source that MakePlayTrain is about to replace.
    playDevice_->ReleaseFinishedChains();
    DevicePlayTrain* train = MakePlayTrain(active, region, loop, count);
    if (!train)
        return;
    StartPlayback(train, mode);
}

void TControlView::PlayRange(TWaveView* window, int64_t start, int64_t finish, int mode, int region)
{
    // Unlike Play, this never just switches the mode: whatever runs is stopped, even if the window
    // is null and nothing new starts.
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
        // Noted at once, not left to the timer: if a very short playback ends before the next
        // tick, Timer still sees a change from running and does its cleanup.
        lastPlayState_ = playDevice_->State();
    } else {
        std::string text;
        // Without an error text from the device the box falls back to a general one, so a failed
        // start is not silent.
        if (!playDevice_->TakeError(text) || text.empty())
            text = InterfaceText(Text::CannotStartPlayback);
        MessageDlg(text, mtError, mbOK | mbHelp, "PlaybackError.html");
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
    // If the device has left the running state by now, Timer finds no change and does not handle
    // this stop as an end of its own. The chain stays attached until the next start or StopWave
    // releases it.
    lastPlayState_ = playDevice_->State();
    RestorePlayed(playDevice_->StopPosition());
    UpdateButtons(true);
}

void TControlView::Pause()
{
    if (playDevice_->State() != DevicePlay::StateRunning)
        return;
    // The second press returns to normal play, whatever ran before: pausing a rewind and pressing
    // again gives play, not rewind.
    playDevice_->RequestMode(playDevice_->Mode() == ModePaused ? ModePlay : ModePaused);
    UpdateStatus();
}

void TControlView::PreviewMarker(bool finish)
{
    TWaveView* w = ActiveView ? ActiveView() : nullptr;
    if (!(settings_.scrubTime > 0) || !w)
        return;
    // Scrub time in frames, rounded to the nearest: 0.5 s at 44100 gives 22050. The finish preview
    // plays that many frames up to the finish, the start preview that many from the start.
    const int64_t n = static_cast<int64_t>(w->Sound().GetRate() * settings_.scrubTime + 0.5);
    const int64_t start = finish ? w->GetFinish() - n : w->GetStart();
    const int64_t end = finish ? w->GetFinish() : start + n;
    // A start at or past the end of the sound has nothing to play, so a running playback is left
    // alone as well.
    if (w->Sound().TotalLength() > start)
        PlayRange(w, start, end, ModePlay, 9);
}

void TControlView::PlayTrain(Train* train)
{
    if (!train)
        return;
    // Stricter than Play, which refuses only when the active window is the one being recorded:
    // here a recording in any window counts.
    if (IsRecording() && !(StartupOptions & StartupPlayWhileRecording)) {
        MessageDlg(InterfaceText(Text::CannotPlayWhileRecording), mtError, mbOK);
        return;
    }
    auto* source = new TrainToPlayTransform(train);
    auto* chain = new DevicePlayTrain(source, playDevice_.get());
    // Null stops whichever window is playing, releases its chain and clears played_. Timer
    // therefore moves no play line while the train plays, and IsPlayingView is false for every
    // window.
    StopWave(nullptr);
    train->MarkInUse();
    StartPlayback(chain, ModePlay);
}

void TControlView::StopWave(TWaveView* window)
{
    // Playback of another window goes on, but the recorder is told about this one either way.
    // played_ is cleared last because StopPlay still needs it to restore the play line.
    if (!window || window == played_.data()) {
        StopPlay();
        playDevice_->ReleaseFinishedChains();
        played_ = nullptr;
    }
    Recording().Stop(window);
    // Leaves the active window out of account, so the play commands are disabled if nothing plays
    // any more, until the idle pass updates them again.
    UpdateButtons(false);
}

void TControlView::StopDevice(bool record)
{
    // Only asks the device to stop. lastPlayState_ still says running, so the next tick releases
    // the chain, restores the play line and updates the buttons.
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
    // False from the moment the device changes state by itself until Timer has handled it, so a
    // caller can wait for the cleanup and not just for the sound to stop.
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

// ---------------------------------------------------------------------------------------------- play popup

void TControlView::CheckPlayPopup(int region, bool loop)
{
    for (int i = 0; i < 9; ++i)
        PlayPopupItems[i]->setChecked(i == region);
    PlayPopupLoop->setChecked(loop);
}

void TControlView::PopupFor(int button)
{
    // Kept for the menu handlers, which are told the region but not the button.
    popupButton_ = button;
    if (button == 0)
        CheckPlayPopup(settings_.greenRegion, settings_.greenLoop);
    else
        CheckPlayPopup(settings_.yellowRegion, settings_.yellowLoop);
}

// Changes only the setting: Play reads the region when it builds a player, so a playback already
// running keeps its own.
void TControlView::PlayPopupClick(int region)
{
    (popupButton_ == 0 ? settings_.greenRegion : settings_.yellowRegion) = region;
}

void TControlView::PlayPopupLoopClick()
{
    bool& loop = popupButton_ == 0 ? settings_.greenLoop : settings_.yellowLoop;
    // The check mark here is the one from before the click. With loop off, Qt checks the item, the
    // handler unchecks it again, and this stores true; the mark itself is set right by PopupFor
    // when the menu next opens.
    loop = !PlayPopupLoop->isChecked();
}

// ---------------------------------------------------------------------------------------------- timer and state

void TControlView::Timer()
{
    // Read once, so that the branches below and the stored lastPlayState_ all speak of the same
    // moment, even if the device thread changes state meanwhile.
    const int state = playDevice_->State();
    TWaveView* played = played_.data();
    if (state == DevicePlay::StateRunning) {
        if (played) {
            if (source_)
                source_->Follow(*played);
            const double seconds = playDevice_->Position();
            // Converts the device's seconds to the nearest frame of the sound: 2.5 s at 44100
            // becomes 110250.
            played->SetPlayPosition(static_cast<int64_t>(seconds * played->Sound().GetRate() + 0.5));
        }
    } else if (lastPlayState_ == DevicePlay::StateRunning) {
        // The playback reached its end (or the device gave up) on its own thread.
        playDevice_->ReleaseFinishedChains();
        RestorePlayed(playDevice_->StopPosition());
        std::string text;
        if (playDevice_->TakeError(text) && !text.empty())
            MessageDlg(text, mtError, mbOK | mbHelp, "PlaybackError.html");
        UpdateButtons(true);
    }
    // StartPlayback and StopPlay store the state themselves, so this mostly catches changes the
    // device made alone.
    if (state != lastPlayState_) {
        lastPlayState_ = state;
        UpdateStatus();
    }
    // Runs whatever playback does, because the recorder has no timer here but this one.
    Recording().Tick(ActiveView ? ActiveView() : nullptr);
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
    ControlStopRecord->setEnabled(recording);
    // True when idle and when a recording is paused, false while one is running. A paused
    // recording thus shows the record button in place of the pause button.
    const bool recordVisible = !recording || recorder.IsPaused();
    ControlRecord->setVisible(recordVisible);
    ControlRecord->setEnabled(recorder.Available() && active && recordVisible);
    ControlPauseRecord->setVisible(recording && !recorder.IsPaused());
    ControlPauseRecord->setEnabled(recording);
    RecordButton->setVisible(recordVisible);
    PauseRecordButton->setVisible(!recordVisible);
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
    // Comes last so that recording wins over playback: a sound played during a recording still
    // shows "Record", or "Pause" if the recording is paused.
    if (Recording().IsRecording())
        stateWord_ = Recording().IsPaused() ? "Pause" : "Record";
    StateLabel->setText(QString::fromStdString(stateWord_));
}
