/*
 * Builds a form that describes a visible range by its start plus either a length or a ratio, with
 * only the chosen one of the two enabled. The constructor loads kept_ and fills the fields from
 * it; Select then matches the enabled states to the radio buttons, at opening and after each
 * click. The fields go back to storage through KeepSettings, which the caller has to run after OK.
 */
#include "tools/dialogs/FormViewExtent.h"

#include "components/Bitton.h"
#include "components/NumEdit.h"
#include "engine/SXRegistry.h"

#include <QLabel>

namespace {

constexpr const char* kExtentLengths[] = {"0.01", "0.1",  "0.5",  "1.0",   "5.0",   "10.0",
                                          "30.0", "1:00", "5:00", "10:00", "30:00", "1:00:00"};
constexpr const char* kRatios[] = {"0.01", "0.1", "1", "10", "100", "1000", "10000"};

} // namespace

TSpecifyViewForm::TSpecifyViewForm(QWidget* owner) : THDog(owner)
{
    setObjectName(QStringLiteral("SpecifyViewForm"));
    setWindowTitle(QStringLiteral("指定查看"));
    SetClientSize(280, 124);
    ButtonHelp->SetHelpKey("ViewSpecify.html");
    // Must precede the SetValue calls below, which would otherwise show the struct's defaults of
    // 60 and 1 instead of the stored values.
    kept_.Load();

    auto* startPrompt = new QLabel(QStringLiteral("开始(&S)："), this);
    startPrompt->setGeometry(8, 12, 80, 17);
    Start = new TTimeEdit(this);
    Start->setObjectName(QStringLiteral("Start"));
    Start->setGeometry(100, 8, 120, 21);
    Start->SetMin(0);
    Start->SetDecimal(-5); // five decimals (a positive count would be frames per second)
    Start->SetLabel("开始");
    startPrompt->setBuddy(Start);

    LengthRadio = new TRadio(this, QStringLiteral("长度："));
    LengthRadio->setGeometry(8, 38, 88, 19);
    Length = new TTimeBox(this);
    Length->setObjectName(QStringLiteral("Length"));
    Length->setGeometry(100, 36, 120, 21);
    Length->setEditable(true);
    for (const char* length : kExtentLengths)
        Length->addItem(QString::fromLatin1(length));
    Length->SetMin(0);
    Length->SetMax(86399);
    Length->SetDecimal(-5);
    Length->SetLabel("长度");
    Length->SetValue(kept_.Length);

    RatioRadio = new TRadio(this, QStringLiteral("比率："));
    RatioRadio->setGeometry(8, 66, 88, 19);
    Ratio = new TNumBox(this);
    Ratio->setObjectName(QStringLiteral("Ratio"));
    Ratio->setGeometry(100, 64, 120, 21);
    Ratio->setEditable(true);
    for (const char* ratio : kRatios)
        Ratio->addItem(QString::fromLatin1(ratio));
    Ratio->SetMin(0.01);
    Ratio->SetMax(1e12);
    Ratio->SetDecimal(2);
    Ratio->SetLabel("比率");
    Ratio->SetValue(kept_.Ratio);

    LengthRadio->setChecked(kept_.ByLength);
    RatioRadio->setChecked(!kept_.ByLength);
    for (TRadio* radio : {LengthRadio, RatioRadio})
        connect(radio, &TRadio::clicked, this, [this] { Select(); });
    Select();
}

void TSpecifyViewForm::KeepSettings()
{
    // Both values are kept, including the one in the disabled field, so the unused alternative is
    // not lost between openings.
    kept_.Length = Length->Value();
    kept_.Ratio = Ratio->Value();
    kept_.ByLength = LengthRadio->isChecked();
    kept_.Save();
}

// Reads LengthRadio alone, so exactly one of the two fields is enabled whatever state RatioRadio
// is in.
void TSpecifyViewForm::Select()
{
    Length->setEnabled(LengthRadio->isChecked());
    Ratio->setEnabled(!LengthRadio->isChecked());
}

// The names and types here must match those in Write, or a saved value would not be found on the
// next load.
void SpecifyViewSettings::Read(const KeptValues& values)
{
    values.Float("Length", Length);
    values.Float("Ratio", Ratio);
    values.Bool("LengthRadio", ByLength);
}

void SpecifyViewSettings::Write(SXRegistry& key) const
{
    key.WriteFloat("Length", Length);
    key.WriteFloat("Ratio", Ratio);
    key.WriteBool("LengthRadio", ByLength);
}
