/*
 * Shows one level in decibels through a box, a fader and a ruler, with the gain as a percentage
 * below. The box holds the value that Value and Volume read; fader and box are linked to each
 * other, and the ruler follows the fader. Edits arrive through the box's OnChange, which refreshes
 * the label and then tells the owner, while the setters refresh the label directly. Code that
 * changes MinIsOff after construction must call UpdatePercent itself. On a resize the controls are
 * shifted by the change in width, not laid out anew.
 */
#include "components/FrameVolume.h"

#include "components/DogAxis.h"
#include "components/Fader.h"
#include "components/FrameVol.h"
#include "components/LevelColours.h"
#include "components/NumEdit.h"
#include "display/Gradient.h"
#include "engine/LevelConversion.h"
#include "engine/Texts.h"

#include <QLabel>
#include <QLineEdit>
#include <QResizeEvent>
#include <algorithm>

namespace {

constexpr int kDesignedWidth = 392;

} // namespace

// laidOutWidth_ starts at the width the fixed positions below are meant for, so the first resize
// event at that width moves nothing.
TVolumeFrame::TVolumeFrame(QWidget* owner) : QWidget(owner), laidOutWidth_(kDesignedWidth)
{
    resize(kDesignedWidth, 39);
    setFocusPolicy(Qt::NoFocus);

    VolumeLabel = new QLabel(QString::fromUtf8("音量(dB)："), this);
    VolumeLabel->setGeometry(0, 1, 65, 17);
    VolumeLabel->setAlignment(Qt::AlignRight | Qt::AlignTop);

    VolumeBox = new TNumBox(this);
    VolumeBox->setGeometry(332, 1, 59, 21);
    VolumeBox->SetMin(-160);
    VolumeBox->SetMax(20);
    VolumeBox->PageChange = 3;
    VolumeBox->LineChange = 0.1;
    VolumeBox->SetLabel("音量");
    for (const char* item : {"6.0206", "3.5218", "0.0", "-2.4988", "-6.0206", "-12.041"})
        VolumeBox->addItem(QString::fromLatin1(item));
    // Seven characters are just enough for the longest list entries, such as -2.4988 and -12.041.
    // Only an editable combo box has a line edit, hence the test.
    if (VolumeBox->lineEdit())
        VolumeBox->lineEdit()->setMaxLength(7);
    VolumeBox->SetDecimal(1);
    VolumeBox->SetValue(0);

    VolumeFader = new TFader(this);
    VolumeFader->setGeometry(68, 1, 260, 16);
    VolumeFader->SetLine(0.1);
    VolumeFader->SetPage(3);
    // Box, fader and ruler are given the same range and must be changed together, or the knob, the
    // marks and the number would disagree.
    VolumeFader->SetMin(-160);
    VolumeFader->SetMax(20);
    VolumeFader->SetStripe(true);
    VolumeFader->OnDrawSlot = [this](TCanvas* canvas, const TRect& r) { VolumeFaderDrawSlot(canvas, r); };
    VolumeFader->SetAssociate(VolumeBox);
    VolumeBox->SetBuddy(VolumeFader);

    VolumeAxis = new TDogAxis(this);
    // The ruler shares the fader's left edge and width, 68 and 260, so that its marks stand under
    // the knob positions.
    VolumeAxis->setGeometry(68, 17, 260, 16);
    VolumeAxis->SetAssociate(VolumeFader);
    VolumeAxis->SetMin(-160);
    VolumeAxis->SetMax(20);
    VolumeAxis->SetBorder(22);

    PercentLabel = new QLabel(QStringLiteral("100%"), this);
    PercentLabel->setGeometry(334, 24, 55, 13);
    PercentLabel->setAlignment(Qt::AlignCenter);

    // Hooked up after the initial value is set and the label exists, since Change writes to the
    // label.
    VolumeBox->OnChange = [this] { Change(); };
    UpdatePercent();
}

TVolumeFrame::~TVolumeFrame() = default;

double TVolumeFrame::Value()
{
    return VolumeBox->GetLimitedValue();
}

void TVolumeFrame::SetValue(double v)
{
    VolumeBox->SetValue(v);
    UpdatePercent();
}

double TVolumeFrame::Volume()
{
    return FieldGain(*VolumeBox, MinIsOff);
}

void TVolumeFrame::SetVolume(double gain)
{
    VolumeBox->SetValue(GainToDb(gain));
    UpdatePercent();
}

void TVolumeFrame::UpdatePercent()
{
    const double volume = Volume();
    QPalette palette = PercentLabel->palette();
    if (volume == 0 && MinIsOff) {
        palette.setColor(QPalette::WindowText, ToQColor(clRed));
        PercentLabel->setAutoFillBackground(true);
        PercentLabel->setText(QString::fromUtf8(InterfaceText(Text::Off)));
    } else {
        palette.setColor(QPalette::WindowText, ToQColor(clWindowText));
        PercentLabel->setAutoFillBackground(false);
        PercentLabel->setText(GainPercentText(volume));
    }
    PercentLabel->setPalette(palette);
}

// The label is refreshed first, so the owner's handler already finds it matching the new level.
void TVolumeFrame::Change()
{
    UpdatePercent();
    if (OnChange)
        OnChange();
}

void TVolumeFrame::VolumeFaderDrawSlot(TCanvas* canvas, const TRect& r)
{
    GradientX gradient(clBlack, clBlack);
    BuildVolumeBoxGradient(gradient, VolumeBox->Min(), VolumeBox->Max());
    gradient.Draw(canvas, &r);
}

void TVolumeFrame::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The fader and its ruler stretch with the frame; the box and the percentage keep to the right edge. Each change
    // moves them from where they are, so a prompt made wider for its text keeps the room it was given.
    const int grow = width() - laidOutWidth_;
    // Stored at once, so the next event measures only the further change. Going from 392 to 500
    // gives 108: the fader grows from 260 to 368 and the box moves from 332 to 440.
    laidOutWidth_ = width();
    for (QWidget* stretching : {static_cast<QWidget*>(VolumeFader), static_cast<QWidget*>(VolumeAxis)})
        stretching->resize(std::max(0, stretching->width() + grow), stretching->height());
    for (QWidget* kept : {static_cast<QWidget*>(VolumeBox), static_cast<QWidget*>(PercentLabel)})
        kept->move(kept->x() + grow, kept->y());
}
