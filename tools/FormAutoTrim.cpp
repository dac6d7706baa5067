/*
 * Asks how silence is to be trimmed and hands the answer back as an AutoTrimChoice. The
 * constructor fills the controls from the settings key, and FormClose writes them back when the
 * dialog was confirmed. AskAutoTrim wraps the whole sequence for callers and reads the controls
 * while the form still exists.
 */
#include "tools/FormAutoTrim.h"

#include "components/Bitton.h"
#include "components/FrameNum.h"
#include "components/FrameVolume.h"
#include "components/NumEdit.h"
#include "engine/SXRegistry.h"
#include "pages/effects/PageRows.h"

#include <QGroupBox>

namespace {

constexpr const char* kKey = "AutoTrimForm";
// Just above -36 dB, which the threshold has always started at.
constexpr double kDefaultGain = 0.0158;
constexpr double kDefaultLength = 0.5;
// An index into the three buttons: 2 is the last one, which trims both ends.
constexpr int kDefaultMode = 2;

} // namespace

TAutoTrimForm::TAutoTrimForm(QWidget* owner) : THDog(owner)
{
    setObjectName(QStringLiteral("AutoTrimForm"));
    setWindowTitle(QStringLiteral("自动剪裁"));
    SetClientSize(400, 196);
    ButtonHelp->SetHelpKey("EditAutoTrim.html");
    const SXRegistry key(kKey);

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
    Length->SetValue(key.ReadFloat("Length", kDefaultLength));

    Volume = new TVolumeFrame(this);
    Volume->move(7, 50);
    Volume->setFocusPolicy(Qt::NoFocus);
    SetVolumeRange(Volume, -90, 0, {"-24", "-30", "-36", "-42", "-48", "-54", "-60", "-72", "-90"}, "阀值(dB)：",
                   "阀值");
    // Hundredths, so that the stored gain shows as the level it is (-36.03 dB for the default).
    Volume->VolumeBox->SetDecimal(2);
    // The key holds the level as a gain factor, not in dB: 0.0158 is 20 * log10(0.0158), about
    // -36.03 dB.
    Volume->SetVolume(key.ReadFloat("Volume", kDefaultGain));

    auto* modes = new QGroupBox(QStringLiteral(" 剪裁 "), this);
    modes->setGeometry(7, 100, 386, 48);
    const char* captions[3] = {"前导静音", "后续静音", "两者"};
    for (int i = 0; i < 3; ++i) {
        TrimModes[i] = new TRadio(modes, QString::fromUtf8(captions[i]));
        TrimModes[i]->setGeometry(10 + i * 120, 20, 110, 19);
    }
    const int mode = key.ReadInteger("TrimMode", kDefaultMode);
    // A stored mode outside 0 to 2 falls back to the default instead of indexing past the array.
    TrimModes[mode >= 0 && mode < 3 ? mode : kDefaultMode]->setChecked(true);
    OnClose = [this] { FormClose(); };
}

int TAutoTrimForm::TrimMode() const
{
    for (int i = 0; i < 3; ++i)
        if (TrimModes[i]->isChecked())
            return i;
    return kDefaultMode;
}

AutoTrimChoice TAutoTrimForm::Choice()
{
    AutoTrimChoice choice;
    choice.Seconds = Length->Value();
    choice.Threshold = Volume->Volume();
    // The choice counts modes from 1 while the buttons and the key count from 0: leading is 1,
    // trailing 2, both 3. Changing one side alone would shift the meaning.
    choice.Mode = TrimMode() + 1;
    return choice;
}

// Runs through OnClose; any result but OK leaves the stored values as they were.
void TAutoTrimForm::FormClose()
{
    if (ModalResult() != mrOk)
        return;
    SXRegistry key(kKey);
    key.WriteFloat("Length", Length->Value());
    key.WriteFloat("Volume", Volume->Volume());
    key.WriteInteger("TrimMode", TrimMode());
}

bool AskAutoTrim(QWidget* owner, AutoTrimChoice& choice)
{
    TAutoTrimForm form(owner);
    // On cancel the caller's choice is left untouched.
    if (form.ShowModal() != mrOk)
        return false;
    choice = form.Choice();
    return true;
}
