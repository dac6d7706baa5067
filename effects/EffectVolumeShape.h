// Volume shape: multiplies the selection by a gain curve drawn over its time (an envelope), 1.0 unchanged, over
// gains 0..2. The curve starts flat at 1.0.
//
// Settings record: the shape record of EffectShape.h (y the gain as is), nothing more.
#pragma once

#include "effects/EffectShape.h"

class VolumeShapeEffect : public EffectShape {
public:
    static constexpr uint32_t Abilities = Sfx::EffectHasSettings | Sfx::EffectAnalyze | Sfx::EffectNotInChain2;
    static constexpr const char* HelpTopic = "VolumeShape.html";
    static constexpr double MinGain = 0.0;
    static constexpr double MaxGain = 2.0;

    VolumeShapeEffect() : EffectShape(1.0, MinGain, MaxGain) {}

    const char* GetName() override;
    uint32_t GetAbilities() override { return Abilities; }
    // Nothing to analyse: the progress object goes at once.
    bool Analyze(Sfx::Progress* progress) override;

    // Each processed channel times the curve at the frame's time.
    int Read(float* frames, int count) override;
};

Sfx::Effect* CreateVolumeShapeEffect();
