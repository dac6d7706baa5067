/*
 * Keeps one constant table of effects and derives from it everything the rest of the program asks
 * for. The module record exposes the table's names, flags and icons as an entry array, while the
 * factories stay behind the create-by-name function that the record also carries. A caller
 * therefore picks an entry, hands its name back, and the lookup finds the table line and runs its
 * factory. Position i means the same effect in the table, the entry array and the location text,
 * so the order of the lines is shared by all three.
 */
#include "effects/BuiltinEffects.h"

#include "effects/EffectAutoTrim.h"
#include "effects/EffectBand.h"
#include "effects/EffectChannelMix.h"
#include "effects/EffectDoppler.h"
#include "effects/EffectDynamics.h"
#include "effects/EffectEcho.h"
#include "effects/EffectEqualizer.h"
#include "effects/EffectExpander.h"
#include "effects/EffectFade.h"
#include "effects/EffectFlanger.h"
#include "effects/EffectFrequencyFilter.h"
#include "effects/EffectInterpolate.h"
#include "effects/EffectInvert.h"
#include "effects/EffectMatch.h"
#include "effects/EffectMaxMatch.h"
#include "effects/EffectMaximize.h"
#include "effects/EffectMechanize.h"
#include "effects/EffectNoiseReduction.h"
#include "effects/EffectOffset.h"
#include "effects/EffectPan.h"
#include "effects/EffectParametricEQ.h"
#include "effects/EffectPass.h"
#include "effects/EffectPitch.h"
#include "effects/EffectPopClick.h"
#include "effects/EffectRemoveVocals.h"
#include "effects/EffectReverb.h"
#include "effects/EffectReverse.h"
#include "effects/EffectSilence.h"
#include "effects/EffectSmoother.h"
#include "effects/EffectTimeWarp.h"
#include "effects/EffectVolume.h"
#include "effects/EffectVolumeShape.h"
#include "engine/Texts.h"
#include "plugins/PluginManager.h"

#include <array>
#include <cstring>

namespace {

// One line per effect, in catalogue order.
constexpr BuiltinEffect kCatalogue[] = {
    {Text::AutoTrimEffect, AutoTrimEffect::Abilities, 1350, CreateAutoTrimEffect},
    {Text::Doppler, DopplerEffect::Abilities, 1030, CreateDopplerEffect},
    {Text::Dynamics, DynamicsEffect::Abilities, 1040, CreateDynamicsEffect},
    {Text::Echo, EchoEffect::Abilities, 1050, CreateEchoEffect},
    {Text::CompressorExpander, ExpanderEffect::Abilities, 1070, CreateExpanderEffect},
    {Text::Flanger, FlangerEffect::Abilities, 1100, CreateFlangerEffect},
    {Text::Interpolate, InterpolateEffect::Abilities, 1110, CreateInterpolateEffect},
    {Text::Invert, InvertEffect::Abilities, 1120, CreateInvertEffect},
    {Text::Mechanize, MechanizeEffect::Abilities, 1140, CreateMechanizeEffect},
    {Text::Offset, OffsetEffect::Abilities, 1160, CreateOffsetEffect},
    {Text::Pitch, PitchEffect::Abilities, 1200, CreatePitchEffect},
    {Text::Reverb, ReverbEffect::Abilities, 1230, CreateReverbEffect},
    {Text::Reverse, ReverseEffect::Abilities, 1240, CreateReverseEffect},
    {Text::TimeWarp, TimeWarpEffect::Abilities, 1270, CreateTimeWarpEffect},
    {Text::BandPassStop, BandEffect::Abilities, 1010, CreateBandEffect},
    {Text::Equalizer, EqualizerEffect::Abilities, 1060, CreateEqualizerEffect},
    {Text::LowHighPass, PassEffect::Abilities, 1190, CreatePassEffect},
    {Text::NoiseReduction, NoiseReductionEffect::Abilities, 1150, CreateNoiseReductionEffect},
    {Text::ParametricEqualizer, ParametricEQEffect::Abilities, 1180, CreateParametricEQEffect},
    {Text::PopsClicks, DeclickEffect::Abilities, 1210, CreateDeclickEffect},
    {Text::SilenceReduction, SilencerEffect::Abilities, 1330, CreateSilencerEffect},
    {Text::Smoother, SmootherEffect::Abilities, 1260, CreateSmootherEffect},
    {Text::SpectrumFilter, SpectrumFilterEffect::Abilities, 1360, CreateSpectrumFilterEffect},
    {Text::ChannelMixer, ChannelMixEffect::Abilities, 1020, CreateChannelMixEffect},
    {Text::BestMatch, MaxMatchEffect::Abilities, 1340, CreateMaxMatchEffect},
    {Text::Pan, PanEffect::Abilities, 1170, CreatePanEffect},
    {Text::RemoveVocals, RemoveVocalsEffect::Abilities, 1220, CreateRemoveVocalsEffect},
    {Text::ChangeVolume, VolumeEffect::Abilities, 1300, CreateVolumeEffect},
    {Text::FadeOut, FadeEffect::Abilities, 1090, CreateFadeOutEffect},
    {Text::FadeIn, FadeEffect::Abilities, 1080, CreateFadeInEffect},
    {Text::MaximizeVolume, MaximizeEffect::Abilities, 1130, CreateMaximizeEffect},
    {Text::MatchVolume, MatchEffect::Abilities, 1310, CreateMatchEffect},
    {Text::ShapeVolume, VolumeShapeEffect::Abilities, 1320, CreateVolumeShapeEffect},
};
// Taken from the table itself, so a new line resizes the entry array, the record's count and the
// index check together.
constexpr size_t kCount = std::size(kCatalogue);

// The record's entries: the names point into the interface text table. Made on first use, so that a static
// object of another unit that reads the record finds them filled.
const std::array<Sfx::EffectEntry, kCount>& Entries()
{
    // The lambda runs once, on the first call; the language makes other threads that arrive
    // meanwhile wait for it. The entries keep the name pointers obtained then, whereas
    // CreateBuiltinEffect asks InterfaceText again on each call.
    static const std::array<Sfx::EffectEntry, kCount> entries = [] {
        std::array<Sfx::EffectEntry, kCount> filled{};
        for (size_t i = 0; i < kCount; ++i)
            filled[i] = {InterfaceText(kCatalogue[i].name), kCatalogue[i].flags, kCatalogue[i].icon};
        return filled;
    }();
    return entries;
}

} // namespace

// The span views the static table without copying it, so it stays valid for the whole run.
std::span<const BuiltinEffect> BuiltinEffects()
{
    return kCatalogue;
}

const Sfx::Interface& BuiltinEffectRecord()
{
    // Calling Entries() inside the initializer fills the array before its address is stored, and
    // both are static, so the pointer outlives every caller's use of the record.
    static const Sfx::Interface record = {1.0f, static_cast<int32_t>(kCount), Entries().data(), CreateBuiltinEffect,
                                          nullptr};
    return record;
}

// Searches the table in order and the first equal name wins, so display names must be unique: a
// second line with the same text could not be created by name.
Sfx::Effect* CreateBuiltinEffect(const char* name)
{
    // strcmp must not be given a null pointer.
    if (!name)
        return nullptr;
    for (const BuiltinEffect& effect : kCatalogue) {
        if (std::strcmp(name, InterfaceText(effect.name)) != 0)
            continue;
        // Keeps an exception from leaving through the function pointer in the record. The caller
        // gets the same null as for an unknown name, and no further line is tried.
        try {
            return effect.create();
        } catch (...) {
            return nullptr; // a stage that could not get its buffers
        }
    }
    return nullptr;
}

std::string BuiltinEffectLocation(int index)
{
    // With the present 33 lines, index 32 names ShapeVolume, while 33 and -1 both give an empty
    // text. The cast comes after the sign test and matches kCount's unsigned type.
    if (index < 0 || static_cast<size_t>(index) >= kCount)
        return {};
    return MakePluginLocation(BuiltinModuleName, InterfaceText(kCatalogue[index].name));
}
