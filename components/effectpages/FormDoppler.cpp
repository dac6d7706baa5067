/*
 * Lets the user edit the Doppler effect's curve over time: construction and Fill show the effect's
 * curve, and ValidateSettings stores the edited shape and accepts.
 */
#include "components/effectpages/FormDoppler.h"

#include "components/ShapeBox.h"

TDopplerForm::TDopplerForm(DopplerEffect& effect, QWidget* owner) : TFormEffectShape(owner), doppler(effect)
{
    setWindowTitle(QString::fromUtf8("多普勒"));
    ShapeBox->SetXAxis(ShapeCurve::Time);
    TDopplerForm::Fill();
}

bool TDopplerForm::ValidateSettings()
{
    doppler.SetDopplerShape(ShapeBox->GetShape(), ShapeBox->Point() - 1);
    return true;
}

void TDopplerForm::Fill()
{
    ShowShape(doppler.Curve());
}
