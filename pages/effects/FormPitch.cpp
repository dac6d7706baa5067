/*
 * Turns a pitch change, entered as a percentage or as semitones and cents, into the one scale
 * factor the effect takes, and back. Editing only moves the controls: the rows get no change
 * callback, and ValidateSettings is where the effect is written. ByChange enables the rows of the
 * chosen form, ScaleValue computes the factor from those rows, and Fill spreads a stored factor
 * over both forms, then calls ByChange.
 */
#include "pages/effects/FormPitch.h"

#include "components/FrameNum.h"
#include "components/NumEdit.h"
#include "pages/effects/PageRows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>

#include <cmath>

TPitchForm::TPitchForm(PitchEffect& pitchEffect, QWidget* owner) : TFormEffectPage(owner), effect(pitchEffect)
{
    setWindowTitle(QString::fromUtf8("音调"));
    SetClientSize(406, 212);

    QGroupBox* scale = PageGroup(this, " 通过调节比例因子或相关半音来改变音调 ", 4, 4, 398, 136);
    // The radio buttons are the first two rows' prompts: those rows begin right of them, their faders in line with
    // the third row's, and still quote their own labels.
    ByScale = new QRadioButton(QString::fromUtf8("比例(%)："), scale);
    ByScale->setGeometry(8, 18, 90, 18);
    Scale = NumberRow(scale, "", 104, 18, 290, 50, 200, 1, 100, nullptr);
    BySemitone = new QRadioButton(QString::fromUtf8("半音："), scale);
    BySemitone->setGeometry(8, 58, 90, 18);
    Semitone = NumberRow(scale, "", 104, 58, 290, -12, 12, 0, 0, nullptr);
    Finetune = NumberRow(scale, "微调：", 4, 96, 390, -99, 99, 0, 0, nullptr);
    for (TNumFrame* row : {Scale, Semitone}) {
        row->SetPromptWidth(0);
        row->Prompt->hide();
    }
    Scale->ValueEdit->SetLabel("比例");
    Semitone->ValueEdit->SetLabel("半音");
    ByScale->setChecked(true);
    // Both buttons run the same handler, which reads ByScale alone; they share a parent, so Qt
    // unchecks one when the other is checked.
    connect(ByScale, &QRadioButton::clicked, this, [this] { ByChange(); });
    connect(BySemitone, &QRadioButton::clicked, this, [this] { ByChange(); });

    // The check box heads the frame of the transform that keeps the tempo, inside it.
    QGroupBox* tempo = PageGroup(this, "", 4, 144, 398, 64);
    Preserve = new QCheckBox(QString::fromUtf8("保持节奏"), tempo);
    Preserve->setGeometry(8, 6, 80, 18);
    auto* sizeLabel = new QLabel(QString::fromUtf8("FFT 大小(&F)："), tempo);
    sizeLabel->setGeometry(8, 36, 90, 17);
    sizeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    FFTSize = new TNumEdit(tempo);
    FFTSize->setGeometry(100, 34, 40, 21);
    FFTSize->SetMin(8);
    FFTSize->SetMax(14);
    FFTSize->SetLabel("FFT 大小");
    FFTSize->SetValue(11);
    sizeLabel->setBuddy(FFTSize);
    FFTSizeBuddy = new TBuddyUpDown(tempo);
    FFTSizeBuddy->setGeometry(140, 34, 16, 21);
    FFTSizeBuddy->SetAssociate(FFTSize);
    auto* overlapLabel = new QLabel(QString::fromUtf8("重叠(%)："), tempo);
    overlapLabel->setGeometry(190, 36, 70, 17);
    overlapLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Overlap = OverlapList(tempo, 262, 34);
    Overlap->setCurrentIndex(1);
    overlapLabel->setBuddy(Overlap);
    Fill();
    ByChange();
}

void TPitchForm::ByChange()
{
    // Switching the form converts nothing: only the enabled state changes, and each row keeps its
    // own number.
    const bool byScale = ByScale->isChecked();
    Scale->SetEnabled(byScale);
    Semitone->SetEnabled(!byScale);
    Finetune->SetEnabled(!byScale);
    // The buttons stay usable over their disabled rows.
    ByScale->setEnabled(true);
    BySemitone->setEnabled(true);
}

double TPitchForm::ScaleValue()
{
    if (ByScale->isChecked())
        return Scale->Value() * 0.01;
    // Twelve semitones double the factor. 7 semitones and 50 cents make 7.5, and 2^(7.5/12) is
    // about 1.542; cents of the opposite sign pull back, so 1 and -50 act as half a semitone.
    return std::exp2((Semitone->Value() + Finetune->Value() * 0.01) / 12.0);
}

bool TPitchForm::ValidateSettings()
{
    PitchEffect::Settings next;
    next.scale = ScaleValue();
    next.exponent = static_cast<int32_t>(std::trunc(FFTSize->GetLimitedValue()));
    next.overlap = OverlapPercent(Overlap);
    next.preserve = Preserve->isChecked() ? 1 : 0;
    next.bySemitone = BySemitone->isChecked() ? 1 : 0;
    effect.SetParameters(next);
    return true;
}

void TPitchForm::Fill()
{
    const PitchEffect::Settings now = effect.Current();
    ByScale->setChecked(now.bySemitone == 0);
    BySemitone->setChecked(now.bySemitone != 0);
    Preserve->setChecked(now.preserve != 0);
    // Both forms are loaded from the same factor, whichever one is chosen; 1.5 becomes 150 here.
    Scale->SetValue(now.scale * 100);
    // Moved a hair away from zero, so that a scale a rounding below a whole number of cents shows that number.
    double s = 12.0 * std::log2(now.scale);
    s += s >= 0 ? 0.0001 : -0.0001;
    // Truncation goes toward zero, so semitones and cents never differ in sign: a factor of 1.5 is
    // about 7.0196 semitones and shows as 7 and 1, while -3.25 semitones show as -3 and -25.
    const double semitones = std::trunc(s);
    Semitone->SetValue(semitones);
    Finetune->SetValue(std::trunc((s - semitones) * 100));
    FFTSize->SetValue(now.exponent);
    SelectOverlapPercent(Overlap, now.overlap);
    ByChange();
}
