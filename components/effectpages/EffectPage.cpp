/*
 * Chooses and builds the settings page for an effect, and holds the look shared by the effect
 * forms. MakePage runs through a table of small functions; each tries one effect class by dynamic
 * cast and yields null for another, so the first match ends the search. A match builds the form
 * from the typed effect and hands it to a page object along with the help topic and flags. A
 * separate helper formats a level as gain and decibels.
 */
#include "components/effectpages/EffectPage.h"

#include "components/effectpages/FormBand.h"
#include "components/effectpages/FormChannelMix.h"
#include "components/effectpages/FormDoppler.h"
#include "components/effectpages/FormDynamics.h"
#include "components/effectpages/FormEcho.h"
#include "components/effectpages/FormEqualizer.h"
#include "components/effectpages/FormExpander.h"
#include "components/effectpages/FormFade.h"
#include "components/effectpages/FormFlanger.h"
#include "components/effectpages/FormFrequencyFilter.h"
#include "components/effectpages/FormMaximize.h"
#include "components/effectpages/FormMechanize.h"
#include "components/effectpages/FormNoiseReduction.h"
#include "components/effectpages/FormOffset.h"
#include "components/effectpages/FormPan.h"
#include "components/effectpages/FormParametricEQ.h"
#include "components/effectpages/FormPassFilter.h"
#include "components/effectpages/FormPitch.h"
#include "components/effectpages/FormPopClick.h"
#include "components/effectpages/FormRemoveVocals.h"
#include "components/effectpages/FormReverb.h"
#include "components/effectpages/FormSilenceReduction.h"
#include "components/effectpages/FormSmoother.h"
#include "components/effectpages/FormTimeWarp.h"
#include "components/effectpages/FormVolume.h"
#include "components/effectpages/FormVolumeMatch.h"
#include "components/effectpages/FormVolumeShape.h"

#include "engine/LevelConversion.h"

#include <charconv>
#include <cmath>
#include <memory>
#include <string>

namespace {

// Uses to_chars because it ignores the locale: the decimal separator is a point whatever the
// user's settings. A failed conversion gives "?" instead of a partly written buffer.
std::string Fixed(double value, int decimals)
{
    // The largest double has 309 digits before the point; with a sign, the point and the 4
    // decimals asked for below that makes 315 characters. A caller wanting many more decimals has
    // to enlarge the buffer.
    char text[400]; // fixed notation of any double fits
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    return result.ec == std::errc() ? std::string(text, result.ptr) : std::string("?");
}

} // namespace

QString LevelText(double level)
{
    const double dB = GainToDb(level);
    // Only the plus is added here, as to_chars writes the minus itself. The test is signbit and
    // not a comparison with zero because to_chars keeps the sign of small negatives: -0.001 dB
    // prints as "-0.00", and a comparison would treat -0.0 as positive and give "+-0.00". Plain
    // zero reads "+0.00dB".
    const std::string sign = std::signbit(dB) ? "" : "+";
    return QString::fromStdString(Fixed(level, 4) + " (" + sign + Fixed(dB, 2) + "dB)");
}

// ---- TFormEffectPage ----

TFormEffectPage::TFormEffectPage(QWidget* owner) : TValidForm(owner)
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    // Qt fills the background from the palette's Window role, so this flag and the role change
    // below work together: the page is painted in the button colour.
    setAutoFillBackground(true);
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);
    // A starting size only. The constructors of derived forms run after this one and may set their
    // own.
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
    // The cast also succeeds for a class derived from Effect. If one effect class ever derives
    // from another that has a page, the derived one must stand earlier in the table, or it gets
    // its base's form.
    auto* typed = dynamic_cast<Effect*>(&effect);
    if (!typed)
        return nullptr;
    // The unique_ptr owns the form until the page is being constructed, so an exception before
    // that point still destroys it. After release nothing here deletes the form.
    auto form = std::make_unique<Form>(*typed);
    return new SXEffectPage(effect, form.release(), helpTopic, extraFlags);
}

EffectPageLink* VolumePage(SXEffect& e)
{
    return MakeFormPage<VolumeEffect, TVolumeForm>(e, VolumeEffect::HelpTopic, 0);
}

// Casts before calling the template because the help topic is asked of the effect object and not
// of the class. The template repeats the cast, which costs little and keeps one path for building
// pages.
EffectPageLink* FadePage(SXEffect& e)
{
    auto* fade = dynamic_cast<FadeEffect*>(&e);
    return fade ? MakeFormPage<FadeEffect, TFadeForm>(e, fade->HelpTopic(), 0) : nullptr;
}

EffectPageLink* MatchPage(SXEffect& e)
{
    return MakeFormPage<MatchEffect, TVolumeMatchForm>(e, MatchEffect::HelpTopic, 0);
}

EffectPageLink* MaximizePage(SXEffect& e)
{
    return MakeFormPage<MaximizeEffect, TMaximizeForm>(e, MaximizeEffect::HelpTopic, 0);
}

EffectPageLink* OffsetPage(SXEffect& e)
{
    return MakeFormPage<OffsetEffect, TOffsetForm>(e, OffsetEffect::HelpTopic, 0);
}

// The shape pages take the host's size and have an Apply button: the curve reaches the effect when applied.
EffectPageLink* PanPage(SXEffect& e)
{
    return MakeFormPage<PanEffect, TPanForm>(e, PanEffect::HelpTopic, Sbase::PageCanApply | Sbase::PageSizeable);
}

EffectPageLink* VolumeShapePage(SXEffect& e)
{
    return MakeFormPage<VolumeShapeEffect, TVolumeShapeForm>(e, VolumeShapeEffect::HelpTopic,
                                                             Sbase::PageCanApply | Sbase::PageSizeable);
}

EffectPageLink* BandPage(SXEffect& e)
{
    return MakeFormPage<BandEffect, TBandForm>(e, BandEffect::HelpTopic, 0);
}

EffectPageLink* ChannelMixPage(SXEffect& e)
{
    return MakeFormPage<ChannelMixEffect, TChannelMixForm>(e, ChannelMixEffect::HelpTopic, 0);
}

// Carries the same two flags as the shape pages above: its form also edits a curve that reaches
// the effect only when its settings are validated.
EffectPageLink* DopplerPage(SXEffect& e)
{
    return MakeFormPage<DopplerEffect, TDopplerForm>(e, DopplerEffect::HelpTopic,
                                                     Sbase::PageCanApply | Sbase::PageSizeable);
}

EffectPageLink* DynamicsPage(SXEffect& e)
{
    return MakeFormPage<DynamicsEffect, TDynamicsForm>(e, DynamicsEffect::HelpTopic,
                                                       Sbase::PageCanApply | Sbase::PageSizeable);
}

EffectPageLink* MechanizePage(SXEffect& e)
{
    return MakeFormPage<MechanizeEffect, TMechanizeForm>(e, MechanizeEffect::HelpTopic, 0);
}

EffectPageLink* EchoPage(SXEffect& e)
{
    return MakeFormPage<EchoEffect, TEchoForm>(e, EchoEffect::HelpTopic, 0);
}

EffectPageLink* ExpanderPage(SXEffect& e)
{
    return MakeFormPage<ExpanderEffect, TExpanderForm>(e, ExpanderEffect::HelpTopic, 0);
}

EffectPageLink* FlangerPage(SXEffect& e)
{
    return MakeFormPage<FlangerEffect, TFlangerForm>(e, FlangerEffect::HelpTopic, 0);
}

EffectPageLink* EqualizerPage(SXEffect& e)
{
    return MakeFormPage<EqualizerEffect, TEqualizerForm>(e, EqualizerEffect::HelpTopic, 0);
}

// The one page here that can apply without being sizeable.
EffectPageLink* PitchPage(SXEffect& e)
{
    return MakeFormPage<PitchEffect, TPitchForm>(e, PitchEffect::HelpTopic, Sbase::PageCanApply);
}

EffectPageLink* ReverbPage(SXEffect& e)
{
    return MakeFormPage<ReverbEffect, TReverbForm>(e, ReverbEffect::HelpTopic, 0);
}

EffectPageLink* TimeWarpPage(SXEffect& e)
{
    return MakeFormPage<TimeWarpEffect, TTimeWarpForm>(e, TimeWarpEffect::HelpTopic, 0);
}

EffectPageLink* PassPage(SXEffect& e)
{
    return MakeFormPage<PassEffect, TPassFilterForm>(e, PassEffect::HelpTopic, 0);
}

EffectPageLink* NoiseReductionPage(SXEffect& e)
{
    return MakeFormPage<NoiseReductionEffect, TNoiseReductionForm>(e, NoiseReductionEffect::HelpTopic,
                                                                   Sbase::PageCanApply | Sbase::PageSizeable);
}

// Sizeable but without the apply flag, the opposite of the pitch page; the spectrum filter page is
// flagged the same way.
EffectPageLink* ParametricEQPage(SXEffect& e)
{
    return MakeFormPage<ParametricEQEffect, TParametricEQForm>(e, ParametricEQEffect::HelpTopic, Sbase::PageSizeable);
}

// The effect class and the form go by different names here; the match is made on DeclickEffect.
EffectPageLink* PopClickPage(SXEffect& e)
{
    return MakeFormPage<DeclickEffect, TPopClickForm>(e, DeclickEffect::HelpTopic, 0);
}

EffectPageLink* SilencePage(SXEffect& e)
{
    return MakeFormPage<SilencerEffect, TSilenceReductionForm>(e, SilencerEffect::HelpTopic, 0);
}

EffectPageLink* SmootherPage(SXEffect& e)
{
    return MakeFormPage<SmootherEffect, TSmootherForm>(e, SmootherEffect::HelpTopic, 0);
}

EffectPageLink* SpectrumFilterPage(SXEffect& e)
{
    return MakeFormPage<SpectrumFilterEffect, TSpectrumFilterForm>(e, SpectrumFilterEffect::HelpTopic,
                                                                   Sbase::PageSizeable);
}

EffectPageLink* RemoveVocalsPage(SXEffect& e)
{
    return MakeFormPage<RemoveVocalsEffect, TRemoveVocalsForm>(e, RemoveVocalsEffect::HelpTopic, 0);
}

// One line per built-in effect with a page.
// clang-format off
constexpr EffectPageLink* (*kPages[])(SXEffect&) = {
    VolumePage,
    FadePage,
    MatchPage,
    MaximizePage,
    OffsetPage,
    PanPage,
    VolumeShapePage,
    DopplerPage,
    DynamicsPage,
    EchoPage,
    ExpanderPage,
    FlangerPage,
    MechanizePage,
    BandPage,
    EqualizerPage,
    ChannelMixPage,
    PitchPage,
    ReverbPage,
    TimeWarpPage,
    PassPage,
    NoiseReductionPage,
    ParametricEQPage,
    PopClickPage,
    SilencePage,
    SmootherPage,
    SpectrumFilterPage,
    RemoveVocalsPage,
};
// clang-format on

} // namespace

// Returns a newly allocated page, or null when no entry knows the effect's class, so the caller
// must be ready for an effect without a page. A page function that is not listed in the table is
// never tried. Each call builds a new form and page; nothing is cached.
EffectPageLink* EffectPages::MakePage(SXEffect& effect)
{
    // A null from one entry means only that the class differs, so the search goes on to the next.
    for (auto make : kPages)
        if (EffectPageLink* page = make(effect))
            return page;
    return nullptr;
}
