/*
 * Paints five animated pictures into a 16-bit surface that keeps its content between frames. Four
 * of them move or fade what the last frame left and add the new shapes on top, so trails need no
 * stored history; the flat bars clear their plot and draw it again. Each Paint first decides
 * whether anything would change and returns false if not, with `dirty` forcing a redraw and `idle`
 * counting the frames a fade may still run without data. Settings made on a page or read from a
 * stream are posted and taken over at the next Paint.
 */
#include "visuals/ShapeVisuals.h"

#include "display/Axis.h"
#include "display/DrawHelpers.h"
#include "display/Gradient.h"
#include "plugins/ConfigStream.h"
#include "visuals/VisualArithmetic.h"
#include "visuals/VisualCatalogue.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QRadioButton>
#include <algorithm>
#include <cmath>
#include <optional>

namespace {

constexpr TColor kBarColour = RGB(0xC0, 0xC0, 0xD0);
constexpr TColor kFlameTip = RGB(0xC0, 0x20, 0x00);

// Each of red, green and blue lowered by amount, not below 0.
TColor Darken(TColor colour, int amount)
{
    // Red sits in the lowest byte and blue in the third. Lowering 0xC0 by 32 gives 0xA0, while
    // 0x10 stops at 0.
    const TColor c = ColorToRGB(colour);
    const int r = std::max(0, static_cast<int>(c & 0xFF) - amount);
    const int g = std::max(0, static_cast<int>((c >> 8) & 0xFF) - amount);
    const int b = std::max(0, static_cast<int>((c >> 16) & 0xFF) - amount);
    return RGB(r, g, b);
}

// A row of a level in dB inside a plot of that height: 0 dB at the top, -100 dB at the bottom row.
int LevelRow(double level, int plotHeight)
{
    // The extra 0.01 keeps rounding from ending one row short: with 101 rows, -50 dB gives 50.01
    // and so row 50, and -100 dB gives row 100. Levels outside the range stop one row beyond the
    // plot.
    return ClampTrunc((level - 0.01) * (plotHeight - 1) * -0.01, -1, plotHeight);
}

// The first `samples` frame of a block of n frames: the newest ones for running data, those centred on the
// still picture's position otherwise.
int BlockStart(int dataState, int n)
{
    return dataState == Svp::DataStill ? Svp::SampleFrames / 2 - n / 2 : Svp::SampleFrames - n;
}

} // namespace

// ---- BarVisual ----

BarVisual::BarVisual(int index, float fall) : DelphiVisual(index), fallSpeed(fall)
{
    std::fill(std::begin(levels), std::end(levels), -100.0f);
}

void BarVisual::UpdateBands(const float* spectrum)
{
    // The speed counts full 100 dB ranges per second: at speed 2 and 50 frames a second a band
    // drops at most 4 dB per frame.
    const float fall = 100.0f * fallSpeed / static_cast<float>(SafeFrameRate(framesPerSecond));
    // Band 0 holds bin 1 alone and band 9 bins 512 to 1023; bin 0 belongs to no band. The loudest
    // bin stands for its band.
    for (int band = 0; band < BarBands; ++band) {
        double value = -100;
        if (spectrum)
            for (int bin = 1 << band; bin < 2 << band; ++bin)
                value = std::max(value, BinValue(spectrum, bin, channelSelector));
        const auto v = static_cast<float>(value);
        // A louder value is taken at once. A quieter one is approached by one step, and the max
        // stops the step from passing below it.
        levels[band] = v >= levels[band] ? v : std::max(levels[band] - fall, v);
    }
}

TRect BandRect(int band, int left, int top, int right, int bottom)
{
    // Bars start 2 pixels in and end 2 pixels before the right edge. For a width of 202, f is 200:
    // band 0 covers columns 2 to 19, band 1 columns 22 to 39, band 9 columns 182 to 199.
    const int f = right - left - 2;
    return TRect{left + f * band / 10 + 2, top, left + f * (band + 1) / 10, bottom};
}

// ---- BarFlatVisual ----

BarFlatVisual::BarFlatVisual() : BarVisual(VisualBarFlat, 2.0f)
{
    std::fill(std::begin(markers), std::end(markers), -100.0f);
    std::fill(std::begin(holds), std::end(holds), 0.0);
}

bool BarFlatVisual::Paint(const Svp::DrawInfo* info)
{
    if (width <= 0 || height <= 0)
        return false;
    // Held data cannot move the bars, and a pane of 30 columns or fewer is not animated, so both
    // are painted only when marked dirty.
    if ((info->dataState == Svp::DataHeld || width <= 30) && !dirty)
        return false;
    // Bars drop at 200 dB a second and markers at 50 after their hold, so the markers are the last
    // thing to come to rest.
    if (!dirty && !info->spectrum &&
        std::all_of(std::begin(markers), std::end(markers), [](float m) { return m <= -100; }))
        return false;
    const bool narrow = width < 60;
    // Leaves each band at least 17 columns for its number, reckoned with the designed ruler of 20
    // columns and its line: true from a width of 191 up.
    const bool wide = !narrow && (width - 21) / 10 >= 17;
    const bool labels = wide && height > 42;
    const int bottom = labels ? height - 12 : height;
    // Measured when the whole picture is drawn anew (a change of size or state marks the visual dirty).
    if (dirty)
        ruler = RulerWidth(bottom);
    const TRect plot{narrow ? 0 : ruler + 1, 0, width, bottom};
    PaintFrame(info, plot, narrow, wide, labels);
    return true;
}

int BarFlatVisual::RulerWidth(int plotHeight)
{
    constexpr int kDesigned = 20;
    if (plotHeight < 1)
        return kDesigned;
    // The same font PaintFrame sets before drawing the ruler; a different one here would measure
    // the wrong width.
    canvas.Font = TFont{};
    canvas.Font.Height = 8;
    YAxis axis(-100, 0, plotHeight, 2);
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires: at a width of 36, half the surface would be only 18.
    return std::clamp(axis.Width(&canvas), kDesigned, std::max(kDesigned, width / 2));
}

void BarFlatVisual::PaintFrame(const Svp::DrawInfo* info, const TRect& plot, bool narrow, bool wide, bool labels)
{
    const SurfaceView surface = Surface(*info);
    const int plotHeight = plot.Height();
    if (!narrow) {
        canvas.Font = TFont{};
        canvas.Font.Height = 8;
    }
    if (dirty) {
        // A dirty frame wipes everything and rebuilds the ruler records and the grid rows; later
        // frames rely on both until the next dirty one.
        FillSurfaceRect(surface, 0, 0, width, height, 0);
        rulers.clear();
        if (!narrow && plotHeight > 0) {
            // The ruler's room ends at the white line left of the plot.
            const int line = plot.Left - 1;
            YAxis axis(-100, 0, plotHeight, 2);
            axis.BackgroundColour = clBlack;
            axis.FlatColour = clSilver;
            // Each label is centred on its tick and grid line; the labels at the ruler's ends stand whole inside it,
            // as near their lines as its ends let them (below "-100" begins the row of the band labels).
            axis.CentreLabels = 1;
            axis.ClipRect = TRect{0, 0, line, plotHeight};
            axis.Draw(&canvas, line, plot.Top);
            rulers.push_back(axis.Record());
            DrawVLine(&canvas, 0, height, line, clWhite);
            // DrawGrid is handed this list for the rows of its lines, which the other branch
            // repaints without building an axis.
            grid.clear();
            axis.DrawGrid(&canvas, &plot, clBlack, &grid);
        }
        if (labels)
            DrawBandLabels(plot);
    } else {
        // Only the plot is cleared, so the ruler and the band labels survive from the last dirty
        // frame.
        FillSurfaceRect(surface, plot.Left, plot.Top, plot.Width(), plotHeight, 0);
        if (!narrow)
            for (int y : grid)
                FillSurfaceRect(surface, plot.Left, y, plot.Width(), 1, SurfacePixel(clGray));
    }
    dirty = 0;

    // The levels must advance before the loop, since the markers below are compared with this
    // frame's values.
    UpdateBands(info->spectrum);
    const double fps = SafeFrameRate(framesPerSecond);
    for (int band = 0; band < BarBands; ++band) {
        const TRect r = BandRect(band, plot.Left, plot.Top, plot.Right, plot.Bottom);
        if (levels[band] >= -100) {
            // A band at -100 dB still shows one row. In a plot of 101 rows, -50 dB starts at row
            // 50 and fills 51 rows.
            const int top = plot.Top + LevelRow(levels[band], plotHeight);
            FillSurfaceRect(surface, r.Left, top, r.Width(), plot.Bottom - top, SurfacePixel(kBarColour));
        }
        // A marker jumps up with its band, waits while its hold climbs from -25 to 0, then sinks.
        // At 50 frames a second the hold grows by 1 per frame, so the wait is 25 frames, and the
        // marker then loses 1 dB per frame.
        if (levels[band] > markers[band]) {
            markers[band] = levels[band];
            holds[band] = -25;
        } else if (holds[band] < 0) {
            holds[band] += 50 / fps;
            if (holds[band] > -1e-9)
                holds[band] = 0; // the sum of the steps lands on 0, whatever the rounding
        } else {
            markers[band] = std::max(markers[band] - static_cast<float>(50 / fps), -100.0f);
        }
        const int y = plot.Top + LevelRow(markers[band], plotHeight);
        FillSurfaceRect(surface, r.Left, y, r.Width(), 1, SurfacePixel(clRed));
        if (wide) {
            char text[16];
            // Printed without its sign and cut to whole decibels: a marker at -37.6 reads 37.
            std::snprintf(text, sizeof text, "%d", -ClampTrunc(markers[band], -100000, 100000));
            // The clear brush lets the text stand on the bars and grid without a filled box; the
            // solid brush is put back for later drawing.
            canvas.Brush.Style = bsClear;
            canvas.Font.Color = clRed;
            canvas.TextOut((r.Left + r.Right - canvas.TextWidth(text)) / 2, y - 10 - canvas.TextHeight(text) / 2, text);
            canvas.Brush.Style = bsSolid;
        }
    }
}

void BarFlatVisual::DrawBandLabels(const TRect& plot)
{
    canvas.Brush.Style = bsClear;
    canvas.Font.Color = clSilver;
    const TRect room{plot.Left, plot.Bottom, plot.Right, height};
    DrawnRuler row;
    // Centred under their bands, apart from each other: a label that would run into the one before is left out.
    LabelRow places(room.Left, room.Right);
    for (int band = 0; band < BarBands; ++band) {
        // 1.5 x 2^band is the middle of the band's bins. At 44100 Hz band 0 gives 32.3 and reads
        // "32", band 5 gives 1033.6 and reads "1k", band 9 gives 16537.5 and reads "16k".
        const double v = 1.5 * (1 << band) * rate / 2048.0;
        char text[16];
        // Half a hertz is added before the test, so 999.6 already reads "1k".
        if (v + 0.5 >= 1000)
            std::snprintf(text, sizeof text, "%dk", static_cast<int>((v + 0.5) / 1000));
        else
            std::snprintf(text, sizeof text, "%d", static_cast<int>(v + 0.25));
        const TRect r = BandRect(band, plot.Left, plot.Top, plot.Right, plot.Bottom);
        const QRect ink = LabelInk(&canvas, text);
        const std::optional<int> x =
            places.Place((r.Left + r.Right) / 2, (r.Left + r.Right - canvas.TextWidth(text)) / 2, ink.left(),
                         ink.left() + ink.width());
        if (!x)
            continue;
        canvas.TextOut(*x, plot.Bottom, text);
        row.labels.push_back(LabelDrawn(&canvas, *x, plot.Bottom, text, room));
    }
    canvas.Brush.Style = bsSolid;
    rulers.push_back(row);
}

// ---- Bar3DVisual ----

Bar3DVisual::Bar3DVisual() : BarVisual(VisualBar3D, 1.5f), ColourScale(0) {}

void Bar3DVisual::SetState(const Svp::State* state, int mask)
{
    // The old picture does not fit a new size, so the next Paint clears the surface and restarts
    // the scroll phase.
    if (mask & (Svp::StateWidth | Svp::StateHeight))
        needsClear = true;
    BarVisual::SetState(state, mask);
}

bool Bar3DVisual::Paint(const Svp::DrawInfo* info)
{
    const int w = width, h = height;
    if (w <= 0 || h <= 0)
        return false;
    const SurfaceView surface = Surface(*info);
    if (needsClear) {
        FillSurfaceRect(surface, 0, 0, w, h, 0);
        needsClear = false;
        scroll = {};
    }
    // A new colour scale must show even while the data is held.
    if (TakeChanged())
        dirty = 1;
    if (info->dataState == Svp::DataHeld && !dirty)
        return false;
    dirty = 0;
    // The column and rows the history leaves are drawn where its move left room for them.
    const SurfaceView moved = ScrollSurface(surface, 0, 0, w, h, 1, -2, &scroll);
    // The history moves one column right and two rows up, which uncovers the left column and the
    // two bottom rows.
    FillSurfaceRect(moved, 0, 0, 1, h, 0);
    FillSurfaceRect(moved, 0, h - 2, w, 2, 0);
    // Once a second a grey line is laid along the lower half of the left edge and along the
    // bottom; the following moves carry both back into the picture.
    if (++timeLine >= framesPerSecond) {
        FillSurfaceRect(moved, 0, h / 2, 1, h - h / 2, SurfacePixel(clGray));
        FillSurfaceRect(moved, 0, h - 1, w, 1, SurfacePixel(clGray));
        timeLine = 0;
    }
    // One point per tenth of the height in the lower half: with 100 rows, rows 49, 59 and so on to
    // 99. Repeated each frame and moved along, the points become slanting lines.
    for (int i = 5; i <= 10; ++i)
        moved.SetPixel(0, i * h / 10 - 1, SurfacePixel(clGray));
    if (w <= 20)
        return true;
    UpdateBands(info->spectrum);
    // The colour scale can be changed from the GUI thread, so its lock is held while ColourAt is
    // used.
    std::lock_guard<std::mutex> hold(Lock());
    // The bars go onto the surface itself, so the next frame's move drags them up and to the right
    // and leaves a trail behind the new ones.
    for (int band = 0; band < BarBands; ++band) {
        const double level = levels[band];
        if (!(level >= -100))
            continue;
        // Ten bars share ten fourteenths of the width, the rest being room for the trail. At a
        // width of 141, band 0 runs from 1 to 10 and band 9 from 91 to 100.
        const int left = band * (w - 1) / 14 + 1;
        const int right = (band + 1) * (w - 1) / 14;
        const int bottom = h;
        // Bars stand in the lower half. With 101 rows, 0 dB gives a top of row 50, -50 dB row 75
        // and -100 dB row 100.
        const int f = ClampTrunc((h - 1) * level * -0.01, -2 * h, 2 * h);
        const int top = f / 2 + h / 2;
        const TColor c = ColourAt(std::clamp(1 + level / 100, 0.0, 1.0));
        canvas.Pen.Style = psSolid;
        canvas.Brush.Style = bsSolid;
        // Three shades of one colour give the depth: the front darker by 32, the top face at full
        // colour, the side darker by 64.
        canvas.Pen.Color = canvas.Brush.Color = Darken(c, 32);
        canvas.Rectangle(left, top, right, bottom);
        canvas.Pen.Color = canvas.Brush.Color = c;
        canvas.Polygon({{left, top}, {left + 1, top - 1}, {right, top - 1}, {right - 1, top}});
        // The side, one point deep: the two columns right of the front from the row above its top, and the left one
        // at the foot (the parallelogram a painter drew here). Written as pixels: the painter spreads a polygon of
        // many rows over threads, and on a screen of high density waking them costs more than the filling.
        const uint16_t side = SurfacePixel(Darken(c, 64));
        FillSurfaceRect(surface, right - 1, top - 1, 2, bottom - top, side);
        surface.SetPixel(right - 1, bottom - 1, side);
    }
    return true;
}

// ---- BulgeVisual ----

BulgeVisual::BulgeVisual() : DelphiVisual(VisualBulge), ColourScale(0) {}

BulgeVisual::~BulgeVisual()
{
    // The page holds a reference to this visual, so it must go first. The QPointer is null if the
    // page has already been destroyed, and deleting null does nothing.
    delete page_.data();
}

bool BulgeVisual::Paint(const Svp::DrawInfo* info)
{
    // Copies newly posted settings into live_, which the painting code reads, so a setting cannot
    // change in the middle of a frame.
    if (settings_.Take(live_))
        dirty = 1;
    if (TakeChanged())
        dirty = 1;
    if (info->dataState == Svp::DataHeld && !dirty)
        return false;
    if (dirty) {
        idle = 0;
        dirty = 0;
    }
    const int w = width, h = height;
    const int q = h / 2;
    // Without samples the old picture is still carried away. The slow fade moves one row per frame
    // and so gets q + 2 frames, 102 at a height of 200; the quick one gets 7.
    if (!info->samples) {
        if (idle > (live_.slowFade ? q + 1 : 6))
            return false;
        ++idle;
    }
    if (w <= 0 || h <= 0)
        return false;
    const SurfaceView surface = Surface(*info);
    // The centre line covers the rows each half's move uncovered, where that half's points now lie.
    SurfaceView upper = surface, lower = surface;
    if (live_.slowFade) {
        // The colours fade only on every fadePeriod-th frame, while the rows move on each one. The
        // countdown starts at 0, so the first frame fades.
        if (--fadeCountdown < 1) {
            FadeStep(surface, 0, 0, w, h);
            fadeCountdown = fadePeriod;
        }
        // Both regions include the centre row q: the upper one drifts up, the lower one down, away
        // from the centre line.
        upper = ScrollSurface(surface, 0, 0, w, q + 1, 0, -1, &rising);
        lower = ScrollSurface(surface, 0, q, w, h - q, 0, 1, &sinking);
    } else {
        Halve(surface, 0, 0, w, h);
    }
    {
        // This lock must end with the block: DrawSpectrum takes it again, and a std::mutex cannot
        // be locked twice by the same thread.
        std::lock_guard<std::mutex> hold(Lock());
        FillSurfaceRect(upper, 0, q, w, 1, SurfacePixel(ColourAt(0)));
        FillSurfaceRect(lower, 0, q, w, 1, SurfacePixel(ColourAt(0)));
    }
    if (!info->samples || !info->spectrum)
        return true;
    idle = 0;
    DrawSpectrum(surface, info->spectrum);
    return true;
}

void BulgeVisual::DrawSpectrum(const SurfaceView& surface, const float* spectrum)
{
    const int w = width, h = height;
    const int q = h / 2, e = w / 2;
    const double binHz = rate / 2048.0;
    const double logLow = std::log10(30.0);
    const double logSpan = std::log10(20000.0) - logLow;
    std::lock_guard<std::mutex> hold(Lock());
    // Bin 0 is left out, as its logarithm does not exist. The logarithmic scale also skips bins
    // below 30 Hz: at 44100 Hz bin 1 lies at 21.5 Hz, so it starts with bin 2. At a rate of 0 no
    // bin is left and nothing is drawn.
    int bin = 1;
    if (live_.logarithmic)
        while (bin < Svp::SpectrumBins && bin * binHz < 30)
            ++bin;
    double maximum = -100;
    int s = e;
    for (; bin < Svp::SpectrumBins; ++bin) {
        int t;
        if (live_.logarithmic) {
            // 30 Hz falls on the centre and 20 kHz on the right edge. With e at 200, 1000 Hz lies
            // 0.539 of the way out, at column 308.
            t = e + ClampRound(e * (std::log10(bin * binHz) - logLow) / logSpan, -1, w);
            if (t >= w)
                break;
        } else {
            // Bins spread evenly from the centre outwards: with e at 200, bin 512 lands on column
            // 300.
            t = e + e * bin / 1024;
        }
        maximum = std::max(maximum, BinValue(spectrum, bin, channelSelector));
        // Bins that fall on one column are merged by their maximum; drawing waits until a bin
        // reaches a new column.
        if (t == s)
            continue;
        if (maximum > -99) {
            // With q at 100, -40 dB gives b = 0.6 and a reach of 60 rows each way, or 30 under the
            // slow fade, whose drift spreads the shape further.
            const double b = 1 + maximum / 100;
            const int g = ClampTrunc(q * b / (live_.slowFade ? 2 : 1), 0, h);
            const uint16_t colour = SurfacePixel(ColourAt(std::clamp(b, 0.0, 1.0)));
            const int from = std::min(s, t), to = std::max(s, t);
            FillSurfaceRect(surface, from, q - g, to - from, 2 * g + 1, colour);
            // The mirror image about column e: for columns 300 and 301 with e at 200 it fills 99
            // and 100.
            FillSurfaceRect(surface, 2 * e - to + 1, q - g, to - from, 2 * g + 1, colour);
        }
        maximum = -100;
        s = t;
    }
}

Sbase::Page* BulgeVisual::CreatePage()
{
    if (page)
        return page;
    auto* form = new TBulgePage(*this);
    form->setWindowTitle(QStringLiteral("Bulge"));
    // Filled from the latest posted settings, which may be newer than those in live_.
    form->Fill(Settings(), Scheme());
    page_ = form;
    return new SXVisualPage(this, form, 0, "VisualBulge.html");
}

bool BulgeVisual::WriteConfig(Sbase::ConfigWrite* stream)
{
    const BulgeSettings s = Settings();
    try {
        // ReadConfig depends on this order: version, scheme, logarithmic, slow fade.
        WriteConfigField<int32_t>(stream, 2);
        WriteConfigField<int32_t>(stream, Scheme());
        WriteConfigField<uint8_t>(stream, s.logarithmic ? 1 : 0);
        WriteConfigField<uint8_t>(stream, s.slowFade ? 1 : 0);
        return true;
    } catch (const Sbase::ConfigException&) {
        return false;
    }
}

bool BulgeVisual::ReadConfig(Sbase::ConfigRead* stream)
{
    int32_t version = 0, scheme = 0;
    // The preset slowFade stands for version 1 data, which has no such field.
    uint8_t logarithmic = 0, slowFade = 1;
    try {
        ReadConfigField(stream, version);
        if (version != 1 && version != 2)
            return false;
        ReadConfigField(stream, scheme);
        ReadConfigField(stream, logarithmic);
        if (version == 2)
            ReadConfigField(stream, slowFade);
    } catch (const Sbase::ConfigException&) {
        return false;
    }
    // All values are checked before the first one is applied, so a refused stream leaves the
    // scheme and settings as they were.
    if (scheme < 0 || scheme >= ColourSchemeCount || logarithmic > 1 || slowFade > 1)
        return false;
    SetScheme(scheme);
    const BulgeSettings s{logarithmic != 0, slowFade != 0};
    PostSettings(s);
    // An open page is brought into line with the values just read.
    if (page_)
        page_->Fill(s, scheme);
    return true;
}

TBulgePage::TBulgePage(BulgeVisual& visual, QWidget* owner) : TColourScalePage(visual, owner), visual_(visual)
{
    resize(232, 166);
    auto* group = new QGroupBox(QString::fromUtf8(" X 比例 "), this);
    group->setGeometry(8, 100, 215, 40);
    auto* row = new QHBoxLayout(group);
    Linear = new QRadioButton(QString::fromUtf8("直线型"), group);
    Logarithmic = new QRadioButton(QString::fromUtf8("对数型"), group);
    row->addWidget(Linear);
    row->addWidget(Logarithmic);
    SlowFade = new QCheckBox(QString::fromUtf8("慢速扩散淡化"), this);
    SlowFade->setGeometry(12, 144, 200, 19);
    // Qt emits clicked when the user operates a button, not when setChecked changes it.
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{Linear, Logarithmic, SlowFade})
        connect(b, &QAbstractButton::clicked, this, [this] { Post(); });
}

void TBulgePage::Fill(const BulgeSettings& s, int scheme)
{
    // While the flag is set, Post sends nothing, so showing settings cannot post a half-filled
    // page back to the visual.
    filling_ = true;
    SelectScheme(scheme);
    Logarithmic->setChecked(s.logarithmic);
    Linear->setChecked(!s.logarithmic);
    SlowFade->setChecked(s.slowFade);
    filling_ = false;
}

void TBulgePage::Post()
{
    if (!filling_)
        visual_.PostSettings(BulgeSettings{Logarithmic->isChecked(), SlowFade->isChecked()});
}

// ---- EnvelopeVisual ----

EnvelopeVisual::EnvelopeVisual() : DelphiVisual(VisualEnvelope), ColourScale(7) {}

void EnvelopeVisual::SetState(const Svp::State* state, int mask)
{
    if (mask & (Svp::StateWidth | Svp::StateHeight))
        needsClear = true;
    DelphiVisual::SetState(state, mask);
}

bool EnvelopeVisual::Paint(const Svp::DrawInfo* info)
{
    const int w = width, h = height;
    if (w < 1 || h < 1)
        return false;
    const SurfaceView surface = Surface(*info);
    // Clearing alone already alters the surface, so it is reported even when no new samples
    // follow.
    bool changed = false;
    if (needsClear) {
        FillSurfaceRect(surface, 0, 0, w, h, 0);
        needsClear = false;
        scroll = {};
        changed = true;
    }
    if (TakeChanged())
        dirty = 1;
    if (info->dataState == Svp::DataHeld && !dirty)
        return changed;
    dirty = 0;
    if (!info->samples)
        return changed;
    // The scroll frees two columns, and the block is measured in as many parts, one bar each, so every part's
    // peak is shown.
    constexpr int kColumns = 2;
    const SurfaceView moved = ScrollSurface(surface, 0, 0, w, h, -kColumns, 0, &scroll);
    FillSurfaceRect(moved, w - kColumns, 0, kColumns, h, 0);
    // The frames played during one refresh, 882 at 44100 Hz and 50 frames a second, and never more
    // than the buffer holds. A negative rate counts as 0.
    const int block = std::min(Svp::SampleFrames, std::max(rate, 0) / SafeFrameRate(framesPerSecond));
    const int start = BlockStart(info->dataState, block);
    // Samples are interleaved in pairs; selector 2 reads the second of each pair, any other value
    // the first.
    const int channel = channelSelector == 2 ? 1 : 0;
    const int t = (h + 1) / 2;
    double peak = 0;
    std::lock_guard<std::mutex> hold(Lock());
    for (int part = 0; part < kColumns; ++part) {
        const int from = start + block * part / kColumns;
        const int to = start + block * (part + 1) / kColumns;
        for (int frame = from; frame < to; ++frame)
            peak = std::max(peak, SafeMagnitude(info->samples[2 * frame + channel]));
        peak = std::min(peak, 1.0);
        // The level rises at once and falls by smoothing: from 1.0 into silence it goes to 0.35,
        // then to about 0.12.
        level = static_cast<float>(peak >= level ? peak : 0.65 * peak + 0.35 * level);
        const int x = w - kColumns + part;
        // The bar extends equally to both sides of the middle: with 100 rows, t is 50 and a level
        // of 1 fills rows 0 to 99. Capping the peak at 1 keeps the level in range.
        const int half = ClampTrunc(t * level, 0, t);
        FillSurfaceRect(moved, x, t - half, 1, 2 * half, SurfacePixel(ColourAt(level)));
        moved.SetPixel(x, t - 1, SurfacePixel(clGray));
    }
    return true;
}

// ---- InfernoVisual ----

InfernoVisual::InfernoVisual() : DelphiVisual(VisualInferno) {}

void InfernoVisual::MakeStrip(int h)
{
    // The gradient is painted once into an image one pixel wide, in the surface's 16-bit format,
    // so flames can copy finished pixels.
    QImage image(1, h, QImage::Format_RGB16);
    TCanvas painter(&image);
    GradientY gradient(kFlameTip, clWhite);
    // Above 40 rows the first stop lies 5% down, at row 10 of 200; in a smaller pane that would be
    // 2 rows or fewer, so the red part is stretched to 25%.
    const bool tall = 0.05 * h > 2;
    gradient.AddStop(RGB(0xFF, 0x20, 0x00), static_cast<int>((tall ? 0.05 : 0.25) * kGradientEnd));
    gradient.AddStop(RGB(0xFF, 0xFF, 0x00), static_cast<int>((tall ? 0.5 : 0.6) * kGradientEnd));
    const TRect r{0, 0, 1, h};
    gradient.Draw(&painter, &r);
    // Painting has to be finished before the image's rows are read.
    painter.Release();
    strip.resize(static_cast<size_t>(h));
    // Read through the scan line because QImage pads each row to a multiple of four bytes, so the
    // pixels are not adjacent.
    for (int y = 0; y < h; ++y)
        strip[static_cast<size_t>(y)] = reinterpret_cast<const uint16_t*>(image.constScanLine(y))[0];
}

bool InfernoVisual::Paint(const Svp::DrawInfo* info)
{
    if (info->dataState == Svp::DataHeld && !dirty)
        return false;
    if (dirty) {
        idle = 0;
        dirty = 0;
    }
    const bool data = info->samples && info->spectrum;
    // Without data the fire goes on rising and fading for 65 frames, then painting stops until
    // data or a dirty mark arrives.
    if (!data) {
        if (idle > 64)
            return false;
        ++idle;
    }
    const int w = width, h = height;
    if (w <= 0 || h <= 0)
        return false;
    const SurfaceView surface = Surface(*info);
    // The rows the fire leaves at the bottom are drawn where its move left room for them.
    const SurfaceView moved = ScrollSurface(surface, 0, 2, w - 1, h - 2, 1, -2, &scroll);
    FadeStep(surface, 0, 0, w, h);
    // DrawFlames indexes the strip by row, so its length must equal the height before any flame is
    // drawn.
    if (static_cast<int>(strip.size()) != h)
        MakeStrip(h);
    FillSurfaceRect(moved, 0, h - 1, w, 1, SurfacePixel(kFlameTip));
    FillSurfaceRect(moved, 1, h - 2, w - 1, 1, SurfacePixel(kFlameTip));
    if (!data)
        return true;
    idle = 0;
    DrawFlames(surface, info->spectrum);
    return true;
}

void InfernoVisual::DrawFlames(const SurfaceView& surface, const float* spectrum)
{
    const int h = height;
    const int d = width / 2;
    auto flame = [&](int x, double maximum) {
        // Written as a negation so that a value that is not a number is skipped too.
        if (!(maximum > -99))
            return;
        // Above 0 dB the flame is simply whole: the row count stays inside the strip.
        const int m = ClampTrunc(maximum * h * -0.01, 0, h);
        // Colours are counted from the flame's own tip: at -30 dB and 200 rows it starts at row 60
        // and uses strip entries 0 to 139, so a low flame never reaches the white base.
        for (int row = m; row < h; ++row) {
            surface.SetPixel(x, row, strip[static_cast<size_t>(row - m)]);
            // The centre column is its own mirror image and is written once.
            if (x != d)
                surface.SetPixel(2 * d - x, row, strip[static_cast<size_t>(row - m)]);
        }
    };
    int column = d;
    double maximum = BinValue(spectrum, 0, channelSelector);
    for (int bin = 1; bin < Svp::SpectrumBins; ++bin) {
        // Bin 0 lies in the centre and bin 1023 at the left edge. With d at 100, bins 0 to 10
        // share column 100 and bin 11 moves on to 99, so each column shows its loudest bin.
        const int x = d - bin * d / 1023;
        const double value = BinValue(spectrum, bin, channelSelector);
        if (x == column) {
            maximum = std::max(maximum, value);
            continue;
        }
        flame(column, maximum);
        column = x;
        maximum = value;
    }
    // The loop draws a column only on reaching the next one, so the last column is drawn here.
    flame(column, maximum);
}
