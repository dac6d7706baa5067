// The settings page of dynamics: the transfer curve, input level on x and output level on y, both -1..+1.
#pragma once

#include "effects/EffectDynamics.h"
#include "pages/effects/FormEffectShape.h"

class TDynamicsForm : public TFormEffectShape {
    Q_OBJECT
public:
    explicit TDynamicsForm(DynamicsEffect& effect, QWidget* owner = nullptr);

    // Hands the drawn curve to the effect.
    bool ValidateSettings() override;
    void Fill() override;

private:
    DynamicsEffect& dynamics;
};
