/*
 * Multiplies a channel's spectrum by a table of gains sampled from a drawn curve. Configure and
 * SetShape check their input, store it under settingsLock and have BuildTables refill both tables;
 * ChannelStep then applies a channel's table one hop at a time. ReadConfig and WriteConfig carry
 * the same state through a stream, while Current and Curve hand out copies taken under the lock.
 * The tables depend on a frame layout, so a curve set before there is one is stored without being
 * sampled.
 */
#include "effects/EffectFrequencyFilter.h"

#include "effects/EffectMath.h"
#include "effects/EffectShape.h"
#include "effects/SettingsRecord.h"
#include "engine/LevelConversion.h"
#include "engine/Texts.h"
#include "plugins/ConfigStream.h"

#include <new>

SpectrumFilterEffect::SpectrumFilterEffect()
{
    curve.SetShape(DefaultCurve());
}

Shape SpectrumFilterEffect::DefaultCurve()
{
    // Two points are the fewest that Configure and SetShape accept; with both at 0 dB the line
    // between them has a gain of 1.
    Shape flat;
    flat.count = 2;
    flat.points[0] = {0.0, 0.0};
    flat.points[1] = {MaxFrequency, 0.0};
    flat.XMin = MinFrequency;
    flat.XMax = MaxFrequency;
    flat.YMin = MinLevel;
    flat.YMax = MaxLevel;
    return flat;
}

const char* SpectrumFilterEffect::GetName()
{
    return InterfaceText(Text::SpectrumFilter);
}

bool SpectrumFilterEffect::WriteConfig(Sbase::ConfigWrite* stream)
{
    const Shape now = Curve();
    const Settings values = Current();
    WriteConfigField(stream, Version);
    if (!SaveShape(now, stream, true))
        return false;
    SettingsRecord::Write(stream, values);
    return true;
}

bool SpectrumFilterEffect::ReadConfig(Sbase::ConfigRead* stream)
{
    int32_t version = 0;
    ReadConfigField(stream, version);
    if (version > Version)
        return false;
    // Shape and numbers are parsed into locals, so a refusal or an exception part way leaves the
    // members untouched.
    Shape stored = Curve();
    if (!LoadShape(stored, stream, true))
        return false;
    Settings values;
    SettingsRecord::ReadEach(stream, values);
    if (!SettingsRecord::Valid(values))
        return false;
    // Without a page (or once reading has begun) the settings apply at once; otherwise the page applies them.
    if (page == nullptr || HasRead())
        return Configure(values.exponent, values.overlap, stored, values.gain);
    {
        std::lock_guard<std::recursive_mutex> hold(settingsLock);
        settings = values;
        curve.SetShape(stored);
    }
    FillPage();
    return true;
}

bool SpectrumFilterEffect::Configure(int exponent, int overlap, const Shape& wanted, double gain)
{
    const Settings values{exponent, overlap, gain};
    if (!SettingsRecord::Valid(values) || wanted.count < 2)
        return false;
    {
        std::lock_guard<std::recursive_mutex> hold(settingsLock);
        settings = values;
        // Must precede BuildTables, which takes its bin width and loop length from the layout.
        Layout(exponent, overlap);
        curve.SetShape(wanted);
        BuildTables();
    }
    FillPage();
    return true;
}

bool SpectrumFilterEffect::SetShape(const Shape& wanted, double gain)
{
    if (wanted.count < 2)
        return false;
    std::lock_guard<std::recursive_mutex> hold(settingsLock);
    // Working on a copy keeps the current exponent and overlap and lets a refused gain leave the
    // stored settings alone.
    Settings values = settings;
    values.gain = gain;
    if (!SettingsRecord::Valid(values))
        return false;
    settings = values;
    curve.SetShape(wanted);
    BuildTables();
    return true;
}

// Callers hold settingsLock, since this reads the settings and the curve and rewrites both tables.
void SpectrumFilterEffect::BuildTables()
{
    // Without a layout there are no bins to fill, and the bin width below would divide by zero.
    if (frameSize == 0)
        return;
    curve.Rewind();
    const double binWidth = static_cast<double>(rate) / frameSize;
    const double gain = settings.gain;
    for (int i = 0; i < half; ++i) {
        // At a rate of 48000 and a frame size of 4096 a bin is 11.71875 Hz wide, so bin 100 takes
        // the curve's level at 1171.875 Hz. A level of -20 dB there with a master gain of 2 stores
        // 0.1 x 2 = 0.2.
        const auto value = static_cast<float>(DbToGain(CurveLevelAt(curve, i * binWidth)) * gain);
        left.table[static_cast<size_t>(i)] = value;
        right.table[static_cast<size_t>(i)] = value;
    }
}

SpectrumFilterEffect::Settings SpectrumFilterEffect::Current()
{
    std::lock_guard<std::recursive_mutex> hold(settingsLock);
    return settings;
}

Shape SpectrumFilterEffect::Curve()
{
    std::lock_guard<std::recursive_mutex> hold(settingsLock);
    return static_cast<const Shape&>(curve);
}

bool SpectrumFilterEffect::ChannelStep(SpectralChannel& channel, float* hop)
{
    // The hop is analysed first because the synthesis writes its result over the same buffer.
    channel.vocoder.Analyse(hop);
    return channel.vocoder.SynthesiseModified(hop, channel.table.data(), 2);
}

Sfx::Effect* CreateSpectrumFilterEffect()
{
    return new (std::nothrow) SpectrumFilterEffect;
}
