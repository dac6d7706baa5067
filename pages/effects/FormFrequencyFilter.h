// The settings page of the spectrum filter: the curve of gain (-100..+20 dB) over frequency (10 Hz..100 kHz on a
// logarithmic axis) drawn over the spectrum of the sound at a chosen time, the master gain (-20..+20 dB), and the
// frame size and overlap of the transform. Edits of the curve and the gain reach the effect at once (a preview
// follows them); Apply sets the frames up and starts the effect at the chosen time. The page can be sized.
#pragma once

#include "effects/EffectFrequencyFilter.h"
#include "engine/Fourier.h"
#include "pages/effects/FormEffectShape.h"
#include "pages/effects/FrequencyTrace.h"
#include "pages/effects/PageRows.h"

class QComboBox;
class TBuddyUpDown;
class TVolFrame;

class TSpectrumFilterForm : public TFormEffectShape {
    Q_OBJECT
public:
    explicit TSpectrumFilterForm(SpectrumFilterEffect& effect, QWidget* owner = nullptr);

    TNumEdit* FFTSize;
    TBuddyUpDown* FFTSizeBuddy;
    QComboBox* Overlap;
    TimeRow Time;
    TVolFrame* Gain;

    // The frame size: the time fader steps by a frame (a tenth of one per line); byUser repaints the graph.
    void ChangeSize(bool byUser);
    void ChangeTime();
    // The curve and the gain become the effect's.
    void ShapeChange();
    bool ValidateSettings() override;
    void Fill() override;
    // The sound at the page's time, as DrawGrid shows it.
    SpectrumSound SoundAtTime();

private:
    void DrawGrid(TCanvas* canvas, const TRect& all, const TRect& graph);

    SpectrumFilterEffect& effect;
    Fourier display;
};
