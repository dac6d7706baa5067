// The settings page of silence reduction: what counts as silence (the threshold, -100..0 dB, and the least duration,
// 0.01..20 s) and how far it is reduced (to a percentage of its length, at most a maximum length). Every change
// reaches the effect at once.
#pragma once

#include "effects/EffectSilence.h"
#include "pages/effects/EffectPage.h"

class TNumFrame;
class TVolFrame;

class TSilenceReductionForm : public TFormEffectPage {
    Q_OBJECT
public:
    explicit TSilenceReductionForm(SilencerEffect& effect, QWidget* owner = nullptr);

    TVolFrame* Threshold;
    TNumFrame* Duration;
    TNumFrame* Percent;
    TNumFrame* Length;

    void Change();
    bool ValidateSettings() override;
    void Fill() override;

private:
    SilencerEffect& effect;
    bool filling = false;
};
