// Invert: negates every sample of the processed channels. No settings.
#pragma once

#include "effects/EffectBase.h"

class InvertEffect : public SXEffectStereo {
public:
    static constexpr uint32_t Abilities = 0;

    const char* GetName() override;
    uint32_t GetAbilities() override { return Abilities; }

    int Read(float* frames, int count) override;
    bool Seek(double seconds) override;
};

Sfx::Effect* CreateInvertEffect();
