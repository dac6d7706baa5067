// Pitch: raises or lowers the pitch by a scale factor (2.0 is an octave up), shown by the page as a percentage or as
// semitones and cents. Without preserve tempo the sound is resampled from the rate to rate / scale and played at the
// rate, so its length changes with its pitch; with preserve tempo a phase vocoder with an oscillator bank scales
// every frequency and keeps the length. The effect builds that inner stage whenever its settings or its source
// change and reads through it.
//
// Settings record (18 bytes, no version word), little-endian: scale (double), FFT size exponent (int32), overlap
// percent (int32), preserve tempo (byte), by semitone (byte; how the page shows the scale). A shorter record raises
// Sbase::ConfigException out of ReadConfig; values outside the page's reach (scale MinScale..MaxScale, exponent
// 8..14, overlap 75, 88, 90 or 95, bytes 0 or 1) are refused (false). Either way the settings stay as they were.
#pragma once

#include "effects/EffectBase.h"
#include "effects/EffectSettings.h"

#include <cstdint>

class PitchEffect : public SXEffect {
public:
    static constexpr uint32_t Abilities = Sfx::EffectHasSettings | Sfx::EffectKeepOtherChannel;
    static constexpr const char* HelpTopic = "EffectPitch.html";
    // 12 semitones and 99 cents either way.
    static constexpr double MinScale = 0.47;
    static constexpr double MaxScale = 2.12;

    struct Settings {
        double scale;
        int32_t exponent;
        int32_t overlap;
        uint8_t preserve;
        uint8_t bySemitone;

        // The overlap is one the page offers.
        bool Consistent() const;

        static constexpr auto Fields()
        {
            return SettingsTable(
                Field("scale", &Settings::scale, MinScale, MaxScale), Field("exponent", &Settings::exponent, 8, 14),
                Field("overlap", &Settings::overlap, 75, 95), Field("preserve", &Settings::preserve, 0, 1),
                Field("by semitone", &Settings::bySemitone, 0, 1));
        }
    };

    PitchEffect();
    ~PitchEffect() override;

    const char* GetName() override;
    uint32_t GetAbilities() override { return Abilities; }
    bool WriteConfig(Sbase::ConfigWrite* stream) override;
    bool ReadConfig(Sbase::ConfigRead* stream) override;

    bool SetSource(Sfx::Transform* from) override;
    void Rewind() override;
    long double Position() override;
    int Read(float* frames, int count) override;

    Settings Current() { return settings.Get(); }
    // Stores the settings and builds the inner stage for them. A preview's block in progress finishes first. False,
    // nothing changed, for settings out of range.
    bool SetParameters(const Settings& wanted);

    // The inner stage (for tests): a resampler or the threaded vocoder; null before the first build.
    Sfx::Transform* Inner() { return inner; }

private:
    void Rebuild();

    LockedSettings<Settings> settings{Settings{1.0, 11, 88, 0, 0}};
    Sfx::Transform* inner = nullptr; // owned
};

// Whether an overlap percent is one the pages offer (75, 88, 90, 95).
bool OfferedOverlap(int32_t percent);

Sfx::Effect* CreatePitchEffect();
