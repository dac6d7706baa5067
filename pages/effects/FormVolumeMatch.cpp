/*
 * Shows what the analysis measured and lets the user set a target average and a clipping mode.
 * Change stores both in the effect and scales the measured peaks by the ratio it gets back. Fill
 * goes the other way and asks RatioFor for that ratio instead.
 */
#include "pages/effects/FormVolumeMatch.h"

#include "components/DogAxis.h"
#include "components/FrameVolume.h"
#include "components/NumEdit.h"
#include "platform/ui/Color.h"

#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>

namespace {

QLabel* ReadOnlyText(QWidget* parent, int x, int y)
{
    auto* text = new QLabel(parent);
    text->setGeometry(x, y, 112, 17);
    text->setFrameShape(QFrame::StyledPanel);
    text->setFrameShadow(QFrame::Sunken);
    return text;
}

// The level is linear, with 1 as full scale, and LevelText words it. The colour is set on every
// call, since the same label may have been red before.
void ShowLevel(QLabel* text, double level, bool red)
{
    text->setText(LevelText(level));
    QPalette palette = text->palette();
    palette.setColor(QPalette::WindowText, ToQColor(red ? clRed : clWindowText));
    text->setPalette(palette);
}

} // namespace

TVolumeMatchForm::TVolumeMatchForm(MatchEffect& matchEffect, QWidget* owner)
    : TFormEffectPage(owner), effect(matchEffect)
{
    setWindowTitle(QStringLiteral("Volume Match"));
    SetClientSize(406, 150);

    VolumeFrame = new TVolumeFrame(this);
    VolumeFrame->move(7, 5);
    TNumBox* box = VolumeFrame->VolumeBox;
    // The row comes with its own choices and range. They are replaced here, and the box and the
    // axis each need the new limits, as each holds its own.
    box->clear();
    for (const char* item : {"-12.0", "-16.0", "-18.0", "-20.0", "-22.0", "-24.0"})
        box->addItem(QString::fromLatin1(item));
    box->SetMin(-40);
    box->SetMax(0);
    box->SetLabel("平均值");
    VolumeFrame->VolumeAxis->SetMin(-40);
    VolumeFrame->VolumeAxis->SetMax(0);
    VolumeFrame->VolumeLabel->setText(QString::fromUtf8("平均值(dB)："));
    VolumeFrame->OnChange = [this] { Change(); };

    AverageGroup = new QGroupBox(QString::fromUtf8(" 当前平均值 "), this);
    AverageGroup->setGeometry(7, 48, 130, 62);
    LeftAvg = ReadOnlyText(AverageGroup, 9, 17);
    RightAvg = ReadOnlyText(AverageGroup, 9, 38);

    PeakGroup = new QGroupBox(QString::fromUtf8(" 最大峰值 "), this);
    PeakGroup->setGeometry(143, 48, 130, 62);
    LeftPeak = ReadOnlyText(PeakGroup, 9, 17);
    RightPeak = ReadOnlyText(PeakGroup, 9, 38);

    Clipping = new QGroupBox(QString::fromUtf8(" 消波控制 "), this);
    Clipping->setGeometry(7, 112, 392, 36);
    const char* items[3] = {"允许消波", "缩小电平平均值来避免消波", "如果有消波则中止处理"};
    const int left[3] = {9, 90, 265};
    const int width[3] = {80, 172, 125};
    for (int i = 0; i < 3; ++i) {
        // Radio buttons that share a parent exclude each other, so the group box alone keeps the
        // choice single.
        ClippingItems[i] = new QRadioButton(QString::fromUtf8(items[i]), Clipping);
        ClippingItems[i]->setGeometry(left[i], 14, width[i], 18);
        connect(ClippingItems[i], &QRadioButton::clicked, this, [this] { Change(); });
    }
    ClippingItems[0]->setChecked(true);
    // Made after the analysis: the measured levels show, and the row's target gives the gain at once, so that a
    // preview plays it before anything is touched.
    Fill();
    // Fill has to come first: Change reads the controls, and before Fill they do not yet hold the
    // effect's target and mode.
    Change();
}

int TVolumeMatchForm::ClippingIndex() const
{
    for (int i = 0; i < 3; ++i)
        if (ClippingItems[i]->isChecked())
            return i;
    // With no button checked, the first mode counts.
    return 0;
}

void TVolumeMatchForm::ShowPeaks(double ratio)
{
    const double left = effect.leftPeak * ratio;
    const double right = effect.rightPeak * ratio;
    // A peak of exactly 1.0 still fits and stays in the normal colour. A measured 0.6 at a ratio
    // of 2 gives 1.2 and turns red.
    ShowLevel(LeftPeak, left, left > 1.0);
    ShowLevel(RightPeak, right, right > 1.0);
}

void TVolumeMatchForm::Change()
{
    effect.SetClipping(ClippingIndex());
    // SetTarget both stores the target and answers the ratio, so the peak texts show what the
    // effect has just been given.
    ShowPeaks(effect.SetTarget(VolumeFrame->Volume()));
}

bool TVolumeMatchForm::ValidateSettings()
{
    Change();
    return true;
}

void TVolumeMatchForm::Fill()
{
    ShowLevel(LeftAvg, effect.leftAverage, false);
    ShowLevel(RightAvg, effect.rightAverage, false);
    const double target = effect.Target();
    VolumeFrame->SetVolume(target);
    const int mode = effect.ClippingMode();
    // A mode outside 0..2 falls back to the first button, which keeps the index within the array.
    ClippingItems[mode >= 0 && mode < 3 ? mode : 0]->setChecked(true);
    // Shown without storing the row's rounded level over the effect's own target.
    ShowPeaks(effect.RatioFor(target));
}
