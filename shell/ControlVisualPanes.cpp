// The control window's visual panes: the four pane windows (Status, Level, Left, Right) with their chosen
// visuals and default presets, the visual popup with its quick list, and the refresh thread's gathering of the
// newest played frames and their spectrum.
#include "components/FormVisual.h"
#include "engine/Fourier.h"
#include "playback/DevicePlay.h"
#include "plugins/Presets.h"
#include "shell/ControlView.h"
#include "visuals/PaneLevels.h"
#include "visuals/VisualCatalogue.h"
#include "visuals/VisualManager.h"
#include "visuals/VisualWindow.h"

#include <QMenu>
#include <algorithm>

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
    connect(VisualPopupProperties, &QAction::triggered, this, [this] { VisualPopupPropertiesClick(); });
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
    for (int k = 0; k < kQuickItems; ++k) {
        QAction* item = VisualPopup->addAction(QString::fromStdString(filled[static_cast<size_t>(k)].identity));
        item->setProperty("tag", k);
        item->setVisible(filled[static_cast<size_t>(k)].flags != 0);
        connect(item, &QAction::triggered, this, [this, k] { QuickVisualClick(k); });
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
    for (int k = 0; k < kQuickItems; ++k)
        VisualQuickItems[k]->setVisible((settings_.quickList[static_cast<size_t>(k)].flags & mask) != 0);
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

// The refresh thread, under the visual lock: the newest frames of the playback device and their spectrum.
void TControlView::ComputeVisuals(VisualFrame& frame)
{
    DevicePlay& device = *playDevice_;
    frame.recordState = recordState_.load(std::memory_order_relaxed);
    if (device.State() != Device::StateRunning)
        return; // the frame arrives as "nothing plays"
    const int mode = device.Mode();
    frame.playState = mode == ModePaused   ? Svp::PlayPaused
                      : mode == ModeFast   ? Svp::PlayForward
                      : mode == ModeRewind ? Svp::PlayRewinding
                                           : Svp::Playing;
    frame.dataState = mode == ModePaused ? Svp::DataHeld : Svp::DataRunning;
    if (!device.GetLastFrames(samples_.data()))
        return;
    ComputeSpectrum(device.Channels());
    frame.samples = samples_.data();
    frame.spectrum = spectrum_.data();
    frame.time = device.Position();
}

void TControlView::ComputeSpectrum(int stride)
{
    // The buffer holds stereo frames whatever the chain's channel count: a wider stride would read past it.
    PaneLevels(*fourier_, samples_.data(), std::clamp(stride, 1, 2), kSpectrumFloorDb, spectrum_.data());
}
