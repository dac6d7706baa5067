/*
 * Links a percentage field, a fader and a ruler, and passes the field's value to the effect as a
 * factor. The field and the fader name each other as partners, the ruler names the fader, and all
 * three get the same limits. Fill loads the field from the effect, with Change muted meanwhile.
 */
#include "pages/effects/FormPopClick.h"

#include "components/DogAxis.h"
#include "components/Fader.h"
#include "components/NumEdit.h"

#include <QLabel>
#include <QLineEdit>

TPopClickForm::TPopClickForm(DeclickEffect& declickEffect, QWidget* owner)
    : TFormEffectPage(owner), effect(declickEffect)
{
    setWindowTitle(QString::fromUtf8("爆破音/嘀嗒声 滤波器"));
    SetClientSize(406, 46);
    const double min = DeclickEffect::MinTolerance * 100;
    const double max = DeclickEffect::MaxTolerance * 100;

    ToleranceLabel = new QLabel(QString::fromUtf8("容限(%)："), this);
    ToleranceLabel->setGeometry(4, 6, 62, 17);
    ToleranceLabel->setAlignment(Qt::AlignRight | Qt::AlignTop);
    Tolerance = new TNumBox(this);
    Tolerance->setGeometry(332, 5, 68, 21);
    for (const char* item : {"500", "750", "1000", "2000", "3000", "4000", "5000"})
        Tolerance->addItem(QString::fromLatin1(item));
    Tolerance->SetMin(min);
    Tolerance->SetMax(max);
    Tolerance->SetLabel("容限");
    Tolerance->PageChange = 100;
    Tolerance->LineChange = 10;
    Tolerance->SetValue(1000);
    ToleranceLabel->setBuddy(Tolerance);
    ToleranceFader = new TFader(this);
    ToleranceFader->setGeometry(68, 5, 260, 16);
    ToleranceFader->SetMin(min);
    ToleranceFader->SetMax(max);
    ToleranceFader->SetLine(10);
    ToleranceFader->SetPage(100);
    ToleranceFader->SetStripe(true);
    ToleranceFader->SetAssociate(Tolerance);
    Tolerance->SetBuddy(ToleranceFader);
    ToleranceAxis = new TDogAxis(this);
    ToleranceAxis->setGeometry(68, 21, 260, 16);
    ToleranceAxis->SetMin(min);
    ToleranceAxis->SetMax(max);
    ToleranceAxis->SetAssociate(ToleranceFader);
    // Attached after the default of 1000 is set, so that default does not reach the effect; Fill
    // then replaces it with the effect's own tolerance.
    Tolerance->OnChange = [this] { Change(); };
    Fill();
}

void TPopClickForm::Change()
{
    // A field of 750 becomes 7.5. Fill multiplies by 100 on the way back, so the two conversions
    // must change together.
    if (!filling)
        effect.SetTolerance(Tolerance->GetLimitedValue() * 0.01);
}

bool TPopClickForm::ValidateSettings()
{
    Change();
    return true;
}

void TPopClickForm::Fill()
{
    filling = true;
    Tolerance->SetValue(effect.Tolerance() * 100);
    filling = false;
}
