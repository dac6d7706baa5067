// The settings page of reverb: the reverb time (0.1..3 s), the reverb volume (-60..0 dB) and the delay depth
// (0.5..2). Every change reaches the effect at once, so a preview follows the edits.
#pragma once

#include "effects/EffectReverb.h"
#include "pages/effects/EffectPage.h"

class TNumFrame;
class TVolumeFrame;

class TReverbForm : public TFormEffectPage {
    Q_OBJECT
public:
    explicit TReverbForm(ReverbEffect& effect, QWidget* owner = nullptr);

    TNumFrame* Time;
    TVolumeFrame* Volume;
    TNumFrame* Delay;

    void Change();
    bool ValidateSettings() override;
    void Fill() override;

private:
    ReverbEffect& effect;
    bool filling = false;
};
