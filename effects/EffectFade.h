// Fade in and fade out: ramps the gain across the selection along a straight line, in gain or in decibels
// (logarithmic). Frame i of n gets v = start + i x (end - start) / n, as a gain, or 10^(v / 20) when logarithmic,
// so the ramp ends one step short of its end value.
//
// Settings record (17 bytes, no version word): start (double), end (double), logarithmic (byte 0 or 1),
// little-endian. A shorter record raises Sbase::ConfigException out of ReadConfig; values that are not numbers
// within the range of their kind (gains 0..1, decibels -160..0) or another logarithmic byte are refused (false).
// Either way the settings stay as they were: the record is applied only once it was read whole.
#pragma once

#include "effects/EffectBase.h"
#include "effects/EffectSettings.h"
#include "engine/Transform.h"

#include <cstdint>

class FadeEffect : public SXEffectStereo {
public:
    static constexpr uint32_t Abilities = Sfx::EffectHasSettings | Sfx::EffectNotInChain2;
    static constexpr double MinGain = 0.0;
    static constexpr double MaxGain = 1.0;
    static constexpr double MinDb = -160.0;
    static constexpr double MaxDb = 0.0;

    struct Settings {
        double start;
        double end;
        uint8_t logarithmic;

        // Start and end within the range of their kind: gains 0..1, decibels -160..0.
        bool Consistent() const;

        static constexpr auto Fields()
        {
            return SettingsTable(Field("start", &Settings::start, MinDb, MaxGain),
                                 Field("end", &Settings::end, MinDb, MaxGain),
                                 Field("logarithmic", &Settings::logarithmic, 0, 1));
        }
    };

    FadeEffect();

    const char* GetName() override;
    uint32_t GetAbilities() override { return Abilities; }
    bool WriteConfig(Sbase::ConfigWrite* stream) override;
    bool ReadConfig(Sbase::ConfigRead* stream) override;

    bool SetSource(Sfx::Transform* from) override;
    void Rewind() override;
    bool Seek(double seconds) override;
    int Read(float* frames, int count) override;

    // True for the fade out, which shows and edits its end value; the fade in its start value.
    virtual bool FadesOut() const { return false; }
    const char* HelpTopic() const { return FadesOut() ? "VolumeFadeOut.html" : "VolumeFadeIn.html"; }

    Settings Current() { return settings.Get(); }
    // The form's change; takes effect at the next block.
    bool SetSettings(const Settings& wanted);

protected:
    explicit FadeEffect(const Settings& defaults);

private:
    // The gains of the next frames of the ramp, one per sample.
    void RampGains(int frames);
    void ApplyGains(float* __restrict samples, int total) const;

    LockedSettings<Settings> settings;
    int64_t count = 1;
    int64_t index = 0;
    TransformBuffer gains;
};

class FadeOutEffect : public FadeEffect {
public:
    FadeOutEffect();

    const char* GetName() override;
    bool FadesOut() const override { return true; }
};

Sfx::Effect* CreateFadeInEffect();
Sfx::Effect* CreateFadeOutEffect();
