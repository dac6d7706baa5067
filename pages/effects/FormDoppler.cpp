/*
 * Sets the shared curve box up for speed over time. Fill shows the effect's curve, and the edited
 * one goes back to the effect in ValidateSettings, not while it is being drawn.
 */
#include "pages/effects/FormDoppler.h"

#include "components/ShapeBox.h"

TDopplerForm::TDopplerForm(DopplerEffect& effect, QWidget* owner) : TFormEffectShape(owner), doppler(effect)
{
    setWindowTitle(QString::fromUtf8("多普勒"));
    ShapeBox->SetXAxis(ShapeCurve::Time);
    // The box's own default curve is the flat one at speed 1.
    ShapeBox->SetYMin(DopplerEffect::MinSpeed);
    ShapeBox->SetYMax(DopplerEffect::MaxSpeed);
    ShapeBox->SetY1(1.0);
    ShapeBox->SetY2(1.0);
    TDopplerForm::Fill();
}

bool TDopplerForm::ValidateSettings()
{
    // The point is passed one lower than the box gives it: 1 becomes 0.
    doppler.SetDopplerShape(ShapeBox->GetShape(), ShapeBox->Point() - 1);
    return true;
}

void TDopplerForm::Fill()
{
    ShowShape(doppler.Curve());
}
