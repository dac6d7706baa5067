// Auto trim: keeps the selection from shortly before its first loud sound to shortly after its last. A required
// analysis pass finds the first and the last run of five loud frames (a processed channel at 0.005 or more, in
// magnitude) from both ends; the stage then delivers that span widened by an eighth of a second on each side. A
// selection without a loud run keeps its first frame only. No settings.
#pragma once

#include "effects/EffectBase.h"
#include "engine/Scan.h"

class AutoTrimEffect : public SXEffectStereo {
public:
    static constexpr uint32_t Abilities = Sfx::EffectNotInChain | Sfx::EffectAnalyzeRequired |
                                          Sfx::EffectKeepOtherChannel | Sfx::EffectRemovesParts |
                                          Sfx::EffectKeepOtherChannel2;
    static constexpr double Threshold = 0.005;

    AutoTrimEffect();

    const char* GetName() override;
    uint32_t GetAbilities() override { return Abilities; }
    // Finds the span to keep (taking the progress over); false when cancelled or the source failed.
    bool Analyze(Sfx::Progress* progress) override;

    bool SetSource(Sfx::Transform* from) override;
    void Rewind() override;
    int Read(float* frames, int count) override;

    // The scanning and delivering stage; its keep range is absolute frames of the source's document.
    TransformTrimSilence trim;
};

Sfx::Effect* CreateAutoTrimEffect();
