/*
 * Asks for a length of silence in seconds and remembers the last confirmed one. The form loads the
 * kept length when it is built; AskSilenceLength runs it and, only after OK, stores the value and
 * hands it out.
 */
#include "tools/dialogs/FormInsertSilence.h"

#include "components/Bitton.h"
#include "components/NumEdit.h"
#include "engine/SXRegistry.h"

#include <QLabel>

namespace {

constexpr const char* kSilenceLengths[] = {"0.1",  "0.5",  "1.0",  "2.0",  "3.0",  "4.0",   "5.0",   "7.0",
                                           "10.0", "30.0", "1:00", "2:00", "5:00", "10:00", "30:00", "1:00:00"};

} // namespace

TInsertSilenceForm::TInsertSilenceForm(QWidget* owner) : THDog(owner)
{
    setObjectName(QStringLiteral("InsertSilenceForm"));
    setWindowTitle(QStringLiteral("插入静音"));
    SetClientSize(262, 76);
    ButtonHelp->SetHelpKey("EditInsertSilence.html");
    auto* prompt = new QLabel(QStringLiteral("时间(&T)："), this);
    prompt->setGeometry(8, 12, 80, 17);
    Time = new TTimeBox(this);
    Time->setObjectName(QStringLiteral("Time"));
    Time->setGeometry(92, 8, 110, 21);
    Time->setEditable(true);
    for (const char* length : kSilenceLengths)
        Time->addItem(QString::fromLatin1(length));
    Time->SetMin(0.0001);
    Time->SetMax(1000000);
    Time->SetDecimal(-4);
    Time->SetLabel("时间");
    prompt->setBuddy(Time);
    // Loading comes first, as the box takes its starting value from kept_.
    kept_.Load();
    Time->SetValue(kept_.Seconds);
}

void TInsertSilenceForm::KeepSettings()
{
    kept_.Seconds = Time->Value();
    kept_.Save();
}

void InsertSilenceSettings::Read(const KeptValues& values)
{
    // The value name must match the one in Write, or the stored length would not be found again.
    values.Float("Time", Seconds);
}

void InsertSilenceSettings::Write(SXRegistry& key) const
{
    key.WriteFloat("Time", Seconds);
}

bool AskSilenceLength(QWidget* owner, double& seconds)
{
    TInsertSilenceForm form(owner);
    // On cancel the caller's seconds and the stored length both stay unchanged.
    if (form.ShowModal() != mrOk)
        return false;
    form.KeepSettings();
    seconds = form.Time->Value();
    return true;
}
