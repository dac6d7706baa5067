// Visuals that turn the frame's spectrum or samples into animated shapes: the octave bars (flat, and in 3D),
// the bulge (the spectrum mirrored about the centre), the envelope (a scrolling level strip) and the flames.
// The 3D bars, the bulge and the envelope take their colours from a colour scale and have its page; the
// bulge's page adds the X scale and the slow fade.
//
// Threads: Paint and SetState under the pane's lock; pages and ReadConfig on the GUI thread, handing their
// changes over through the colour scale's lock or PostedSettings.
#pragma once

#include "visuals/ColourScale.h"
#include "visuals/VisualBase.h"
#include "visuals/VisualSettings.h"
#include "visuals/VisualSurface.h"

#include <QPointer>
#include <vector>

class QCheckBox;
class QRadioButton;

constexpr int BarBands = 10;

// Ten octave bands of the spectrum (band i: bins 2^i .. 2^(i+1) - 1), rising at once and falling at a speed.
class BarVisual : public DelphiVisual {
public:
    BarVisual(int index, float fallSpeed);
    // One frame: the bands take the frame's spectrum (-100 without one).
    void UpdateBands(const float* spectrum);

    float levels[BarBands];
    float fallSpeed;
};

// The bar of band i inside the rectangle: ten bars with 2-pixel gaps.
TRect BandRect(int band, int left, int top, int right, int bottom);

class BarFlatVisual final : public BarVisual {
public:
    BarFlatVisual();
    bool Paint(const Svp::DrawInfo* info) override;

    std::vector<int> grid;
    float markers[BarBands];
    double holds[BarBands];
    int ruler = 20; // the level ruler's columns left of its white line

private:
    // The columns of the level ruler left of its white line: the design's 20, or what its widest label needs in the
    // font in use beside the ticks, up to half the surface.
    int RulerWidth(int plotHeight);
    void PaintFrame(const Svp::DrawInfo* info, const TRect& plot, bool narrow, bool wide, bool labels);
    // Each band's centre frequency under it, along the label row below the plot.
    void DrawBandLabels(const TRect& plot);
};

class Bar3DVisual final : public BarVisual, public ColourScale {
public:
    Bar3DVisual();
    void SetState(const Svp::State* state, int mask) override;
    bool Paint(const Svp::DrawInfo* info) override;
    Sbase::Page* CreatePage() override { return ColourScale::CreatePage(this); }
    bool WriteConfig(Sbase::ConfigWrite* stream) override { return ColourScale::WriteConfig(stream); }
    bool ReadConfig(Sbase::ConfigRead* stream) override { return ColourScale::ReadConfig(stream); }

    int timeLine = 0;
    bool needsClear = true;
    ScrollPhase scroll; // the history's move up and right
};

struct BulgeSettings {
    bool logarithmic = false;
    bool slowFade = true;
};

class TBulgePage;

class BulgeVisual final : public DelphiVisual, public ColourScale {
public:
    BulgeVisual();
    ~BulgeVisual() override; // an open page goes with the visual it changes
    bool Paint(const Svp::DrawInfo* info) override;
    Sbase::Page* CreatePage() override;
    bool WriteConfig(Sbase::ConfigWrite* stream) override;
    // Versions 1 (slow fade on) and 2; a scheme outside 0..7, a byte other than 0 or 1, a newer or short blob
    // is refused with nothing changed.
    bool ReadConfig(Sbase::ConfigRead* stream) override;

    void PostSettings(const BulgeSettings& s) { settings_.Post(s); }
    BulgeSettings Settings() const { return settings_.Latest(); }

    int fadePeriod = 5;
    int fadeCountdown = 0;
    int idle = 0;
    ScrollPhase rising;  // the upper half's move up
    ScrollPhase sinking; // the lower half's move down

private:
    void DrawSpectrum(const SurfaceView& surface, const float* spectrum);

    PostedSettings<BulgeSettings> settings_;
    BulgeSettings live_;
    QPointer<TBulgePage> page_;
};

class TBulgePage : public TColourScalePage {
public:
    TBulgePage(BulgeVisual& visual, QWidget* owner = nullptr);
    void Fill(const BulgeSettings& s, int scheme);

    QRadioButton* Linear;
    QRadioButton* Logarithmic;
    QCheckBox* SlowFade;

private:
    void Post();
    BulgeVisual& visual_;
    bool filling_ = false;
};

class EnvelopeVisual final : public DelphiVisual, public ColourScale {
public:
    EnvelopeVisual();
    void SetState(const Svp::State* state, int mask) override;
    bool Paint(const Svp::DrawInfo* info) override;
    Sbase::Page* CreatePage() override { return ColourScale::CreatePage(this); }
    bool WriteConfig(Sbase::ConfigWrite* stream) override { return ColourScale::WriteConfig(stream); }
    bool ReadConfig(Sbase::ConfigRead* stream) override { return ColourScale::ReadConfig(stream); }

    bool needsClear = true;
    float level = 0;
    ScrollPhase scroll; // the strip's move left
};

class InfernoVisual final : public DelphiVisual {
public:
    InfernoVisual();
    bool Paint(const Svp::DrawInfo* info) override;

    int idle = 0;
    std::vector<uint16_t> strip; // the flame's colours from its tip (row 0) to its base
    ScrollPhase scroll;          // the fire's move up and right

private:
    void MakeStrip(int height);
    void DrawFlames(const SurfaceView& surface, const float* spectrum);
};
