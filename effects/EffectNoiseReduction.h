// Noise reduction: removes steady noise by spectral subtraction. A reduction envelope (one noise magnitude per
// frequency bin) is subtracted from the magnitude of every bin of every vocoder frame, never below zero (see
// SpectralEffect for the frames, the workers and the unprocessed channel). The envelope is the scaled spectrum of
// one of four things: a curve of levels over frequency drawn on the page (FromShape), the sound at a chosen time
// (FromSpectrum), that spectrum followed by a running average of the sound as it is processed (FromAverage), or the
// clipboard's sound (FromClipboard). A spectrum is the per-bin maximum over the windows of a scan.
//
// Settings record (no version word), little-endian: the shape record (see EffectShape.h; y as a fraction of
// -100..0 dB), envelope source (int32; a value outside 0..3 reads as FromSpectrum), FFT size exponent (int32,
// 8..14), overlap factor (int32, 2..64: 4, 8, 10 and 20 are what the page offers), scale (double, 0.1..2). A damaged
// shape or numbers outside those ranges are refused (false); a record that ends early raises
// Sbase::ConfigException out of ReadConfig. Either way the settings stay as they were.
//
// Threads: as SpectralEffect; the envelope scan runs under the settings lock on the caller's thread (the main
// thread) and reports to the progress reporter the analysis pass handed over.
#pragma once

#include "effects/EffectFrequencyDomain.h"
#include "effects/EffectSettings.h"
#include "engine/Holders.h"

#include <cstdint>
#include <vector>

class NoiseReductionEffect : public SpectralEffect {
public:
    static constexpr uint32_t Abilities = Sfx::EffectHasSettings | Sfx::EffectAnalyze | Sfx::EffectNotInChain |
                                          Sfx::EffectUsesClipboard | Sfx::EffectNotInChain2 |
                                          Sfx::EffectKeepOtherChannel2;
    static constexpr const char* HelpTopic = "EffectNoiseReduction.html";
    static constexpr int MaxExponent = 14;
    static constexpr double MinFrequency = 20.0;
    static constexpr double MaxFrequency = 20000.0;
    static constexpr double MinLevel = -100.0;
    static constexpr double MaxLevel = 0.0;
    static constexpr double MinScale = 0.1;
    static constexpr double MaxScale = 2.0;
    // The profile block: half a frame of bins for each of two channels at the largest frame.
    static constexpr int ProfileFloats = 16384;

    enum Envelope : int32_t { FromShape = 0, FromSpectrum = 1, FromAverage = 2, FromClipboard = 3 };

    // What follows the curve in the record.
    struct Settings {
        int32_t envelope = FromSpectrum;
        int32_t exponent = 11;
        int32_t overlap = 8;
        double scale = 1.0;

        static constexpr auto Fields()
        {
            return SettingsTable(Field("envelope", &Settings::envelope, int32_t{FromShape}, int32_t{FromClipboard}),
                                 Field("FFT size", &Settings::exponent, MinExponent, MaxExponent),
                                 Field("overlap", &Settings::overlap, MinOverlap, MaxOverlap),
                                 Field("scale", &Settings::scale, MinScale, MaxScale));
        }
        // The vocoder takes the hop the overlap gives at this size.
        bool Consistent() const { return ValidLayout(exponent, overlap, MaxExponent); }
    };

    NoiseReductionEffect();

    const char* GetName() override;
    uint32_t GetAbilities() override { return Abilities; }
    // Keeps the progress reporter for the envelope scans (released with the effect); nothing else to analyse.
    bool Analyze(Sfx::Progress* progress) override;
    // Index 0: keeps the clipboard's reader (released with the effect).
    bool SetClipboardSource(Sfx::Transform* reader, int index) override;
    bool WriteConfig(Sbase::ConfigWrite* stream) override;
    bool ReadConfig(Sbase::ConfigRead* stream) override;

    // The form's apply: the layout, the envelope (a spectrum taken at profileTime in seconds for FromSpectrum and
    // FromAverage) times the scale. False, and nothing changed, for settings outside the ranges above, without a
    // clipboard sound for FromClipboard, or when the scan was cancelled.
    bool ApplyNoiseSettings(int envelope, double profileTime, int exponent, int overlap, const Shape& curve,
                            double scale);

    Settings Current();
    Shape Curve();
    // Whether the clipboard's sound can serve as the envelope: there is one, at the effect's rate.
    bool ClipboardUsable();
    // One channel's reduction envelope (for tests): a magnitude per bin, as subtracted.
    std::vector<float> Thresholds(int channel);
    // The curve's range: x 20..20000 Hz, y -100..0 dB, everywhere at -100 dB.
    static Shape DefaultCurve();

    bool ChannelStep(SpectralChannel& channel, float* hop) override;

private:
    // The envelope for a frame of 2^exponent samples, H bins per channel interleaved by channel.
    bool Profile(std::vector<float>& out, int envelope, double time, int exponent, int overlap, const Shape& shape);
    bool ScanSpectrum(Sfx::Transform* from, int exponent, double start, double duration, float* out, int overlap);

    Settings settings;
    Shape curve;
    PluginPtr<Sfx::Progress> progress;
    PluginPtr<Sfx::Transform> clipboard;
    std::vector<float> clipboardCache;
    int cacheHalf = 0; // the half size the cache was computed for, 0 = none
};

Sfx::Effect* CreateNoiseReductionEffect();
