// The settings page of Doppler: the speed curve (0.25..2, 1 unchanged) over the selection's time.
#pragma once

#include "effects/EffectDoppler.h"
#include "pages/effects/FormEffectShape.h"

class TDopplerForm : public TFormEffectShape {
    Q_OBJECT
public:
    explicit TDopplerForm(DopplerEffect& effect, QWidget* owner = nullptr);

    // Hands the drawn curve to the effect, which moves to the current point's time when it has not started.
    bool ValidateSettings() override;
    void Fill() override;

private:
    DopplerEffect& doppler;
};
