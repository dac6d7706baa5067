// The settings page of the low-pass/high-pass filter: the initial cutoff and, for a sweeping ("dynamic") filter, the
// final one, both up to half the rate; the steepness (1..20 sections); the type and whether the cutoff sweeps. Every
// change reaches the effect at once, so a preview follows the edits.
#pragma once

#include "effects/EffectPass.h"
#include "pages/effects/EffectPage.h"

class QRadioButton;
class TNumFrame;

class TPassFilterForm : public TFormEffectPage {
    Q_OBJECT
public:
    explicit TPassFilterForm(PassEffect& effect, QWidget* owner = nullptr);

    TNumFrame* Initial;
    TNumFrame* Final;
    TNumFrame* Steepness;
    QRadioButton* Lowpass;
    QRadioButton* Highpass;
    QRadioButton* Static;
    QRadioButton* Dynamic;

    // The controls become the effect's settings (a static filter's final cutoff is its initial one); the final
    // cutoff is usable only for a sweeping filter.
    void Change();
    bool ValidateSettings() override;
    void Fill() override;

private:
    PassEffect& effect;
    bool filling = false;
};
