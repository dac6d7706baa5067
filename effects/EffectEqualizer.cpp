#include "effects/EffectEqualizer.h"

#include "effects/EffectMath.h"
#include "effects/FilterPairs.h"
#include "engine/IIRFilter.h"
#include "engine/LevelConversion.h"
#include "engine/Texts.h"
#include "plugins/ConfigStream.h"

#include <algorithm>
#include <new>

namespace {

// A gain the page can set: a number within its range of decibels. The ends are widened by a hair so that a gain
// stored from an end of the page's range reads back through the conversion's rounding.
bool GainInRange(double gain)
{
    return std::isfinite(gain) && gain > 0.0 &&
           InRange(GainToDb(gain), EqualizerEffect::MinDb - 1e-9, EqualizerEffect::MaxDb + 1e-9);
}

} // namespace

EqualizerEffect::EqualizerEffect() : input(Sfx::BlockFloats), band(Sfx::BlockFloats), sum(Sfx::BlockFloats)
{
    Build();
}

const char* EqualizerEffect::GetName()
{
    return InterfaceText(Text::Equalizer);
}

bool EqualizerEffect::WriteConfig(Sbase::ConfigWrite* stream)
{
    const Settings now = Current();
    try {
        for (double gain : now.gains)
            WriteConfigField(stream, gain);
        WriteConfigField(stream, now.volume);
        return true;
    } catch (const Sbase::ConfigException&) {
        return false;
    }
}

bool EqualizerEffect::ReadConfig(Sbase::ConfigRead* stream)
{
    Settings stored;
    try {
        for (double& gain : stored.gains)
            ReadConfigField(stream, gain);
        ReadConfigField(stream, stored.volume);
    } catch (const Sbase::ConfigException&) {
        return false;
    }
    if (!std::all_of(stored.gains.begin(), stored.gains.end(), GainInRange) || !GainInRange(stored.volume))
        return false;
    SetSettings(stored);
    FillPage();
    return true;
}

bool EqualizerEffect::SetSource(Sfx::Transform* from)
{
    if (!AttachSource(from))
        return false;
    std::lock_guard<std::mutex> hold(settingsLock);
    Build();
    return true;
}

void EqualizerEffect::Rewind()
{
    SXEffectStereo::Rewind();
    std::lock_guard<std::mutex> hold(settingsLock);
    ClearHistories();
}

int EqualizerEffect::Read(float* frames, int wanted)
{
    if (!source)
        return 0;
    const int got = source->Read(frames, wanted);
    if (got <= 0 || (!processLeft && !processRight))
        return got;
    std::lock_guard<std::mutex> hold(settingsLock);
    for (int at = 0; at < got; at += Sfx::BlockFrames)
        Process(frames + static_cast<int64_t>(at) * channels, std::min(Sfx::BlockFrames, got - at));
    return got;
}

EqualizerEffect::Settings EqualizerEffect::Current()
{
    std::lock_guard<std::mutex> hold(settingsLock);
    return settings;
}

void EqualizerEffect::SetSettings(const Settings& wanted)
{
    std::lock_guard<std::mutex> hold(settingsLock);
    settings = wanted;
}

int EqualizerEffect::BandCount()
{
    std::lock_guard<std::mutex> hold(settingsLock);
    return count;
}

void EqualizerEffect::Build()
{
    // The Nyquist frequency in whole hertz; the band passes stop where an edge comes within 200 Hz of it.
    const double nyquist = static_cast<double>(rate / 2);
    const int limit = static_cast<int>(nyquist - 200);
    bank[0].fourthOrder = false;
    DesignPassSections(4, bank[0].b.data(), bank[0].a.data(), Edges[0] / Margin / nyquist, false);
    int k = 1;
    while (Edges[k] < limit && k < Bands - 1) {
        Filter& f = bank[k];
        f.fourthOrder = true;
        DesignBandSections(4, f.b.data(), f.a.data(), Edges[k - 1] * Margin / nyquist, Edges[k] / Margin / nyquist,
                           true);
        ++k;
    }
    bank[k].fourthOrder = false;
    DesignPassSections(4, bank[k].b.data(), bank[k].a.data(), Edges[k - 1] * Margin / nyquist, true);
    count = k + 1;
    ClearHistories();
}

void EqualizerEffect::ClearHistories()
{
    for (Filter& f : bank) {
        f.xLeft.fill(0.0);
        f.yLeft.fill(0.0);
        f.xRight.fill(0.0);
        f.yRight.fill(0.0);
    }
}

void EqualizerEffect::Process(float* frames, int n)
{
    const size_t floats = 2 * static_cast<size_t>(n);
    ToPairs(frames, n, channels, input.items);
    std::fill_n(sum.items, floats, 0.0);
    for (int i = 0; i < count; ++i) {
        Filter& f = bank[static_cast<size_t>(i)];
        // The last band built takes the gain of its own column, whichever that is.
        const double gain = settings.gains[static_cast<size_t>(i)];
        std::copy_n(input.items, floats, band.items);
        if (f.fourthOrder)
            RunFourthOrderCascadePairs(band.items, n, f.xLeft.data(), f.yLeft.data(), f.xRight.data(), f.yRight.data(),
                                       f.b.data(), f.a.data(), 1);
        else
            RunSecondOrderCascadePairs(band.items, n, f.xLeft.data(), f.yLeft.data(), f.xRight.data(), f.yRight.data(),
                                       f.b.data(), f.a.data(), 1);
        for (size_t j = 0; j < floats; ++j)
            sum.items[j] += gain * band.items[j];
    }
    for (size_t j = 0; j < floats; ++j)
        sum.items[j] *= settings.volume;
    FromPairs(sum.items, n, channels, processLeft, processRight, frames);
}

Sfx::Effect* CreateEqualizerEffect()
{
    return new (std::nothrow) EqualizerEffect;
}
