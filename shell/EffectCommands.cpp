// The main window's Effect menu and the effect runner: one action per effect of every effect module (the built-in
// effects in the menu itself, each plug-in module's in a submenu of "插件"), the commands that run an effect over the
// selection of the active sound window, the preset popup of an effect button, the playback-rate and resample
// commands with their undo records, and the enable rules of all these actions.
#include "shell/EffectCommands.h"

#include "components/Action.h"
#include "components/Bitton.h"
#include "components/NumEdit.h"
#include "display/WaveView.h"
#include "effects/BuiltinEffects.h"
#include "effects/EffectRunner.h"
#include "engine/AudioEditor.h"
#include "engine/DocumentTrain.h"
#include "engine/RateUndo.h"
#include "engine/Resample.h"
#include "engine/SException.h"
#include "engine/SXRegistry.h"
#include "engine/Texts.h"
#include "engine/Transform.h"
#include "pages/effects/EffectIcons.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Idle.h"
#include "plugins/PluginManager.h"
#include "plugins/Presets.h"
#include "shell/MainForm.h"
#include "tools/chains/FormChain.h"
#include "tools/chains/FormEffect.h"
#include "tools/dialogs/FormRate.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <cmath>
#include <memory>

TEffectMenuItem::TEffectMenuItem(QObject* owner, std::string identity, std::string preset)
    : QAction(QString::fromStdString(preset), owner), identity_(std::move(identity)), preset_(std::move(preset))
{
}

namespace {

// The built-in effects' action names, in catalogue order; a group ends after the entries marked so (the menu
// shows a separator there).
struct BuiltinPlace {
    Text name;
    const char* action;
    bool endsGroup = false;
};
constexpr BuiltinPlace kBuiltinPlaces[] = {
    {Text::AutoTrimEffect, "EffectAutoTrim"},
    {Text::Doppler, "EffectDoppler"},
    {Text::Dynamics, "EffectDynamics"},
    {Text::Echo, "EffectEcho"},
    {Text::CompressorExpander, "EffectExpander"},
    {Text::Flanger, "EffectFlanger"},
    {Text::Interpolate, "EffectInterpolate"},
    {Text::Invert, "EffectInvert"},
    {Text::Mechanize, "EffectMechanize"},
    {Text::Offset, "EffectOffset"},
    {Text::Pitch, "EffectPitch"},
    {Text::Reverb, "EffectReverb"},
    {Text::Reverse, "EffectReverse"},
    {Text::TimeWarp, "EffectTimeWarp", true},
    {Text::BandPassStop, "EffectBand"},
    {Text::Equalizer, "EffectEqualizer"},
    {Text::LowHighPass, "EffectPass"},
    {Text::NoiseReduction, "EffectNoiseReduction"},
    {Text::ParametricEqualizer, "EffectParametricEQ"},
    {Text::PopsClicks, "EffectPopClick"},
    {Text::SilenceReduction, "EffectSilence"},
    {Text::Smoother, "EffectSmoother"},
    {Text::SpectrumFilter, "EffectFrequencyFilter", true},
    {Text::ChannelMixer, "EffectChannelMix"},
    {Text::BestMatch, "EffectMaxMatch"},
    {Text::Pan, "EffectPan"},
    {Text::RemoveVocals, "EffectRemoveVocals", true},
    {Text::ChangeVolume, "EffectVolume"},
    {Text::FadeOut, "EffectFadeOut"},
    {Text::FadeIn, "EffectFadeIn"},
    {Text::MaximizeVolume, "EffectMaximize"},
    {Text::MatchVolume, "EffectMatch"},
    {Text::ShapeVolume, "EffectVolumeShape"},
};

// The built-in effects that work on the two channels of a stereo sound together.
bool StereoOnly(const std::string& action)
{
    return action == "EffectPan" || action == "EffectChannelMix" || action == "EffectMaxMatch" ||
           action == "EffectRemoveVocals";
}

const BuiltinPlace* PlaceOf(const std::string& effectName)
{
    for (const BuiltinPlace& place : kBuiltinPlaces)
        if (effectName == InterfaceText(place.name))
            return &place;
    return nullptr;
}

QString Qt8(const char* text)
{
    return QString::fromUtf8(text ? text : "");
}

QString Qt8(const std::string& text)
{
    return QString::fromStdString(text);
}

// A hint text of the table is "short|long": the status bar shows the long part.
QString LongHint(const QString& hint)
{
    const qsizetype bar = hint.indexOf(QLatin1Char('|'));
    return bar >= 0 ? hint.mid(bar + 1) : hint;
}

// The stock icons of a module and of an effect that bring none of their own.
QIcon DefaultIcon(bool effect)
{
    return QApplication::style()->standardIcon(effect ? QStyle::SP_FileIcon : QStyle::SP_DirIcon);
}

// The icon of an effect of the module (or of the module itself without a name); null when it has none.
QIcon PluginIcon(const EffectModule& module, const char* effectName)
{
    try {
        return GetEffectIcon(module, effectName);
    } catch (...) {
        return QIcon();
    }
}

bool ValidIdentifier(const QString& name)
{
    if (name.isEmpty() || name[0].isDigit())
        return false;
    for (const QChar c : name)
        if (!(c == QLatin1Char('_') || (c.unicode() < 128 && c.isLetterOrNumber())))
            return false;
    return true;
}

QString DoubledAmpersands(const std::string& name)
{
    return Qt8(name).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// Asks for a sample rate in the rate dialog; false when cancelled.
bool AskRate(QWidget* owner, Text caption, const char* helpKey, int current, int& chosen)
{
    TRateForm form(owner);
    form.setWindowTitle(Qt8(InterfaceText(caption)));
    form.ButtonHelp->SetHelpKey(helpKey);
    form.Rate->SetValue(current);
    if (form.ShowModal() != mrOk)
        return false;
    chosen = static_cast<int>(std::trunc(form.Rate->Value()));
    return true;
}

} // namespace

QIcon EffectModuleIcon(const EffectModule& module)
{
    const QIcon icon = PluginIcon(module, nullptr);
    return icon.isNull() ? DefaultIcon(false) : icon;
}

// ---------------------------------------------------------------------------------------------- the menu

void TMainForm::BuildEffectMenu()
{
    effectMenu_ = menuBar()->addMenu(QStringLiteral("效果(&C)"));
    effectMenu_->setObjectName(QStringLiteral("EffectMenu"));
    // The built-in effects come before this separator once the effect modules are loaded.
    effectPlaces_ = effectMenu_->addSeparator();
    effectPluginMenu_ = effectMenu_->addMenu(QStringLiteral("插件"));
    effectPluginMenu_->setObjectName(QStringLiteral("EffectPluginMenu"));
    effectMenu_->addSeparator();
    TMainAction* rate = AddAction(effectMenu_, "EffectPlaybackRate",
                                  Qt8(InterfaceText(Text::PlaybackRate)) + QStringLiteral("(&P)..."));
    rate->OnExecute = [this](TAction*) { EffectPlaybackRateExecute(); };
    rate->OnUpdate = [this](TAction* a) { EffectLengthEnable(a); };
    TMainAction* resample =
        AddAction(effectMenu_, "EffectResample", Qt8(InterfaceText(Text::Resample)) + QStringLiteral("(&R)..."));
    resample->OnExecute = [this](TAction*) { EffectResampleExecute(); };
    resample->OnUpdate = [this](TAction* a) { EffectLengthEnable(a); };
    effectMenu_->addSeparator();
    TMainAction* chains = AddAction(effectMenu_, "ToolEffectChainEditor", QStringLiteral("效果组合编辑器(&E)..."));
    chains->OnExecute = [this](TAction*) { ToolEffectChainEditorExecute(); };
    chains->OnUpdate = [this](TAction* a) { EffectSelectionEnable(a); };
}

void TMainForm::BuildEffectActionList()
{
    ManagerEffectEntries entries(*effects_);
    effectActions_ = BuildEffectActions(this, entries);
    for (TEffectAction* a : effectActions_) {
        std::string module;
        std::string name;
        SplitPluginLocation(a->EffectLocation(), module, name);
        if (module == BuiltinModuleName)
            PlaceBuiltinEffectAction(a, name);
        else
            PlacePluginEffectAction(a, module, name);
        addAction(a);
    }
    effectPluginMenu_->setEnabled(!effectPluginMenu_->isEmpty());
}

void TMainForm::PlaceBuiltinEffectAction(TEffectAction* action, const std::string& name)
{
    const BuiltinPlace* place = PlaceOf(name);
    QIcon icon = PluginIcon(*effects_->Get(0), name.c_str());
    if (icon.isNull()) {
        MessageDlg(name + "：这个内建效果缺少图标。", mtCustom, mbOK);
        icon = DefaultIcon(true);
    }
    action->setIcon(icon);
    action->setProperty("Tag", 1);
    action->OnExecute = [this](TAction* a) { EffectExecute(a); };
    const bool stereo = place && StereoOnly(place->action);
    action->OnUpdate = [this, stereo](TAction* a) {
        if (stereo)
            EffectSelectionStereoEnable(a);
        else
            EffectSelectionEnable(a);
    };
    if (place)
        action->setObjectName(QString::fromLatin1(place->action));
    effectMenu_->insertAction(effectPlaces_, action);
    if (place && place->endsGroup)
        effectMenu_->insertSeparator(effectPlaces_);
}

void TMainForm::PlacePluginEffectAction(TEffectAction* action, const std::string& module, const std::string& name)
{
    EffectModule* const owner = effects_->Get(effects_->FindModule(module));
    // One submenu per module, made with the module's first entry.
    QMenu* submenu = nullptr;
    for (QAction* item : effectPluginMenu_->actions())
        if (item->menu() && item->menu()->title() == Qt8(module))
            submenu = item->menu();
    if (!submenu) {
        submenu = effectPluginMenu_->addMenu(Qt8(module));
        submenu->setIcon(owner ? EffectModuleIcon(*owner) : DefaultIcon(false));
        submenu->menuAction()->setStatusTip(
            LongHint(Qt8(InterfaceText(Text::HintPluginMenu)) + Qt8(module) + QStringLiteral("”。")));
    }
    action->setStatusTip(LongHint(Qt8(InterfaceText(Text::HintRuns)) + Qt8(name) +
                                  Qt8(InterfaceText(Text::HintEffectOfModule)) + Qt8(module) + QStringLiteral("”。")));
    action->setEnabled(false);
    action->setProperty("Tag", 0);
    const QIcon icon = owner ? PluginIcon(*owner, name.c_str()) : QIcon();
    action->setIcon(icon.isNull() ? DefaultIcon(true) : icon);
    action->OnExecute = [this](TAction* a) { EffectExecute(a); };
    action->OnUpdate = [this](TAction* a) { EffectAbilitiesEnable(a); };
    // Named only when the name is an identifier no other action has.
    QString objectName = QStringLiteral("Effect") + Qt8(module) + DoubledAmpersands(name);
    objectName.remove(QLatin1Char(' '));
    if (ValidIdentifier(objectName) && !FindAction(objectName))
        action->setObjectName(objectName);
    submenu->addAction(action);
}

// ---------------------------------------------------------------------------------------------- running effects

void TMainForm::EffectExecute(TAction* action)
{
    auto* effect = qobject_cast<TEffectAction*>(action);
    TWaveView* w = IdleWindow();
    if (effect && w)
        RunEffect(w, effect->EffectLocation(), std::string());
}

void TMainForm::ApplyEffectToWave(TWaveView* window, const std::string& identity, const std::string& preset)
{
    AudioEditor& sound = window->Sound();
    auto train = std::make_unique<TrainEffect>(&sound, nullptr);
    Sfx::Effect* effect = nullptr;
    if (const char* reason = AddEffectToTrain(*effects_, identity, *train, effect, preset, nullptr)) {
        MessageDlg(identity + ": " + reason, mtError, mbOK);
        return;
    }
    uint32_t flags = 0;
    std::string name;
    try {
        GuardedCall([&] {
            flags = effect->GetAbilities();
            name = effect->GetName() ? effect->GetName() : "";
        });
    } catch (...) {
        MessageDlg(InterfaceText(Text::PluginException), mtError, mbOK);
        return;
    }
    if ((flags & Sfx::EffectHasSettings) && preset.empty()) {
        try {
            if (ShowEffectSettings(effect, this, train.get(), nullptr))
                return;
        } catch (...) {
            return; // a fault of the effect's page: the settings window has shown it, the sound is as it was
        }
    }
    if ((flags & (Sfx::EffectKeepOtherChannel | Sfx::EffectKeepOtherChannel2)) && !sound.AllChannelsSelected()) {
        auto unchanged = std::make_unique<TransformReader>(&sound, sound.GetStart(), sound.TotalLength());
        auto replace = std::make_unique<TransformReplaceUnusedChannel>(unchanged.get());
        if (train->Append(replace.get())) {
            replace.release();
            unchanged.release(); // the replacing stage owns its second source
        }
    }
    train->Rewind();
    window->ApplyTrainToSelection(name, train.get(), nullptr);
}

void TMainForm::RunEffect(TWaveView* window, const std::string& identity, const std::string& preset)
{
    RunCommand([&] { ApplyEffectToWave(window, identity, preset); });
}

// ---------------------------------------------------------------------------------------------- preset popup

bool TMainForm::EffectContextPopup(QAction* action, const QPoint& screenPoint)
{
    auto* effect = qobject_cast<TEffectAction*>(action);
    if (!effect)
        return false;
    presetPopup_.reset();
    std::string module;
    std::string name;
    SplitPluginLocation(effect->EffectLocation(), module, name);
    std::vector<std::string> presets;
    try {
        SXRegistry(MakePresetKey("Effect\\", module, name)).GetValueNames(presets);
    } catch (...) {
        presets.clear();
    }
    if (presets.empty())
        return true;
    presetPopup_ = std::make_unique<QMenu>(this);
    presetPopup_->setObjectName(QStringLiteral("EffectPresetPopup"));
    for (const std::string& preset : presets) {
        auto* item = new TEffectMenuItem(presetPopup_.get(), effect->EffectLocation(), preset);
        connect(item, &QAction::triggered, this,
                [this, item] { RunCommand([this, item] { EffectContextClick(item); }); });
        presetPopup_->addAction(item);
    }
    presetPopup_->popup(screenPoint);
    return true;
}

void TMainForm::EffectContextClick(TEffectMenuItem* item)
{
    if (TWaveView* w = IdleWindow())
        RunEffect(w, item->Identity(), item->PresetName());
}

// ---------------------------------------------------------------------------------------------- rate commands

namespace {

// The rate the user enters in the rate dialog; false when the dialog is cancelled or the rate stays as it was (then
// an information box says there is nothing to do).
bool AskNewRate(QWidget* owner, Text caption, const char* help, int before, int& rate)
{
    if (!AskRate(owner, caption, help, before, rate))
        return false;
    if (rate != before)
        return true;
    MessageDlg(InterfaceText(Text::SettingsUnchanged), mtInformation, mbOK);
    return false;
}

// The selection of a sound that a command widens for its run: the channel selection goes back when the scope ends,
// the markers too unless the command's result has placed them.
class KeptSelection {
public:
    explicit KeptSelection(AudioEditor& sound)
        : sound_(sound), start_(sound.GetStart()), finish_(sound.GetFinish()), mask_(sound.GetChannelSelection())
    {
    }
    ~KeptSelection()
    {
        sound_.SetChannelSelection(mask_);
        if (!placed_) {
            sound_.SetStart(start_);
            sound_.SetFinish(finish_);
        }
    }
    KeptSelection(const KeptSelection&) = delete;
    KeptSelection& operator=(const KeptSelection&) = delete;

    void MarkersPlaced() { placed_ = true; }

private:
    AudioEditor& sound_;
    const int64_t start_;
    const int64_t finish_;
    const int mask_;
    bool placed_ = false;
};

} // namespace

void TMainForm::EffectPlaybackRateExecute()
{
    TWaveView* w = IdleWindow();
    if (!w)
        return;
    AudioEditor& sound = w->Sound();
    const int before = sound.GetRate();
    int rate = before;
    if (!AskNewRate(this, Text::PlaybackRate, "EffectPlaybackRate.html", before, rate))
        return;
    sound.AddUndo(std::make_unique<UndoRate>(InterfaceText(Text::PlaybackRate), before, sound.Cues()), false);
    ScaleCueTimes(sound.Cues(), static_cast<double>(before) / rate);
    if (!w->SetRate(rate))
        MessageDlg(InterfaceText(Text::QualityRateMismatch), mtWarning, mbOK);
}

void TMainForm::EffectResampleExecute()
{
    TWaveView* w = IdleWindow();
    if (!w)
        return;
    AudioEditor& sound = w->Sound();
    const int before = sound.GetRate();
    int rate = before;
    if (!AskNewRate(this, Text::Resample, "EffectResample.html", before, rate))
        return;
    bool done = false;
    {
        // The whole sound, both channels: a one-channel selection must not make the new length a one-sided change.
        // A resample that fails or is cancelled leaves the selection as it was.
        KeptSelection kept(sound);
        const int64_t length = sound.TotalLength();
        sound.SetChannelSelection(Sfx::MaskBoth);
        sound.SetStart(0);
        sound.SetFinish(length);
        auto train = std::make_unique<TrainEffect>(&sound, 0, length, nullptr);
        auto resample = std::make_unique<TransformResample>(before, rate, -1);
        if (train->Append(resample.get())) {
            resample.release();
            done = w->ApplyTrain(InterfaceText(Text::Resample), train.get(), 0.0, static_cast<double>(length) / before,
                                 nullptr);
        }
        if (done)
            kept.MarkersPlaced();
    }
    if (!done)
        return;
    sound.AddUndo(std::make_unique<UndoResample>(InterfaceText(Text::Resample), before, rate, sound.PopUndo()), false);
    if (!w->SetRate(rate))
        MessageDlg(InterfaceText(Text::QualityRateMismatch), mtWarning, mbOK);
}

void TMainForm::ToolEffectChainEditorExecute()
{
    TWaveView* w = IdleWindow();
    if (!w)
        return;
    // The chain belongs to the editor: it is applied before the editor goes.
    TChainForm editor(this, *effects_, &w->Sound());
    if (editor.ShowModal() != mrOk)
        return;
    TrainEffect* train = editor.GetTrain();
    if (!train)
        return;
    train->Rewind();
    w->ApplyTrainToSelection(InterfaceText(Text::EffectChain), train, nullptr);
}

// ---------------------------------------------------------------------------------------------- enable rules

void TMainForm::EffectSelectionEnable(TAction* action)
{
    action->setEnabled(IdleSelection() > 0);
}

void TMainForm::EffectSelectionStereoEnable(TAction* action)
{
    TWaveView* w = IdleWindow();
    action->setEnabled(w && IdleSelection() > 0 && w->Sound().GetChannels() >= 2);
}

void TMainForm::EffectLengthEnable(TAction* action)
{
    TWaveView* w = IdleWindow();
    action->setEnabled(w && w->Sound().TotalLength() > 0);
}

void TMainForm::EffectAbilitiesEnable(TAction* action)
{
    auto* effect = static_cast<TEffectAction*>(action);
    TWaveView* w = IdleWindow();
    if (!w || IdleSelection() <= 0 || ((effect->Abilities & Sfx::EffectNeedsStereo) && w->Sound().GetChannels() < 2)) {
        action->setEnabled(false);
        return;
    }
    if (!(effect->Abilities & Sfx::EffectNeedsClipboard)) {
        action->setEnabled(true);
        return;
    }
    const bool enabled = ClipboardSound().TotalLength() != 0;
    action->setEnabled(enabled);
    const QString suffix = Qt8(InterfaceText(Text::NeedsClipboardSuffix));
    QString caption = action->text();
    const qsizetype at = caption.indexOf(suffix);
    if (!enabled && at < 0)
        action->setText(caption + suffix);
    else if (enabled && at >= 0)
        action->setText(caption.remove(at, suffix.size()));
}
