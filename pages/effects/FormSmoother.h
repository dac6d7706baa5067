// The settings page of the smoother: the averaging length (2..100 samples) and the volume (0..+20 dB) that makes up
// for the level the averaging takes away. Every change reaches the effect at once.
#pragma once

#include "effects/EffectSmoother.h"
#include "pages/effects/EffectPage.h"

class TNumFrame;
class TVolumeFrame;

class TSmootherForm : public TFormEffectPage {
    Q_OBJECT
public:
    explicit TSmootherForm(SmootherEffect& effect, QWidget* owner = nullptr);

    TNumFrame* Length;
    TVolumeFrame* Volume;

    void Change();
    bool ValidateSettings() override;
    void Fill() override;

private:
    SmootherEffect& effect;
    bool filling = false;
};
