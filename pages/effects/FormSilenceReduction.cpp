/*
 * Gathers four rows into one settings structure for the silence reduction effect and spreads it
 * back over them. An edit in one row resends all four, so the effect gets a complete set each
 * time. The constructor's starting values last only until its closing Fill, which overwrites them
 * with the effect's own.
 */
#include "pages/effects/FormSilenceReduction.h"

#include "components/FrameNum.h"
#include "components/FrameVol.h"
#include "components/NumEdit.h"
#include "pages/effects/PageRows.h"

#include <QGroupBox>

TSilenceReductionForm::TSilenceReductionForm(SilencerEffect& silencerEffect, QWidget* owner)
    : TFormEffectPage(owner), effect(silencerEffect)
{
    setWindowTitle(QString::fromUtf8("缩减静音"));
    SetClientSize(406, 197);
    auto change = [this] { Change(); };

    QGroupBox* silence = PageGroup(this, " 静音缩减属性 ", 4, 4, 398, 95);
    Threshold = new TVolFrame(silence);
    Threshold->setGeometry(4, 16, 390, Threshold->height());
    Threshold->SetCaption(QString::fromUtf8("静音阀值(dB)："));
    Threshold->SetPromptWidth(100);
    Threshold->SetValueWidth(60);
    Threshold->SetMin(-100);
    Threshold->SetMax(0);
    Threshold->SetDecimal(2);
    Threshold->SetValue(-48);
    Threshold->OnChange = change;
    Duration = NumberRow(silence, "持续时间(s)：", 4, 57, 390, 0.01, 20, 2, 2, change);

    QGroupBox* level = PageGroup(this, " 缩减级别 ", 4, 103, 398, 90);
    Percent = NumberRow(level, "缩减到(%)：", 4, 16, 390, 0, 100, 0, 50, change);
    Length = NumberRow(level, "最大长度(s)：", 4, 52, 390, 0, 10, 2, 2, change);
    Fill();
}

void TSilenceReductionForm::Change()
{
    if (filling)
        return;
    SilencerEffect::Settings next;
    next.duration = Duration->Value();
    next.maximum = Length->Value();
    // The threshold travels by Volume() and SetVolume(), the other rows by Value() and SetValue();
    // Change and Fill have to keep to the same pair.
    next.threshold = Threshold->Volume();
    next.reduceTo = Percent->Value();
    effect.SetSettings(next);
}

bool TSilenceReductionForm::ValidateSettings()
{
    Change();
    return true;
}

void TSilenceReductionForm::Fill()
{
    const SilencerEffect::Settings now = effect.Current();
    // Raised before the first row is set: a callback midway would build settings from a mix of
    // loaded and old rows.
    filling = true;
    Threshold->SetVolume(now.threshold);
    Duration->SetValue(now.duration);
    Length->SetValue(now.maximum);
    Percent->SetValue(now.reduceTo);
    filling = false;
}
