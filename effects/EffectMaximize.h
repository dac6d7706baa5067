// Maximize volume: scales the selection so that its highest peak reaches a target level. A required analysis
// pass finds each channel's absolute peak and where it first occurs; the gain is the target over the peak of the
// processed channels.
//
// Settings record (8 bytes, no version word): the target peak as a little-endian double gain factor. A shorter
// record raises Sbase::ConfigException out of ReadConfig; a target that is not a number within MinTarget..MaxTarget
// (-80..+20 dB) is refused (false). Either way the settings stay as they were.
#pragma once

#include "effects/EffectBase.h"
#include "effects/EffectSettings.h"
#include "engine/Transform.h"

class MaximizeEffect : public SXEffect {
public:
    static constexpr uint32_t Abilities = Sfx::EffectHasSettings | Sfx::EffectAnalyzeRequired;
    static constexpr const char* HelpTopic = "VolumeMaximize.html";
    static constexpr double MinTarget = 1e-4; // -80 dB
    static constexpr double MaxTarget = 10.0; // +20 dB

    struct Settings {
        double target = 1.0;

        static constexpr auto Fields()
        {
            return SettingsTable(Field("target", &Settings::target, MinTarget, MaxTarget));
        }
    };

    const char* GetName() override;
    uint32_t GetAbilities() override { return Abilities; }
    bool WriteConfig(Sbase::ConfigWrite* stream) override;
    bool ReadConfig(Sbase::ConfigRead* stream) override;
    // Finds the peaks (taking the progress over); false when the pass failed or was cancelled. The peaks are kept
    // either way; the gain follows at the next SetTarget.
    bool Analyze(Sfx::Progress* progress) override;

    bool SetSource(Sfx::Transform* from) override;
    int Read(float* frames, int count) override;
    bool Seek(double seconds) override;

    // Stores the target and derives the gain from the last analysis (the form's change). False, nothing changed,
    // for a target out of range.
    bool SetTarget(double target);
    double Target() { return settings.Get().target; }
    float Gain();

    // The last analysis: absolute peaks and the seconds from the scanned range's start to their first sample.
    double leftPeak = 0.0;
    double rightPeak = 0.0;
    double leftPeakTime = 0.0;
    double rightPeakTime = 0.0;

private:
    LockedSettings<Settings> settings;
    TransformVolume volume; // guarded by the settings' lock
};

Sfx::Effect* CreateMaximizeEffect();
