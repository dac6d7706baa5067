/*
 * Edits a gain curve over a logarithmic frequency axis, with the spectrum of the sound at a chosen
 * time drawn into the curve's grid. Two paths lead to the effect: the curve and the master gain go
 * there at once through ShapeChange, while transform size, overlap and start time wait for
 * ValidateSettings. Until then a new size or time just redraws the box, which calls DrawGrid for
 * the spectrum.
 */
#include "pages/effects/FormFrequencyFilter.h"

#include "components/DogAxis.h"
#include "components/Fader.h"
#include "components/FrameVol.h"
#include "components/NumEdit.h"
#include "components/ShapeBox.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>

#include <cmath>

TSpectrumFilterForm::TSpectrumFilterForm(SpectrumFilterEffect& filterEffect, QWidget* owner)
    : TFormEffectShape(owner), effect(filterEffect)
{
    setWindowTitle(QString::fromUtf8("频谱滤波器"));
    SetClientSize(437, 330);
    setMinimumSize(437, 250);

    ShapeBox->SetXAxis(ShapeCurve::Log);
    ShapeBox->SetShape(SpectrumFilterEffect::DefaultCurve());
    ShapeBox->OnDrawGrid = [this](TCanvas* canvas, const TRect& all, const TRect& graph) {
        DrawGrid(canvas, all, graph);
    };
    // Attached after the default curve has been put into the box, so that step cannot send the
    // default to the effect.
    ShapeBox->OnShapeChange = [this] { ShapeChange(); };
    LeaveRoomUnderShape(*this, 96);

    // Under the curve's point row: the settings group, the time and the master gain.
    const double start = static_cast<double>(effect.StartTime());
    const double end = static_cast<double>(effect.EndTime());
    // The group ends at 232 + 94 = 326, which leaves a margin of 4 on a page 330 high.
    QGroupBox* settings = PageGroup(this, " 设置 ", 4, 232, 150, 94);
    auto* sizeLabel = new QLabel(QString::fromUtf8("FFT 大小："), settings);
    sizeLabel->setGeometry(4, 22, 70, 17);
    sizeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    FFTSize = new TNumEdit(settings);
    FFTSize->setGeometry(76, 20, 40, 21);
    FFTSize->SetMin(SpectralEffect::MinExponent);
    FFTSize->SetMax(SpectrumFilterEffect::MaxExponent);
    FFTSize->SetLabel("FFT 大小");
    // The field holds the exponent, not the length: 12 means 2^12 = 4096 samples.
    FFTSize->SetValue(12);
    FFTSize->OnChange = [this] { ChangeSize(true); };
    FFTSizeBuddy = new TBuddyUpDown(settings);
    FFTSizeBuddy->setGeometry(116, 20, 16, 21);
    FFTSizeBuddy->SetAssociate(FFTSize);
    auto* overlapLabel = new QLabel(QString::fromUtf8("重叠(%)："), settings);
    overlapLabel->setGeometry(4, 54, 70, 17);
    overlapLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Overlap = OverlapList(settings, 76, 52);
    Time = MakeTimeRow(this, "时间：", "Time index", 158, 236, 275, start, end, 5);
    Time.field->OnChange = [this] { ChangeTime(); };
    Gain = new TVolFrame(this);
    Gain->setGeometry(158, 286, 275, Gain->height());
    Gain->SetCaption(QString::fromUtf8("主控增益(dB)："));
    Gain->SetPromptWidth(90);
    Gain->SetValueWidth(60);
    Gain->SetMin(-20);
    Gain->SetMax(20);
    Gain->SetDecimal(2);
    Gain->SetValue(0);
    Gain->OnChange = [this] { ShapeChange(); };
    // Anchored once they are placed for the final page size. They keep their own size at the
    // bottom left, and the extra room of a larger page goes to the curve.
    for (QWidget* control : std::initializer_list<QWidget*>{settings, Time.prompt, Time.fader, Time.axis, Time.field})
        AnchorControl(control, AnchorLeftBottom);
    AnchorControl(Gain, AnchorLeftBottom);
    Fill();
}

void TSpectrumFilterForm::ChangeSize(bool byUser)
{
    SetFrameSteps(Time, static_cast<int>(std::trunc(FFTSize->GetLimitedValue())), effect.Rate());
    // Fill passes false because it redraws the box itself when everything is loaded.
    if (byUser)
        ShapeBox->Refresh();
}

void TSpectrumFilterForm::ChangeTime()
{
    ShapeBox->Refresh();
}

void TSpectrumFilterForm::ShapeChange()
{
    effect.SetShape(ShapeBox->GetShape(), Gain->Volume());
}

bool TSpectrumFilterForm::ValidateSettings()
{
    const int exponent = static_cast<int>(std::trunc(FFTSize->GetLimitedValue()));
    const int overlap = SpectralEffect::OverlapFactor(OverlapPercent(Overlap));
    // A refusal by the effect ends validation before the start time is touched, so the time is
    // handed over only with a configuration that was accepted.
    if (!effect.Configure(exponent, overlap, ShapeBox->GetShape(), Gain->Volume()))
        return false;
    effect.StartAt(Time.field->Value());
    return true;
}

void TSpectrumFilterForm::Fill()
{
    const SpectrumFilterEffect::Settings now = effect.Current();
    FFTSize->SetValue(now.exponent);
    ChangeSize(false);
    Overlap->setCurrentIndex(OverlapItemOfFactor(now.overlap));
    Gain->SetVolume(now.gain);
    ShowShape(effect.Curve());
    ShapeBox->Refresh();
}

SpectrumSound TSpectrumFilterForm::SoundAtTime()
{
    return SoundOf(effect, Time.field->Value(), static_cast<int>(std::trunc(FFTSize->GetLimitedValue())));
}

void TSpectrumFilterForm::DrawGrid(TCanvas* canvas, const TRect&, const TRect&)
{
    // Size and time are read from the fields at each drawing, which is why a Refresh is enough to
    // show a change that the effect has not been given yet.
    const SpectrumSound sound = SoundAtTime();
    DrawSpectrum(canvas, display, sound, ShapeBox->XMin(), ShapeBox->XMax(), [this](double f, double dB) {
        TPoint pixel;
        // The box converts frequency and decibels with its own axes, so the spectrum lies on the
        // same logarithmic scale as the curve and follows the box when it is resized.
        ShapeBox->ToPoint({f, dB}, pixel);
        return pixel;
    });
}
