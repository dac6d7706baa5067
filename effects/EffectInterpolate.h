// Interpolate: replaces the selection by a straight line from its first frame to its last. Frame i of n becomes
// first + i x (last - first) / n on each processed channel, so the line ends one step short of the last frame.
// Needs a source that seeks. No settings.
#pragma once

#include "effects/EffectBase.h"

#include <cstdint>

class InterpolateEffect : public SXEffectStereo {
public:
    static constexpr uint32_t Abilities = Sfx::EffectNotInChain;

    const char* GetName() override;
    uint32_t GetAbilities() override { return Abilities; }

    // Reads the first and the last frame of the source's range; false when the source cannot seek or read them.
    bool SetSource(Sfx::Transform* from) override;
    void Rewind() override;
    int Read(float* frames, int count) override;
    // Seeks the source to a time of the source's range and continues the line from there.
    bool Seek(double seconds) override;

    int64_t count = 1;
    int64_t index = 0;
    float first[2] = {0.0f, 0.0f};
    float last[2] = {0.0f, 0.0f};
};

Sfx::Effect* CreateInterpolateEffect();
