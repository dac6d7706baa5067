// Reverse: plays the selection backwards. Blocks are read from the end of the source's range towards its start
// and each is reversed in place, on the processed channels only (an unprocessed channel leaves in block-reversed
// order, which is why the runner puts it back from the document). Needs a source that seeks. No settings.
#pragma once

#include "effects/EffectBase.h"
#include "engine/Transform.h"

#include <cstdint>

class ReverseEffect : public SXEffectStereo {
public:
    static constexpr uint32_t Abilities = Sfx::EffectNotInChain | Sfx::EffectNotInChain2 | Sfx::EffectKeepOtherChannel2;

    const char* GetName() override;
    uint32_t GetAbilities() override { return Abilities; }

    // False for a source that cannot seek to its last frame.
    bool SetSource(Sfx::Transform* from) override;
    void Rewind() override;
    long double Position() override;
    // Minus status 5 when the source refuses to seek to a block.
    int Read(float* frames, int count) override;
    // Continues as if reading had reached that time of the source's range.
    bool Seek(double seconds) override;

    // Frames of the range still to deliver, counted as the source's end frame down to its start frame.
    int64_t remaining = 0;

private:
    int64_t StartFrame();
    int64_t EndFrame();

    TransformReverse reverser;
};

Sfx::Effect* CreateReverseEffect();
