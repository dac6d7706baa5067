// Change volume: multiplies the selection by one gain factor, through an embedded gain stage.
//
// Settings record (8 bytes, no version word): the gain factor as a little-endian IEEE double (1.0 unchanged,
// 0 silence). A record shorter than that raises Sbase::ConfigException out of ReadConfig; one whose gain is not
// a number within MinGain..MaxGain is refused (false). Either way the settings stay as they were.
#pragma once

#include "effects/EffectBase.h"
#include "effects/EffectSettings.h"
#include "engine/Transform.h"

class VolumeEffect : public SXEffect, public UncachedRead {
public:
    static constexpr uint32_t Abilities = Sfx::EffectHasSettings;
    static constexpr const char* HelpTopic = "VolumeChange.html";
    // The form's range, -160..+20 dB, and silence.
    static constexpr double MinGain = 0.0;
    static constexpr double MaxGain = 10.0;

    struct Settings {
        // As the gain stage applies it: a float's value.
        double gain = 1.0;

        static constexpr auto Fields() { return SettingsTable(Field("gain", &Settings::gain, MinGain, MaxGain)); }
    };

    const char* GetName() override;
    uint32_t GetAbilities() override { return Abilities; }
    bool WriteConfig(Sbase::ConfigWrite* stream) override;
    bool ReadConfig(Sbase::ConfigRead* stream) override;

    bool SetSource(Sfx::Transform* from) override;
    int Read(float* frames, int count) override;
    int ReadUncached(float* frames, int count) override;
    bool Seek(double seconds) override;

    // The setting: the gain of both channels.
    double Gain() { return settings.Get().gain; }
    // Sets both gains (the form's change); takes effect at the next block. False, nothing changed, for a gain out of
    // range.
    bool SetGain(double gain);

private:
    LockedSettings<Settings> settings;
    TransformVolume volume; // guarded by the settings' lock
};

Sfx::Effect* CreateVolumeEffect();
