/*
 * Ties a length row and a volume row to the effect: an edit in either sends both values, and Fill
 * loads both back. The filling flag keeps loading apart from editing.
 */
#include "pages/effects/FormSmoother.h"

#include "components/FrameNum.h"
#include "components/FrameVolume.h"
#include "components/NumEdit.h"
#include "pages/effects/PageRows.h"

#include <cmath>

TSmootherForm::TSmootherForm(SmootherEffect& smootherEffect, QWidget* owner)
    : TFormEffectPage(owner), effect(smootherEffect)
{
    setWindowTitle(QString::fromUtf8("平滑滤波器"));
    SetClientSize(406, 88);
    auto change = [this] { Change(); };
    Length = NumberRow(this, "长度(L)：", 7, 5, 392, 2, SmootherEffect::MaxLength, 0, 10, change);
    Volume = new TVolumeFrame(this);
    Volume->move(7, 45);
    Volume->setFocusPolicy(Qt::NoFocus);
    SetVolumeRange(Volume, 0, 20, {"6.0206", "3.5218", "0.0"}, "音量(dB)：", "音量");
    Volume->SetValue(0);
    Volume->OnChange = change;
    Fill();
}

void TSmootherForm::Change()
{
    if (!filling)
        effect.SetParameters(static_cast<int>(std::trunc(Length->Value())), Volume->Volume());
}

bool TSmootherForm::ValidateSettings()
{
    Change();
    return true;
}

void TSmootherForm::Fill()
{
    const SmootherEffect::Settings now = effect.Current();
    // While the length is set, the volume row still holds its old level. A Change let through here
    // would store that old level over the effect's own volume.
    filling = true;
    Length->SetValue(now.length);
    Volume->SetVolume(now.volume);
    filling = false;
}
