/*
 * Formats levels for display, sets the common look of the effect forms and finds the page for an
 * effect. MakePage offers the effect to the makers in kPages one after another. Each tests the
 * effect's class and answers null when it does not fit; the one that fits builds its form around
 * the effect and wraps it in an SXEffectPage, which takes the form over. The first page made ends
 * the search.
 */
#include "pages/effects/EffectPage.h"

#include "pages/effects/FormBand.h"
#include "pages/effects/FormChannelMix.h"
#include "pages/effects/FormDoppler.h"
#include "pages/effects/FormDynamics.h"
#include "pages/effects/FormEcho.h"
#include "pages/effects/FormEqualizer.h"
#include "pages/effects/FormExpander.h"
#include "pages/effects/FormFade.h"
#include "pages/effects/FormFlanger.h"
#include "pages/effects/FormFrequencyFilter.h"
#include "pages/effects/FormMaximize.h"
#include "pages/effects/FormMechanize.h"
#include "pages/effects/FormNoiseReduction.h"
#include "pages/effects/FormOffset.h"
#include "pages/effects/FormPan.h"
#include "pages/effects/FormParametricEQ.h"
#include "pages/effects/FormPassFilter.h"
#include "pages/effects/FormPitch.h"
#include "pages/effects/FormPopClick.h"
#include "pages/effects/FormRemoveVocals.h"
#include "pages/effects/FormReverb.h"
#include "pages/effects/FormSilenceReduction.h"
#include "pages/effects/FormSmoother.h"
#include "pages/effects/FormTimeWarp.h"
#include "pages/effects/FormVolume.h"
#include "pages/effects/FormVolumeMatch.h"
#include "pages/effects/FormVolumeShape.h"

#include "engine/LevelConversion.h"

#include <charconv>
#include <cmath>
#include <memory>
#include <string>

namespace {

// std::to_chars ignores the locale, so the decimal sign is a point everywhere. The largest double
// has 309 digits before the point, so with sign, point and the four decimals used here at most 315
// characters are needed. A failed conversion gives "?".
std::string Fixed(double value, int decimals)
{
    char text[400]; // fixed notation of any double fits
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    return result.ec == std::errc() ? std::string(text, result.ptr) : std::string("?");
}

} // namespace

QString LevelText(double level)
{
    const double dB = GainToDb(level);
    // Fixed writes a minus itself, so only the plus is added here. The sign bit is tested instead
    // of "< 0" because a negative zero is also printed with its minus and would otherwise come out
    // as "+-0.00".
    const std::string sign = std::signbit(dB) ? "" : "+";
    return QString::fromStdString(Fixed(level, 4) + " (" + sign + Fixed(dB, 2) + "dB)");
}

// ---- TFormEffectPage ----

TFormEffectPage::TFormEffectPage(QWidget* owner) : TValidForm(owner)
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setAutoFillBackground(true);
    QPalette face = palette();
    // The automatic background is painted in the Window colour, so giving that role the Button
    // colour tints the whole page.
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);
    // A starting size only: forms such as TBandForm set their own after this constructor has run.
    SetClientSize(334, 120);
    move(0, 0);
}

// ---- EffectPages ----

namespace {

// The form of an effect of that class (which fills its controls from the effect's settings as it is made) wrapped
// in a page; null for another class.
template <class Effect, class Form>
EffectPageLink* MakeFormPage(SXEffect& effect, const char* helpTopic, uint32_t extraFlags)
{
    // The cast also accepts classes derived from Effect, so an entry for a derived class would
    // have to stand before that of its base.
    auto* typed = dynamic_cast<Effect*>(&effect);
    if (!typed)
        return nullptr;
    auto form = std::make_unique<Form>(*typed);
    // release() ends the local ownership at the moment the page takes the form over; deleting the
    // form here too would destroy it twice.
    return new SXEffectPage(effect, form.release(), helpTopic, extraFlags);
}

// The page of an effect class whose help topic is the class's own.
template <class Effect, class Form, uint32_t ExtraFlags = 0> EffectPageLink* FormPage(SXEffect& effect)
{
    return MakeFormPage<Effect, Form>(effect, Effect::HelpTopic, ExtraFlags);
}

// The help topic is asked of the effect object here, where FormPage uses a constant of the class.
// That is why the cast comes before MakeFormPage, which repeats it for the form.
EffectPageLink* FadePage(SXEffect& e)
{
    auto* fade = dynamic_cast<FadeEffect*>(&e);
    return fade ? MakeFormPage<FadeEffect, TFadeForm>(e, fade->HelpTopic(), 0) : nullptr;
}

// One line per built-in effect with a page. The shape pages take the host's size and have an Apply button: the
// curve reaches the effect when applied.
// clang-format off
constexpr EffectPageLink* (*kPages[])(SXEffect&) = {
    FormPage<VolumeEffect, TVolumeForm>,
    FadePage,
    FormPage<MatchEffect, TVolumeMatchForm>,
    FormPage<MaximizeEffect, TMaximizeForm>,
    FormPage<OffsetEffect, TOffsetForm>,
    FormPage<PanEffect, TPanForm, Sbase::PageCanApply | Sbase::PageSizeable>,
    FormPage<VolumeShapeEffect, TVolumeShapeForm, Sbase::PageCanApply | Sbase::PageSizeable>,
    FormPage<DopplerEffect, TDopplerForm, Sbase::PageCanApply | Sbase::PageSizeable>,
    FormPage<DynamicsEffect, TDynamicsForm, Sbase::PageCanApply | Sbase::PageSizeable>,
    FormPage<EchoEffect, TEchoForm>,
    FormPage<ExpanderEffect, TExpanderForm>,
    FormPage<FlangerEffect, TFlangerForm>,
    FormPage<MechanizeEffect, TMechanizeForm>,
    FormPage<BandEffect, TBandForm>,
    FormPage<EqualizerEffect, TEqualizerForm>,
    FormPage<ChannelMixEffect, TChannelMixForm>,
    FormPage<PitchEffect, TPitchForm, Sbase::PageCanApply>,
    FormPage<ReverbEffect, TReverbForm>,
    FormPage<TimeWarpEffect, TTimeWarpForm, Sbase::PageCanApply>,
    FormPage<PassEffect, TPassFilterForm>,
    FormPage<NoiseReductionEffect, TNoiseReductionForm, Sbase::PageCanApply | Sbase::PageSizeable>,
    FormPage<ParametricEQEffect, TParametricEQForm, Sbase::PageSizeable>,
    FormPage<DeclickEffect, TPopClickForm>,
    FormPage<SilencerEffect, TSilenceReductionForm>,
    FormPage<SmootherEffect, TSmootherForm>,
    FormPage<SpectrumFilterEffect, TSpectrumFilterForm, Sbase::PageCanApply | Sbase::PageSizeable>,
    FormPage<RemoveVocalsEffect, TRemoveVocalsForm>,
};
// clang-format on

} // namespace

EffectPageLink* EffectPages::MakePage(SXEffect& effect)
{
    // Makers that do not fit return before they create a form, so trying the whole table builds
    // one page at most.
    for (auto make : kPages)
        if (EffectPageLink* page = make(effect))
            return page;
    return nullptr;
}
