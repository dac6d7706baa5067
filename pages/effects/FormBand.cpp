/*
 * Builds the controls of the band effect and carries its settings both ways. Fill shows the
 * effect's settings, first at the end of construction. A changed row or a clicked button leads to
 * Change, which collects a complete Settings, widens bands that are too narrow and hands it to the
 * effect. ValidateSettings looks at the rows themselves, not at the widened settings, so a band
 * that is too narrow is still refused.
 */
#include "pages/effects/FormBand.h"

#include "components/DogAxis.h"
#include "components/FrameNum.h"
#include "components/NumEdit.h"
#include "engine/Texts.h"
#include "platform/ui/Dialogs.h"

#include <QGroupBox>
#include <QRadioButton>

namespace {

// One frequency row of a band group: Min 20 Hz, Max the Nyquist frequency, its ruler in kHz.
TNumFrame* FrequencyRow(QWidget* group, const char* caption, int y, double nyquist)
{
    auto* row = new TNumFrame(group);
    row->setGeometry(6, y, 322, 36);
    row->SetPromptWidth(60);
    row->SetValueWidth(56);
    row->SetCaption(QString::fromUtf8(caption));
    row->SetMin(20);
    row->SetMax(nyquist);
    row->SetPage(100);
    row->SetLine(10);
    // The number field has steps of its own beside those of the row; the steepness row uses 10 for
    // one and 5 for the other.
    row->ValueEdit->PageChange = 100;
    row->ValueEdit->LineChange = 10;
    row->ValueEdit->setMaxLength(7);
    row->Ruler->SetK(true);
    row->Ruler->SetBorder(22);
    return row;
}

} // namespace

TBandForm::TBandForm(BandEffect& bandEffect, QWidget* owner) : TFormEffectPage(owner), effect(bandEffect)
{
    setWindowTitle(QString::fromUtf8("带通/带阻"));
    SetClientSize(342, 313);
    // Half the sample rate is the upper limit of all four frequency rows: 22050 Hz at 44100 Hz.
    const double nyquist = effect.Rate() / 2;

    InitialGroup = new QGroupBox(QString::fromUtf8(" 初始频率范围 "), this);
    InitialGroup->setGeometry(4, 2, 334, 96);
    InitialFrom = FrequencyRow(InitialGroup, "从(Hz)：", 18, nyquist);
    InitialTo = FrequencyRow(InitialGroup, "到(Hz)：", 56, nyquist);

    FinalGroup = new QGroupBox(QString::fromUtf8(" 最终频率范围 "), this);
    FinalGroup->setGeometry(4, 102, 334, 96);
    FinalFrom = FrequencyRow(FinalGroup, "从(Hz)：", 18, nyquist);
    FinalTo = FrequencyRow(FinalGroup, "到(Hz)：", 56, nyquist);
    FinalFrom->SetEnabled(false);
    FinalTo->SetEnabled(false);

    SettingsGroup = new QGroupBox(QString::fromUtf8(" 设置 "), this);
    SettingsGroup->setGeometry(4, 202, 334, 106);
    Steepness = new TNumFrame(SettingsGroup);
    Steepness->setGeometry(6, 18, 322, 36);
    Steepness->SetPromptWidth(60);
    Steepness->SetValueWidth(56);
    Steepness->SetCaption(QString::fromUtf8("陡度："));
    Steepness->SetMin(BandEffect::MinSteepness);
    Steepness->SetMax(BandEffect::MaxSteepness);
    Steepness->SetPage(10);
    Steepness->SetLine(1);
    Steepness->ValueEdit->PageChange = 5;
    Steepness->ValueEdit->LineChange = 1;

    // Two pairs of choices, each in its own container so that the pairs do not exclude each other.
    auto* kind = new QWidget(SettingsGroup);
    kind->setGeometry(6, 60, 160, 40);
    Bandpass = new QRadioButton(QString::fromUtf8("带通(&P)"), kind);
    Bandpass->setGeometry(60, 0, 100, 18);
    Bandpass->setChecked(true);
    Bandstop = new QRadioButton(QString::fromUtf8("带阻(&B)"), kind);
    Bandstop->setGeometry(60, 20, 100, 18);
    auto* motion = new QWidget(SettingsGroup);
    motion->setGeometry(170, 60, 160, 40);
    Static = new QRadioButton(QString::fromUtf8("静态(&S)"), motion);
    Static->setGeometry(0, 0, 100, 18);
    Static->setChecked(true);
    Dynamic = new QRadioButton(QString::fromUtf8("动态(&D)"), motion);
    Dynamic->setGeometry(0, 20, 100, 18);

    for (TNumFrame* row : {InitialFrom, InitialTo, FinalFrom, FinalTo, Steepness})
        row->OnChange = [this] { Change(); };
    // setChecked does not emit clicked, so Fill can set these buttons without coming back through
    // Change. Switching a pair calls Change once, from the button that was pressed.
    for (QRadioButton* item : {Bandpass, Bandstop, Static, Dynamic})
        connect(item, &QRadioButton::clicked, this, [this] { Change(); });
    Fill();
}

void TBandForm::Change()
{
    BandEffect::Settings s;
    s.initialFrom = InitialFrom->Value();
    s.initialTo = InitialTo->Value();
    // A static band gets the initial values as its final ones, but the final rows are not
    // overwritten. Their numbers are still there when Dynamic is chosen again.
    const bool moving = Dynamic->isChecked();
    s.finalFrom = moving ? FinalFrom->Value() : s.initialFrom;
    s.finalTo = moving ? FinalTo->Value() : s.initialTo;
    // Only the settings are corrected, not the row: from 1000 to 1005 Hz reaches the effect as
    // 1000 to 1010, while the row goes on showing 1005. This lets the user finish typing without
    // the field changing underneath.
    if (s.initialFrom + BandEffect::MinWidth > s.initialTo)
        s.initialTo = s.initialFrom + BandEffect::MinWidth;
    // For a static band finalTo was copied before the correction above, so it needs the same one
    // here for both bands to stay equal.
    if (s.finalFrom + BandEffect::MinWidth > s.finalTo)
        s.finalTo = s.finalFrom + BandEffect::MinWidth;
    // The cast drops any fraction: 7.9 becomes 7.
    s.steepness = static_cast<int32_t>(Steepness->Value());
    s.bandPass = Bandpass->isChecked() ? 1 : 0;
    s.dynamic = moving ? 1 : 0;
    effect.SetSettings(s);
    EnableFinal();
}

bool TBandForm::ValidateSettings()
{
    // The final band is tested too when the band stays where it is.
    if (InitialTo->Value() < InitialFrom->Value() + BandEffect::MinWidth) {
        MessageDlg(InterfaceText(Text::InitialRangeTooSmall), mtWarning, mbOK);
        return false;
    }
    if (FinalTo->Value() < FinalFrom->Value() + BandEffect::MinWidth) {
        MessageDlg(InterfaceText(Text::FinalRangeTooSmall), mtWarning, mbOK);
        return false;
    }
    return true;
}

void TBandForm::Fill()
{
    const BandEffect::Settings s = effect.Current();
    InitialFrom->SetValue(s.initialFrom);
    InitialTo->SetValue(s.initialTo);
    FinalFrom->SetValue(s.finalFrom);
    FinalTo->SetValue(s.finalTo);
    Steepness->SetValue(s.steepness);
    (s.bandPass ? Bandpass : Bandstop)->setChecked(true);
    (s.dynamic ? Dynamic : Static)->setChecked(true);
    // Needed here because setting the buttons from code does not run Change, which otherwise
    // enables or disables the final rows.
    EnableFinal();
}

void TBandForm::EnableFinal()
{
    FinalFrom->SetEnabled(Dynamic->isChecked());
    FinalTo->SetEnabled(Dynamic->isChecked());
}
