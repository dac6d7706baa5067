// The control window's visual panes: the four pane windows (Status, Level, Left, Right) with their chosen
// visuals and default presets, the visual popup with its quick list, the refresh thread's gathering of the newest
// recorded or played frames and their spectrum, the still picture of an idle sound, and the spoken status text.
#include "components/FormVisual.h"
#include "engine/AudioEditor.h"
#include "engine/Fourier.h"
#include "engine/LevelConversion.h"
#include "engine/NumText.h"
#include "engine/Texts.h"
#include "platform/ui/Idle.h"
#include "playback/DevicePlay.h"
#include "playback/DeviceRecord.h"
#include "plugins/Presets.h"
#include "shell/control/ControlView.h"
#include "shell/startup/Startup.h"
#include "visuals/PaneLevels.h"
#include "visuals/VisualCatalogue.h"
#include "visuals/VisualManager.h"
#include "visuals/VisualWindow.h"

#include <QAccessible>
#include <QActionGroup>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {

struct PaneRow {
    const char* name;
    int selector; // channels: 1 left, 2 right, 3 both
    int mask;     // the pane bit of the visuals' ability flags
    int builtin;  // the built-in visual shown by default
};
const PaneRow kPanes[PaneCount] = {{"Status", 3, 0x40, VisualInfo},
                                   {"Level", 3, 0x80, VisualLevel},
                                   {"Left", 1, 0x100, VisualInferno},
                                   {"Right", 2, 0x200, VisualBarFlat}};
// The key of the panes' chosen visuals; it also begins the key texts of their default presets.
constexpr const char* kPaneKey = "Control\\Visual";
constexpr int kBuiltinSettings = 0x01; // ability bit: the visual has settings
// The spectrum's floor in decibels.
constexpr int kSpectrumFloorDb = 100;
// The longest countdown of a waiting timed recording that the panes show: 99:59:59.
constexpr double kLongestWait = 359999;

} // namespace

const char* TControlView::PaneName(int pane)
{
    return pane >= 0 && pane < PaneCount ? kPanes[pane].name : "";
}

int TControlView::PaneMask(int pane)
{
    return pane >= 0 && pane < PaneCount ? kPanes[pane].mask : 0;
}

void TControlView::BuildPanes()
{
    for (int pane = 0; pane < PaneCount; ++pane) {
        auto* w = new VisualWindow(this);
        w->setObjectName(QString::fromLatin1(kPanes[pane].name) + QStringLiteral("Window"));
        w->SetChannelSelector(kPanes[pane].selector);
        w->SetFrameRate(visuals_->Thread().Rate());
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(w, &QWidget::customContextMenuRequested, this, [this, w, pane](const QPoint& at) {
            SetupVisualPopup(pane, kPanes[pane].mask);
            VisualPopup->popup(w->mapToGlobal(at));
        });
        VisualWindows[static_cast<size_t>(pane)] = w;
        visuals_->SetPane(pane, w);
    }
}

void TControlView::BuildVisualPopup()
{
    VisualPopup = new QMenu(this);
    VisualPopup->setObjectName(QStringLiteral("VisualPopup"));
    VisualPopup->setProperty("tag", 0);
    VisualPopupProperties = VisualPopup->addAction(QStringLiteral("属性..."));
    VisualPopupProperties->setObjectName(QStringLiteral("VisualPopupProperties"));
    connect(VisualPopupProperties, &QAction::triggered, this,
            [this] { RunCommand([this] { VisualPopupPropertiesClick(); }); });
    VisualPopup->addSeparator()->setObjectName(QStringLiteral("N1"));
}

void TControlView::LoadPaneVisuals()
{
    for (int pane = 0; pane < PaneCount; ++pane)
        LoadPaneVisual(pane, kPanes[pane].builtin);
}

void TControlView::LoadPaneVisual(int pane, int builtinEntry)
{
    const char* entry = BuiltinVisualName(builtinEntry);
    const std::string fallback = MakePluginLocation(BuiltinModuleName, entry ? entry : "");
    const std::string stored = SXRegistry(kPaneKey).ReadString(kPanes[pane].name, fallback);
    // A stored choice that no longer resolves gives way to the default, which is then stored. A default that the
    // program does not build leaves the pane blank.
    if (!SetPaneVisual(pane, stored, false))
        SetPaneVisual(pane, fallback, true);
}

bool TControlView::SetPaneVisual(int pane, const std::string& identity, bool save)
{
    if (pane < 0 || pane >= PaneCount)
        return false;
    VisualWindow* w = VisualWindows[static_cast<size_t>(pane)];
    if (identity == w->Identity())
        return false;
    std::string moduleName, visualName;
    SplitPluginLocation(identity, moduleName, visualName);
    if (moduleName.empty() || visualName.empty())
        return false;
    Svp::Visual* visual = manager_->Create(moduleName, visualName);
    if (!visual)
        return false;
    // The pane's own default settings of that visual, under "Control\Visual\<pane>\<module>\<name>".
    std::string base = "\\";
    base.append(kPaneKey).append("\\").append(kPanes[pane].name).append("\\");
    LoadPreset(base, visual, "");
    w->SetVisual(visual, identity);
    if (save)
        SXRegistry(kPaneKey).WriteString(kPanes[pane].name, identity);
    return true;
}

void TControlView::SetVisualFrameRate(int framesPerSecond)
{
    window_.frameRate = framesPerSecond;
    visuals_->SetRate(framesPerSecond);
}

void TControlView::SetFftWindow(int window)
{
    window_.fftWindow = window;
    // The refresh thread windows the samples with this table under the visual lock: it is rewritten only between
    // two spectra, never under one.
    std::lock_guard<std::mutex> hold(visuals_->Lock());
    fourier_->SetWindow(window);
}

void TControlView::LoadQuickList()
{
    // The flags of an identity's entry; 0 when it does not resolve.
    auto resolve = [this](const std::string& identity) -> int32_t {
        std::string moduleName, visualName;
        SplitPluginLocation(identity, moduleName, visualName);
        if (moduleName.empty() || visualName.empty())
            return 0;
        const int module = manager_->FindModule(moduleName);
        const int entry = manager_->FindEntry(module, visualName);
        if (entry < 0)
            return 0;
        return static_cast<int32_t>(manager_->Get(module)->record->entries[entry].flags);
    };
    const int count = std::min(window_.quickCount, static_cast<int>(kQuickItems));
    std::array<ControlSet::VisualList, ControlSet::kQuickSlots> filled{};
    size_t next = 0;
    if (count < 0) {
        for (int m = 0; m < manager_->Count() && next < filled.size(); ++m) {
            const VisualModule* module = manager_->Get(m);
            for (int e = 0; e < module->Count() && next < filled.size(); ++e) {
                const Svp::Entry& entry = module->record->entries[e];
                filled[next++] = {MakePluginLocation(module->name, entry.name ? entry.name : ""),
                                  static_cast<int32_t>(entry.flags)};
            }
        }
    } else {
        for (int k = 0; k < count; ++k) {
            const std::string& name = settings_.quickList[static_cast<size_t>(k)].identity;
            if (const int32_t flags = resolve(name))
                filled[next++] = {name, flags};
        }
    }
    settings_.quickList = filled;
    // Radio items: the one of the visual the pane shows is marked; one that shows no listed visual marks none.
    auto* group = new QActionGroup(VisualPopup);
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (int k = 0; k < kQuickItems; ++k) {
        QAction* item = VisualPopup->addAction(QString::fromStdString(filled[static_cast<size_t>(k)].identity));
        item->setCheckable(true);
        group->addAction(item);
        item->setProperty("tag", k);
        item->setVisible(filled[static_cast<size_t>(k)].flags != 0);
        connect(item, &QAction::triggered, this, [this, k] { RunCommand([this, k] { QuickVisualClick(k); }); });
        VisualQuickItems[k] = item;
    }
}

void TControlView::SetupVisualPopup(int pane, int mask)
{
    VisualPopup->setProperty("tag", pane);
    std::string moduleName, visualName;
    SplitPluginLocation(VisualWindows[static_cast<size_t>(pane)]->Identity(), moduleName, visualName);
    const int module = manager_->FindModule(moduleName);
    const int entry = manager_->FindEntry(module, visualName);
    const bool settings = VisualWindows[static_cast<size_t>(pane)]->Visual() && entry >= 0 &&
                          (manager_->Get(module)->record->entries[entry].flags & Svp::VisualHasSettings);
    VisualPopupProperties->setEnabled(settings);
    const std::string& shown = VisualWindows[static_cast<size_t>(pane)]->Identity();
    bool marked = false;
    for (int k = 0; k < kQuickItems; ++k) {
        const ControlSet::VisualList& listed = settings_.quickList[static_cast<size_t>(k)];
        const bool offered = (listed.flags & mask) != 0;
        const bool mark = offered && !marked && !shown.empty() && listed.identity == shown;
        marked |= mark;
        VisualQuickItems[k]->setVisible(offered);
        VisualQuickItems[k]->setChecked(mark);
    }
}

void TControlView::VisualPopupPropertiesClick()
{
    const int pane = VisualPopup->property("tag").toInt();
    if (pane < 0 || pane >= PaneCount || !VisualPopupProperties->isEnabled())
        return;
    if (Svp::Visual* visual = VisualWindows[static_cast<size_t>(pane)]->Visual())
        ShowVisualProperties(visual, this, pane);
}

void TControlView::QuickVisualClick(int slot)
{
    if (slot < 0 || slot >= kQuickItems)
        return;
    SetPaneVisual(VisualPopup->property("tag").toInt(), settings_.quickList[static_cast<size_t>(slot)].identity, true);
}

// The refresh thread, under the visual lock: the newest frames of the recording or playback device (or the still
// picture) with their spectrum and time.
void TControlView::ComputeVisuals(VisualFrame& frame)
{
    frame.recordState = recordState_.load(std::memory_order_relaxed);
    Device* device = FeedDevice(frame);
    if (device && !(device == recordDevice_ && recordDevice_->IsMonitoring())) {
        // Playback and a real recording replace the still picture; the monitored input only shows while there is
        // none.
        stillWindow_ = nullptr;
        stillTime_ = -1.0;
    }
    if (stillTime_ >= 0) {
        frame.dataState = stillState_;
        stillState_ = Svp::DataHeld;
        frame.samples = samples_.data();
        frame.spectrum = spectrum_.data();
        frame.time = stillTime_;
    } else if (device && device->GetLastFrames(samples_.data())) {
        ComputeSpectrum(device->Channels());
        frame.samples = samples_.data();
        frame.spectrum = spectrum_.data();
        frame.time = device->Position();
        const double wait = waitSeconds_.load(std::memory_order_relaxed);
        if (device == recordDevice_ && wait >= 0) {
            // A timed recording waits: its countdown, and the spectrum of what the input hears.
            frame.time = std::min(wait, kLongestWait);
            frame.samples = nullptr;
        }
    }
    visualTime_ = frame.time;
    MeasurePeaks(frame);
}

Device* TControlView::FeedDevice(VisualFrame& frame)
{
    DevicePlay& play = *playDevice_;
    const bool playing = play.State() == Device::StateRunning;
    if (playing) {
        const int mode = play.Mode();
        frame.playState = mode == ModePaused   ? Svp::PlayPaused
                          : mode == ModeFast   ? Svp::PlayForward
                          : mode == ModeRewind ? Svp::PlayRewinding
                                               : Svp::Playing;
    }
    DeviceRecord* record = recordDevice_;
    if (record && record->State() == Device::StateRunning && !(playing && record->IsMonitoring())) {
        frame.dataState = record->Mode() == DeviceRecord::ModePaused ? Svp::DataHeld : Svp::DataRunning;
        return record;
    }
    if (!playing)
        return nullptr;
    frame.dataState = play.Mode() == ModePaused ? Svp::DataHeld : Svp::DataRunning;
    return &play;
}

void TControlView::MeasurePeaks(const VisualFrame& frame)
{
    if (!statusTextShown_.load(std::memory_order_relaxed) || !frame.samples || frame.dataState != Svp::DataRunning ||
        !ctrlHeld_.load(std::memory_order_relaxed)) {
        peakReset_ = true;
        return;
    }
    if (peakReset_)
        peaks_[0] = peaks_[1] = 0.0;
    peakReset_ = false;
    for (int i = kFeedFrames / 2; i < kFeedFrames; ++i)
        for (int channel = 0; channel < 2; ++channel) {
            const double x = std::fabs(static_cast<double>(frame.samples[2 * i + channel]));
            if (x > peaks_[channel]) // NaN never raises a peak
                peaks_[channel] = x;
        }
}

void TControlView::VisualizePosition(TWaveView* window, int64_t frame)
{
    if (!window) {
        std::lock_guard<std::mutex> hold(visuals_->Lock());
        stillWindow_ = nullptr;
        stillTime_ = -1.0;
        return;
    }
    if (IsPlaying() || Recording().IsRecording())
        return;
    AudioEditor& sound = window->Sound();
    const double time = static_cast<double>(frame) / std::max(sound.GetRate(), 1);
    const uint64_t changes = sound.ChangeCount();
    {
        std::lock_guard<std::mutex> hold(visuals_->Lock());
        if (window == stillWindow_ && time == stillTime_ && changes == stillChanges_)
            return; // nothing moved and nothing changed
    }
    ReadStill(*window, frame);
    std::lock_guard<std::mutex> hold(visuals_->Lock());
    std::copy(still_.begin(), still_.end(), samples_.begin());
    ComputeSpectrum(2);
    stillWindow_ = window;
    stillTime_ = time;
    stillChanges_ = changes;
    stillState_ = Svp::DataStill;
}

void TControlView::ReadStill(TWaveView& window, int64_t frame)
{
    AudioEditor& sound = window.Sound();
    const int channels = std::clamp(sound.GetChannels(), 1, 2);
    std::fill(still_.begin(), still_.end(), 0.0f);
    int64_t from = frame - kFeedFrames / 2;
    int skip = 0;
    if (from < 0) {
        skip = static_cast<int>(std::min<int64_t>(-from, kFeedFrames));
        from = 0;
    }
    const int count = kFeedFrames - skip;
    if (count > 0) {
        AEReader reader(sound);
        float* at = still_.data() + static_cast<ptrdiff_t>(skip) * channels;
        reader->Read(at, from, count);
    }
    if (channels == 1) {
        // Widened in place from the back: frame i's sample goes to both slots of frame i.
        for (int i = kFeedFrames - 1; i >= 0; --i)
            still_[static_cast<size_t>(2 * i)] = still_[static_cast<size_t>(2 * i + 1)] =
                still_[static_cast<size_t>(i)];
    }
}

void TControlView::RecorderChanged()
{
    DeviceRecord* device = Recording().VisualDevice();
    std::lock_guard<std::mutex> hold(visuals_->Lock());
    recordDevice_ = device;
}

// ---------------------------------------------------------------------------------------------- status text

namespace {

// The status text box: read-only and borderless; a key typed into it goes to the control window.
class SpokenStatusBox final : public QLineEdit {
public:
    SpokenStatusBox(QWidget* parent, std::function<void(QChar)> onKey) : QLineEdit(parent), onKey_(std::move(onKey))
    {
        setReadOnly(true);
        setFrame(false);
        setObjectName(QStringLiteral("StatusText"));
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (!event->text().isEmpty())
            onKey_(event->text().at(0));
        QLineEdit::keyPressEvent(event);
    }

private:
    std::function<void(QChar)> onKey_;
};

} // namespace

void TControlView::EnsureStatusText(bool active)
{
    if (statusText_ || !(active || ScreenReaderFlag() || QAccessible::isActive()))
        return;
    VisualWindow* status = VisualWindows[PaneStatus];
    statusText_ = new SpokenStatusBox(this, [this](QChar key) { StatusKeyPress(key); });
    if (status->parentWidget() == this)
        statusText_->setGeometry(status->geometry());
    statusText_->show();
    statusText_->raise();
    // The box speaks for the pane, which is then neither shown nor reachable.
    status->setEnabled(false);
    status->hide();
    statusTextShown_.store(true, std::memory_order_relaxed);
    UpdateStatusText();
}

void TControlView::UpdateStatusText()
{
    if (!statusText_)
        return;
    double time, left, right;
    {
        std::lock_guard<std::mutex> hold(visuals_->Lock());
        time = visualTime_;
        left = peaks_[0];
        right = peaks_[1];
    }
    char timeText[kNumTextSize];
    FormatTimeText(time, timeText, -1, 0);
    std::string text = stateWord_ + " " + timeText;
    char peaks[96];
    if (window_.textDbUnits) {
        auto db = [](double peak) {
            char value[32];
            if (peak > 0)
                std::snprintf(value, sizeof value, "%.2f", GainToDb(peak));
            else
                std::snprintf(value, sizeof value, "%s", InterfaceText(Text::NoPeak));
            return std::string(value);
        };
        std::snprintf(peaks, sizeof peaks, " (%s, %s)", db(left).c_str(), db(right).c_str());
    } else {
        std::snprintf(peaks, sizeof peaks, " (%d%% %d%%)", static_cast<int>(std::min(left * 100, 1e9)),
                      static_cast<int>(std::min(right * 100, 1e9)));
    }
    text += peaks;
    const QString shown = QString::fromStdString(text);
    if (statusText_->text() != shown)
        statusText_->setText(shown);
    statusText_->setAccessibleName(QString::fromStdString(stateWord_));
}

void TControlView::StatusKeyPress(QChar key)
{
    if (key != QLatin1Char('d') && key != QLatin1Char('D'))
        return;
    window_.textDbUnits = !window_.textDbUnits;
    UpdateStatusText();
}

void TControlView::ComputeSpectrum(int stride)
{
    // The buffer holds stereo frames whatever the chain's channel count: a wider stride would read past it.
    PaneLevels(*fourier_, samples_.data(), std::clamp(stride, 1, 2), kSpectrumFloorDb, spectrum_.data());
}
