// The settings page of the parametric equalizer: the bands drawn over a logarithmic frequency graph (20 Hz..20 kHz,
// -100..+30 dB) on top of the spectrum of the sound at a chosen time, where a band is picked and dragged with the
// mouse (its centre and gain follow; a click without moving only picks it); and the picked band's gain, centre and
// width, its number, and buttons that add a band (up to 40) and remove the picked one (down to 1). Every change
// reaches the effect at once, so a preview follows the edits. The page can be sized.
#pragma once

#include "effects/EffectParametricEQ.h"
#include "engine/Fourier.h"
#include "pages/effects/EffectPage.h"
#include "pages/effects/FrequencyTrace.h"
#include "pages/effects/PageRows.h"
#include "platform/ui/CustomControl.h"
#include "platform/ui/TextFit.h"

#include <QSize>

#include <memory>
#include <vector>

class TBitmap;
class TBitton;
class TBuddyUpDown;
class TNumEdit;
class TNumFrame;
class TParametricEQForm;
class TVolumeFrame;

// The band graph. Its plot is the client rectangle less 2 pixels all round, then 9 more at the top, 18 at the
// bottom, 30 at the left (the level scale) and 13 at the right.
class TParametricBox : public TCustomControl, public DrawnTextSource {
    Q_OBJECT
public:
    TParametricBox(ParametricEQEffect& effect, TParametricEQForm& form, QWidget* parent);
    ~TParametricBox() override;

    std::vector<ParametricBand> Bands;
    int Selected = 0;
    // The time whose spectrum is drawn, seconds.
    double SpectrumTime = 0.0;

    TRect Plot() const;
    int XOf(double frequency) const;
    double FrequencyOf(int x) const;
    int YOf(double gain) const;
    double GainOf(int y) const;
    // The band's corners' columns (unclipped) and its row.
    void BandSpan(const ParametricBand& band, int& x1, int& x2, int& y) const;
    // The band under a pixel: the picked one first, then the others in order; -1 for none.
    int HitTest(int x, int y) const;
    // Recomputes the spectrum at the next paint.
    void Rebuild();
    bool Dragging() const { return dragging; }
    // The axis labels of the last paint, each kept inside the frame.
    std::vector<DrawnText> DrawnTexts() const override { return labels; }

protected:
    void Paint() override;
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseMove(TShiftState shift, int x, int y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
    void resizeEvent(QResizeEvent* event) override;
    void RatioChange() override { bitmap.reset(); }

private:
    void DrawAxes(TCanvas* canvas, const TRect& plot);
    void DrawBands(TCanvas* canvas, const TRect& plot);
    void DrawBand(TCanvas* canvas, const TRect& plot, int index, TColor fill);

    ParametricEQEffect& effect;
    TParametricEQForm& form;
    std::unique_ptr<TBitmap> bitmap; // dropped on every resize and change of ratio
    bool rebuild = true;
    std::vector<DrawnText> labels;
    SpectrumSound sound;
    Fourier fourier;
    int pressed = -1;
    bool dragging = false;
    bool moved = false;
    TPoint pressedAt;
};

class TParametricEQForm : public TFormEffectPage {
    Q_OBJECT
public:
    explicit TParametricEQForm(ParametricEQEffect& effect, QWidget* owner = nullptr);

    TParametricBox* ParametricBox;
    TVolumeFrame* Gain;
    TNumFrame* Center;
    TNumFrame* Width;
    TNumEdit* Band;
    TBuddyUpDown* BandUpDown;
    TBitton* AddBand;
    TBitton* RemoveBand;
    TimeRow Time;

    // The effect's bands into the graph (one new band when it has none), the last one picked.
    void Fill() override;
    void UpdateButtons();
    // Picks the band the number field names.
    void BandChange();
    // The picked band into the fields, then to the effect.
    void ShowBand();
    // The fields become the picked band's values.
    void Change();
    void TimeChange();
    void AddBandClick();
    void RemoveBandClick();
    // The graph's bands become the effect's, and the effect starts at the page's time unless it has read.
    bool ValidateSettings() override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The graph's last band is picked: the number field names it, the buttons and fields follow, the graph redraws.
    void PickLastBand();

    ParametricEQEffect& effect;
    QSize laidOut;
    bool showing = false;
};
