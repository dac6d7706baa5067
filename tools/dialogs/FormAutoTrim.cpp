/*
 * Asks how much silence to keep, which level counts as silent and which end to trim, and remembers
 * the answer for the next time. The stored settings fill the fields when the dialog is built;
 * after OK the fields are first stored and then handed to the caller. The threshold is kept and
 * returned as a gain, while the dialog shows it in decibels.
 */
#include "tools/dialogs/FormAutoTrim.h"

#include "components/Bitton.h"
#include "components/FrameNum.h"
#include "components/FrameVolume.h"
#include "components/NumEdit.h"
#include "engine/SXRegistry.h"
#include "pages/effects/PageRows.h"

#include <QGroupBox>

TAutoTrimForm::TAutoTrimForm(QWidget* owner) : THDog(owner)
{
    setObjectName(QStringLiteral("AutoTrimForm"));
    setWindowTitle(QStringLiteral("自动剪裁"));
    SetClientSize(400, 196);
    ButtonHelp->SetHelpKey("EditAutoTrim.html");
    kept_.Load();

    Length = new TNumFrame(this);
    Length->setGeometry(7, 8, 386, 36);
    Length->SetPromptWidth(90);
    Length->SetValueWidth(56);
    Length->SetCaption(QStringLiteral("保留静音 (s)："));
    Length->SetMin(0);
    Length->SetMax(10);
    Length->SetDecimal(3);
    Length->SetLine(0.01);
    Length->SetPage(0.1);
    Length->SetValue(kept_.Length);

    Volume = new TVolumeFrame(this);
    Volume->move(7, 50);
    Volume->setFocusPolicy(Qt::NoFocus);
    SetVolumeRange(Volume, -90, 0, {"-24", "-30", "-36", "-42", "-48", "-54", "-60", "-72", "-90"}, "阀值(dB)：",
                   "阀值");
    // Hundredths, so that the stored gain shows as the level it is (-36.03 dB for the default).
    Volume->VolumeBox->SetDecimal(2);
    Volume->SetVolume(kept_.Volume);

    auto* modes = new QGroupBox(QStringLiteral(" 剪裁 "), this);
    modes->setGeometry(7, 100, 386, 48);
    const char* captions[3] = {"前导静音", "后续静音", "两者"};
    for (int i = 0; i < 3; ++i) {
        TrimModes[i] = new TRadio(modes, QString::fromUtf8(captions[i]));
        TrimModes[i]->setGeometry(10 + i * 120, 20, 110, 19);
    }
    const int mode = kept_.TrimMode;
    // A stored mode outside 0 to 2 would index past the three buttons, so it falls back to both
    // ends: a stored 3 checks button 2.
    TrimModes[mode >= 0 && mode < 3 ? mode : AutoTrimSettings::BothEnds]->setChecked(true);
}

int TAutoTrimForm::TrimMode() const
{
    for (int i = 0; i < 3; ++i)
        if (TrimModes[i]->isChecked())
            return i;
    return AutoTrimSettings::BothEnds;
}

AutoTrimChoice TAutoTrimForm::Choice()
{
    AutoTrimChoice choice;
    choice.Seconds = Length->Value();
    choice.Threshold = Volume->Volume();
    // The buttons count from 0 and the command from 1, so button 2, both ends, becomes mode 3.
    choice.Mode = TrimMode() + 1;
    return choice;
}

void TAutoTrimForm::KeepSettings()
{
    kept_.Length = Length->Value();
    kept_.Volume = Volume->Volume();
    kept_.TrimMode = TrimMode();
    kept_.Save();
}

bool AskAutoTrim(QWidget* owner, AutoTrimChoice& choice)
{
    TAutoTrimForm form(owner);
    // Any answer but OK leaves the stored settings and the caller's choice as they were.
    if (form.ShowModal() != mrOk)
        return false;
    form.KeepSettings();
    choice = form.Choice();
    return true;
}

void AutoTrimSettings::Read(const KeptValues& values)
{
    // The names must match those in Write, or a stored value is not found again.
    values.Float("Length", Length);
    values.Float("Volume", Volume);
    values.Integer("TrimMode", TrimMode);
}

void AutoTrimSettings::Write(SXRegistry& key) const
{
    key.WriteFloat("Length", Length);
    key.WriteFloat("Volume", Volume);
    key.WriteInteger("TrimMode", TrimMode);
}
