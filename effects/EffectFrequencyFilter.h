// Spectrum filter: shapes the sound's frequency response with a drawn curve of gain in dB (-100..+20) over frequency
// (10 Hz..100 kHz): every bin of every vocoder frame is multiplied by the curve's gain at its frequency times the
// master gain (see SpectralEffect for the frames, the workers and the unprocessed channel). The curve's first
// level holds below 20 Hz and its last from 20 kHz on.
//
// Settings record, little-endian: version (int32, 1), the shape record (see EffectShape.h; y as a fraction of
// -100..+20 dB), FFT size exponent (int32, 8..16), overlap factor (int32, 2..64: 4, 8, 10 and 20 are what the page
// offers), master gain (double, a factor within -20..+20 dB). A version above 1, a damaged shape or numbers outside
// those ranges are refused (false); a record that ends early raises Sbase::ConfigException out of ReadConfig.
// Either way the settings stay as they were.
#pragma once

#include "effects/EffectFrequencyDomain.h"
#include "effects/EffectSettings.h"

#include <cstdint>

class SpectrumFilterEffect : public SpectralEffect {
public:
    static constexpr uint32_t Abilities =
        Sfx::EffectHasSettings | Sfx::EffectNotInChain | Sfx::EffectNotInChain2 | Sfx::EffectKeepOtherChannel2;
    static constexpr const char* HelpTopic = "EffectSpectrumFilter.html";
    static constexpr int32_t Version = 1;
    static constexpr int MaxExponent = 16;
    static constexpr double MinFrequency = 10.0;
    static constexpr double MaxFrequency = 100000.0;
    static constexpr double MinLevel = -100.0;
    static constexpr double MaxLevel = 20.0;
    static constexpr double MinGain = 0.1;  // -20 dB
    static constexpr double MaxGain = 10.0; // +20 dB

    // What follows the curve in the record.
    struct Settings {
        int32_t exponent = 12;
        int32_t overlap = 4;
        double gain = 1.0;

        static constexpr auto Fields()
        {
            return SettingsTable(Field("FFT size", &Settings::exponent, MinExponent, MaxExponent),
                                 Field("overlap", &Settings::overlap, MinOverlap, MaxOverlap),
                                 Field("gain", &Settings::gain, MinGain, MaxGain));
        }
        // The vocoder takes the hop the overlap gives at this size.
        bool Consistent() const { return ValidLayout(exponent, overlap, MaxExponent); }
    };

    SpectrumFilterEffect();

    const char* GetName() override;
    uint32_t GetAbilities() override { return Abilities; }
    bool WriteConfig(Sbase::ConfigWrite* stream) override;
    bool ReadConfig(Sbase::ConfigRead* stream) override;

    // The form's apply: the layout, the curve and the gain. False, and nothing changed, for a layout or gain
    // outside the ranges above.
    bool Configure(int exponent, int overlap, const Shape& curve, double gain);
    // The form's edit of the curve or the gain, heard from the next hop on. False, and nothing changed, for a gain
    // outside the range or a curve of fewer than two points.
    bool SetShape(const Shape& curve, double gain);

    Settings Current();
    Shape Curve();
    // The curve's range: x 10..100000 Hz, y -100..+20 dB, flat at 0 dB.
    static Shape DefaultCurve();

    bool ChannelStep(SpectralChannel& channel, float* hop) override;

private:
    void BuildTables();

    Settings settings;
    TransformShape curve;
};

Sfx::Effect* CreateSpectrumFilterEffect();
