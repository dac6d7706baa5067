/*
 * Draws the bins of a spectrum in three ways: a line trace, a spectrogram that scrolls left one
 * column a frame, and bars that scroll up as a waterfall. Paint runs the same steps for each kind:
 * take new settings, clear when needed, measure the plot, draw the rulers, then hand over to the
 * kind's PaintFrame. The page and ReadConfig pass settings on through Apply, and TakeSettings
 * copies them into live_, which the drawing reads. needsClear asks for an empty surface, dirty for
 * a new plot and rulers; PaintFrame resets dirty, so it has to come last.
 */
#include "visuals/FrequencyVisuals.h"

#include "components/FrameNum.h"
#include "components/NumEdit.h"
#include "display/Axis.h"
#include "display/DrawHelpers.h"
#include "display/Gradient.h"
#include "platform/ui/Dialogs.h"
#include "plugins/ConfigStream.h"
#include "visuals/VisualArithmetic.h"
#include "visuals/VisualCatalogue.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <algorithm>
#include <cmath>

namespace {

constexpr int kAxisHeight = 15; // the frequency or time axis under the plot
constexpr int kLevelAxisWidth = 24;
constexpr int kKeyHeight = 23; // the spectrogram's colour key under its time axis, as designed
constexpr int kMaxHz = 100000;
constexpr TColor kTraceColour = RGB(0xC0, 0xFF, 0xFF);

void SmallFont(TCanvas& canvas)
{
    canvas.Font = TFont{};
    canvas.Font.Height = 8;
    canvas.Font.Color = clBtnText;
}

FrequencySettings DefaultsOf(FrequencyKind kind)
{
    FrequencySettings s;
    s.axes = kind == FrequencyKind::Waterfall;
    return s;
}

} // namespace

// The span may be exactly 100 Hz: 50 to 150 passes, 50 to 149 does not. The upper end may lie
// above half the sample rate, which is not looked at here.
bool FrequencySettings::Valid() const
{
    return low >= 0 && high <= kMaxHz && high - low >= 100 && angle >= 0 && angle <= 2 &&
           std::isfinite(heightFraction) && heightFraction >= 0 && heightFraction <= 0.75;
}

// ---- FrequencyVisual ----

FrequencyVisual::FrequencyVisual(int index, FrequencyKind k)
    : DelphiVisual(index), kind(k), live_(DefaultsOf(k)), settings_(DefaultsOf(k))
{
}

FrequencyVisual::~FrequencyVisual()
{
    delete page_.data();
}

void FrequencyVisual::SetState(const Svp::State* state, int mask)
{
    const int oldWidth = width, oldHeight = height;
    DelphiVisual::SetState(state, mask);
    // Size is compared with its value before the base call, the ratio with the one kept from the
    // last call.
    if (width != oldWidth || height != oldHeight || ratio != clearedRatio_)
        needsClear = true;
    clearedRatio_ = ratio;
}

void FrequencyVisual::TakeSettings()
{
    FrequencySettings next;
    if (!settings_.Take(next))
        return;
    // These settings move the frequency scale or the plot's edges, so the old picture no longer
    // fits. Grid, shading, angle and height act on the frames to come and need no clearing. The
    // spectrogram's scale stays linear, so its logarithmic flag does not count.
    if (next.fixed != live_.fixed || next.axes != live_.axes || next.low != live_.low || next.high != live_.high ||
        (kind != FrequencyKind::Spectrogram && next.logarithmic != live_.logarithmic))
        needsClear = true;
    live_ = next;
    dirty = 1;
}

double FrequencyVisual::LowHz() const
{
    // A logarithmic scale cannot start at 0, so there the lower end is at least 20 Hz: the
    // automatic range and a fixed one from 5 Hz both start at 20.
    double low = live_.fixed ? live_.low : 0;
    if (live_.logarithmic && kind != FrequencyKind::Spectrogram && low < 20)
        low = 20;
    return low;
}

double FrequencyVisual::HighHz() const
{
    return live_.fixed ? live_.high : rate / 2.0;
}

// Chooses the first bin and the number of bins for the range. At a rate of 44100 a fixed range of
// 1000 to 5000 Hz gives first 46 and count 186 (232 - 46). The count is 0 when both ends round to
// the same bin, so the painters test it before use.
BinWindow FrequencyVisual::Bins() const
{
    BinWindow bins;
    const double half = std::max(rate, 1) / 2.0;
    if (live_.fixed) {
        bins.first = static_cast<int>(std::lround(live_.low / half * 1024));
        bins.count = static_cast<int>(std::lround(live_.high / half * 1024)) - bins.first;
    } else {
        bins.count = Svp::SpectrumBins;
    }
    const double binWidth = std::max(rate, 1) / 2048.0;
    if (live_.logarithmic && kind != FrequencyKind::Spectrogram) {
        // Rounding can put the first bin below the lower end, left of where the logarithmic scale
        // begins. In the example bin 46 lies at about 990.5 Hz, so first moves on to 47, at about
        // 1012 Hz.
        while (LowHz() > bins.first * binWidth && bins.first <= Svp::SpectrumBins - 1)
            ++bins.first;
        bins.start = bins.first * binWidth;
    }
    return bins;
}

// The surface column of the i-th bin of the window, or -1 when it has none, which ends the walk in
// ForEachColumn. On the linear scale bin 5 of 1024 over 400 columns gives 5 * 400 / 1024 = 1. On a
// logarithmic scale from 20 to 20000 Hz, 200 Hz lies one decade of three along, at column 100 of
// 300.
int FrequencyVisual::BinX(const BinWindow& bins, int i, const TRect& plot) const
{
    if (!live_.logarithmic)
        return plot.Left + static_cast<int>(static_cast<long long>(i) * plot.Width() / bins.count);
    const double binWidth = std::max(rate, 1) / 2048.0;
    const double low = std::log10(LowHz()), high = std::log10(HighHz());
    const double frequency = bins.start + i * binWidth;
    if (!(high > low) || !(frequency > 0))
        return -1;
    const int x = plot.Left + ClampRound(plot.Width() * (std::log10(frequency) - low) / (high - low), -1, width);
    return x >= width ? -1 : x;
}

// Joins neighbouring bins that share a column and hands out their highest value once a later bin
// lands in another column; the walk runs past the last bin to close the final one. With 1024 bins
// over 400 columns, bins 0 to 2 fall on column 0 and bin 3 on column 1, so the first call is
// column(0, 1, maximum). With more columns than bins the two x values lie further apart, and the
// caller bridges the gap.
template <class Column>
void FrequencyVisual::ForEachColumn(const BinWindow& bins, const float* spectrum, const TRect& plot,
                                    Column&& column) const
{
    double maximum = -100;
    int previous = BinX(bins, 0, plot);
    for (int i = 0; i <= bins.count + 1; ++i) {
        const int x = BinX(bins, i, plot);
        if (x < 0)
            break;
        const double value = BinValue(spectrum, bins.first + i, channelSelector);
        if (x == previous) {
            maximum = std::max(maximum, value);
            continue;
        }
        column(previous, x, maximum);
        maximum = value;
        previous = x;
    }
}

bool FrequencyVisual::Paint(const Svp::DrawInfo* info)
{
    TakeSettings();
    if (width < 1 || height < 1)
        return false;
    const SurfaceView surface = Surface(*info);
    bool changed = false;
    if (needsClear) {
        needsClear = false;
        FillSurfaceRect(surface, 0, 0, width, height, 0);
        rulers.clear();
        PictureCleared();
        changed = true;
    }
    // The plot is measured when the whole picture is drawn anew: a change of size, rate or settings marks the visual
    // dirty.
    if (dirty)
        plot_ = Plot();
    const TRect plot = plot_;
    if (dirty && live_.axes && height > 29) {
        rulers.clear();
        DrawAxes(surface, plot);
        changed = true;
    }
    // PaintFrame stands first because || would skip it once changed is true; the frame would go
    // undrawn and dirty would stay set.
    return PaintFrame(info, surface, plot) || changed;
}

void FrequencyVisual::DrawFrequencyAxis(const TRect& plot, std::vector<int>& grid)
{
    grid.clear();
    const TRect area{plot.Left, plot.Bottom, plot.Right, plot.Bottom + kAxisHeight};
    FillSolidRect(&canvas, &area, clBtnFace);
    SmallFont(canvas);
    if (live_.logarithmic && HighHz() > LowHz() && LowHz() > 0) {
        LogAxis axis(&canvas, &area, LowHz(), HighHz());
        grid = axis.Positions();
        rulers.push_back(axis.Record());
    } else if (plot.Width() > 0 && HighHz() > LowHz()) {
        XAxis axis(LowHz(), HighHz(), plot.Width(), 2);
        axis.ClipRect = area;
        axis.Draw(&canvas, plot.Left, plot.Bottom);
        rulers.push_back(axis.Record());
        // The positions only: the plot is cleared before its grid is drawn.
        axis.DrawGrid(&canvas, &plot, clBlack, &grid);
    }
}

int FrequencyVisual::LeftRulerWidth(double low, double high, int plotHeight)
{
    SmallFont(canvas);
    YAxis axis(low, high, plotHeight, 2);
    // The labels decide the width within limits: in a visual of 200 columns the ruler takes 24 to
    // 100. The inner max keeps the upper bound from falling under the lower one, which std::clamp
    // requires.
    return std::clamp(axis.Width(&canvas), kLevelAxisWidth, std::max(kLevelAxisWidth, width / 2));
}

// The colours of the levels from -100 to 0, one entry a step. A gradient is drawn once into an
// image 100 pixels wide and its row read back; the row is copied because the image ends with the
// lambda.
const std::vector<uint16_t>& FrequencyVisual::Palette()
{
    static const std::vector<uint16_t> palette = [] {
        QImage image(100, 1, QImage::Format_RGB16);
        TCanvas canvas(&image);
        GradientX gradient(clBlack, clWhite);
        const struct {
            TColor colour;
            double at;
        } stops[] = {{RGB(0x90, 0x00, 0x90), 0.1},  {RGB(0x00, 0x00, 0xFF), 0.3},  {RGB(0x00, 0xD0, 0xE0), 0.4},
                     {RGB(0x00, 0xFF, 0x00), 0.55}, {RGB(0xFF, 0xFF, 0x00), 0.66}, {RGB(0xFF, 0x00, 0x00), 0.9}};
        for (const auto& stop : stops)
            gradient.AddStop(stop.colour, static_cast<int>(stop.at * kGradientEnd));
        const TRect r{0, 0, 100, 1};
        gradient.Draw(&canvas, &r);
        canvas.Release();
        const auto* row = reinterpret_cast<const uint16_t*>(image.constScanLine(0));
        return std::vector<uint16_t>(row, row + 100);
    }();
    return palette;
}

uint16_t FrequencyVisual::PaletteColour(double level)
{
    // Level -40 takes entry 60. Level 0 would be entry 100, one past the end, so the index is held
    // at 99; levels below -100 take entry 0.
    return Palette()[static_cast<size_t>(ClampTrunc(level + 100, 0, 99))];
}

Sbase::Page* FrequencyVisual::CreatePage()
{
    if (page)
        return page;
    auto* form = new TFrequencyPage(*this);
    form->Fill(Settings());
    page_ = form;
    const char* topic = kind == FrequencyKind::Spectrum      ? "VisualSpectrum.html"
                        : kind == FrequencyKind::Spectrogram ? "VisualSpectrogram.html"
                                                             : "VisualWaterfall.html";
    return new SXVisualPage(this, form, Sbase::PageCanApply, topic);
}

// Writes a version and then the fields of this kind, in the order in which ReadConfig takes them
// back; a change to one has to be made in the other. The spectrogram leaves out the logarithmic
// flag.
bool FrequencyVisual::WriteConfig(Sbase::ConfigWrite* stream)
{
    const FrequencySettings s = Settings();
    auto byte = [stream](bool b) { WriteConfigField<uint8_t>(stream, b ? 1 : 0); };
    try {
        switch (kind) {
        case FrequencyKind::Spectrum:
            WriteConfigField<int32_t>(stream, 3);
            byte(s.fixed);
            byte(s.axes);
            WriteConfigField<int32_t>(stream, s.low);
            WriteConfigField<int32_t>(stream, s.high);
            byte(s.logarithmic);
            break;
        case FrequencyKind::Spectrogram:
            WriteConfigField<int32_t>(stream, 2);
            byte(s.fixed);
            byte(s.axes);
            WriteConfigField<int32_t>(stream, s.low);
            WriteConfigField<int32_t>(stream, s.high);
            break;
        case FrequencyKind::Waterfall:
            WriteConfigField<int32_t>(stream, 1);
            for (bool b : {s.fixed, s.axes, s.logarithmic, s.grid, s.shade})
                byte(b);
            WriteConfigField<int32_t>(stream, s.low);
            WriteConfigField<int32_t>(stream, s.high);
            WriteConfigField<int32_t>(stream, s.angle);
            WriteConfigField<double>(stream, s.heightFraction);
            break;
        }
        return true;
    } catch (const Sbase::ConfigException&) {
        return false;
    }
}

bool FrequencyVisual::ReadConfig(Sbase::ConfigRead* stream)
{
    // Values go into a local copy that starts from the defaults, so a refused blob changes
    // nothing, and a version 2 spectrum blob, which ends before the logarithmic flag, leaves that
    // flag at its default.
    FrequencySettings s = DefaultsOf(kind);
    bool bytesValid = true;
    auto byte = [stream, &bytesValid](bool& b) {
        uint8_t v = 0;
        ReadConfigField(stream, v);
        bytesValid = bytesValid && v <= 1;
        b = v != 0;
    };
    try {
        int32_t version = 0;
        ReadConfigField(stream, version);
        switch (kind) {
        case FrequencyKind::Spectrum:
            if (version != 2 && version != 3)
                return false;
            byte(s.fixed);
            byte(s.axes);
            ReadConfigField(stream, s.low);
            ReadConfigField(stream, s.high);
            if (version == 3)
                byte(s.logarithmic);
            break;
        case FrequencyKind::Spectrogram:
            if (version != 2)
                return false;
            byte(s.fixed);
            byte(s.axes);
            ReadConfigField(stream, s.low);
            ReadConfigField(stream, s.high);
            break;
        case FrequencyKind::Waterfall:
            if (version != 1)
                return false;
            for (bool* b : {&s.fixed, &s.axes, &s.logarithmic, &s.grid, &s.shade})
                byte(*b);
            ReadConfigField(stream, s.low);
            ReadConfigField(stream, s.high);
            ReadConfigField(stream, s.angle);
            ReadConfigField(stream, s.heightFraction);
            break;
        }
    } catch (const Sbase::ConfigException&) {
        return false;
    }
    if (!bytesValid || !s.Valid())
        return false;
    Apply(s);
    if (page_)
        page_->Fill(s);
    return true;
}

// ---- SpectrumVisual ----

SpectrumVisual::SpectrumVisual() : FrequencyVisual(VisualSpectrum, FrequencyKind::Spectrum) {}

TRect SpectrumVisual::Plot()
{
    TRect plot{0, 0, width, height};
    if (live_.axes && height > 29) {
        plot.Bottom -= kAxisHeight;
        // The ruler is measured after the bottom strip is taken off, since it has to suit the
        // plot's final height. Under 49 columns Left stays 0, which DrawAxes takes as no level
        // ruler.
        if (width >= 49)
            plot.Left = LeftRulerWidth(-100, 0, plot.Height());
    }
    return plot;
}

void SpectrumVisual::PictureCleared()
{
    // The lines belong to the old plot. With the axes switched off DrawAxes does not run to
    // replace them, and PaintFrame would go on drawing them.
    gridX.clear();
    gridY.clear();
}

void SpectrumVisual::DrawAxes(const SurfaceView&, const TRect& plot)
{
    DrawFrequencyAxis(plot, gridX);
    if (plot.Left > 0) {
        const TRect area{0, 0, plot.Left, height};
        FillSolidRect(&canvas, &area, clBtnFace);
        YAxis axis(-100, 0, plot.Height(), 2);
        // The level ruler's labels keep to the plot's rows: the bottom one stands above its tick, not down in the
        // frequency ruler's row.
        axis.ClipRect = TRect{0, 0, plot.Left, plot.Bottom};
        axis.Draw(&canvas, plot.Left, plot.Top);
        rulers.push_back(axis.Record());
        gridY.clear();
        // Black lines left here do not last: rulers are drawn while dirty is set, and PaintFrame
        // then repaints the whole plot and draws the positions in grey.
        axis.DrawGrid(&canvas, &plot, clBlack, &gridY);
    }
}

bool SpectrumVisual::PaintFrame(const Svp::DrawInfo* info, const SurfaceView& surface, const TRect& plot)
{
    const bool samples = info->samples && info->spectrum;
    // Without data the flat line is drawn once and then left alone; held data keeps the last
    // picture. A dirty visual is redrawn in both cases.
    if ((!samples && idleDrawn && !dirty) || (info->dataState == Svp::DataHeld && !dirty))
        return false;
    dirty = 0;
    idleDrawn = false;
    FillSurfaceRect(surface, plot.Left, plot.Top, plot.Width(), plot.Height(), 0);
    for (int x : gridX)
        FillSurfaceRect(surface, x, plot.Top, 1, plot.Height(), SurfacePixel(clGray));
    for (int y : gridY)
        FillSurfaceRect(surface, plot.Left, y, plot.Width(), 1, SurfacePixel(clGray));
    if (!samples) {
        idleDrawn = true;
        FillSurfaceRect(surface, plot.Left, plot.Bottom - 1, plot.Width(), 1, SurfacePixel(kTraceColour));
        return true;
    }
    const BinWindow bins = Bins();
    // A range inside one bin (or beyond the last) has nothing to draw.
    if (bins.count < 1 || bins.first >= Svp::SpectrumBins || plot.Height() < 1)
        return true;
    // The trace goes straight into the surface, each segment without its end pixel, which the next one draws.
    const uint16_t trace = SurfacePixel(kTraceColour);
    int penX = 0, penY = 0;
    bool first = true;
    // A bin belongs to its own column: the column's vertex is put when the next column begins.
    ForEachColumn(bins, info->spectrum, plot, [&](int previous, int, double maximum) {
        // Level 0 lies on the top row and -100 on the bottom one; with 101 rows, -50 gives row 50.
        // The limits reach one row beyond the plot on either side.
        const int y = plot.Top + ClampRound(-maximum / 100 * (plot.Height() - 1), -1, plot.Height());
        if (!first)
            SurfaceLine(surface, penX, penY, previous, y, trace);
        first = false;
        penX = previous;
        penY = y;
    });
    return true;
}

// ---- SpectrogramVisual ----

SpectrogramVisual::SpectrogramVisual() : FrequencyVisual(VisualSpectrogram, FrequencyKind::Spectrogram) {}

// Takes the time ruler off below, then the colour key from 54 rows up, then the frequency ruler at
// the left, measured for the height that remains. At 54 rows the plot keeps at most 54 - 15 - 23 =
// 16.
TRect SpectrogramVisual::Plot()
{
    TRect plot{0, 0, width, height};
    if (live_.axes && height > 29) {
        plot.Bottom -= kAxisHeight;
        if (height >= 54)
            plot.Bottom -= KeyHeight();
        if (width >= 49)
            plot.Left = LeftRulerWidth(LowHz(), HighHz(), plot.Height());
    }
    return plot;
}

int SpectrogramVisual::KeyHeight()
{
    SmallFont(canvas);
    // The key, its bevel and the gap above it, then its decibel ruler as high as that ruler is in the font in use.
    return std::max(kKeyHeight, 3 + 8 + 1 + XAxis::Height(&canvas));
}

void SpectrogramVisual::DrawAxes(const SurfaceView& surface, const TRect& plot)
{
    const TRect below{0, plot.Bottom, width, height};
    FillSolidRect(&canvas, &below, clBtnFace);
    SmallFont(canvas);
    const double fps = SafeFrameRate(framesPerSecond);
    if (plot.Width() > 0) {
        // One column is one painted frame, so a plot of 500 columns at 25 frames a second spans
        // -20 to 0 seconds.
        XAxis time(-plot.Width() / fps, 0, plot.Width(), 2);
        time.ClipRect = TRect{plot.Left, plot.Bottom, plot.Right, plot.Bottom + kAxisHeight};
        time.Draw(&canvas, plot.Left, plot.Bottom);
        rulers.push_back(time.Record());
    }
    if (height >= 54) {
        // The key and its ruler take the rows left under the time ruler.
        const int top = plot.Bottom + kAxisHeight;
        const TRect key{15, top + 3, width - 15, top + 11};
        if (key.Width() > 0) {
            const std::vector<uint16_t>& palette = Palette();
            for (int x = key.Left; x < key.Right; ++x)
                FillSurfaceRect(surface, x, key.Top, 1, key.Height(),
                                palette[static_cast<size_t>((x - key.Left) * 100 / key.Width())]);
            const TRect bevel{key.Left - 1, key.Top - 1, key.Right + 1, key.Bottom + 1};
            DrawBevel(&canvas, &bevel, -1, false);
            XAxis db(-100, 0, key.Width(), 2);
            db.ClipRect = TRect{0, key.Bottom + 1, width, height};
            db.Draw(&canvas, key.Left, key.Bottom + 1);
            rulers.push_back(db.Record());
        }
    }
    if (plot.Left > 0 && plot.Height() > 0 && HighHz() > LowHz()) {
        // Ends at the plot's bottom: the strip below holds the finished time ruler and key, which
        // a taller fill would paint over.
        const TRect area{0, 0, plot.Left, plot.Bottom};
        FillSolidRect(&canvas, &area, clBtnFace);
        YAxis axis(LowHz(), HighHz(), plot.Height(), 2);
        axis.ClipRect = area;
        axis.Draw(&canvas, plot.Left, plot.Top);
        rulers.push_back(axis.Record());
    }
}

bool SpectrogramVisual::PaintFrame(const Svp::DrawInfo* info, const SurfaceView& surface, const TRect& plot)
{
    dirty = 0;
    if (!info->samples || !info->spectrum || info->dataState == Svp::DataHeld)
        return false;
    // The newest column is drawn where the scroll left room for it.
    const SurfaceView moved = ScrollSurface(surface, plot.Left, plot.Top, plot.Width(), plot.Height(), -1, 0, &scroll_);
    const int column = plot.Right - 1;
    FillSurfaceRect(moved, column, plot.Top, 1, plot.Height(), 0);
    const BinWindow bins = Bins();
    if (bins.count < 1 || bins.first >= Svp::SpectrumBins || plot.Height() < 1)
        return true;
    // The row of the j-th bin, counted up from the bottom. With 1024 bins over 200 rows, bins 0 to
    // 5 share the bottom row and bin 6 is the first on the next. Bin number count lies one row
    // above the plot, which lets the loop finish the top row.
    const auto rowOf = [&](int j) {
        return plot.Bottom - static_cast<int>(static_cast<long long>(j) * plot.Height() / bins.count) - 1;
    };
    int current = rowOf(0);
    double maximum = -100;
    for (int j = 0; j <= bins.count + 1; ++j) {
        const int row = rowOf(j);
        const double value = BinValue(info->spectrum, bins.first + 1 + j, channelSelector);
        if (row == current) {
            maximum = std::max(maximum, value);
            continue;
        }
        const uint16_t colour = PaletteColour(maximum);
        for (int y = current; y > row && y >= plot.Top; --y)
            moved.SetPixel(column, y, colour);
        maximum = value;
        current = row;
        if (current < plot.Top)
            break;
    }
    return true;
}

// ---- WaterfallVisual ----

WaterfallVisual::WaterfallVisual() : FrequencyVisual(VisualWaterfall, FrequencyKind::Waterfall) {}

TRect WaterfallVisual::Plot()
{
    TRect plot{0, 0, width, height};
    if (live_.axes && height > 29)
        plot.Bottom -= kAxisHeight;
    return plot;
}

void WaterfallVisual::DrawAxes(const SurfaceView&, const TRect& plot)
{
    DrawFrequencyAxis(plot, gridX);
}

bool WaterfallVisual::PaintFrame(const Svp::DrawInfo* info, const SurfaceView& surface, const TRect& plot)
{
    const bool samples = info->samples && info->spectrum;
    if (!(samples || dirty) || !(info->dataState != Svp::DataHeld || dirty))
        return false;
    dirty = 0;
    if (!samples)
        return false;

    // offset counts eighths of a column, so slow sideways movement is not lost to rounding. Angle
    // 0 adds nothing, angle 2 a whole column a frame, and angle 1 half of one: offset 4 gives
    // shift 0, then offset 8 in the next frame gives shift 1.
    offset += 4 * std::clamp(live_.angle, 0, 2);
    const int shift = offset / 8;
    // What the scroll uncovered is cleared where the moved picture's points now lie.
    const SurfaceView moved =
        ScrollSurface(surface, plot.Left, plot.Top, plot.Width(), plot.Height(), shift, -1, &scroll_);
    FillSurfaceRect(moved, plot.Left, plot.Bottom - 1, plot.Width(), 1, 0);
    if (shift > 0)
        FillSurfaceRect(moved, plot.Left, plot.Top, shift, plot.Height(), 0);
    offset -= shift * 8;

    const double fraction = std::clamp(live_.heightFraction, 0.0, 0.75);
    const int bandTop = static_cast<int>(plot.Bottom - plot.Height() * fraction);
    const int base = plot.Bottom - 1;
    const int band = base - bandTop;
    // Counts painted frames down from framesPerSecond, so about once a second it falls under 1;
    // Halve and the full grid lines wait for that frame. It is set anew after DrawGrid, which
    // tests it too.
    --countdown;
    if (live_.shade && countdown < 1)
        Halve(surface, plot.Left, bandTop, plot.Width(), band);
    DrawGrid(surface, plot, bandTop, base);
    if (countdown < 1)
        countdown = framesPerSecond;
    DrawTrace(surface, info->spectrum, plot, bandTop, base);
    return true;
}

// When countdown has run out, draws full lines: five rows at quarters of the band (for a band of
// 40: 0, 10, 20, 30 and 40 below bandTop) and a column at each ruler position. On frames with an
// odd countdown it sets single pixels where those lines cross, which the scroll draws out into
// dotted trails.
void WaterfallVisual::DrawGrid(const SurfaceView& surface, const TRect& plot, int bandTop, int base)
{
    const int band = base - bandTop;
    if (!live_.axes || !live_.grid || gridX.empty() || band <= 8)
        return;
    const uint16_t grey = SurfacePixel(clGray);
    if (countdown < 1) {
        for (int k = 0; k <= 4; ++k)
            FillSurfaceRect(surface, plot.Left, bandTop + k * band / 4, plot.Width(), 1, grey);
        for (int x : gridX)
            SurfaceColumn(surface, x, bandTop, base, grey);
    } else if (countdown % 2) {
        for (int k = 0; k <= 4; ++k)
            for (int x : gridX)
                surface.SetPixel(x, bandTop + k * band / 4, grey);
    }
}

void WaterfallVisual::DrawTrace(const SurfaceView& surface, const float* spectrum, const TRect& plot, int bandTop,
                                int base)
{
    const BinWindow bins = Bins();
    if (bins.count < 1 || bins.first >= Svp::SpectrumBins)
        return;
    const int band = base - bandTop;
    // Each column becomes a bar as wide as the gap to the next one. With a band of 40, level -50
    // rises 20 rows above the base; levels above 0 are cut at bandTop, and level -100 draws
    // nothing.
    ForEachColumn(bins, spectrum, plot, [&](int previous, int x, double maximum) {
        const int y = base - ClampRound((maximum + 100) * band / 100, 0, 2 * band + 1);
        if (y < base) {
            const int top = std::clamp(y, bandTop, base);
            FillSurfaceRect(surface, previous, top, x - previous, base - top + 1, PaletteColour(maximum));
        }
    });
}

// ---- TFrequencyPage ----

TFrequencyPage::TFrequencyPage(FrequencyVisual& visual, QWidget* owner) : TFormVisualPage(owner), visual_(visual)
{
    // Builds the controls that the kind has. Logarithmic stays null for the spectrogram, and Grid
    // for anything but the waterfall; later methods test Grid to learn whether Wall, VHeight and
    // Angle exist as well.
    const bool waterfall = visual.kind == FrequencyKind::Waterfall;
    setWindowTitle(QString::fromUtf8(visual.GetName()));
    resize(207, waterfall ? 250 : 140);
    AutomaticRadio = new QRadioButton(QString::fromUtf8("自动全频率范围"), this);
    AutomaticRadio->setGeometry(8, 6, 190, 19);
    FixedRadio = new QRadioButton(QString::fromUtf8("固定频率范围："), this);
    FixedRadio->setGeometry(8, 28, 190, 19);
    auto rangeRow = [this](const char* caption, int top, QLabel*& label, TNumEdit*& edit, TBuddyUpDown*& buddy) {
        label = new QLabel(QString::fromUtf8(caption), this);
        label->setGeometry(26, top + 3, 60, 17);
        edit = new TNumEdit(this);
        edit->setGeometry(90, top, 70, 21);
        edit->SetLabel(caption);
        edit->SetMin(0);
        edit->SetMax(kMaxHz);
        edit->LineChange = 100;
        edit->PageChange = 100;
        buddy = new TBuddyUpDown(this);
        buddy->setGeometry(160, top, 15, 21);
        buddy->SetAssociate(edit);
        edit->SetBuddy(buddy);
    };
    rangeRow("从(Hz)：", 50, MinimumLabel, Minimum, MinimumBuddy);
    rangeRow("到(Hz)：", 74, MaximumLabel, Maximum, MaximumBuddy);
    Axis = new QCheckBox(QString::fromUtf8(waterfall ? "轴" : "显示坐标"), this);
    Axis->setGeometry(8, 100, 90, 19);
    if (visual.kind != FrequencyKind::Spectrogram) {
        Logarithmic = new QCheckBox(QString::fromUtf8("对数型"), this);
        Logarithmic->setGeometry(104, 100, 90, 19);
    }
    if (waterfall) {
        Grid = new QCheckBox(QString::fromUtf8("网格"), this);
        Grid->setGeometry(8, 120, 90, 19);
        Wall = new QCheckBox(QString::fromUtf8("1 秒深色阴影背景"), this);
        Wall->setGeometry(8, 140, 190, 19);
        VHeight = new TNumFrame(this);
        VHeight->setGeometry(8, 160, 190, 36);
        VHeight->SetPromptWidth(60);
        VHeight->SetValueWidth(40);
        VHeight->SetCaption(QString::fromUtf8("高度(%)："));
        VHeight->SetMin(0);
        VHeight->SetMax(75);
        VHeight->SetLine(1);
        VHeight->SetPage(10);
        VHeight->SetValue(25);
        auto* group = new QGroupBox(QString::fromUtf8(" 滚动角度 "), this);
        group->setGeometry(8, 198, 190, 44);
        auto* row = new QHBoxLayout(group);
        const char* items[3] = {"90゜", "60゜", "45゜"};
        for (int i = 0; i < 3; ++i) {
            Angle[i] = new QRadioButton(QString::fromUtf8(items[i]), group);
            row->addWidget(Angle[i]);
        }
        connect(Axis, &QCheckBox::toggled, this, [this] { Change(); });
    }
    // One connection covers both radio buttons: choosing the automatic range unchecks this one,
    // which sends toggled too.
    connect(FixedRadio, &QRadioButton::toggled, this, [this] { Change(); });
}

// Disabled number fields keep their values and Record still reads them, so ValidateSettings tests
// the span for the automatic range too.
void TFrequencyPage::Change()
{
    const bool fixed = FixedRadio->isChecked();
    for (QWidget* w :
         std::initializer_list<QWidget*>{MinimumLabel, Minimum, MinimumBuddy, MaximumLabel, Maximum, MaximumBuddy})
        w->setEnabled(fixed);
    if (Grid)
        Grid->setEnabled(Axis->isChecked());
}

void TFrequencyPage::Fill(const FrequencySettings& s)
{
    // Record starts from this copy, so settings without a control on this page come back
    // unchanged.
    shown_ = s;
    (s.fixed ? FixedRadio : AutomaticRadio)->setChecked(true);
    Minimum->SetValue(s.low);
    Maximum->SetValue(s.high);
    Axis->setChecked(s.axes);
    if (Logarithmic)
        Logarithmic->setChecked(s.logarithmic);
    if (Grid) {
        Grid->setChecked(s.grid);
        Wall->setChecked(s.shade);
        VHeight->SetValue(s.heightFraction * 100);
        Angle[std::clamp(s.angle, 0, 2)]->setChecked(true);
    }
    // Called directly because Qt sends toggled just when a state changes, and Fill may set the
    // states the buttons already have.
    Change();
}

FrequencySettings TFrequencyPage::Record() const
{
    FrequencySettings s = shown_;
    s.fixed = FixedRadio->isChecked();
    s.low = static_cast<int>(Minimum->Value());
    s.high = static_cast<int>(Maximum->Value());
    s.axes = Axis->isChecked();
    if (Logarithmic)
        s.logarithmic = Logarithmic->isChecked();
    if (Grid) {
        s.grid = Grid->isChecked();
        s.shade = Wall->isChecked();
        s.heightFraction = VHeight->Value() / 100;
        for (int i = 0; i < 3; ++i)
            if (Angle[i]->isChecked())
                s.angle = i;
    }
    return s;
}

bool TFrequencyPage::ValidateSettings()
{
    const FrequencySettings s = Record();
    // The same span rule as in Valid(); the edits hold the other limits through SetMin and SetMax.
    // On failure the visual and shown_ stay as they were.
    if (s.high - s.low < 100) {
        MessageDlg("范围必须大于 100Hz 并且“从”不能大于或等于“到”。", mtError, mbOK);
        return false;
    }
    shown_ = s;
    visual_.Apply(s);
    return true;
}
