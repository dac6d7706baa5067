// The visuals of the frame's spectrum: the spectrum graph (level over frequency), the spectrogram (a scrolling
// time-frequency image, one column a frame) and the waterfall (a pseudo-3D stack of traces that scroll up and
// sideways). All three may be limited to a fixed frequency range, draw optional axes and have a settings page
// with Apply.
//
// Threads: Paint and SetState under the pane's lock; the page and ReadConfig on the GUI thread post a whole
// record (PostedSettings), which the next Paint takes.
#pragma once

#include "visuals/VisualBase.h"
#include "visuals/VisualPage.h"
#include "visuals/VisualSettings.h"
#include "visuals/VisualSurface.h"

#include <QPointer>
#include <vector>

class QCheckBox;
class QLabel;
class QRadioButton;
class TBuddyUpDown;
class TNumEdit;
class TNumFrame;
class TFrequencyPage;

enum class FrequencyKind { Spectrum, Spectrogram, Waterfall };

// The settings of the three; each uses the fields its blob holds.
struct FrequencySettings {
    bool fixed = false;
    bool axes = false;
    bool logarithmic = false;
    bool grid = false;  // waterfall
    bool shade = false; // waterfall: older traces darkened once a second
    int low = 0;
    int high = 24000;
    int angle = 1;                // waterfall: 0 90 degrees, 1 60, 2 45
    double heightFraction = 0.25; // waterfall: the trace band's share of the plot height

    // The check the page makes before applying, also made on a read blob: a range of at least 100 Hz inside
    // 0..100000, and the waterfall's angle and height in their ranges.
    bool Valid() const;
};

// The bins a frame shows: from `first`, `count` of them, the first at `start` Hz.
struct BinWindow {
    int first = 0;
    int count = 0;
    double start = 0;
};

class FrequencyVisual : public DelphiVisual {
public:
    FrequencyVisual(int index, FrequencyKind kind);
    ~FrequencyVisual() override; // an open page goes with the visual it changes

    // The opening all three share: takes a posted record, gives up on an empty size, clears the surface when the
    // picture must go and draws the axes when they are due; then the kind paints the frame. True when anything
    // was drawn.
    bool Paint(const Svp::DrawInfo* info) override;

    // The base behaviour; a change of size or of the pane's device pixels clears the picture.
    void SetState(const Svp::State* state, int mask) override;
    Sbase::Page* CreatePage() override;
    bool WriteConfig(Sbase::ConfigWrite* stream) override;
    // The kind's blob (the spectrum also reads version 2, without the logarithmic byte); a blob that is short,
    // of another version or fails the page's check is refused with nothing changed.
    bool ReadConfig(Sbase::ConfigRead* stream) override;

    // GUI thread: a whole new record for the next frame.
    void Apply(const FrequencySettings& s) { settings_.Post(s); }
    FrequencySettings Settings() const { return settings_.Latest(); }

    const FrequencyKind kind;
    bool needsClear = true;

protected:
    // The kind's part of a paint. The plot: the surface less the axes.
    virtual TRect Plot() = 0;
    // The axes around the plot, when the settings show them and the picture is tall enough.
    virtual void DrawAxes(const SurfaceView& surface, const TRect& plot) = 0;
    // After the surface was cleared: what the kind keeps of the old picture goes too.
    virtual void PictureCleared() {}
    // The frame's own drawing, after the opening; true when it drew.
    virtual bool PaintFrame(const Svp::DrawInfo* info, const SurfaceView& surface, const TRect& plot) = 0;

    // At the start of a paint: takes a posted record; a change of range, axes or scale clears the picture.
    void TakeSettings();
    double LowHz() const;
    double HighHz() const;
    BinWindow Bins() const;
    // The x of bin offset i of the window inside a plot; for the logarithmic scale, -1 past the right edge.
    int BinX(const BinWindow& bins, int i, const TRect& plot) const;
    // Walks the window's bins across the plot: once the next column begins at x, calls column(previous, x, level)
    // with the highest level of the bins of the column at `previous`. Ends at the plot's right edge.
    template <class Column>
    void ForEachColumn(const BinWindow& bins, const float* spectrum, const TRect& plot, Column&& column) const;
    // The frequency axis along the bottom 15 pixels under the plot; its grid positions go to `grid`.
    void DrawFrequencyAxis(const TRect& plot, std::vector<int>& grid);
    // The width of the ruler at the plot's left from low to high over a plot that high: the design's 24 pixels, or
    // what its widest label needs in the font in use beside the ticks, up to half the surface.
    int LeftRulerWidth(double low, double high, int plotHeight);
    // The spectrogram's and waterfall's 100 colours, entry k for k - 100 dB.
    static const std::vector<uint16_t>& Palette();
    static uint16_t PaletteColour(double level);

    FrequencySettings live_;

private:
    PostedSettings<FrequencySettings> settings_;
    QPointer<TFrequencyPage> page_;
    TRect plot_;              // the plot of the last dirty frame
    double clearedRatio_ = 1; // the device pixels per point the picture was cleared at
};

class SpectrumVisual final : public FrequencyVisual {
public:
    SpectrumVisual();

    std::vector<int> gridX, gridY;
    bool idleDrawn = false;

private:
    TRect Plot() override;
    void DrawAxes(const SurfaceView& surface, const TRect& plot) override;
    void PictureCleared() override;
    bool PaintFrame(const Svp::DrawInfo* info, const SurfaceView& surface, const TRect& plot) override;
};

class SpectrogramVisual final : public FrequencyVisual {
public:
    SpectrogramVisual();

private:
    TRect Plot() override;
    // The rows of the colour key and its decibel ruler under the time ruler: the design's 23, or what the ruler's
    // labels need in the font in use.
    int KeyHeight();
    void DrawAxes(const SurfaceView& surface, const TRect& plot) override;
    void PictureCleared() override { scroll_ = {}; }
    bool PaintFrame(const Svp::DrawInfo* info, const SurfaceView& surface, const TRect& plot) override;

    ScrollPhase scroll_;
};

class WaterfallVisual final : public FrequencyVisual {
public:
    WaterfallVisual();

    std::vector<int> gridX;
    int offset = 0; // eighths of a pixel
    int countdown = 0;

private:
    TRect Plot() override;
    void DrawAxes(const SurfaceView& surface, const TRect& plot) override;
    void PictureCleared() override { scroll_ = {}; }
    bool PaintFrame(const Svp::DrawInfo* info, const SurfaceView& surface, const TRect& plot) override;
    void DrawGrid(const SurfaceView& surface, const TRect& plot, int bandTop, int base);
    void DrawTrace(const SurfaceView& surface, const float* spectrum, const TRect& plot, int bandTop, int base);

    ScrollPhase scroll_;
};

class TFrequencyPage : public TFormVisualPage {
    Q_OBJECT
public:
    TFrequencyPage(FrequencyVisual& visual, QWidget* owner = nullptr);
    void Fill(const FrequencySettings& s);
    // The record the controls show.
    FrequencySettings Record() const;
    // Refuses a range below 100 Hz with the error box; otherwise applies the record.
    bool ValidateSettings() override;

    QRadioButton* AutomaticRadio;
    QRadioButton* FixedRadio;
    QLabel* MinimumLabel;
    TNumEdit* Minimum;
    TBuddyUpDown* MinimumBuddy;
    QLabel* MaximumLabel;
    TNumEdit* Maximum;
    TBuddyUpDown* MaximumBuddy;
    QCheckBox* Axis;
    QCheckBox* Logarithmic = nullptr; // spectrum, waterfall
    QCheckBox* Grid = nullptr;        // waterfall
    QCheckBox* Wall = nullptr;        // waterfall
    TNumFrame* VHeight = nullptr;     // waterfall
    QRadioButton* Angle[3] = {};      // waterfall

private:
    void Change();
    FrequencyVisual& visual_;
    FrequencySettings shown_;
};
