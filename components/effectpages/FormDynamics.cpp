/*
 * Edits the dynamics effect's curve in a form with its own fixed starting size; Fill reads the
 * curve and ValidateSettings writes it back, refusing nothing.
 */
#include "components/effectpages/FormDynamics.h"

#include "components/ShapeBox.h"

TDynamicsForm::TDynamicsForm(DynamicsEffect& effect, QWidget* owner) : TFormEffectShape(owner), dynamics(effect)
{
    setWindowTitle(QString::fromUtf8("动态"));
    SetClientSize(378, 296);
    ShapeBox->resize(370, 260);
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
