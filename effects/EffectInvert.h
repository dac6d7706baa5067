// Invert: negates every sample of the processed channels, as a gain of -1 on them. No settings.
#pragma once

#include "effects/EffectBase.h"
#include "engine/Transform.h"

class InvertEffect : public SXEffectStereo {
public:
    static constexpr uint32_t Abilities = 0;

    InvertEffect();

    const char* GetName() override;
    uint32_t GetAbilities() override { return Abilities; }

    bool SetSource(Sfx::Transform* from) override;
    int Read(float* frames, int count) override;
    bool Seek(double seconds) override;

private:
    // Multiplying by -1 flips the sign bit and nothing else, so the gain stage's vector loops do it exactly.
    TransformVolume negate;
};

Sfx::Effect* CreateInvertEffect();
