// Maximum match: balances the two channels of a stereo sound by their crest factors. A required analysis pass
// measures each channel's peak and gated RMS; the channel with the larger crest factor is brought to a peak of
// 1.0 and the other one to the same RMS. Works on both channels whatever the selection. No settings.
#pragma once

#include "effects/EffectBase.h"
#include "engine/Transform.h"

class MaxMatchEffect : public SXEffect {
public:
    static constexpr uint32_t Abilities = Sfx::EffectNeedsStereo | Sfx::EffectAnalyzeRequired;

    const char* GetName() override;
    uint32_t GetAbilities() override { return Abilities; }
    // Measures the sound (taking the progress over) and sets the gains; false, both gains 1.0, when the pass
    // failed or was cancelled.
    bool Analyze(Sfx::Progress* progress) override;

    // Takes the source with the mask of both channels.
    bool SetSource(Sfx::Transform* from) override;
    int Read(float* frames, int count) override;
    bool Seek(double seconds) override;

    // Gains from the measured levels: both 1.0 when any level is below 1e-7.
    void SetLevels(double leftPeak, double rightPeak, double leftRms, double rightRms);

    TransformVolume volume;
};

Sfx::Effect* CreateMaxMatchEffect();
