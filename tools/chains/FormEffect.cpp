#include "tools/chains/FormEffect.h"

#include "components/Bitton.h"
#include "components/FramePreview.h"
#include "engine/DocumentTrain.h"
#include "engine/Options.h"
#include "engine/SException.h"
#include "engine/Texts.h"
#include "engine/TransportServices.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Idle.h"
#include "platform/ui/ModalLoop.h"
#include "sdk/Sfx.h"

#include <QGroupBox>
#include <QPointer>
#include <cfenv>
#include <string>

namespace {

// Masks every floating-point exception while it lives (when asked to) and puts the caller's state back: plug-in
// pages may compute with traps that the program keeps enabled.
class FloatMasking {
public:
    explicit FloatMasking(bool on) : on_(on)
    {
        if (on_)
            std::feholdexcept(&saved_);
    }
    ~FloatMasking() { Restore(); }
    FloatMasking(const FloatMasking&) = delete;
    FloatMasking& operator=(const FloatMasking&) = delete;

    void Restore()
    {
        if (!on_)
            return;
        on_ = false;
        std::feclearexcept(FE_ALL_EXCEPT);
        std::fesetenv(&saved_);
    }

private:
    bool on_;
    std::fenv_t saved_{};
};

// How far the preview frame's play button stands from the frame's left edge; the frame sits beside the preset box.
constexpr int kPreviewWidening = 40;

} // namespace

TEffectWrapper::TEffectWrapper(QWidget* owner, Sbase::Page* page, Sfx::Effect* effect, Train* train)
    : TPageForm(owner, page, effect, "Effect\\"), preview(train)
{
    if (!(StartupOptions & StartupNotOnTop))
        SetStayOnTop(true);
    // Room for the preview buttons right of the preset box, which keeps its place.
    SetClientSize(width() + kPreviewWidening, height());
    PresetGroup->move(PresetGroup->x() - kPreviewWidening, PresetGroup->y());
    Preview = new TPreviewFrame(this);
    Preview->move(PresetGroup->geometry().right() + 8, PresetGroup->y() + 18);
    Preview->PreviewAction->OnExecute = [this](TAction*) { PreviewPlayClick(); };
    Preview->StopAction->OnExecute = [this](TAction*) { PreviewStopClick(); };
    if (!preview) {
        Preview->PreviewPlay->hide();
        Preview->PreviewStop->hide();
        Preview->PreviewAction->setEnabled(false);
        Preview->StopAction->setEnabled(false);
    }
    // OK sets its result itself, after the page accepted its values.
    ButtonOk->SetModalResult(mrNone);
    ButtonOk->OnClick = [this] { ButtonOkClick(); };
    ButtonCancel->OnClick = [this] { ButtonCancelClick(); };
    ApplyAction->OnExecute = [this](TAction*) { Guard([this] { return Page()->Apply(); }); };
}

TEffectWrapper::~TEffectWrapper()
{
    if (preview && preview->InUse())
        Transport().ControlStopPlay();
}

void TEffectWrapper::FollowAnchors(QSize delta)
{
    TPageForm::FollowAnchors(delta);
    if (Preview)
        Preview->move(Preview->pos() + QPoint(delta.width(), delta.height()));
}

template <class F> bool TEffectWrapper::Guard(F&& call)
{
    if (fault)
        return false;
    try {
        return GuardedCall(std::forward<F>(call));
    } catch (...) {
        fault = std::current_exception();
        return false;
    }
}

bool TEffectWrapper::CanApply()
{
    return TPageForm::CanApply() && preview && preview->InUse();
}

void TEffectWrapper::PreviewPlayClick()
{
    Transport().ControlStopPlay();
    if (!preview || !Page())
        return;
    const bool ready = Guard([this] {
        if (preview->Position() != 0)
            preview->Rewind();
        return Page()->Apply();
    });
    if (ready)
        Transport().ControlPlayTrain(preview);
}

void TEffectWrapper::PreviewStopClick()
{
    Transport().ControlStopPlay();
}

void TEffectWrapper::ButtonOkClick()
{
    if (Page() && !Guard([this] { return Page()->Apply(); }))
        return;
    SetModalResult(mrOk);
    if (noOwner)
        hide();
    else if (Options.UpdateDefaultPreset)
        Guard([this] { return SaveDefaultPreset(); });
}

void TEffectWrapper::ButtonCancelClick()
{
    SetModalResult(mrCancel);
    if (noOwner)
        hide();
}

TModalResult TEffectWrapper::Loop(QWidget* owner)
{
    ModalRun run;
    run.Window = this;
    run.Owner = owner;
    run.DisableOwner = true;
    // The page's window is made on the first show: plug-in code.
    run.Show = [this] {
        Guard([this] {
            show();
            return true;
        });
    };
    run.WantsEnd = [this] { return fault || ModalResult() != mrNone; };
    if (RunModalLoop(run) == ModalEnd::Destroyed)
        return mrCancel;
    if (fault)
        std::rethrow_exception(fault);
    // Closed by the close box, Escape, the application's end or anything else: Cancel.
    return ModalResult() == mrOk ? mrOk : mrCancel;
}

TModalResult TEffectWrapper::RunModal(TEffectWrapper* wrapper, QWidget* owner)
{
    QPointer<TEffectWrapper> alive(wrapper);
    wrapper->Preview->setFocusPolicy(Qt::NoFocus);
    wrapper->noOwner = owner == nullptr;
    wrapper->fault = nullptr;
    wrapper->SetModalResult(mrNone);
    FloatMasking masking((StartupOptions & StartupMaskFloatExceptions) != 0);
    auto cleanUp = [&] {
        masking.Restore();
        if (alive && alive->Page())
            ReleaseGuarded([page = alive->Page()] { page->Hide(); });
    };
    TModalResult result = mrCancel;
    try {
        // The loop shows the window over its owner, disables the owner meanwhile and hides the window again.
        result = wrapper->Loop(owner);
    } catch (...) {
        cleanUp();
        delete alive.data();
        MessageDlg(InterfaceText(Text::PluginException), mtError, mbOK);
        throw;
    }
    cleanUp();
    return alive ? result : mrCancel;
}

const char* ShowEffectSettings(Sfx::Effect* effect, QWidget* owner, Train* preview, TEffectWrapper** window)
{
    if (window)
        *window = nullptr;
    Sbase::Page* page = nullptr;
    std::string caption;
    try {
        GuardedCall([&] {
            if (effect && (effect->GetAbilities() & Sfx::EffectHasSettings))
                page = effect->CreatePage();
            if (page)
                caption = effect->GetName() ? effect->GetName() : "";
        });
    } catch (...) {
        MessageDlg(InterfaceText(Text::PluginException), mtError, mbOK);
        throw;
    }
    if (!page)
        return InterfaceText(Text::EffectHasNoSettings);
    // The preview player hands a chain back through its Release: only a chain that can do so is previewed.
    auto* handedBack = dynamic_cast<TrainEffect*>(preview);
    if (handedBack)
        handedBack->deleteOnRelease = 0;
    auto* wrapper = new TEffectWrapper(owner, page, effect, handedBack);
    wrapper->setWindowTitle(QString::fromUtf8(caption.c_str()));
    QPointer<TEffectWrapper> alive(wrapper);
    if (window)
        *window = wrapper;
    TModalResult result = mrCancel;
    try {
        result = TEffectWrapper::RunModal(wrapper, owner);
    } catch (...) {
        if (window)
            *window = nullptr;
        throw;
    }
    if (window)
        *window = nullptr;
    delete alive.data();
    return result == mrOk ? nullptr : InterfaceText(Text::SettingsCancelled);
}
