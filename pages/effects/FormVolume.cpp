/*
 * Passes the level of one volume row to the effect's gain and back. The effect is held as a
 * pointer that may be null, in which case Change and Fill do nothing.
 */
#include "pages/effects/FormVolume.h"

#include "components/FrameVolume.h"
#include "components/NumEdit.h"

TVolumeForm::TVolumeForm(VolumeEffect& volumeEffect, QWidget* owner) : TVolumeForm(&volumeEffect, owner) {}

TVolumeForm::TVolumeForm(VolumeEffect* volumeEffect, QWidget* owner) : TFormEffectPage(owner), effect(volumeEffect)
{
    setWindowTitle(QStringLiteral("Change Volume"));
    SetClientSize(406, 48);
    VolumeFrame = new TVolumeFrame(this);
    VolumeFrame->move(7, 5);
    VolumeFrame->VolumeBox->SetDecimal(2);
    VolumeFrame->VolumeBox->SetValue(0);
    // Change is virtual, so edits reach the override of a derived page.
    VolumeFrame->OnChange = [this] { Change(); };
    // Within a constructor only this class's Fill can run; a derived page has to fill itself.
    TVolumeForm::Fill();
}

void TVolumeForm::Change()
{
    if (effect)
        effect->SetGain(VolumeFrame->Volume());
}

bool TVolumeForm::ValidateSettings()
{
    Change();
    return true;
}

void TVolumeForm::Fill()
{
    if (effect)
        VolumeFrame->SetVolume(effect->Gain());
}
