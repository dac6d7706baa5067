// Match volume: brings the average level of the selection to a target. A required analysis pass measures the
// gated RMS and the peaks; the gain is the target over the measured average, lowered to avoid clipping or
// refused when it would clip, as the clipping mode says. Only the channels the selection processes count for
// the average and for clipping.
//
// Settings record (12 bytes, no version word), little-endian: target average as a gain factor (double), clipping
// mode (int32: 0 allow, 1 lower the gain, 2 refuse). The older 8-byte record (the target alone) reads with mode
// 0. A record shorter than 8 bytes, or one holding a target outside 0.01..1 (-40..0 dB) or another mode, is
// refused (false) and nothing changes.
#pragma once

#include "effects/EffectBase.h"
#include "effects/EffectSettings.h"
#include "engine/Transform.h"

class MatchEffect : public SXEffectStereo {
public:
    static constexpr uint32_t Abilities = Sfx::EffectHasSettings | Sfx::EffectAnalyzeRequired;
    static constexpr const char* HelpTopic = "VolumeMatch.html";
    static constexpr double MinTarget = 0.01; // -40 dB
    static constexpr double MaxTarget = 1.0;  // 0 dB
    enum Clipping : int32_t { AllowClipping = 0, AvoidClipping = 1, RefuseClipping = 2 };

    struct Settings {
        double target = 1.0;
        int32_t clipping = AllowClipping;

        static constexpr auto Fields()
        {
            return SettingsTable(Field("target", &Settings::target, MinTarget, MaxTarget),
                                 Field("clipping", &Settings::clipping, AllowClipping, RefuseClipping));
        }
    };

    MatchEffect();

    const char* GetName() override;
    uint32_t GetAbilities() override { return Abilities; }
    bool WriteConfig(Sbase::ConfigWrite* stream) override;
    bool ReadConfig(Sbase::ConfigRead* stream) override;
    // Measures the selection (taking the progress over); false when the pass failed or was cancelled. The
    // levels are kept either way; the gain follows at the next SetTarget.
    bool Analyze(Sfx::Progress* progress) override;

    bool SetSource(Sfx::Transform* from) override;
    // In mode 2, when the processed peak times the gain exceeds 1, minus status 22 before anything is read.
    int Read(float* frames, int count) override;
    bool Seek(double seconds) override;

    // Stores the target and computes the gain from the last analysis; answers the ratio of target to average
    // (before any lowering for clipping). A target out of range changes nothing. The form's change.
    double SetTarget(double target);
    // The ratio SetTarget would answer for a target, changing nothing.
    double RatioFor(double target);
    // False, nothing changed, for a mode out of range.
    bool SetClipping(int32_t mode);

    double Target() { return settings.Get().target; }
    int32_t ClippingMode() { return settings.Get().clipping; }
    float Gain();

    // The last analysis (written by Analyze on the main thread).
    double leftAverage = 0.0;
    double rightAverage = 0.0;
    double leftPeak = 0.0;
    double rightPeak = 0.0;

private:
    double Average() const;
    // The peak of the channels the selection processes.
    double ProcessedPeak() const;
    double Ratio(double target) const;

    LockedSettings<Settings> settings;
    TransformVolume volume; // guarded by the settings' lock
};

Sfx::Effect* CreateMatchEffect();
