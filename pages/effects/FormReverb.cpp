/*
 * Moves three numbers between a settings page and the reverb effect: Change sends them together,
 * Fill loads them, and the filling flag keeps a half-finished load from being sent back.
 */
#include "pages/effects/FormReverb.h"

#include "components/FrameNum.h"
#include "components/FrameVolume.h"
#include "components/NumEdit.h"
#include "pages/effects/PageRows.h"

TReverbForm::TReverbForm(ReverbEffect& reverbEffect, QWidget* owner) : TFormEffectPage(owner), effect(reverbEffect)
{
    setWindowTitle(QString::fromUtf8("混响"));
    SetClientSize(406, 128);
    auto change = [this] { Change(); };
    Time = NumberRow(this, "混响时间(s)：", 7, 5, 392, ReverbEffect::MinTime, ReverbEffect::MaxTime, 3, 1.0, change);
    Volume = new TVolumeFrame(this);
    Volume->move(7, 45);
    Volume->setFocusPolicy(Qt::NoFocus);
    SetVolumeRange(Volume, -60, 0, {"0.0", "-2.4988", "-6.0206", "-12.041", "-15.0", "-18.0", "-21.0", "-24.0"},
                   "音量(dB)：", "音量");
    Volume->SetValue(-24);
    Volume->OnChange = change;
    Delay = NumberRow(this, "延迟深度：", 7, 87, 392, ReverbEffect::MinDepth, ReverbEffect::MaxDepth, 2, 1.0, change);
    Fill();
}

void TReverbForm::Change()
{
    // The effect takes the depth first, then the time, then the volume, which is not the order of
    // the rows. The volume is read with Volume(), the counterpart of SetVolume() in Fill.
    if (!filling)
        effect.SetParameters(Delay->Value(), Time->Value(), Volume->Volume());
}

bool TReverbForm::ValidateSettings()
{
    Change();
    return true;
}

void TReverbForm::Fill()
{
    const ReverbEffect::Settings now = effect.Current();
    filling = true;
    Delay->SetValue(now.depth);
    Time->SetValue(now.time);
    Volume->SetVolume(now.volume);
    filling = false;
}
