/*
 * Shows the effect's settings in volume rows, time rows, radio buttons and check boxes, and sends
 * the complete set back whenever one of them changes. Fill and Change are the two directions; the
 * filling flag keeps the first from setting off the second. Validation is one more Change, which
 * has nothing to refuse.
 */
#include "pages/effects/FormExpander.h"

#include "components/Bitton.h"
#include "components/Fader.h"
#include "components/FrameVolume.h"
#include "components/NumEdit.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>

namespace {

void SecondsRange(TBoxRow& row)
{
    row.SetRange(0.0, ExpanderEffect::MaxTime, 3, {"0.025", "0.050", "0.075", "0.100", "0.250", "0.500"});
    row.SetSteps(0.01, 0.1);
}

} // namespace

TExpanderForm::TExpanderForm(ExpanderEffect& expander, QWidget* owner) : TFormEffectPage(owner), effect(expander)
{
    setWindowTitle(QString::fromUtf8("压限器/扩展器"));
    SetClientSize(406, 247);

    Multiplier =
        VolumeRow(this, 0, 4, ExpanderEffect::MinMultiplierDb, ExpanderEffect::MaxMultiplierDb, "增量(dB)：", {});
    Multiplier->VolumeBox->PageChange = 1;
    Multiplier->VolumeFader->SetPage(1);
    Threshold = VolumeRow(this, 0, 44, ExpanderEffect::MinThresholdDb, 0.0, "阀值(dB)：",
                          {"-6.0206", "-12.041", "-15.0", "-18.0", "-24.0", "-36.0"});
    Threshold->SetValue(-15.0);

    Attack = TBoxRow::Make(this, "触发(s)：", QRect(0, 84, 392, 36), 65, 59);
    SecondsRange(Attack);
    Release = TBoxRow::Make(this, "释放(s)：", QRect(0, 122, 392, 36), 65, 59);
    SecondsRange(Release);

    Mode = new QGroupBox(QString::fromUtf8(" 模式 "), this);
    Mode->setGeometry(8, 166, 180, 74);
    // Qt makes radio buttons with the same parent exclude one another, so Change need only ask
    // this one, and Fill need only check one of the two.
    Expander = new QRadioButton(QString::fromUtf8("扩展器"), Mode);
    Expander->setGeometry(10, 24, 80, 18);
    Compressor = new QRadioButton(QString::fromUtf8("压限器"), Mode);
    Compressor->setGeometry(92, 24, 80, 18);

    Options = new QGroupBox(QString::fromUtf8(" 设置 "), this);
    Options->setGeometry(196, 166, 185, 74);
    Anticipate = new TCheck(Options, QString::fromUtf8("预测触发"));
    Anticipate->setGeometry(10, 22, 165, 18);
    Smoother = new TCheck(Options, QString::fromUtf8("使用平滑器"));
    Smoother->setGeometry(10, 46, 165, 18);

    Fill();
    Multiplier->OnChange = [this] { Change(); };
    Threshold->OnChange = [this] { Change(); };
    Attack.Box->OnChange = [this] { Change(); };
    Release.Box->OnChange = [this] { Change(); };
    // The clicked signal comes from the user and not from setChecked, so loading settings stays
    // silent here. It also gives one Change for a switch of mode, where toggled would fire for
    // both buttons.
    for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{Expander, Compressor, Anticipate, Smoother})
        connect(button, &QAbstractButton::clicked, this, [this] { Change(); });
}

void TExpanderForm::Change()
{
    // Fill sets the controls one after another; a Change in between would send the new multiplier
    // together with the old threshold and times.
    if (filling)
        return;
    ExpanderEffect::Settings s;
    // The rows show decibels, but the effect takes gains, so Volume is read here and SetVolume is
    // its counterpart in Fill.
    s.multiplier = Multiplier->Volume();
    s.threshold = Threshold->Volume();
    s.attack = Attack.Box->GetLimitedValue();
    s.release = Release.Box->GetLimitedValue();
    s.expand = Expander->isChecked() ? 1 : 0;
    s.anticipate = Anticipate->isChecked() ? 1 : 0;
    s.smoother = Smoother->isChecked() ? 1 : 0;
    effect.SetSettings(s);
}

bool TExpanderForm::ValidateSettings()
{
    Change();
    return true;
}

void TExpanderForm::Fill()
{
    const ExpanderEffect::Settings s = effect.Current();
    filling = true;
    Multiplier->SetVolume(s.multiplier);
    Threshold->SetVolume(s.threshold);
    Attack.Box->SetValue(s.attack);
    Release.Box->SetValue(s.release);
    (s.expand ? Expander : Compressor)->setChecked(true);
    Anticipate->setChecked(s.anticipate != 0);
    Smoother->setChecked(s.smoother != 0);
    filling = false;
}
