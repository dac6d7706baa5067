/*
 * Draws the current samples into a pane's surface, either as a trace over time or as one channel
 * against the other, and keeps the settings page and stored configuration that go with it. Changes
 * from the page or a configuration are posted and reach live_ only when the next Paint starts,
 * which also marks the visual dirty. Paint then fades or clears the surface, lays the grid and
 * puts the trace on top. Both Paint methods share that settings hand-over, the background, the
 * dots and the choice of sample block.
 */
#include "visuals/WaveVisuals.h"

#include "plugins/ConfigStream.h"
#include "visuals/VisualArithmetic.h"
#include "visuals/VisualCatalogue.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Frames still drawn after the samples stop, so that with persistence the last trace can fade out.
constexpr int kFadeFrames = 64;
constexpr int kXYFrames = 250;

// The row (or column) of a sample about the zero line a; damaged samples are kept a little beyond the pane.
int Deflection(float sample, int a)
{
    // With a = 50 a sample of 0.5 gives 50 - 25 = 25, above the zero line; the result stays within
    // -201 to 301.
    return ClampTrunc(a - SafeSample(sample, 4.0) * a, -4 * a - 1, 6 * a + 1);
}

// The lines from each point to the next, each without its end point, as a canvas draws a polyline: straight into the
// surface, so that the trace steps at the device's pixels.
void Polyline(const SurfaceView& surface, const std::vector<TPoint>& points, TColor colour)
{
    const uint16_t pixel = SurfacePixel(colour);
    for (size_t i = 1; i < points.size(); ++i)
        SurfaceLine(surface, points[i - 1].x, points[i - 1].y, points[i].x, points[i].y, pixel);
}

} // namespace

// Only the magnitude counts, so a sample and its negative get the same colour. Red peaks at 31 for
// 0.5, green drops to 0 at 1, and blue stays 0.
uint16_t DotColour(double value)
{
    const double v = std::fabs(value);
    const int red = ClampTrunc((std::sin(v * kVisualPi) + 1) * 31 / 2, 0, 31);
    const int green = ClampTrunc((std::cos((kVisualPi / 8 + kVisualPi) * v - kVisualPi / 8) + 1) * 63 / 2, 0, 63);
    return static_cast<uint16_t>(red << 11 | green << 5);
}

WaveVisual::WaveVisual() : DelphiVisual(VisualWave) {}

WaveVisual::~WaveVisual()
{
    delete page_.data();
}

// Without the dirty mark, new settings would not show while no samples arrive and the fade has
// ended.
void WaveVisual::TakeSettings()
{
    if (settings_.Take(live_))
        dirty = 1;
}

void WaveVisual::Background(const SurfaceView& surface)
{
    const int w = width, h = height;
    if (live_.persistence) {
        FadeStep(surface, 0, 0, w, h);
        if (fadeCountdown > 0)
            --fadeCountdown;
    } else {
        // Nothing is left to fade on a cleared surface, so a pane without samples settles after
        // one frame instead of 64.
        fadeCountdown = 0;
        FillSurfaceRect(surface, 0, 0, w, h, 0);
    }
    if (!live_.grid)
        return;
    const uint16_t grey = Pixel565(0x80, 0x80, 0x80);
    // Laid anew after each fade step, so the grid keeps its brightness while old traces darken.
    // With w = 200 the columns are 20, 40 and so on to 180.
    for (int i = 1; i <= 9; ++i) {
        FillSurfaceRect(surface, i * w / 10, 0, 1, h, grey);
        FillSurfaceRect(surface, 0, i * h / 10, w, 1, grey);
    }
}

void WaveVisual::Dot(const SurfaceView& surface, int x, int y, double value)
{
    // A dot covers 2 by 2 pixels, so its corner must leave room for one more column and row: at
    // width 100 the last x is 98. Other dots are dropped whole, not clipped.
    if (x < 0 || y < 0 || x >= width - 1 || y >= height - 1)
        return;
    const uint16_t colour = DotColour(value);
    FillSurfaceRect(surface, x, y, 2, 2, colour);
}

// Gives the first frame of the n to show: the middle of the buffer for a still picture, its last n
// frames for a running one. Any other data state keeps the previous choice, so a redraw in between
// does not jump. n must not exceed SampleFrames, or the start would be negative.
int WaveVisual::BlockStart(const Svp::DrawInfo* info, int n)
{
    if (info->dataState == Svp::DataStill)
        stillPicture_ = true;
    else if (info->dataState == Svp::DataRunning)
        stillPicture_ = false;
    return stillPicture_ ? Svp::SampleFrames / 2 - n / 2 : Svp::SampleFrames - n;
}

bool WaveVisual::Paint(const Svp::DrawInfo* info)
{
    TakeSettings();
    const int w = width, h = height;
    if (w <= 0 || h <= 0)
        return false;
    const SurfaceView surface = Surface(*info);
    const bool swap = live_.swap;
    const int a = (swap ? w : h) / 2;
    const bool fresh = info->dataState == Svp::DataRunning || info->dataState == Svp::DataStill;
    if (info->samples && (fresh || dirty || fadeCountdown != 0)) {
        Background(surface);
        dirty = 0;
        // Set after Background, which counts it down or clears it; the full count therefore starts
        // at the last frame drawn with samples.
        fadeCountdown = kFadeFrames;
        // One frame for each pixel along the time axis; a pane longer than the buffer gets a trace
        // that ends early.
        const int n = std::min(Svp::SampleFrames, swap ? h : w);
        const int start = BlockStart(info, n);
        // Samples are interleaved left and right. Selector 2 shows the right channel, every other
        // value the left.
        const float* s = info->samples + 2 * start + (channelSelector == 2 ? 1 : 0);
        if (live_.colourDots) {
            for (int i = 0; i < n - 1; ++i) {
                const float v = s[2 * i];
                // Full-scale and damaged samples get no dot. NaN fails both comparisons, so the
                // conversion to int below stays defined.
                if (v > -1 && v < 1) {
                    const int d = static_cast<int>(a - v * a);
                    swap ? Dot(surface, d, i, v) : Dot(surface, i, d, v);
                }
            }
        } else {
            std::vector<TPoint> points(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i) {
                const int d = Deflection(s[2 * i], a);
                points[static_cast<size_t>(i)] = swap ? TPoint{d, i} : TPoint{i, d};
            }
            Polyline(surface, points, clLime);
        }
        return true;
    }
    // With no samples a zero line is drawn until the countdown ends. After that Paint returns
    // false and leaves the surface as it is.
    if (!info->samples && (dirty || fadeCountdown > 0)) {
        Background(surface);
        // Has to come after Background and before dirty is cleared: new settings restart the whole
        // fade.
        if (dirty)
            fadeCountdown = kFadeFrames;
        dirty = 0;
        const int n = swap ? h : w;
        if (live_.colourDots) {
            for (int i = 0; i < n - 1; ++i)
                swap ? Dot(surface, a, i, 0) : Dot(surface, i, a, 0);
        } else {
            FillSurfaceRect(surface, swap ? a : 0, swap ? 0 : a, swap ? 1 : w, swap ? h : 1,
                            Pixel565(ColorToRGB(clLime)));
        }
        return true;
    }
    return false;
}

bool XYVisual::Paint(const Svp::DrawInfo* info)
{
    TakeSettings();
    const int w = width, h = height;
    if (w <= 0 || h <= 0)
        return false;
    const SurfaceView surface = Surface(*info);
    const int cx = w / 2, cy = h / 2;
    const bool fresh = info->dataState == Svp::DataRunning || info->dataState == Svp::DataStill;
    if (info->samples && (fresh || dirty || fadeCountdown != 0)) {
        Background(surface);
        dirty = 0;
        fadeCountdown = kFadeFrames;
        const int first = BlockStart(info, kXYFrames);
        std::vector<TPoint> points(kXYFrames);
        for (int i = 0; i < kXYFrames; ++i) {
            const float left = info->samples[2 * (first + i)];
            const float right = info->samples[2 * (first + i) + 1];
            // The first value runs to the right and the second upwards. In a pane of 200 by 100,
            // 0.5 and 0.25 land at x = 100 + 50 = 150 and y = 50 - 12 = 38.
            const double one = SafeSample(live_.swap ? right : left, 4.0);
            const double two = SafeSample(live_.swap ? left : right, 4.0);
            const int x = cx + static_cast<int>(one * cx);
            const int y = cy - static_cast<int>(cy * two);
            points[static_cast<size_t>(i)] = TPoint{x, y};
            // The colour follows the mean of the two squares, which is 1 when both channels are at
            // full scale.
            if (live_.colourDots && i < kXYFrames - 1)
                Dot(surface, x, y, (one * one + two * two) / 2);
        }
        if (!live_.colourDots) {
            Polyline(surface, points, clYellow);
        }
        return true;
    }
    if (!info->samples && (dirty || fadeCountdown > 0)) {
        Background(surface);
        if (dirty)
            fadeCountdown = kFadeFrames;
        dirty = 0;
        if (live_.colourDots)
            Dot(surface, cx, cy, 0);
        else
            surface.SetPixel(cx, cy, Pixel565(ColorToRGB(clYellow)));
        return true;
    }
    return false;
}

// An existing page is handed out again. A new form is filled before it is shown and remembered in
// page_, so that ReadConfig can refresh it.
Sbase::Page* WaveVisual::CreatePage()
{
    if (page)
        return page;
    auto* form = new TWaveformPage(*this);
    form->Fill(Settings());
    page_ = form;
    return new SXVisualPage(this, form, 0, nullptr);
}

// Writes the version and then one byte per flag. ReadConfig relies on this order, so a new flag
// needs a new version.
bool WaveVisual::WriteConfig(Sbase::ConfigWrite* stream)
{
    const WaveSettings s = Settings();
    try {
        WriteConfigField<int32_t>(stream, 2);
        for (bool b : {s.colourDots, s.swap, s.persistence, s.grid})
            WriteConfigField<uint8_t>(stream, b ? 1 : 0);
        return true;
    } catch (const Sbase::ConfigException&) {
        return false;
    }
}

bool WaveVisual::ReadConfig(Sbase::ConfigRead* stream)
{
    int32_t version = 0;
    // Defaults for flags the stream lacks: version 1 holds only the first, so the picture stays
    // unswapped, without persistence and with the grid.
    uint8_t bytes[4] = {1, 0, 0, 1};
    try {
        ReadConfigField(stream, version);
        if (version != 1 && version != 2)
            return false;
        for (int i = 0; i < (version == 2 ? 4 : 1); ++i)
            ReadConfigField(stream, bytes[i]);
    } catch (const Sbase::ConfigException&) {
        return false;
    }
    // Checked before anything is posted, so a rejected configuration leaves the settings and the
    // page untouched.
    if (std::any_of(std::begin(bytes), std::end(bytes), [](uint8_t b) { return b > 1; }))
        return false;
    const WaveSettings s{bytes[0] != 0, bytes[1] != 0, bytes[2] != 0, bytes[3] != 0};
    PostSettings(s);
    // This changes widgets, so with a page open the configuration must be read on the GUI thread.
    if (page_)
        page_->Fill(s);
    return true;
}

TWaveformPage::TWaveformPage(WaveVisual& visual, QWidget* owner) : TFormVisualPage(owner), visual_(visual)
{
    setWindowTitle(QStringLiteral("Waveform"));
    resize(265, 83);
    auto* mode = new QGroupBox(QString::fromUtf8(" 绘制模式 "), this);
    mode->setGeometry(4, 4, 120, 75);
    auto* modeRows = new QVBoxLayout(mode);
    Line = new QRadioButton(QString::fromUtf8("单色线"), mode);
    Dots = new QRadioButton(QString::fromUtf8("彩色点"), mode);
    modeRows->addWidget(Line);
    modeRows->addWidget(Dots);
    auto* options = new QGroupBox(QString::fromUtf8(" 选项 "), this);
    options->setGeometry(130, 4, 131, 75);
    auto* optionRows = new QVBoxLayout(options);
    Swap = new QCheckBox(QString::fromUtf8("交换 X 和 Y"), options);
    SlowFade = new QCheckBox(QString::fromUtf8("残影"), options);
    Grid = new QCheckBox(QString::fromUtf8("网格"), options);
    for (QCheckBox* c : {Swap, SlowFade, Grid})
        optionRows->addWidget(c);
    // Connected last, so building the controls posts nothing. A change of mode toggles both radio
    // buttons and runs Changed twice.
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{Line, Dots, Swap, SlowFade, Grid})
        connect(b, &QAbstractButton::toggled, this, [this] { Changed(); });
}

// Each setChecked may emit toggled; updating_ keeps Changed from posting a half-filled mix of old
// and new settings.
void TWaveformPage::Fill(const WaveSettings& s)
{
    updating_ = true;
    Swap->setChecked(s.swap);
    SlowFade->setChecked(s.persistence);
    Grid->setChecked(s.grid);
    Dots->setChecked(s.colourDots);
    // Needed as well as the line above: Qt does not let the checked button of an exclusive group
    // be unchecked, so Dots goes off only when Line goes on.
    Line->setChecked(!s.colourDots);
    updating_ = false;
}

// Posts all four flags together; the picture changes when the next Paint takes them.
void TWaveformPage::Changed()
{
    if (!updating_)
        visual_.PostSettings(
            WaveSettings{Dots->isChecked(), Swap->isChecked(), SlowFade->isChecked(), Grid->isChecked()});
}
