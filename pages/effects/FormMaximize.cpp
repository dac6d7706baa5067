/*
 * Gathers the target peak for maximizing and hands it to the effect, next to a read-only display
 * of the peaks already found. The constructor builds both parts, writes the peaks and their times
 * once, then calls Fill to load the effect's target into the row. From there the level goes the
 * other way: a change of the row runs Change, and ValidateSettings runs it once more.
 */
#include "pages/effects/FormMaximize.h"

#include "components/DogAxis.h"
#include "components/FrameVolume.h"
#include "components/NumEdit.h"
#include "engine/NumText.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

namespace {

QLabel* Caption(QWidget* parent, const char* text, int x, int y, int width)
{
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setGeometry(x, y, width, 17);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// The text is formatted into a local buffer; the QString copies it before the buffer goes out of
// scope.
QString PeakTime(double seconds)
{
    char text[kNumTextSize];
    return QString::fromLatin1(FormatTimeText(seconds, text, -5, 1));
}

} // namespace

TMaximizeForm::TMaximizeForm(MaximizeEffect& maximizeEffect, QWidget* owner)
    : TFormEffectPage(owner), effect(maximizeEffect)
{
    setWindowTitle(QString::fromUtf8("最佳化"));
    SetClientSize(406, 116);

    VolumeFrame = new TVolumeFrame(this);
    VolumeFrame->move(7, 5);
    TNumBox* box = VolumeFrame->VolumeBox;
    box->clear();
    // The offered levels are full scale, three quarters and half of it: 20 * log10(0.75) = -2.4988
    // and 20 * log10(0.5) = -6.0206.
    for (const char* item : {"0.0", "-2.4988", "-6.0206"})
        box->addItem(QString::fromLatin1(item));
    box->SetMin(-80);
    box->SetMax(20);
    box->SetDecimal(2);
    box->SetLabel("最大值");
    VolumeFrame->VolumeAxis->SetMin(-80);
    VolumeFrame->VolumeAxis->SetMax(20);
    VolumeFrame->VolumeLabel->setText(QString::fromUtf8("最大值(dB)："));
    VolumeFrame->OnChange = [this] { Change(); };

    MaximumGroup = new QGroupBox(QString::fromUtf8(" 当前最大值 "), this);
    MaximumGroup->setGeometry(7, 48, 392, 62);
    Caption(MaximumGroup, "左：", 6, 17, 30);
    Caption(MaximumGroup, "右：", 6, 38, 30);
    LeftMax = new QLabel(MaximumGroup);
    LeftMax->setGeometry(40, 17, 120, 17);
    RightMax = new QLabel(MaximumGroup);
    RightMax->setGeometry(40, 38, 120, 17);
    Caption(MaximumGroup, "所在时间：", 170, 17, 70);
    Caption(MaximumGroup, "所在时间：", 170, 38, 70);
    LeftTime = new QLineEdit(MaximumGroup);
    LeftTime->setGeometry(244, 15, 140, 20);
    LeftTime->setReadOnly(true);
    RightTime = new QLineEdit(MaximumGroup);
    RightTime->setGeometry(244, 36, 140, 20);
    RightTime->setReadOnly(true);

    // The analysis ran before the page was made: its results are shown once.
    const double start = static_cast<double>(effect.StartTime());
    LeftMax->setText(LevelText(effect.leftPeak));
    RightMax->setText(LevelText(effect.rightPeak));
    // The effect keeps the peak times relative to its start, so a peak 2.5 s into a selection that
    // starts at 10 s shows as 12.5 s.
    LeftTime->setText(PeakTime(start + effect.leftPeakTime));
    RightTime->setText(PeakTime(start + effect.rightPeakTime));
    Fill();
}

void TMaximizeForm::Change()
{
    effect.SetTarget(VolumeFrame->Volume());
}

bool TMaximizeForm::ValidateSettings()
{
    // Hands the level over again, so the effect holds what the row shows even if no change was
    // reported.
    Change();
    return true;
}

void TMaximizeForm::Fill()
{
    VolumeFrame->SetVolume(effect.Target());
}
