// Smoother: a moving average over the last L samples of each processed channel (L 1..100), times a volume gain
// that can make up for the level the averaging takes away. With L = 1 the output is the input times the volume.
//
// Settings record (12 bytes, no version word), little-endian: L (int32), volume (double gain factor). A shorter
// record raises Sbase::ConfigException out of ReadConfig; an L outside 0..100 (a stored 0 stands for 1) or a
// volume that is not a number within MinVolume..MaxVolume (0..+20 dB) is refused (false). Either way the settings
// stay as they were.
#pragma once

#include "effects/EffectBase.h"
#include "effects/EffectSettings.h"

#include <cstdint>

class SmootherEffect : public SXEffectStereo {
public:
    static constexpr uint32_t Abilities = Sfx::EffectHasSettings;
    static constexpr const char* HelpTopic = "EffectSmoother.html";
    static constexpr int MaxLength = 100;
    static constexpr double MinVolume = 1.0;
    static constexpr double MaxVolume = 10.0;

    struct Settings {
        int32_t length = 2;
        double volume = 1.0;

        static constexpr auto Fields()
        {
            return SettingsTable(Field("length", &Settings::length, 0, MaxLength),
                                 Field("volume", &Settings::volume, MinVolume, MaxVolume));
        }
    };

    SmootherEffect();

    const char* GetName() override;
    uint32_t GetAbilities() override { return Abilities; }
    bool WriteConfig(Sbase::ConfigWrite* stream) override;
    bool ReadConfig(Sbase::ConfigRead* stream) override;

    void Rewind() override;
    int Read(float* frames, int count) override;
    // The source's position less the averaging length, not below 0.
    long double Position() override;

    Settings Current() { return settings.Get(); }
    // Stores the length (held to 1..MaxLength, so 0 becomes 1) and the volume, and sums each processed channel's
    // last L samples again, so a change during a preview carries on from the history instead of starting from
    // silence. False, nothing changed, for a volume out of range.
    bool SetParameters(int length, double volume);

private:
    LockedSettings<Settings> settings;
    float history[2][MaxLength] = {};
    int position = 0;
    double sums[2] = {};
};

Sfx::Effect* CreateSmootherEffect();
