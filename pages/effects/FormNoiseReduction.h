// The settings page of noise reduction: where the reduction envelope comes from (a curve of levels over frequency,
// the spectrum at the page's time, that spectrum kept as a running average, or the clipboard's sound), the frame
// size, overlap and scale of the subtraction, and the time whose spectrum serves (and is drawn behind the curve,
// over 20 Hz..20 kHz on a logarithmic axis and -100..0 dB). The curve and its point row are usable only when the
// envelope is the curve. Apply sets the effect up (taking the envelope) and starts it at the page's time. The page
// can be sized.
#pragma once

#include "effects/EffectNoiseReduction.h"
#include "engine/Fourier.h"
#include "pages/effects/FormEffectShape.h"
#include "pages/effects/FrequencyTrace.h"
#include "pages/effects/PageRows.h"

class QComboBox;
class QRadioButton;
class TBuddyUpDown;

class TNoiseReductionForm : public TFormEffectShape {
    Q_OBJECT
public:
    explicit TNoiseReductionForm(NoiseReductionEffect& effect, QWidget* owner = nullptr);

    QRadioButton* Shape;
    QRadioButton* Current;
    QRadioButton* Average;
    QRadioButton* Clipboard;
    TNumEdit* FFTSize;
    TBuddyUpDown* FFTSizeBuddy;
    QComboBox* Overlap;
    TNumEdit* Scale;
    TBuddyUpDown* ScaleBuddy;
    TimeRow Time;

    // The envelope source the radio buttons choose (NoiseReductionEffect::Envelope).
    int Envelope() const;
    // The frame size: the time fader steps by a frame (a tenth of one per line); byUser repaints the graph.
    void ChangeSize(bool byUser);
    void ChangeTime();
    void ChangeEnvelope();
    bool ValidateSettings() override;
    void Fill() override;
    SpectrumSound SoundAtTime();

private:
    void DrawGrid(TCanvas* canvas, const TRect& all, const TRect& graph);

    NoiseReductionEffect& effect;
    Fourier display;
};
