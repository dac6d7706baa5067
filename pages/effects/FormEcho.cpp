/*
 * Builds the echo controls and carries the settings both ways. Fill shows the effect's settings;
 * afterwards a change in a control leads to Change, which reads all the controls and replaces the
 * effect's settings as a whole. ValidateSettings does the same once more and accepts.
 */
#include "pages/effects/FormEcho.h"

#include "components/Bitton.h"
#include "components/DogAxis.h"
#include "components/Fader.h"
#include "components/FrameNum.h"
#include "components/FrameVolume.h"
#include "components/NumEdit.h"

#include <QLabel>
#include <QLineEdit>

#include <cmath>

TEchoForm::TEchoForm(EchoEffect& echoEffect, QWidget* owner) : TFormEffectPage(owner), effect(echoEffect)
{
    setWindowTitle(QString::fromUtf8("回声"));
    SetClientSize(414, 192);

    Echos = new TNumFrame(this);
    Echos->setGeometry(12, 4, 392, 36);
    Echos->SetPromptWidth(65);
    Echos->SetValueWidth(59);
    Echos->SetCaption(QString::fromUtf8("回声数："));
    Echos->SetMin(1);
    Echos->SetMax(EchoEffect::MaxEchoes);
    Echos->SetLine(1);
    Echos->SetPage(1);
    Echos->ValueEdit->LineChange = 1;
    Echos->ValueEdit->PageChange = 1;
    Echos->ValueEdit->setMaxLength(4);

    Delay = TBoxRow::Make(this, "延迟(秒)：", QRect(12, 42, 392, 36), 65, 59);
    Delay.SetRange(EchoEffect::MinDelay, EchoEffect::MaxDelay, 4,
                   {"0.050", "0.075", "0.100", "0.150", "0.200", "0.250", "0.300", "0.400", "0.500", "0.750", "1.000",
                    "1.500", "2.000"});
    Delay.SetSteps(0.01, 0.1);
    // The line edit may be absent, so it is tested before its length is limited.
    if (Delay.Box->lineEdit())
        Delay.Box->lineEdit()->setMaxLength(7);

    Volume = VolumeRow(this, 12, 80, -60, 0, nullptr, {"-2.4988", "-6.0206", "-12.041", "-15.0", "-18.0"});
    // Half the amplitude in decibels: 20 * log10(0.5) = -6.0206. In the same way -2.4988 in the
    // list is a factor of 0.75 and -12.041 one of 0.25.
    Volume->SetValue(-6.0206);
    Feedback =
        VolumeRow(this, 12, 120, -60, 0, "反馈(dB)：", {"0.0", "-2.4988", "-6.0206", "-12.041", "-15.0", "-18.0"});
    Feedback->MinIsOff = true;
    Feedback->SetValue(-60);

    Stereo = new TCheck(this, QString::fromUtf8("立体声"));
    Stereo->setGeometry(80, 166, 120, 18);
    // Stereo can be chosen only with more than one channel and both of them selected. Disabling
    // does not clear the box: Change still reads its state.
    Stereo->setEnabled(effect.Channels() > 1 && effect.ChannelMask() == Sfx::MaskBoth);
    MakeTail = new TCheck(this, QString::fromUtf8("产生尾声"));
    MakeTail->setGeometry(210, 166, 120, 18);

    // The controls are filled before their handlers are attached, so this first filling does not
    // write settings back to the effect.
    Fill();
    Echos->OnChange = [this] { Change(); };
    Delay.Box->OnChange = [this] { Change(); };
    Volume->OnChange = [this] { Change(); };
    Feedback->OnChange = [this] { Change(); };
    for (TCheck* box : {Stereo, MakeTail})
        connect(box, &TCheck::clicked, this, [this] { Change(); });
}

void TEchoForm::Change()
{
    EchoEffect::Settings s;
    s.delay = Delay.Box->GetLimitedValue();
    // Both levels are read with Volume and shown with SetVolume, the counterpart in Fill; SetValue
    // in the constructor takes decibels.
    s.volume = Volume->Volume();
    s.feedback = Feedback->Volume();
    // The number of echoes is cut to a whole one, not rounded: 3.9 gives 3.
    s.echoes = static_cast<int32_t>(std::trunc(Echos->Value()));
    s.stereo = Stereo->isChecked() ? 1 : 0;
    s.makeTail = MakeTail->isChecked() ? 1 : 0;
    effect.SetSettings(s);
}

bool TEchoForm::ValidateSettings()
{
    Change();
    return true;
}

void TEchoForm::Fill()
{
    const EchoEffect::Settings s = effect.Current();
    Delay.Box->SetValue(s.delay);
    Volume->SetVolume(s.volume);
    Feedback->SetVolume(s.feedback);
    Echos->SetValue(s.echoes);
    Stereo->setChecked(s.stereo != 0);
    MakeTail->setChecked(s.makeTail != 0);
}
