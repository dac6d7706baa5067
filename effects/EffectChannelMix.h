// Channel mixer: each output channel of a stereo sound is a weighted sum of the input left and right channels,
// with the four weights of a 2 x 2 matrix (1.0 = 100 %). Both channels of a stereo block are always mixed, whatever
// the selection; a mono block passes unchanged.
//
// Settings block (36 bytes), little-endian: int32 version (1), then the weights left from left, left from right,
// right from left, right from right (doubles). A block is refused (false, nothing changed) when it is short, its
// version is above 1, or a weight is not a number within -1..1 (the page's -100..100 %).
#pragma once

#include "effects/EffectBase.h"
#include "effects/EffectSettings.h"

#include <mutex>

class ChannelMixEffect : public SXEffect {
public:
    static constexpr uint32_t Abilities = Sfx::EffectHasSettings | Sfx::EffectNeedsStereo;
    static constexpr const char* HelpTopic = "EffectChannelMixer.html";
    static constexpr int32_t Version = 1;
    static constexpr double MinWeight = -1.0;
    static constexpr double MaxWeight = 1.0;

    struct Settings {
        double leftFromLeft = 1.0;
        double leftFromRight = 0.0;
        double rightFromLeft = 0.0;
        double rightFromRight = 1.0;

        static constexpr auto Fields()
        {
            return SettingsTable(Field("left from left", &Settings::leftFromLeft, MinWeight, MaxWeight),
                                 Field("left from right", &Settings::leftFromRight, MinWeight, MaxWeight),
                                 Field("right from left", &Settings::rightFromLeft, MinWeight, MaxWeight),
                                 Field("right from right", &Settings::rightFromRight, MinWeight, MaxWeight));
        }
    };

    const char* GetName() override;
    uint32_t GetAbilities() override { return Abilities; }
    bool WriteConfig(Sbase::ConfigWrite* stream) override;
    bool ReadConfig(Sbase::ConfigRead* stream) override;

    int Read(float* frames, int count) override;

    Settings Current() { return settings.Get(); }
    // Takes effect at the next block; false, nothing changed, for weights out of range. The page's change.
    bool SetSettings(const Settings& wanted) { return settings.Set(wanted); }

private:
    LockedSettings<Settings> settings;
};

Sfx::Effect* CreateChannelMixEffect();
