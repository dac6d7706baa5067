/*
 * Presents the effect's factors and seconds as percent and milliseconds, and converts them back on
 * the way out. The constructor builds two groups of like rows, fills them from the effect and only
 * then attaches the handlers, so the page's own setup does not count as a change. From then on
 * Change collects all the controls into a fresh set of settings, and validation simply runs it
 * again.
 */
#include "pages/effects/FormFlanger.h"

#include "components/Bitton.h"
#include "components/FrameNum.h"
#include "components/NumEdit.h"

#include <QGroupBox>
#include <QRadioButton>

namespace {

TNumFrame* Row(QWidget* group, const char* caption, int y, double min, double max, int decimals, double line,
               double page)
{
    // The rows share one width, prompt width and value width, so their parts line up in both
    // groups. The line and page steps go to the row and to its edit field alike, so both move by
    // the same amounts.
    auto* row = new TNumFrame(group);
    row->setGeometry(6, y, 411, 36);
    row->SetPromptWidth(90);
    row->SetValueWidth(59);
    row->SetCaption(QString::fromUtf8(caption));
    row->SetMin(min);
    row->SetMax(max);
    row->SetDecimal(decimals);
    row->SetLine(line);
    row->SetPage(page);
    row->ValueEdit->LineChange = line;
    row->ValueEdit->PageChange = page;
    row->ValueEdit->setMaxLength(7);
    return row;
}

} // namespace

TFlangerForm::TFlangerForm(FlangerEffect& flanger, QWidget* owner) : TFormEffectPage(owner), effect(flanger)
{
    setWindowTitle(QString::fromUtf8("镶边器"));
    SetClientSize(435, 321);

    VolumeGroup = new QGroupBox(QString::fromUtf8(" 音量 "), this);
    VolumeGroup->setGeometry(4, 2, 427, 134);
    const double level = FlangerEffect::MaxLevel * 100;
    Source = Row(VolumeGroup, "音源(%)：", 18, -level, level, 0, 1, 10);
    Flanger = Row(VolumeGroup, "镶边(%)：", 56, -level, level, 0, 1, 10);
    Feedback = Row(VolumeGroup, "反馈(%)：", 94, -level, level, 0, 1, 10);

    FlangerGroup = new QGroupBox(QString::fromUtf8(" 镶边设置 "), this);
    FlangerGroup->setGeometry(4, 140, 427, 177);
    Delay = Row(FlangerGroup, "可变延迟(ms)：", 18, 0, FlangerEffect::MaxVariable * 1000, 1, 1, 10);
    Frequency =
        Row(FlangerGroup, "频率(Hz)：", 56, FlangerEffect::MinFrequency, FlangerEffect::MaxFrequency, 3, 0.1, 1);
    Fixed = Row(FlangerGroup, "固定延迟(ms)：", 94, 0, FlangerEffect::MaxFixed * 1000, 1, 1, 10);
    Sine = new QRadioButton(QString::fromUtf8("正弦波调制器"), FlangerGroup);
    Sine->setGeometry(12, 134, 130, 18);
    Sine->setChecked(true);
    Triangle = new QRadioButton(QString::fromUtf8("三角波调制器"), FlangerGroup);
    Triangle->setGeometry(12, 154, 130, 18);
    Stereo = new TCheck(FlangerGroup, QString::fromUtf8("立体声"));
    Stereo->setGeometry(200, 144, 120, 18);
    // Decided once, while the page is built; a later change of the selected channels would not
    // reach the box.
    Stereo->setEnabled(effect.Channels() > 1 && effect.ChannelMask() == Sfx::MaskBoth);

    Fill();
    for (TNumFrame* row : {Source, Flanger, Feedback, Delay, Frequency, Fixed})
        row->OnChange = [this] { Change(); };
    // Sine and Triangle share a parent, so Qt lets one be checked at a time. Using clicked means
    // that setChecked in Fill does not call Change.
    for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{Sine, Triangle, Stereo})
        connect(button, &QAbstractButton::clicked, this, [this] { Change(); });
}

void TFlangerForm::Change()
{
    FlangerEffect::Settings s;
    // Percent may be negative: 50 becomes 0.5 and -50 becomes -0.5. In the same way a delay of 5
    // ms becomes 0.005 s; the factors 100 and 1000 in Fill undo this and must be changed together
    // with these.
    s.source = Source->Value() * 0.01;
    s.flanger = Flanger->Value() * 0.01;
    s.feedback = Feedback->Value() * 0.01;
    s.variable = Delay->Value() * 0.001;
    s.frequency = Frequency->Value();
    s.fixed = Fixed->Value() * 0.001;
    s.sine = Sine->isChecked() ? 1 : 0;
    s.stereo = Stereo->isChecked() ? 1 : 0;
    effect.SetSettings(s);
}

bool TFlangerForm::ValidateSettings()
{
    Change();
    return true;
}

void TFlangerForm::Fill()
{
    // A copy, so a Change set off by one of the rows below cannot alter the values that are still
    // to be shown.
    const FlangerEffect::Settings s = effect.Current();
    Source->SetValue(s.source * 100);
    Flanger->SetValue(s.flanger * 100);
    Feedback->SetValue(s.feedback * 100);
    Delay->SetValue(s.variable * 1000);
    Frequency->SetValue(s.frequency);
    Fixed->SetValue(s.fixed * 1000);
    (s.sine ? Sine : Triangle)->setChecked(true);
    Stereo->setChecked(s.stereo != 0);
}
