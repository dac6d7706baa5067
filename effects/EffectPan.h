// Pan: moves a stereo sound between the sides over time along a curve drawn over the selection, the pan position
// p from -1 to +1: +1 fully left, -1 fully right, 0 unchanged. Mixing (the default) moves a side that is panned
// away into the other one: p = +1 gives L + R on the left and silence on the right. Without mixing each side only
// changes its volume: p = +1 doubles the left and silences the right. The curve starts flat at 0.
//
// Every build of the vector routines (engine/VectorMath.h) gives the bits of plain scalar arithmetic in double
// precision, NaN and infinite samples included: each product rounded on its own, and where mixing meets two NaNs on
// a side (NaN samples, or an infinite one times 0) the side keeps the one from the other side.
//
// Settings record: the shape record of EffectShape.h (y the position as is), then the mix flag as one byte (0 or
// 1; a record that ends after the shape reads as 1). Another flag value is refused (false) and, like a refused
// shape, changes nothing.
#pragma once

#include "effects/EffectShape.h"

class PanEffect : public EffectShape {
public:
    static constexpr uint32_t Abilities =
        Sfx::EffectHasSettings | Sfx::EffectAnalyze | Sfx::EffectNotInChain2 | Sfx::EffectNeedsStereo;
    static constexpr const char* HelpTopic = "EffectPan.html";
    static constexpr double MinPan = -1.0;
    static constexpr double MaxPan = 1.0;

    PanEffect() : EffectShape(0.0, MinPan, MaxPan) {}

    const char* GetName() override;
    uint32_t GetAbilities() override { return Abilities; }
    bool WriteConfig(Sbase::ConfigWrite* stream) override;
    bool ReadConfig(Sbase::ConfigRead* stream) override;
    // Nothing to analyse: the progress object goes at once.
    bool Analyze(Sfx::Progress* progress) override;

    // A stream of one channel passes unchanged.
    int Read(float* frames, int count) override;

    bool Mix();
    // The page's change; takes effect at the next block.
    void SetMix(bool mix);

private:
    bool mix = true; // guarded by settingsLock
};

Sfx::Effect* CreatePanEffect();
