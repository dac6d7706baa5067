/*
 * Collects the settings of a spectral noise reduction and shows the spectrum at the chosen time
 * behind the curve. Edits stay in the controls: the handlers only adjust the fader's steps,
 * repaint the graph or show and hide the curve. ValidateSettings hands everything to the effect in
 * one call and then starts it at the page's time. Fill goes the other way and replaces settings
 * that can't be shown with usable ones. The time and frame size fields serve both the drawing and
 * the settings.
 */
#include "pages/effects/FormNoiseReduction.h"

#include "components/DogAxis.h"
#include "components/Fader.h"
#include "components/NumEdit.h"
#include "components/ShapeBox.h"
#include "engine/Texts.h"
#include "platform/ui/Dialogs.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>

#include <cmath>

namespace {

QLabel* Prompt(QWidget* parent, const char* text, int x, int y)
{
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setGeometry(x, y, 84, 17);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

TNumEdit* SmallField(QWidget* parent, const char* label, int x, int y, double min, double max, double value)
{
    auto* field = new TNumEdit(parent);
    field->setGeometry(x, y, 40, 21);
    field->SetMin(min);
    field->SetMax(max);
    field->SetLabel(label);
    field->SetValue(value);
    return field;
}

} // namespace

TNoiseReductionForm::TNoiseReductionForm(NoiseReductionEffect& noiseEffect, QWidget* owner)
    : TFormEffectShape(owner), effect(noiseEffect)
{
    setWindowTitle(QString::fromUtf8("降噪"));
    SetClientSize(437, 370);
    setMinimumSize(437, 290);

    ShapeBox->SetXAxis(ShapeCurve::Log);
    ShapeBox->SetShape(NoiseReductionEffect::DefaultCurve());
    ShapeBox->OnDrawGrid = [this](TCanvas* canvas, const TRect& all, const TRect& graph) {
        DrawGrid(canvas, all, graph);
    };
    LeaveRoomUnderShape(*this, 136);

    QGroupBox* envelope = PageGroup(this, " 收缩包络 ", 4, 234, 130, 92);
    const char* items[4] = {"使用外形", "使用当前频谱", "使用平均值", "使用剪贴板"};
    QRadioButton** buttons[4] = {&Shape, &Current, &Average, &Clipboard};
    for (int i = 0; i < 4; ++i) {
        *buttons[i] = new QRadioButton(QString::fromUtf8(items[i]), envelope);
        (*buttons[i])->setGeometry(8, 16 + 18 * i, 118, 18);
        // Qt doesn't send clicked for setChecked, so code that checks a button must call
        // ChangeEnvelope itself, as Fill does.
        connect(*buttons[i], &QRadioButton::clicked, this, [this] { ChangeEnvelope(); });
    }
    Current->setChecked(true);
    Clipboard->setEnabled(effect.ClipboardUsable());

    QGroupBox* settings = PageGroup(this, " 设置 ", 138, 234, 146, 92);
    // The assignment in the argument stores the new field in its member before it becomes the
    // prompt's buddy; the &F shortcut then leads to the field. The field holds an exponent, not a
    // count of samples.
    Prompt(settings, "FFT 大小(&F)：", 2, 18)
        ->setBuddy(FFTSize = SmallField(settings, "FFT 大小", 88, 16, SpectralEffect::MinExponent, 14, 11));
    FFTSize->SetMax(NoiseReductionEffect::MaxExponent);
    FFTSize->OnChange = [this] { ChangeSize(true); };
    FFTSizeBuddy = new TBuddyUpDown(settings);
    FFTSizeBuddy->setGeometry(128, 16, 16, 21);
    FFTSizeBuddy->SetAssociate(FFTSize);
    Prompt(settings, "重叠(%)：", 2, 42);
    Overlap = OverlapList(settings, 88, 40);
    Overlap->setCurrentIndex(1);
    // The field works in percent and the effect in fractions, so the limits are multiplied by 100
    // here and the value by 0.01 in ValidateSettings.
    Prompt(settings, "比例(%)：", 2, 66)
        ->setBuddy(Scale = SmallField(settings, "比例", 88, 64, NoiseReductionEffect::MinScale * 100,
                                      NoiseReductionEffect::MaxScale * 100, 100));
    Scale->LineChange = 10;
    ScaleBuddy = new TBuddyUpDown(settings);
    ScaleBuddy->setGeometry(128, 64, 16, 21);
    ScaleBuddy->SetAssociate(Scale);

    Time = MakeTimeRow(this, "时间：", "时间索引", 4, 334, 429, static_cast<double>(effect.StartTime()),
                       static_cast<double>(effect.EndTime()), 5);
    Time.field->OnChange = [this] { ChangeTime(); };
    for (QWidget* control :
         std::initializer_list<QWidget*>{envelope, settings, Time.prompt, Time.fader, Time.axis, Time.field})
        AnchorControl(control, AnchorLeftBottom);
    // Sets the fader's steps for the initial frame size; the repaint is left to Fill.
    ChangeSize(false);
    Fill();
}

// Tests the buttons in turn; when none of the three is checked the answer is the curve.
int TNoiseReductionForm::Envelope() const
{
    if (Current->isChecked())
        return NoiseReductionEffect::FromSpectrum;
    if (Average->isChecked())
        return NoiseReductionEffect::FromAverage;
    if (Clipboard->isChecked())
        return NoiseReductionEffect::FromClipboard;
    return NoiseReductionEffect::FromShape;
}

void TNoiseReductionForm::ChangeSize(bool byUser)
{
    // The exponent is limited to the field's range and cut to a whole number, so 11.7 counts as
    // 11. Validation and drawing treat it the same way, which keeps the steps, the picture and the
    // applied frame size in agreement.
    SetFrameSteps(Time, static_cast<int>(std::trunc(FFTSize->GetLimitedValue())), effect.Rate());
    if (byUser)
        ShapeBox->Refresh();
}

void TNoiseReductionForm::ChangeTime()
{
    ShapeBox->Refresh();
}

void TNoiseReductionForm::ChangeEnvelope()
{
    SetShapeVisible(Shape->isChecked());
}

bool TNoiseReductionForm::ValidateSettings()
{
    const int overlap = SpectralEffect::OverlapFactor(OverlapPercent(Overlap));
    const double time = Time.field->Value();
    // A scale of 150 % is passed as 1.5. If the effect refuses the settings the page reports
    // failure and StartAt isn't reached.
    if (!effect.ApplyNoiseSettings(Envelope(), time, static_cast<int>(std::trunc(FFTSize->GetLimitedValue())), overlap,
                                   ShapeBox->GetShape(), Scale->GetLimitedValue() * 0.01))
        return false;
    effect.StartAt(time);
    return true;
}

void TNoiseReductionForm::Fill()
{
    const NoiseReductionEffect::Settings now = effect.Current();
    // An envelope number outside 0..3 falls back to the spectrum, which also keeps the index into
    // the buttons below within bounds.
    int source = now.envelope >= 0 && now.envelope <= 3 ? now.envelope : NoiseReductionEffect::FromSpectrum;
    // A clipboard preset without a usable clipboard sound is reported, and the spectrum is shown
    // as the source instead.
    if (source == NoiseReductionEffect::FromClipboard && !effect.ClipboardUsable()) {
        MessageDlg(InterfaceText(Text::PresetFitsClipboard), mtWarning, mbOK);
        source = NoiseReductionEffect::FromSpectrum;
    }
    // The order must follow the envelope numbers, since source indexes this array.
    QRadioButton* buttons[4] = {Shape, Current, Average, Clipboard};
    buttons[source]->setChecked(true);
    FFTSize->SetValue(now.exponent);
    // Passing false leaves the repaint to the Refresh at the end, when all the controls hold their
    // new values.
    ChangeSize(false);
    Overlap->setCurrentIndex(OverlapItemOfFactor(now.overlap));
    Scale->SetValue(now.scale * 100);
    ShowShape(effect.Curve());
    // Checking the button above sent no click, so the curve is shown or hidden here.
    ChangeEnvelope();
    ShapeBox->Refresh();
}

SpectrumSound TNoiseReductionForm::SoundAtTime()
{
    return SoundOf(effect, Time.field->Value(), static_cast<int>(std::trunc(FFTSize->GetLimitedValue())));
}

void TNoiseReductionForm::DrawGrid(TCanvas* canvas, const TRect&, const TRect&)
{
    const SpectrumSound sound = SoundAtTime();
    // The spectrum goes through the box's own mapping, so its points line up with the curve at the
    // same frequency and level. The sound is fetched on each drawing of the grid, which is why a
    // change of time needs only a Refresh.
    DrawSpectrum(canvas, display, sound, ShapeBox->XMin(), ShapeBox->XMax(), [this](double f, double dB) {
        TPoint pixel;
        ShapeBox->ToPoint({f, dB}, pixel);
        return pixel;
    });
}
