/*
 * Lets the user choose the modulator and its frequency and writes each choice straight to the
 * effect. Fill carries the effect's state to the controls; FrequencyChange and ModulatorClick
 * carry edits back. The position of a radio button is the modulator's type number in both
 * directions, so the button arrays must keep the same order.
 */
#include "pages/effects/FormMechanize.h"

#include "components/FrameNum.h"
#include "engine/Texts.h"
#include "pages/effects/PageRows.h"
#include "platform/ui/Dialogs.h"

#include <QGroupBox>
#include <QRadioButton>

TMechanizeForm::TMechanizeForm(MechanizeEffect& mechanize, QWidget* owner) : TFormEffectPage(owner), effect(mechanize)
{
    setWindowTitle(QString::fromUtf8("机械化"));
    SetClientSize(351, 86);
    Frequency = NumberRow(this, "频率(Hz)：", 4, 4, 343, MechanizeEffect::MinFrequency, MechanizeEffect::MaxFrequency,
                          1, MechanizeEffect::DefaultFrequency, [this] { FrequencyChange(); });
    Frequency->SetLine(1);
    Frequency->SetPage(10);
    ModulatorGroup = PageGroup(this, " 调制器 ", 4, 44, 343, 38);
    const char* captions[4] = {"正弦波", "三角波", "方波", "剪贴板"};
    QRadioButton** buttons[4] = {&Sine, &Triangle, &Square, &Clipboard};
    for (int i = 0; i < 4; ++i) {
        *buttons[i] = new QRadioButton(QString::fromUtf8(captions[i]), ModulatorGroup);
        (*buttons[i])->setGeometry(8 + 82 * i, 16, 78, 17);
        // Qt sends clicked for the user's clicks but not for setChecked, so Fill can check a
        // button without writing to the effect.
        connect(*buttons[i], &QRadioButton::clicked, this, [this, i] { ModulatorClick(i); });
    }
    // Must come before Fill, which reads this enabled state to decide whether a clipboard preset
    // can be shown.
    Clipboard->setEnabled(effect.ClipboardUsable());
    // Gives the group a checked button in case Fill refuses the effect's type and leaves the
    // buttons alone.
    Sine->setChecked(true);
    Fill();
}

void TMechanizeForm::Fill()
{
    const int type = effect.ModulatorType();
    QRadioButton* buttons[4] = {Sine, Triangle, Square, Clipboard};
    if (type == MechanizeEffect::Clipboard && !Clipboard->isEnabled())
        MessageDlg(InterfaceText(Text::PresetFitsClipboard), mtWarning, mbOK);
    else if (type >= 0 && type < 4)
        buttons[type]->setChecked(true);
    Frequency->setEnabled(type != MechanizeEffect::Clipboard);
    Frequency->SetValue(effect.Frequency());
}

void TMechanizeForm::FrequencyChange()
{
    effect.SetFrequency(Frequency->Value());
}

void TMechanizeForm::ModulatorClick(int type)
{
    effect.SetModulator(type);
    Frequency->setEnabled(type != MechanizeEffect::Clipboard);
}
