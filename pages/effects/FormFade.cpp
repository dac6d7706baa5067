/*
 * Turns the inherited volume row and a choice of curve into the two ends of a fade. The row gives
 * the quiet end and full volume is the other; the effect's direction decides which is start and
 * which is end. The curve decides the unit as well: decibels for logarithmic, gain for linear, and
 * Fill has to read the stored value in that same unit.
 */
#include "pages/effects/FormFade.h"

#include "components/DogAxis.h"
#include "components/FrameVolume.h"
#include "components/NumEdit.h"
#include "engine/Texts.h"

#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>

TFadeForm::TFadeForm(FadeEffect& effect, QWidget* owner) : TVolumeForm(nullptr, owner), fade(effect)
{
    setWindowTitle(QString::fromUtf8(effect.GetName()));
    SetClientSize(406, 90);
    // The row is set up first; only then may its changes reach the effect.
    VolumeFrame->OnChange = nullptr;

    TNumBox* box = VolumeFrame->VolumeBox;
    box->clear();
    for (const char* item : {"-12.041", "-24.0", "-48.0", "-96.0", "-160.0"})
        box->addItem(QString::fromLatin1(item));
    box->SetMin(-160);
    box->SetMax(0);
    VolumeFrame->VolumeAxis->SetMin(-160);
    VolumeFrame->VolumeAxis->SetMax(0);
    VolumeFrame->VolumeLabel->setText(effect.FadesOut() ? QString::fromUtf8(InterfaceText(Text::FinalVolumeDb))
                                                        : QString::fromUtf8("初始音量(dB)："));
    VolumeFrame->SetValue(-160);

    FadeCurve = new QGroupBox(QString::fromUtf8(" 淡化曲线 "), this);
    FadeCurve->setGeometry(75, 46, 257, 38);
    Logarithmic = new QRadioButton(QString::fromUtf8("对数型"), FadeCurve);
    Logarithmic->setGeometry(10, 15, 110, 18);
    Linear = new QRadioButton(QString::fromUtf8("直线型"), FadeCurve);
    Linear->setGeometry(130, 15, 110, 18);
    Linear->setChecked(true);
    for (QRadioButton* item : {Logarithmic, Linear})
        connect(item, &QRadioButton::clicked, this, [this] { Change(); });
    VolumeFrame->OnChange = [this] { Change(); };
    Fill();
}

int TFadeForm::CurveIndex() const
{
    return Logarithmic->isChecked() ? 0 : 1;
}

void TFadeForm::SetCurveIndex(int index)
{
    (index == 0 ? Logarithmic : Linear)->setChecked(true);
}

void TFadeForm::Change()
{
    const bool logarithmic = CurveIndex() == 0;
    // For a fade in with the row at -12.041 dB, logarithmic gives start -12.041 and end 0, while
    // linear gives start about 0.25 and end 1.
    const double x = logarithmic ? VolumeFrame->Value() : VolumeFrame->Volume();
    const double full = logarithmic ? 0.0 : 1.0;
    FadeEffect::Settings settings{x, full, static_cast<uint8_t>(logarithmic)};
    // A fade out has its quiet end last, so the two levels change places and the curve flag is
    // carried over.
    if (fade.FadesOut())
        settings = {full, x, settings.logarithmic};
    fade.SetSettings(settings);
}

void TFadeForm::Fill()
{
    const FadeEffect::Settings settings = fade.Current();
    const double value = fade.FadesOut() ? settings.end : settings.start;
    // The curve is chosen before the row is set: if the row then reports a change, Change already
    // reads it in the unit that belongs to these settings.
    SetCurveIndex(settings.logarithmic ? 0 : 1);
    if (settings.logarithmic)
        VolumeFrame->SetValue(value);
    else
        VolumeFrame->SetVolume(value);
}
