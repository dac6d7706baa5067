/*
 * Sets the shared curve box up for levels from -1 and exchanges the curve with the effect: Fill
 * shows it, ValidateSettings hands it back.
 */
#include "pages/effects/FormDynamics.h"

#include "components/ShapeBox.h"

TDynamicsForm::TDynamicsForm(DynamicsEffect& effect, QWidget* owner) : TFormEffectShape(owner), dynamics(effect)
{
    setWindowTitle(QString::fromUtf8("动态"));
    SetClientSize(378, 296);
    ShapeBox->resize(370, 260);
    // The box's own default curve is the identity too: from (-1, -1) to (1, 1).
    ShapeBox->SetXMin(-1.0);
    ShapeBox->SetYMin(-1.0);
    ShapeBox->SetX1(-1.0);
    ShapeBox->SetY1(-1.0);
    // Comes last, so that the effect's curve is shown on axes already set.
    TDynamicsForm::Fill();
}

bool TDynamicsForm::ValidateSettings()
{
    dynamics.SetCurve(ShapeBox->GetShape());
    return true;
}

void TDynamicsForm::Fill()
{
    ShowShape(dynamics.Curve());
}
