#include "shell/control/RecordCommands.h"

#include "components/Bitton.h"
#include "display/WaveView.h"
#include "engine/SException.h"
#include "engine/SaveSound.h"
#include "engine/Serr.h"
#include "engine/Texts.h"
#include "platform/audio/AudioBackend.h"
#include "platform/audio/AudioClock.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ServerPlace.h"
#include "playback/DeviceList.h"
#include "playback/DeviceRecord.h"
#include "playback/DeviceRecordTrain.h"
#include "playback/DeviceRecorder.h"
#include "playback/VolumeMixer.h"
#include "shell/CommandGuard.h"
#include "shell/control/FormRecordHint.h"
#include "shell/startup/FormShutdown.h"
#include "shell/control/RecordHintText.h"

#include <QActionGroup>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <algorithm>

namespace {

constexpr const char* kRecordErrorTopic = "RecordError.html";
constexpr int kMonitorRate = 44100; // monitoring without a sound window

// What the recorder sees of its sound window. The window may close while the chain still waits to be released;
// the recorder then no longer touches the document (it left it when the document stopped its readers).
class ViewLink : public RecorderWindow {
public:
    explicit ViewLink(TWaveView& view) : view_(&view), document_(view.Sound()) {}
    AudioEditor& Document() override { return document_; }
    void DeferUpdate(int flags) override
    {
        if (view_)
            view_->DeferUpdate(flags);
    }

private:
    QPointer<TWaveView> view_;
    AudioEditor& document_;
};

// A recorder that carries the link to its window: the link is a base constructed before the recorder, which reads
// the window's document in its constructor, and it goes with the recorder when the chain is released.
template <class Recorder> class ViewRecorder : private ViewLink, public Recorder {
public:
    ViewRecorder(TWaveView& view, const ControlSet& settings) : ViewLink(view), Recorder(*this, settings) {}
};

// The selection is too short for a recording when it lasts less than a second (an empty or reversed one always).
bool SelectionTooShort(TWaveView& window)
{
    const int64_t frames = window.GetFinish() - window.GetStart();
    return frames <= 0 || frames < window.Sound().GetRate();
}

} // namespace

std::time_t NextRecordTime(double seconds, int weekday, std::time_t now)
{
    std::tm lt{};
    localtime_r(&now, &lt);
    // A stored value out of range is held to the day and the week.
    const long s = seconds >= 0.0 ? static_cast<long>(std::min(seconds, 86399.0)) : 0;
    int k = std::clamp(weekday, 0, 6) - lt.tm_wday;
    const long today = lt.tm_hour * 3600L + lt.tm_min * 60L + lt.tm_sec;
    if (k < 0 || (k == 0 && s < today))
        k += 7;
    std::tm at = lt;
    at.tm_mday += k;
    at.tm_hour = static_cast<int>(s / 3600);
    at.tm_min = static_cast<int>((s / 60) % 60);
    at.tm_sec = static_cast<int>(s % 60);
    at.tm_isdst = -1; // the target day may lie on the other side of a clock change
    return std::mktime(&at);
}

// ---------------------------------------------------------------------------------------------- construction

RecordCommands::RecordCommands(TControlView& control, SxAudio::AudioBackend& backend,
                               std::unique_ptr<SxAudio::ServiceTicker> ticker)
    : control_(control)
{
    KeyModifiers = [] { return QGuiApplication::queryKeyboardModifiers(); };
    Now = [] { return std::time(nullptr); };
    device_ = std::make_unique<DeviceRecord>(backend, std::move(ticker));
    OpenDevice(backend);
    Settings().recordDevice = device_.get();
    BuildPopup();
}

RecordCommands::~RecordCommands()
{
    Settings().recordDevice = nullptr;
    device_->RequestClose();
    ReleaseFinished(true);
    device_->Shutdown();
    ReleaseFinished(true);
}

void RecordCommands::OpenDevice(SxAudio::AudioBackend& backend)
{
    ControlWindowSettings& stored = control_.WindowSettings();
    device_->SetFilterOffset(stored.recordFilterOffset);
    device_->SetSampleBits(16 + 8 * std::clamp(Settings().recordResolution, 0, 2));
    const DeviceListRecord inputs(backend);
    control_.SelectDevice(*device_, inputs, ControlValue::RecordDevice, stored.recordDevice, -1,
                          Text::CannotStartRecording);
}

void RecordCommands::BuildPopup()
{
    RecordPopup = new QMenu(&control_);
    RecordPopup->setObjectName(QStringLiteral("RecordPopup"));
    auto item = [this](const char* name, const char* caption, void (RecordCommands::*handler)()) {
        QAction* a = RecordPopup->addAction(QString::fromUtf8(caption));
        a->setObjectName(QString::fromLatin1(name));
        a->setCheckable(true);
        // The handlers work from the settings; the checks follow them afterwards.
        QObject::connect(a, &QAction::triggered, RecordPopup, [this, handler] {
            RunCommand([this, handler] {
                (this->*handler)();
                SetRecordPopup();
            });
        });
        return a;
    };
    RecordPopupMonitor = item("RecordPopupMonitor", "监视输入", &RecordCommands::ToggleMonitor);
    RecordPopupTimer = item("RecordPopupTimer", "定时器", &RecordCommands::ToggleTimer);
    RecordPopupLevel = item("RecordPopupLevel", "激活电平", &RecordCommands::ToggleLevel);
    RecordPopup->addSeparator();
    RecordPopupBounded = item("RecordPopupBounded", "限制录制到选区", &RecordCommands::ModeBounded);
    RecordPopupLoop = item("RecordPopupLoop", "限制并循环", &RecordCommands::ModeLoop);
    RecordPopupUnbounded = item("RecordPopupUnbounded", "无限制", &RecordCommands::ModeUnbounded);
    auto* group = new QActionGroup(RecordPopup);
    for (QAction* a : {RecordPopupBounded, RecordPopupLoop, RecordPopupUnbounded})
        group->addAction(a);
    QObject::connect(RecordPopup, &QMenu::aboutToShow, RecordPopup, [this] { SetRecordPopup(); });

    TBitton* button = control_.RecordButton;
    button->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(button, &QWidget::customContextMenuRequested, RecordPopup,
                     [this, button](const QPoint& at) { RecordPopup->popup(button->mapToGlobal(at)); });
}

// ---------------------------------------------------------------------------------------------- queries

bool RecordCommands::IsRecording()
{
    return device_->State() == Device::StateRunning && !device_->IsMonitoring();
}

bool RecordCommands::IsPaused()
{
    return IsRecording() && device_->Mode() == DeviceRecord::ModePaused;
}

bool RecordCommands::IsRecordingView(TWaveView* window)
{
    return window && window == recorded_.data() && IsRecording();
}

TRecordHint* RecordCommands::Hint() const
{
    return hint_.data();
}

bool RecordCommands::IsSettled()
{
    return device_->State() == lastState_;
}

// ---------------------------------------------------------------------------------------------- record

void RecordCommands::Start(TWaveView* window, bool ask)
{
    const ControlSet& s = Settings();
    if (device_->State() == Device::StateRunning && device_->Mode() == DeviceRecord::ModePaused) {
        // A paused recording goes on; one waiting for its time starts now.
        if (s.recordTimer && timerTarget_)
            timerTarget_ = 0;
        PauseRecord();
        return;
    }
    if (s.recordSafety && !(KeyModifiers() & Qt::ControlModifier)) {
        MessageDlg(InterfaceText(Text::RecordNeedsCtrl), mtInformation, mbOK);
        return;
    }
    recorded_ = window;
    // A sound whose long job runs (its progress pumps events) takes no recording until the job is over.
    if (!window || window->Busy())
        return;
    if (!AskAutoSave(window, ask))
        return;
    if (control_.IsPlayingView(window)) {
        MessageDlg(InterfaceText(Text::CannotRecordWhilePlaying), mtError, mbOK);
        return;
    }
    if (s.recordMode != ControlSet::RecordUnbounded && SelectionTooShort(*window))
        MessageDlg(InterfaceText(Text::RecordingUnderOneSecond), mtWarning, mbOK);
    const std::string error = StartChain(window);
    if (!error.empty())
        MessageDlg(error, mtError, mbOK | mbHelp, kRecordErrorTopic);
    else if (control_.PlayedWindow() == window)
        window->SetPlayPosition(window->GetStart());
    control_.UpdateStatus();
}

bool RecordCommands::AskAutoSave(TWaveView* window, bool ask)
{
    const ControlSet& s = Settings();
    if (!s.recordAutoSave || s.recordMode != ControlSet::RecordBounded)
        return true;
    bool ok = true;
    if (window->Sound().GetFileName().empty()) {
        ok = MessageDlg(InterfaceText(Text::AutoSaveNeedsName), mtConfirmation, mbOKCancel) == mrOk;
        if (ok && !(AskAutoSaveFileName && AskAutoSaveFileName(window)))
            return false;
    } else if (ask) {
        ok = MessageDlg(InterfaceText(Text::AutoSaveOverwrites), mtConfirmation, mbOKCancel) == mrOk;
    }
    autoSave_ = ok;
    // A power-down agreed to for an earlier recording never carries over to this one.
    powerDown_ = false;
    if (ok && s.recordPowerDown)
        powerDown_ =
            !ask || MessageDlg(InterfaceText(Text::PowerOffAfterRecording), mtConfirmation, mbOKCancel) == mrOk;
    return true;
}

std::string RecordCommands::StartChain(TWaveView* window)
{
    const std::time_t target = timerTarget_;
    try {
        return GuardedCall([&]() -> std::string {
            const ControlSet& s = Settings();
            std::unique_ptr<DeviceRecorder> recorder;
            if (s.recordLevel)
                recorder = std::make_unique<ViewRecorder<DeviceThresholdRecorder>>(*window, s);
            else
                recorder = std::make_unique<ViewRecorder<DeviceRecorder>>(*window, s);
            DeviceRecorder* sink = recorder.get();
            auto* chain = new DeviceRecordTrain(recorder.release(), device_.get());
            int mode = DeviceRecord::ModeRecord;
            if (s.recordTimer) {
                timerTarget_ = NextRecordTime(s.recordTime, s.recordDay, Now());
                mode = DeviceRecord::ModePaused;
            }
            // An earlier recording still waiting is spliced first, so nothing of it is lost.
            ReleaseFinished();
            device_->RequestMode(mode);
            if (device_->StartTrain(chain)) {
                recorder_ = sink;
                lastState_ = device_->State();
                control_.UpdateButtons(true);
                ShowRecordHint();
                return {};
            }
            timerTarget_ = target;
            std::string reason;
            device_->TakeError(reason);
            const std::string text = DeviceStartFailureText(Text::CannotStartRecording, reason);
            // The chain that did not start went back to the finished ones; its recorder leaves the document.
            ReleaseFinished(true);
            return text;
        });
    } catch (...) {
        // The recording's own box shows the failure with its help topic; the timer's target goes back.
        timerTarget_ = target;
        const std::string text = FailureText();
        return text.empty() ? StatusText(Serr::StatusCancelled) : text;
    }
}

// ---------------------------------------------------------------------------------------------- pause, stop

void RecordCommands::Pause()
{
    PauseRecord();
}

void RecordCommands::PauseRecord()
{
    if (recorded_ && IsRecording())
        device_->RequestMode(device_->Mode() == DeviceRecord::ModePaused ? DeviceRecord::ModeRecord
                                                                         : DeviceRecord::ModePaused);
    control_.UpdateButtons(true);
    control_.UpdateStatus();
}

void RecordCommands::Stop(TWaveView* window)
{
    if (window && window != recorded_.data())
        return;
    StopRecord();
    recorded_ = nullptr;
}

void RecordCommands::StopRecord()
{
    autoSave_ = false;
    // A device running without a window (its window went) is stopped as well: nothing records unseen.
    if (device_->State() != Device::StateRunning)
        return;
    timerTarget_ = 0;
    device_->RequestStop();
    ReleaseFinished();
    HideRecordLine();
    control_.UpdateButtons(true);
    control_.UpdateStatus();
    if (hint_)
        hint_->HidePopup();
}

double RecordCommands::WaitingSeconds()
{
    return timerTarget_ ? std::max(0.0, std::difftime(timerTarget_, Now())) : -1.0;
}

void RecordCommands::StopDevice()
{
    // A document is stopping its readers: the chain waits for the next tick, after that document's change.
    device_->RequestStop();
}

void RecordCommands::ReleaseFinished(bool quiet)
{
    while (DeviceRecordTrain* chain = device_->TakeFinishedChain()) {
        auto* recorder = dynamic_cast<DeviceRecorder*>(chain->Sink());
        if (recorder && recorder == recorder_)
            recorder_ = nullptr;
        const int status = chain->Commit();
        // A document that went (or changed) while recording has been told already; any other failure kept the
        // recording out of a document that is still there.
        const bool report = status != Serr::StatusOk && !(recorder && recorder->DocumentStopped());
        chain->Release();
        if (report && !quiet)
            MessageDlg(StatusText(status), mtError, mbOK | mbHelp, kRecordErrorTopic);
    }
}

void RecordCommands::HideRecordLine()
{
    if (TWaveView* w = recorded_.data())
        w->SetRecordPosition(-1);
}

// ---------------------------------------------------------------------------------------------- the timer

void RecordCommands::Tick(TWaveView* active)
{
    // A long job of the recorded sound pumps events under its progress window: the splice and the auto-save wait
    // until it is over.
    if (recorded_ && recorded_->Busy())
        return;
    const int state = device_->State();
    if (state != lastState_ || active != recorded_.data())
        control_.UpdateButtons(true);
    TickRecordState(active);
    if (state != Device::StateRunning)
        TickIdle(active);
    else if (!device_->IsMonitoring()) {
        if (TickRecording())
            return;
    } else if (active != recorded_.data()) {
        // Monitoring follows the active window: a later tick starts it again at that window's rate.
        device_->RequestStop();
        ReleaseFinished();
    }
}

void RecordCommands::TickRecordState(TWaveView* active)
{
    ReleaseFinished();
    if (recorder_)
        recorder_->AddPendingCues();
    const int state = device_->State();
    // The first tick also reports an error left by the device's opening.
    if (state == lastState_ && !firstTick_)
        return;
    firstTick_ = false;
    if (lastState_ == Device::StateRunning) {
        control_.UpdateStatus();
        HideRecordLine();
    }
    lastState_ = state;
    // The error is always taken, so that it is never blamed on a later recording.
    std::string text;
    const bool failed = state != Device::StateRunning && device_->TakeError(text) && !text.empty();
    if (state == Device::StateOpen && autoSave_) {
        // What was recorded is saved all the same; a recording cut short by a failure powers nothing off.
        if (failed)
            powerDown_ = false;
        AutoSaveRecording();
    }
    if (failed)
        MessageDlg(text, mtError, mbOK | mbHelp, kRecordErrorTopic);
}

void RecordCommands::TickIdle(TWaveView* active)
{
    if (active != recorded_.data())
        recorded_ = active;
    ControlSet& s = Settings();
    if (!s.recordMonitor)
        return;
    const int rate = recorded_ ? recorded_->Sound().GetRate() : kMonitorRate;
    device_->RequestMode(DeviceRecord::ModeRecord);
    if (!device_->StartMonitor(rate)) {
        // Until the settings say otherwise again; the stored value stays.
        s.recordMonitor = false;
        ReleaseFinished(true);
    }
}

bool RecordCommands::TickRecording()
{
    if (Settings().recordTimer && timerTarget_ && Now() > timerTarget_) {
        timerTarget_ = 0;
        device_->RequestMode(DeviceRecord::ModeRecord);
        control_.UpdateStatus();
        control_.UpdateButtons(true);
        return true;
    }
    if (TWaveView* w = recorded_.data())
        w->SetRecordPosition(device_->PositionFrames());
    return false;
}

// ---------------------------------------------------------------------------------------------- auto-save

void RecordCommands::AutoSaveRecording()
{
    autoSave_ = false;
    TWaveView* w = recorded_.data();
    if (!w)
        return;
    int status;
    {
        TWaveForm::BusyScope busy(*w);
        status = SaveSound(w->Sound());
    }
    if (status == Serr::StatusOk)
        w->Refresh(rfModified);
    else if (status != Serr::StatusCancelled)
        MessageDlg(StatusText(status), mtError, mbOK);
    // A cancelled save powers nothing off: the recording is not on disk (the countdown's own rule).
    if (powerDown_ && (status == Serr::StatusOk || status == Serr::StatusCancelled)) {
        powerDown_ = false;
        ShutdownAfterSave(status);
    }
}

// ---------------------------------------------------------------------------------------------- status window

void RecordCommands::ShowRecordHint()
{
    const ControlSet& s = Settings();
    if (!s.recordShowSettings)
        return;
    if (!hint_) {
        hint_ = new TRecordHint(&control_);
        hint_->ShowProperties = [](int page) { ShowControlProperties(page); };
    }
    TWaveView* w = recorded_.data();
    hint_->Device->setText(QString::fromStdString(device_->Current().description));
    TRecordHint::SetHintText(hint_->Input, HintText{RecordInputs()});
    TRecordHint::SetHintText(hint_->Settings, RecordHintSettings(s.recordMode, s.recordTimer, s.recordLevel));
    TRecordHint::SetHintText(hint_->Duration, RecordHintDuration(s.recordMode, w != nullptr, w ? w->GetStart() : 0,
                                                                 w ? w->GetFinish() : 0, w ? w->Sound().GetRate() : 0));
    hint_->ShowPopup();
    if (w) {
        const QPoint topRight = w->mapToGlobal(QPoint(w->width(), 0));
        hint_->move(topRight.x() - hint_->width(), topRight.y());
    } else if (QWidget* main = control_.parentWidget()) {
        CentreFrameOn(hint_, FrameNow(main), main);
    }
}

std::string RecordCommands::RecordInputs()
{
    MixerList devices;
    int index = 0;
    for (int i = 0; i < devices.Count(); ++i)
        if (devices.names[static_cast<size_t>(i)] == Settings().volumeDevice) {
            index = i;
            break;
        }
    RecordMixer mixer;
    // Ctrl and Alt held: the playback lines stand for the inputs (cards whose capture goes through them).
    const Qt::KeyboardModifiers held = KeyModifiers();
    mixer.speakers = (held & Qt::ControlModifier) && (held & Qt::AltModifier);
    if (!mixer.Load(index))
        return RecordHintInput(false, {});
    std::vector<HintInput> lines;
    const int sources = mixer.Master() ? mixer.LineCount() - 1 : mixer.LineCount();
    for (int line = 0; line < sources; ++line)
        if (mixer.IsOn(line))
            lines.push_back({mixer.Name(line), mixer.GetVolume(line)});
    return RecordHintInput(true, lines);
}

// ---------------------------------------------------------------------------------------------- popup

void RecordCommands::SetRecordPopup()
{
    const ControlSet& s = Settings();
    RecordPopupMonitor->setChecked(s.recordMonitor);
    RecordPopupTimer->setChecked(s.recordTimer);
    RecordPopupLevel->setChecked(s.recordLevel);
    RecordPopupBounded->setChecked(s.recordMode == ControlSet::RecordBounded);
    RecordPopupLoop->setChecked(s.recordMode == ControlSet::RecordBoundedLoop);
    RecordPopupUnbounded->setChecked(s.recordMode == ControlSet::RecordUnbounded);
}

void RecordCommands::ToggleMonitor()
{
    ControlSet& s = Settings();
    if (s.recordMonitor && device_->IsMonitoring()) {
        device_->RequestStop();
        ReleaseFinished();
    }
    s.recordMonitor = !s.recordMonitor;
}

void RecordCommands::ToggleTimer()
{
    ControlSet& s = Settings();
    const bool was = s.recordTimer;
    s.recordTimer = !was;
    if (was && timerTarget_) {
        // The recording that waits for its time goes, with nothing recorded.
        device_->RequestStop();
        ReleaseFinished();
        timerTarget_ = 0;
    }
}

void RecordCommands::ToggleLevel()
{
    Settings().recordLevel = !Settings().recordLevel;
}

void RecordCommands::ModeBounded()
{
    Settings().recordMode = ControlSet::RecordBounded;
}

void RecordCommands::ModeLoop()
{
    Settings().recordMode = ControlSet::RecordBoundedLoop;
}

void RecordCommands::ModeUnbounded()
{
    Settings().recordMode = ControlSet::RecordUnbounded;
}
