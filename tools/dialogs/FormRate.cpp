/*
 * Builds a small dialog for choosing a sample rate, with a number box, a fader and a ruler tied
 * together over one range. It stores nothing and reads no settings; the chosen value stays in Rate
 * for the code that shows the dialog.
 */
#include "tools/dialogs/FormRate.h"

#include "components/DogAxis.h"
#include "components/Fader.h"
#include "components/NumEdit.h"

#include <QLabel>

namespace {

constexpr double kLowestRate = 1000;
constexpr double kHighestRate = 192000;
constexpr const char* kRates[] = {"5500",  "6000",  "7333",  "8000",  "11025", "16000", "22050",
                                  "32000", "44100", "64000", "48000", "88200", "96000", "192000"};

} // namespace

TRateForm::TRateForm(QWidget* owner) : THDog(owner)
{
    setWindowTitle(QStringLiteral("速率"));
    SetClientSize(278, 92);
    auto* prompt = new QLabel(QStringLiteral("速率(&R)："), this);
    prompt->setGeometry(8, 10, 60, 17);
    Rate = new TNumBox(this);
    Rate->setGeometry(190, 8, 80, 21);
    Rate->setEditable(true);
    for (const char* rate : kRates)
        Rate->addItem(QString::fromLatin1(rate));
    Rate->SetMin(kLowestRate);
    Rate->SetMax(kHighestRate);
    Rate->SetDecimal(0);
    // The same steps of 100 and 1000 are given to the fader, so both controls move the rate by
    // equal amounts.
    Rate->LineChange = 100;
    Rate->PageChange = 1000;
    Rate->SetLabel("速率");
    prompt->setBuddy(Rate);
    RateFader = new TFader(this);
    RateFader->setGeometry(8, 32, 262, 16);
    RateFader->SetMin(kLowestRate);
    RateFader->SetMax(kHighestRate);
    RateFader->SetLine(100);
    RateFader->SetPage(1000);
    // Box and fader are linked in both directions, so each is told of the other.
    RateFader->SetAssociate(Rate);
    Rate->SetBuddy(RateFader);
    RateAxis = new TDogAxis(this);
    // Left edge, width and range equal the fader's, which puts the ruler directly under it on the
    // same scale.
    RateAxis->setGeometry(8, 48, 262, 16);
    RateAxis->SetMin(kLowestRate);
    RateAxis->SetMax(kHighestRate);
    RateAxis->SetK(true);
    RateAxis->SetAssociate(RateFader);
    // The buttons sit under the ruler.
    for (QWidget* button :
         {static_cast<QWidget*>(ButtonOk), static_cast<QWidget*>(ButtonCancel), static_cast<QWidget*>(ButtonHelp)})
        button->move(button->x(), 64);
}
