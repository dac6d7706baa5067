/*
 * Turns a range of sound frames into a waveform picture and turns mouse actions on it into
 * selections, marker moves and edited samples. Resize measures the surface and sets the column
 * count, a TWaveBoxer fills the columns on its own thread and posts repaints, and Paint draws
 * background, wave and marks before laying the overlays on top. Layout and mouse positions are in
 * points while columns are device pixels, with ratio_ converting between them. The mouse handlers
 * share mouseMode_: a press picks the action, moves advance it, and a release ends it, so presses
 * and releases are judged by the mode they meet.
 */
#include "display/WaveBox.h"

#include "display/Axis.h"
#include "display/AxisLayout.h"
#include "display/DevicePixels.h"
#include "display/DisplayColours.h"
#include "display/DrawHelpers.h"
#include "display/SoundWindowServices.h"
#include "display/WaveForm.h"
#include "engine/AudioEditor.h"
#include "engine/LevelConversion.h"
#include "engine/Options.h"
#include "engine/Texts.h"

#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <vector>

namespace {

// The least height of the vertical range. RowBetween divides by high - low, and the limits are
// stored as floats within -1..1, where a span of this size is still wide enough to keep the two
// apart.
constexpr double kSmallestSpan = 1.0 / 8388608.0; // 2^-23
// The rows along a channel area's top and bottom edge that the amplitude labels keep clear: the grid line of the edge
// value runs there, beside the channels' separator, and a label written over it reads as cut. Above a ratio of 1 the
// glyphs come from a larger face, whose ink reaches up to a point past that of the face in points.
int LabelEndGap(double ratio)
{
    return ratio > 1 ? 2 : 1;
}

bool ChannelSelected(int selection, int channel)
{
    // A selection of -1 means all channels; otherwise bit n stands for channel n counted from 0,
    // so 2 selects the second channel alone.
    return selection == -1 || (selection & (1 << channel)) != 0;
}

// Converts an amplitude range for the numbering the YAxis option asks for.
void ConvertForLabels(double& low, double& high)
{
    // Mode 2 maps -1..1 to -32768..32768 and mode 3 maps it to 0..256, so an amplitude of 0
    // becomes 0 or 128. Other modes, the decibel scale (4) included, keep the plain amplitude.
    auto convert = [](double v) {
        if (Options.YAxis == 2)
            return (v + 1) / 2 * 65536 - 32768;
        if (Options.YAxis == 3)
            return (v + 1) / 2 * 256;
        return v;
    };
    low = convert(low);
    high = convert(high);
}

// The row of value v between the rows top and bottom (bottom excluded) for the range low..high; beyond the range the
// row just outside, or with inside the edge row.
int RowBetween(double v, double low, double high, int top, int bottom, bool inside)
{
    if (v < low)
        return inside ? bottom - 1 : bottom;
    if (v > high)
        return inside ? top : top - 1;
    // The scale uses h - 1 steps so that both limits get a row of their own. With rows 0 to 101
    // and a range of -1..1, the value 1 lands on row 0, 0 on row 50 and -1 on row 100. The range
    // must not be empty, which SetVerticalRange sees to.
    const int h = bottom - top;
    return bottom - static_cast<int>(std::trunc((v - low) * (h - 1) / (high - low) + 0.5)) - 1;
}

// The pixels of a line from (x0, y0) to (x1, y1) without its end pixel, as the canvas's one-pixel pen sets them.
template <typename Plot> void LinePixels(int x0, int y0, int x1, int y1, Plot plot)
{
    // Bresenham's method with dy kept negative, so one error term serves both directions. From (0,
    // 0) to (1, 3) it plots (0, 0), (0, 1) and (1, 2) and stops before the end. A line whose ends
    // coincide plots nothing.
    const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    for (int x = x0, y = y0; x != x1 || y != y1;) {
        plot(x, y);
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

} // namespace

const QImage& PlayCursorImage(double ratio)
{
    // A small downward triangle, white with a black edge, 11 points wide, drawn once for each ratio asked for.
    static std::map<double, QImage> images;
    // A std::map does not move its elements when others are added, so a reference handed out for
    // one ratio stays valid after images for further ratios are made.
    if (const auto made = images.find(ratio); made != images.end())
        return made->second;
    const int side = std::max(1, static_cast<int>(std::lround(11 * ratio)));
    QImage img(side, side, QImage::Format_ARGB32);
    // Set before the painter opens, so that the polygon below is given in points and scaled to the
    // pixels: at a ratio of 1.5 the image is 17 pixels wide for the same 11 points.
    img.setDevicePixelRatio(ratio);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setPen(Qt::black);
    p.setBrush(Qt::white);
    const QPoint points[] = {{0, 2}, {10, 2}, {5, 8}};
    p.drawPolygon(points, 3);
    // The painter has to let go of the image before it is moved into the map.
    p.end();
    return images.emplace(ratio, std::move(img)).first->second;
}

const QImage& MinusInfinityImage(TColor colour)
{
    // "-oo" as a 1-bit picture: a minus beside two loops that touch in the middle.
    static constexpr const char* kRows[] = {
        "     .##...##.", //
        "     #..#.#..#", //
        "###. #...#...#", //
        "     #..#.#..#", //
        "     .##...##.", //
    };
    // One picture is kept, for the colour asked for last. A call with another colour replaces what
    // an earlier reference shows, so callers should draw it at once rather than hold on to it.
    static QImage image;
    static TColor drawn = clNone;
    if (image.isNull() || drawn != colour) {
        image =
            QImage(static_cast<int>(std::strlen(kRows[0])), static_cast<int>(std::size(kRows)), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        const QRgb ink = ToQColor(colour).rgba();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (kRows[y][x] == '#')
                    image.setPixel(x, y, ink);
        drawn = colour;
    }
    return image;
}

TWaveBox::TWaveBox(TWaveForm* owner, bool withTimer)
    : TCustomControl(owner), owner_(owner), sound_(&owner->Sound()),
      image_(this, [owner](double ratio) { return owner->GetImages(ratio); })
{
    SetColor(clBlack);
    Canvas()->Brush.Color = DisplayColours[dcBackground];
    // A click in the wave gives the sound window the keyboard: the arrows, Home and End reach it from here.
    setFocusPolicy(Qt::ClickFocus);
    if (withTimer) {
        timer_ = std::make_unique<QTimer>();
        timer_->setInterval(50);
        QObject::connect(timer_.get(), &QTimer::timeout, this, [this] { TimerTick(); });
    }
    // Notifications come from the column thread: only post a repaint of the stretch from there.
    boxer_ = std::make_unique<TWaveBoxer>(
        *sound_,
        [this](int first, int last) {
            // The queued call runs on the thread this box belongs to, with the layout and ratio of
            // that later moment. Having the box as its context, Qt drops the call if the box is
            // gone by then.
            QMetaObject::invokeMethod(
                this,
                [this, first, last] {
                    // The columns are device pixels: the points that hold them.
                    const int left = DeviceEdge(leftArea_.Left, ratio_);
                    InvalidateRect({PointBefore(left + first, ratio_), leftArea_.Top,
                                    PointAfter(left + last + 1, ratio_), rightArea_.Bottom});
                },
                Qt::QueuedConnection);
        },
        [](bool on) {
            // Qt stacks override cursors, so each true needs a matching false, or the wait cursor
            // stays.
            if (on)
                QGuiApplication::setOverrideCursor(Qt::WaitCursor);
            else
                QGuiApplication::restoreOverrideCursor();
        });
    boxer_->Resume();
}

TWaveBox::~TWaveBox()
{
    // The boxer goes first, while the members its callbacks reach through this are all still
    // there.
    boxer_.reset();
    timer_.reset();
}

int64_t TWaveBox::ViewStart() const
{
    return owner_->ViewStart();
}

int64_t TWaveBox::ViewEnd() const
{
    return owner_->ViewEnd();
}

void TWaveBox::LayoutChannels()
{
    // With fewer than two channels both areas are the whole client rectangle, so code that spans
    // from the left area's top to the right area's bottom works for mono too.
    leftArea_ = rightArea_ = ClientRect();
    if (sound_->GetChannels() >= 2) {
        const TRect c = ClientRect();
        // The gap is 2 rows for an even height and 3 for an odd one, which makes both channels
        // equally high. For rows 0 to 100 they are 0..49 and 51..100; for 0 to 101 they are 0..49
        // and 52..101, the ends excluded.
        leftArea_.Bottom = (c.Top + c.Bottom) / 2 - 1;
        rightArea_.Top = leftArea_.Bottom + (c.Height() % 2 ? 3 : 2);
    }
}

// ---------------------------------------------------------------------------------------------- coordinates

int TWaveBox::XOfSample(int64_t s) const
{
    const TRect c = ClientRect();
    const int64_t rel = s - ViewStart(), len = ViewLength();
    // An empty view (an empty sound) maps every frame to the left edge instead of dividing by zero.
    if (len <= 0)
        return c.Left;
    // Frames past the end, or more than a view length before the start, get a place just outside.
    // This also keeps the conversion to int below in range for long sounds.
    if (rel > len)
        return c.Right + 1;
    if (rel < -len)
        return c.Left - 1;
    // The frame at the view's end falls on the last point, not beyond it: with a width of 101 and
    // a view of 1000 frames, frame 500 gives 50 and frame 1000 gives 100. The product is formed as
    // a double so that it cannot overflow an integer.
    return c.Left + static_cast<int>(std::trunc(static_cast<double>(rel) * (c.Width() - 1) / len + 0.5));
}

int TWaveBox::DeviceXOfSample(int64_t s) const
{
    // The same mapping as XOfSample, but over the device pixels themselves. Scaling an x in points
    // instead would lose the positions between two points at a ratio above 1.
    const TRect c = ClientRect();
    const int left = DeviceEdge(c.Left, ratio_), right = DeviceEdge(c.Right, ratio_);
    const int64_t rel = s - ViewStart(), len = ViewLength();
    if (len <= 0)
        return left;
    if (rel > len)
        return right + 1;
    if (rel < -len)
        return left - 1;
    return left + static_cast<int>(std::trunc(static_cast<double>(rel) * (right - left - 1) / len + 0.5));
}

int TWaveBox::XOfTime(double seconds) const
{
    return XOfSample(static_cast<int64_t>(std::trunc(sound_->GetRate() * seconds + 0.5)));
}

int64_t TWaveBox::SampleAtX(int x) const
{
    const TRect c = ClientRect();
    if (c.Width() < 2)
        return ViewStart();
    // The inverse of XOfSample. x is not limited to the box, so a pointer outside it yields a
    // frame outside the view, which TimerTick relies on to scroll.
    return ViewStart() +
           static_cast<int64_t>(std::trunc(static_cast<double>(x - c.Left) * ViewLength() / (c.Width() - 1) + 0.5));
}

double TWaveBox::ValueAtRow(int y, const TRect& area) const
{
    const int h = area.Bottom - area.Top - 1;
    // An area of a single row, or none, has no scale to divide by.
    if (h <= 0)
        return low_;
    // The inverse of the row mapping: the last row gives low_ and the top row gives high_. For
    // rows 0 to 101 and -1..1, row 50 gives 0.
    return low_ + static_cast<double>(area.Bottom - y - 1) * (high_ - low_) / h;
}

int TWaveBox::RowOfValue(float v, const TRect& area, bool inside) const
{
    return RowBetween(v, low_, high_, area.Top, area.Bottom, inside);
}

int TWaveBox::DeviceRowOfValue(float v, const TRect& area, bool inside) const
{
    return RowBetween(v, low_, high_, DeviceEdge(area.Top, ratio_), DeviceEdge(area.Bottom, ratio_), inside);
}

int TWaveBox::ChannelAt(int x, int y) const
{
    // The answer counts from 1, since 0 stands for the gap or a place outside, whereas cell arrays
    // and selection bits count channels from 0. In mono the two areas coincide, so the left one is
    // asked first.
    if (leftArea_.Contains(x, y))
        return 1;
    if (sound_->GetChannels() >= 2 && rightArea_.Contains(x, y))
        return 2;
    return 0;
}

int TWaveBox::Columns() const
{
    return DeviceEdge(leftArea_.Right, ratio_) - DeviceEdge(leftArea_.Left, ratio_);
}

int TWaveBox::ColumnAt(int x) const
{
    // Takes the device pixel under the middle of the point: at a ratio of 2, x = 3 gives pixel 7.
    // The result may be negative or past the last column, so callers test or clamp it before
    // indexing cells.
    return static_cast<int>(std::floor((x + 0.5) * ratio_)) - DeviceEdge(leftArea_.Left, ratio_);
}

double TWaveBox::SurfaceRatio()
{
    const QImage* surface = Canvas()->Image();
    // Until the canvas has a surface, one device pixel per point is assumed. Paint compares the
    // ratio again and lays the box out anew when the real surface differs.
    return surface && !surface->isNull() ? surface->devicePixelRatio() : 1;
}

// ---------------------------------------------------------------------------------------------- range, columns

bool TWaveBox::SetVerticalRange(double low, double high)
{
    // A range that sticks out is shifted, keeping its height where it fits: -1.2..0.2 becomes
    // -1..0.4, and 0.5..1.5 becomes 0..1. One higher than 2 ends up as -1..1 through the last two
    // limits.
    const double w = std::max(high - low, kSmallestSpan);
    if (low < -1) {
        low = -1;
        high = -1 + w;
    }
    if (high - low < kSmallestSpan)
        high = low + kSmallestSpan;
    if (high > 1) {
        low = 1 - w;
        high = 1;
    }
    low = std::max(low, -1.0);
    high = std::min(high, 1.0);
    // Compared as floats because that is how the limits are stored. A request that differs by less
    // than a float can hold would otherwise count as a change and repaint for nothing.
    if (static_cast<float>(low) == static_cast<float>(low_) && static_cast<float>(high) == static_cast<float>(high_))
        return false;
    low_ = static_cast<float>(low);
    high_ = static_cast<float>(high);
    Invalidate();
    return true;
}

void TWaveBox::ResetColumns()
{
    // The end is kept from falling before the start, so the boxer gets an empty range at worst.
    // The range is set before the work is asked for, since the columns are computed from it.
    const int64_t start = ViewStart(), end = std::max(ViewEnd(), start);
    boxer_->SetRange(start, end, Columns());
    boxer_->Recompute(0, Columns());
    Invalidate();
}

void TWaveBox::InvalidateSamples(int64_t from, int64_t to)
{
    // A stretch wholly outside the view touches no column. What remains is cut to the area and
    // counted from its left edge, as the boxer numbers columns from 0.
    if (to < ViewStart() || from > ViewEnd())
        return;
    const int left = DeviceEdge(leftArea_.Left, ratio_), right = DeviceEdge(leftArea_.Right, ratio_);
    const int first = std::max(DeviceXOfSample(from), left) - left;
    const int last = std::min(right, DeviceXOfSample(to)) - left;
    boxer_->Invalidate(first, last);
}

void TWaveBox::SoundChanged()
{
    // The record line belongs to the former sound, so it is dropped before Resize, which would
    // otherwise place it again. Resize also divides the areas for the new sound's channel count.
    SetRecordLine(-1);
    Invalidate();
    Resize();
    boxer_->SetChannels(sound_->GetChannels());
}

void TWaveBox::SetShowCues(bool show)
{
    cueLines_ = show;
    Invalidate();
}

// ---------------------------------------------------------------------------------------------- lines, markers

int64_t TWaveBox::GetPlayPosition() const
{
    return sound_->GetCursor();
}

void TWaveBox::RedrawMarkers(bool start, bool finish)
{
    // The moving lines lie above the markers, so the pixels they saved may contain a marker. They
    // are taken away first and shown again afterwards to save anew; otherwise hiding one later
    // would put back a piece of a marker at its old place.
    const bool record = recordLineOverlay_.Shown(), play = playLine_.Shown();
    recordLineOverlay_.Hide();
    playLine_.Hide();
    const int top = ClientRect().Top;
    if (start)
        startLine_.MoveTo(XOfSample(owner_->GetStart()), top);
    if (finish)
        finishLine_.MoveTo(XOfSample(owner_->GetFinish()), top);
    if (record && recordLine_ >= 0)
        recordLineOverlay_.Show();
    if (play)
        playLine_.Show();
}

void TWaveBox::SetPlayLine(int64_t pos)
{
    const int top = ClientRect().Top;
    if (pos < 0 || !sound_->IsPlaying()) {
        // For an image 11 points wide the left edge is x - 5 + 1, so its centre is x + 1. The
        // overlay draws the light side of its ridge one point left of the centre, which is exactly
        // x.
        if (pos >= 0)
            image_.MoveTo(XOfSample(pos) - image_.Rect().Width() / 2 + 1, top);
        HidePlayLine();
        return;
    }
    // The cursor image goes before the line is shown, or the line would save the image's pixels
    // and bring them back when it is hidden.
    image_.Hide();
    playLine_.MoveTo(XOfSample(pos), top);
    if (!MouseActionInProgress())
        playLine_.Show();
}

void TWaveBox::HidePlayLine()
{
    // Returning here leaves the image alone when no line was up, so repeated calls while stopped
    // do not bring it back.
    if (!playLine_.Shown())
        return;
    playLine_.Hide();
    image_.MoveTo(XOfSample(GetPlayPosition()) - image_.Rect().Width() / 2 + 1, ClientRect().Top);
    if (!MouseActionInProgress() && !recordLineOverlay_.Shown() && !Options.HideCursor)
        image_.Show();
}

void TWaveBox::SetRecordLine(int64_t pos)
{
    // A negative position ends the record display. It is stored in both fields, so the next
    // recording starts its count of redrawn frames afresh.
    if (pos < 0) {
        recordLineOverlay_.Hide();
        lastRecordInvalidated_ = pos;
        recordLine_ = pos;
        return;
    }
    if (pos != recordLine_) {
        recordLineOverlay_.MoveTo(XOfSample(pos), ClientRect().Top);
        if (!MouseActionInProgress()) {
            const int64_t rate = sound_->GetRate();
            // Columns are redrawn in steps of over half a second, and the newest fifth of a second
            // is left to the next step. At a rate of 1000, a first position of 600 redraws 0..400
            // and stores 400; the next step then comes once the position exceeds 900.
            if (pos > lastRecordInvalidated_ + rate / 2) {
                const int64_t from = lastRecordInvalidated_ >= 0 ? lastRecordInvalidated_
                                                                 : std::max<int64_t>(0, pos - rate / 5 - rate / 2);
                try {
                    InvalidateSamples(from, pos - rate / 5);
                } catch (...) {
                }
                lastRecordInvalidated_ = pos - rate / 5;
            }
            // As with the play line, the image has to be gone before the record line saves what
            // lies beneath it.
            if (!recordLineOverlay_.Shown())
                image_.Hide();
            recordLineOverlay_.Show();
        }
    }
    recordLine_ = pos;
}

void TWaveBox::ShowCueLine(int x, int mode)
{
    // Mode 0 moves the line and shows it. Mode 1 only moves it, clearing the record and play lines
    // first so that a cue line already shown does not save their pixels at its new place. Other
    // modes hide it.
    if (mode == 0) {
        cueLine_.MoveTo(x, ClientRect().Top);
        cueLine_.Show();
    } else if (mode == 1) {
        recordLineOverlay_.Hide();
        playLine_.Hide();
        cueLine_.MoveTo(x, ClientRect().Top);
    } else {
        cueLine_.Hide();
    }
}

int TWaveBox::MarkerHit(int x) const
{
    const int sx = XOfSample(owner_->GetStart()), fx = XOfSample(owner_->GetFinish());
    // The view test stops a marker just outside the view from being caught through the 4 points of
    // tolerance at the edge.
    const bool start = std::abs(x - sx) <= 4 && owner_->GetStart() >= ViewStart();
    const bool finish = std::abs(x - fx) <= 4 && owner_->GetFinish() <= ViewEnd();
    if (start && finish) {
        // With both markers in reach the nearer one wins and a tie goes to the finish: for lines
        // at 100 and 106, x = 102 takes the start and 103 the finish. When both share a column, a
        // press left of it takes the start and any other the finish, so they can be pulled apart.
        if (x < sx)
            return mmStartMarker;
        return std::abs(x - sx) < std::abs(x - fx) ? mmStartMarker : mmFinishMarker;
    }
    return start ? mmStartMarker : finish ? mmFinishMarker : 0;
}

// ---------------------------------------------------------------------------------------------- painting

void TWaveBox::Paint()
{
    TCanvas* canvas = Canvas();
    // Read before the Resize below, which resets the overlays to hidden; after it the flags would
    // be lost and the lines would not come back.
    const bool bandShown = band_.Shown(), cueShown = cueLine_.Shown(), playShown = playLine_.Shown();
    // A surface made again at another ratio: the columns are counted anew, and the overlays forget what they saved.
    if (SurfaceRatio() != ratio_)
        Resize();
    // The whole surface is drawn again: every overlay goes first, the last shown first.
    for (Overlay* o : std::initializer_list<Overlay*>{&recordLineOverlay_, &image_, &playLine_, &cueLine_, &band_,
                                                      &finishLine_, &startLine_})
        o->Hide();
    // The lines take their colours while hidden, so a changed colour setting shows from this paint
    // on.
    playLine_.SetColour(DisplayColours[dcPlayLine]);
    recordLineOverlay_.SetColour(DisplayColours[dcRecordLine]);
    startLine_.SetColour(DisplayColours[dcMarkers]);
    finishLine_.SetColour(DisplayColours[dcMarkers]);
    cueLine_.SetColour(DisplayColours[dcCueLines]);

    if (sound_->TotalLength() > 0) {
        try {
            DrawBackground(canvas);
            DrawWave(canvas);
            DrawMarks(canvas);
        } catch (...) {
        }
        // The message waits until the boxer is idle and all columns are valid, so it does not
        // flicker while columns are being computed.
        if (boxer_->Failed() && boxer_->IsIdle(false) && boxer_->ValidCount() == boxer_->ColumnCount()) {
            const char* text = InterfaceText(Text::AudioDataInvalid);
            const TBrushStyle brush = canvas->Brush.Style;
            const TColor font = canvas->Font.Color;
            canvas->Brush.Style = bsClear;
            canvas->Font.Color = clBlack;
            // Black text on both sides of the yellow one gives it a dark edge that stays readable
            // over the wave. The canvas's brush style and font colour are put back afterwards.
            canvas->TextOut(0, 0, text);
            canvas->TextOut(2, 1, text);
            canvas->Font.Color = clYellow;
            canvas->TextOut(1, 0, text);
            canvas->Brush.Style = brush;
            canvas->Font.Color = font;
        }
    } else {
        const TRect r{leftArea_.Left, leftArea_.Top, rightArea_.Right, rightArea_.Bottom};
        FillSolidRect(canvas, &r, DisplayColours[dcBackground]);
    }

    // The overlays come back in the reverse of the order they were hidden in. Each saves pixels
    // that include those shown before it, so a new overlay needs its matching place in both
    // sequences.
    startLine_.Show();
    finishLine_.Show();
    if (bandShown)
        band_.Show();
    if (cueShown)
        cueLine_.Show();
    if (!MouseActionInProgress()) {
        const int top = ClientRect().Top;
        if (playShown) {
            playLine_.MoveTo(XOfSample(GetPlayPosition()), top);
            playLine_.Show();
        } else if (recordLine_ < 0) {
            image_.MoveTo(XOfSample(GetPlayPosition()) - image_.Rect().Width() / 2 + 1, top);
            if (!Options.HideCursor)
                image_.Show();
        }
        if (recordLine_ >= 0) {
            recordLineOverlay_.MoveTo(XOfSample(recordLine_), top);
            recordLineOverlay_.Show();
        }
    }
}

void TWaveBox::DrawSelectionBackground(TCanvas* canvas)
{
    const int channels = std::min(sound_->GetChannels(), 2);
    if (channels >= 2) {
        // The rows between the channels belong to neither area, so they are filled here with the
        // grid colour.
        const TRect gap{leftArea_.Left, leftArea_.Bottom, leftArea_.Right, rightArea_.Top};
        FillSolidRect(canvas, &gap, DisplayColours[dcGrid]);
    }
    const int sx = XOfSample(sound_->GetStart()), fx = XOfSample(sound_->GetFinish());
    for (int ch = 0; ch < channels; ++ch) {
        const TRect& a = ch == 0 ? leftArea_ : rightArea_;
        // Limiting both ends to the area, and the finish to no less than the start, makes the
        // three rectangles tile it without overlap. For an area 0..100 and a selection of -50..30
        // they are 0..0, 0..30 and 30..100.
        const int s = std::clamp(sx, a.Left, a.Right), f = std::clamp(fx, s, a.Right);
        const TRect before{a.Left, a.Top, s, a.Bottom}, inside{s, a.Top, f, a.Bottom},
            after{f, a.Top, a.Right, a.Bottom};
        FillSolidRect(canvas, &before, DisplayColours[dcBackground]);
        FillSolidRect(canvas, &inside,
                      ChannelSelected(sound_->GetChannelSelection(), ch) ? DisplayColours[dcSelectedBackground]
                                                                         : DisplayColours[dcBackground]);
        FillSolidRect(canvas, &after, DisplayColours[dcBackground]);
    }
}

void TWaveBox::DrawBackground(TCanvas* canvas)
{
    DrawSelectionBackground(canvas);
    const int channels = std::min(sound_->GetChannels(), 2);
    // Held as a double so that the divisions below yield fractions of a second and not whole ones.
    const double rate = sound_->GetRate();
    for (int ch = 0; ch < channels; ++ch) {
        const TRect& a = ch == 0 ? leftArea_ : rightArea_;
        if (ViewLength() > 0 && a.Width() > 1) {
            XAxis axis(ViewStart() / rate, ViewEnd() / rate, a.Width(), 2);
            axis.LabelFormat = Options.XAxis;
            axis.DrawGrid(canvas, &a, DisplayColours[dcGrid], nullptr);
        }
        if (a.Height() > 1 && Options.YAxis != 0) {
            // Copies are converted, because low_ and high_ have to stay amplitudes for the rows of
            // the wave.
            double low = low_, high = high_;
            ConvertForLabels(low, high);
            if (Options.YAxis == 4) {
                DrawDecibelScale(canvas, low, high, a, false);
            } else {
                YAxis axis(low, high, a.Height(), 2);
                axis.DrawGrid(canvas, &a, DisplayColours[dcGrid], nullptr);
            }
        }
    }
}

void TWaveBox::DrawWave(TCanvas* canvas)
{
    // Painting is what restarts the work on invalidated columns, and it recomputes those alone. A
    // boxer that is still busy is left to go on; its notifications bring the next repaint.
    if (boxer_->IsIdle(false) && boxer_->ValidCount() != boxer_->ColumnCount()) {
        boxer_->SetRange(ViewStart(), std::max(ViewEnd(), ViewStart()), Columns());
        boxer_->RecomputeInvalid();
    }
    DrawColumns(canvas);
}

void TWaveBox::DrawColumns(TCanvas* canvas)
{
    const ColumnCell* cells[2];
    const int count = boxer_->GetColumns(cells[0], cells[1]);
    const int channels = std::min(sound_->GetChannels(), 2);
    // The selection's colours cover the device pixels of the marker columns, both ends included.
    const int sx = DeviceEdge(XOfSample(sound_->GetStart()), ratio_),
              fx = DeviceEdge(XOfSample(sound_->GetFinish()) + 1, ratio_);
    // With pairs, a column stands for a minimum and a maximum and is drawn as a vertical bar.
    // Otherwise it holds a single value, kept in Minimum, and neighbouring columns are joined by
    // lines.
    const bool pairs = boxer_->MinMaxMode();
    DevicePixels pixels(canvas);
    canvas->Pen.Style = psSolid;
    canvas->Pen.Width = 1;
    for (int ch = 0; ch < channels; ++ch) {
        const TRect& a = ch == 0 ? leftArea_ : rightArea_;
        const TColor plain = DisplayColours[ch == 0 ? dcLeft : dcRight];
        const TColor selected = ChannelSelected(sound_->GetChannelSelection(), ch)
                                    ? DisplayColours[ch == 0 ? dcSelectedLeft : dcSelectedRight]
                                    : plain;
        const int left = DeviceEdge(a.Left, ratio_), top = DeviceEdge(a.Top, ratio_),
                  bottom = DeviceEdge(a.Bottom, ratio_);
        // The cells may still be those of another width, so the loop ends at whichever is shorter,
        // the cells or the area.
        const int columns = std::min(count, DeviceEdge(a.Right, ratio_) - left);
        // An invalid cell shows as a flat line at 0: its values may be half-written by the column thread.
        auto value = [&](int c, bool maximum) {
            const ColumnCell& cell = cells[ch][c];
            if (!cell.IsValid())
                return 0.0f;
            return maximum ? cell.Maximum.load(std::memory_order_relaxed)
                           : cell.Minimum.load(std::memory_order_relaxed);
        };
        int previousRow = 0;
        float previous = 0;
        for (int c = 0; c < columns; ++c) {
            const int x = left + c;
            const TColor colour = x >= sx && x < fx ? selected : plain;
            if (pairs) {
                // Both rows are held inside the area, so the bar is at least one pixel high even
                // for silence or for values beyond the vertical range.
                const int high = RowBetween(value(c, true), low_, high_, top, bottom, true),
                          low = RowBetween(value(c, false), low_, high_, top, bottom, true);
                pixels.Fill(QRect(x, high, 1, low - high + 1), colour);
                canvas->Brush.Color = colour;
                canvas->Brush.Style = bsSolid;
                continue;
            }
            const float v = value(c, false);
            const int row = RowBetween(v, low_, high_, top, bottom, false);
            canvas->Pen.Color = colour;
            // Two neighbours beyond the same limit both map to the row just outside the area.
            // Joining them would draw a line along the edge where no wave is visible, so the
            // segment is left out.
            const bool sameSideOutside = c > 0 && ((v < low_ && previous < low_) || (v > high_ && previous > high_));
            if (c > 0 && !sameSideOutside) {
                LinePixels(x - 1, previousRow, x, row, [&](int px, int py) { pixels.Set(px, py, colour); });
                // A line leaves out its end pixel; the next segment starts there, the last one sets it here.
                if (c == columns - 1 && row >= top && row < bottom)
                    pixels.Set(x, row, colour);
            }
            previousRow = row;
            previous = v;
        }
    }
    canvas->Brush.Color = DisplayColours[dcBackground];
}

void TWaveBox::DrawMarks(TCanvas* canvas)
{
    const int channels = std::min(sound_->GetChannels(), 2);
    for (int ch = 0; ch < channels; ++ch) {
        const TRect& a = ch == 0 ? leftArea_ : rightArea_;
        if (Options.YAxis != 0 && a.Height() > 1) {
            // The dotted zero line is drawn when 0 lies strictly within the range; at a limit it
            // would fall on the area's edge.
            if (low_ < 0 && high_ > 0) {
                const int row = RowOfValue(0, a, false);
                canvas->Pen.Color = DisplayColours[dcGridNumbers];
                canvas->Pen.Style = psDot;
                canvas->MoveTo(a.Left, row);
                canvas->LineTo(a.Right, row);
                canvas->Pen.Style = psSolid;
            }
            double low = low_, high = high_;
            ConvertForLabels(low, high);
            if (Options.YAxis == 4) {
                DrawDecibelScale(canvas, low, high, a, true);
            } else {
                YAxis axis(low, high, a.Height(), 2);
                // The labels are drawn over the finished wave, so the axis must not fill a
                // background of its own.
                axis.NoBackground = 1;
                axis.LabelsRight = 1;
                axis.FlatColour = DisplayColours[dcGridNumbers];
                axis.LabelEndGap = LabelEndGap(ratio_);
                axis.Draw(canvas, a.Left, a.Top);
            }
        }
        if (cueLines_) {
            const SXCueList& cues = sound_->Cues();
            for (int i = 0; i < cues.count; ++i)
                DrawVLineInRect(canvas, &a, XOfTime(cues.At(i)->position), DisplayColours[dcCueLines]);
        }
    }
}

void TWaveBox::DrawDecibelScale(TCanvas* canvas, double low, double high, const TRect& area, bool labels)
{
    // With 0 in view the scale is two halves that meet at the zero row, each running from its edge
    // inwards. The lower half passes -low, because decibels are taken from magnitudes.
    if (low < 0 && high > 0) {
        const int zero = RowOfValue(0, area, false);
        DrawHalfScale(canvas, high, 0, area.Top, zero, area, labels);
        DrawHalfScale(canvas, -low, 0, area.Bottom - 1, zero, area, labels);
        if (labels)
            DrawMinusInfinity(canvas, area, zero);
        return;
    }
    // A range on one side of zero is one half. Below zero the largest magnitude is at the bottom:
    // for -0.8..-0.2 the outer value is 0.8 on the last row and the inner one 0.2 on the top row.
    if (high <= 0)
        DrawHalfScale(canvas, -low, -high, area.Bottom - 1, area.Top, area, labels);
    else
        DrawHalfScale(canvas, high, low, area.Top, area.Bottom - 1, area, labels);
}

// One half of the decibel scale: magnitudes from outer (at outerRow, the edge farthest from zero) down to
// inner (at innerRow). Ticks are spaced at least one label height apart; the step grows when they crowd.
void TWaveBox::DrawHalfScale(TCanvas* canvas, double outer, double inner, int outerRow, int innerRow, const TRect& area,
                             bool labels)
{
    const int h = canvas->TextHeight("0") + 2;
    // Without room for two labels there is nothing useful to draw, and equal ends would make rowOf
    // divide by zero.
    if (std::abs(innerRow - outerRow) < 2 * h || outer == inner)
        return;
    const int direction = innerRow > outerRow ? 1 : -1;
    auto rowOf = [&](double g) {
        // Rows are linear in gain and not in decibels, so equal steps in decibels crowd together
        // towards the inner end. From 1 at row 0 to 0 at row 100, a gain of 0.5 falls on row 50.
        return outerRow + static_cast<int>(std::lround((innerRow - outerRow) * (g - outer) / (inner - outer)));
    };
    const double dBo = GainToDb(outer), dBi = GainToDb(inner);
    double step = -3;
    int phase = 0, decimals = 0;
    auto roundDown = [&](double dB, double s) {
        // Gives the next multiple of the step at or below dB. For -4 and a step of -3, fmod leaves
        // -1, t becomes -3, and the correction takes it to -6; -6 itself stays.
        double t = dB - std::fmod(dB, s);
        if (std::fmod(dB, s) != 0)
            t += s;
        return t;
    };
    // Tries finer steps as long as the first two ticks are a label height apart, then goes back by
    // one. The count bounds the loop should the step stop getting finer.
    for (int guard = 0; guard < 64; ++guard) {
        const double t = roundDown(dBo, step);
        if (std::abs(rowOf(DbToGain(t)) - rowOf(DbToGain(t + step))) >= h)
            DecibelStepDown(step, phase, decimals);
        else {
            DecibelStepUp(step, phase, decimals);
            break;
        }
    }
    // Fixed here because the loop below changes decimals whenever it coarsens the step; this way
    // the labels of one scale share a format.
    const int labelDecimals = decimals;
    // Starting one label height outside the edge lets a tick on the outer row itself pass the
    // distance test.
    int lastRow = outerRow - direction * h;
    // A text hangs below its tick: near the bottom edge it is moved up, and one that would then meet another is left
    // out (its tick stays).
    const int textsFrom = area.Top + LabelEndGap(ratio_),
              textsTo = std::max(textsFrom, area.Bottom - LabelEndGap(ratio_));
    LabelRow texts(textsFrom, textsTo, 1);
    // The start is a multiple of the step at or above the outer value, so the first tick may lie
    // outside and is skipped: for an outer level of -4 and a step of -3, t goes from -3 to -6.
    for (double t = dBo - std::fmod(dBo, step); t > dBi;) {
        const double g = DbToGain(t);
        if (g > outer) {
            t += step;
            continue;
        }
        const int row = rowOf(g);
        // Stops once a label would no longer fit before the inner row, which keeps the numbers
        // clear of the zero line.
        if ((direction > 0 && row + h > innerRow) || (direction < 0 && row - h < innerRow))
            break;
        if (std::abs(row - lastRow) < h) {
            const double crowded = step;
            DecibelStepUp(step, phase, decimals);
            // -3 dB is the largest step: a tick still too close at it is left out, and the next one tried.
            if (step == crowded)
                t += step;
            else
                t = t - std::fmod(t, step);
            continue;
        }
        if (!labels) {
            DrawHLineInRect(canvas, &area, row, DisplayColours[dcGrid]);
        } else {
            const TBrushStyle brush = canvas->Brush.Style;
            canvas->Brush.Style = bsClear;
            canvas->Font.Color = DisplayColours[dcGridNumbers];
            const std::string text = FormatFixed(t, labelDecimals);
            const QRect ink = LabelInk(canvas, text);
            const int tick = std::clamp(row, textsFrom, textsTo);
            if (const std::optional<int> top = texts.Place(tick, row, ink.top(), ink.top() + ink.height()))
                canvas->TextRect(area, area.Left + 4, *top, QString::fromStdString(text));
            canvas->Brush.Style = brush;
            DrawHLine(canvas, area.Left, area.Left + 5, row, DisplayColours[dcGridNumbers]);
        }
        // Recorded for a tick whose text found no place too, so the spacing follows the ticks and
        // not the labels.
        lastRow = row;
        t += step;
    }
}

// The minus-infinity mark under the zero line, where the two halves of the scale meet: in the numbering colour,
// its other pixels left as they are; only when it fits above the area's bottom with 3 pixels to spare.
void TWaveBox::DrawMinusInfinity(TCanvas* canvas, const TRect& area, int zeroRow)
{
    const QImage& mark = MinusInfinityImage(DisplayColours[dcGridNumbers]);
    const int top = zeroRow + 2;
    if (top + mark.height() + 3 > area.Bottom)
        return;
    canvas->Draw(area.Left + 5, top, mark);
}

// ---------------------------------------------------------------------------------------------- mouse

bool TWaveBox::OldMouseMode(TShiftState shift) const
{
    // Holding Ctrl gives the normal mouse behaviour while the option is on.
    return Options.OldMouse && !(shift & ssCtrl);
}

bool TWaveBox::OnWaveLine(int x, int y) const
{
    if (mouseMode_ == mmDrawing)
        return true;
    if (mouseMode_ != mmIdle || sound_->TotalLength() == 0 || boxer_->ColumnCount() == 0)
        return false;
    // The cells are trusted for hit testing once the columns are complete; before that they may
    // hold values of another range.
    if (!boxer_->IsIdle(false) || boxer_->ValidCount() != boxer_->ColumnCount())
        return false;
    // Direct drawing needs at least one column for each frame. With more frames than columns, a
    // column would stand for several samples and could not be edited as one.
    if (ViewLength() > Columns())
        return false;
    const int channel = ChannelAt(x, y);
    if (channel == 0)
        return false;
    const TRect& a = channel == 1 ? leftArea_ : rightArea_;
    const int column = ColumnAt(x);
    if (column < 0 || column >= boxer_->ColumnCount())
        return false;
    const ColumnCell *c0, *c1;
    boxer_->GetColumns(c0, c1);
    const ColumnCell& cell = (channel == 1 ? c0 : c1)[column];
    return std::abs(y - RowOfValue(cell.Minimum.load(), a, false)) <= 2;
}

void TWaveBox::StartMarkerDrag(int mode, int x)
{
    mouseMode_ = mode;
    owner_->BeginMarkerDrag(mode == mmStartMarker);
    // The marker jumps to the pointer at the press, not just at the first move.
    owner_->DragMarkerTo(SampleAtX(x));
    // The timer lets a drag scroll the view while the pointer rests outside. A box made without
    // one simply does not scroll.
    if (timer_)
        timer_->start();
    // Both lines on one column: the start line goes on top.
    if (mode == mmStartMarker && startLine_.Rect().Left == finishLine_.Rect().Left) {
        startLine_.Hide();
        finishLine_.Hide();
        finishLine_.Show();
        startLine_.Show();
    }
}

void TWaveBox::ReleaseMouse()
{
    mouseMode_ = mmIdle;
    if (timer_)
        timer_->stop();
}

void TWaveBox::MouseDown(TMouseButton button, TShiftState shift, int x, int y)
{
    // Kept for the release, where the old mode decides which button ends a marker drag; Ctrl may
    // have changed by then.
    oldMouse_ = OldMouseMode(shift) ? 1 : 0;
    lastMouseX_ = x;
    lastMouseY_ = y;
    // In the old mode the left button drags the start and the right one the finish from wherever
    // they are pressed. A left press on the wave line is let through, so that drawing still works.
    if (oldMouse_ && mouseMode_ == mmIdle && button != mbMiddle && !(button == mbLeft && OnWaveLine(x, y))) {
        press_ = {x, y};
        StartMarkerDrag(button == mbLeft ? mmStartMarker : mmFinishMarker, x);
        return;
    }
    // A right press during a left drag calls the selection off and returns to the sound's own
    // limits. The mode is idle from then on, so releasing the left button later does nothing.
    if (button == mbRight && mouseMode_ == mmSelecting) {
        band_.Hide();
        mouseMode_ = mmIdle;
        owner_->SetDragged(sound_->GetStart(), sound_->GetFinish());
        owner_->EndMarkerDrag(sound_->GetFinish());
        return;
    }
    if (button == mbRight && mouseMode_ == mmDrawing) {
        CancelDrawing();
        return;
    }
    // A second button pressed during an action does not start another one.
    if (mouseMode_ != mmIdle)
        return;
    press_ = {x, y};
    if (button == mbMiddle)
        return;
    if (button == mbRight) {
        if (!owner_->isActiveWindow())
            owner_->activateWindow();
        mouseMode_ = mmRightDown;
        return;
    }
    // Markers are tested before the wave line, so a marker can be caught even where the wave
    // passes under it.
    if (const int hit = MarkerHit(x)) {
        StartMarkerDrag(hit, x);
    } else if (OnWaveLine(x, y)) {
        mouseMode_ = mmDrawing;
        pencilChannel_ = ChannelAt(x, y);
        pencilFirst_ = pencilLast_ = pencilPosition_ = -1;
        // Drawing writes straight to the surface. A marker line left up would later put its saved
        // pixels back over the freshly drawn samples.
        startLine_.Hide();
        finishLine_.Hide();
    } else {
        mouseMode_ = mmLeftDown;
    }
}

void TWaveBox::FollowBand(int x)
{
    // The press stays the fixed end, so the band can grow to either side of it.
    bandRect_.Left = std::max(0, std::min(press_.x, x));
    bandRect_.Right = std::max(press_.x, x);
    band_.SetRect(bandRect_);
    // A left drag updates the selection as it moves. A right drag changes nothing but the band
    // until its release.
    if (mouseMode_ == mmSelecting) {
        owner_->SetDragged(SampleAtX(bandRect_.Left), SampleAtX(bandRect_.Right));
        owner_->Refresh(rfDrag);
    }
}

void TWaveBox::MouseMove(TShiftState shift, int x, int y)
{
    // Remembered so that TimerTick can repeat this move while the pointer stands still.
    lastMouseX_ = x;
    lastMouseY_ = y;
    SoundWindowServices& host = SoundWindowHost();
    switch (mouseMode_) {
    case mmIdle:
        oldMouse_ = OldMouseMode(shift) ? 1 : 0;
        if (MarkerHit(x) || oldMouse_)
            setCursor(host.Cursor(crMarker));
        else if (OnWaveLine(x, y))
            setCursor(host.Cursor(crDirectEdit));
        else
            unsetCursor();
        break;
    case mmStartMarker:
    case mmFinishMarker:
        owner_->DragMarkerTo(SampleAtX(x));
        press_.x = x;
        setCursor(host.Cursor(crMarker));
        break;
    case mmLeftDown:
    case mmRightDown:
        // Up to 2 points of travel still count as a click: after a press at 100, 102 leaves it one
        // and 103 starts the band.
        if (std::abs(x - press_.x) > 2) {
            const TRect c = ClientRect();
            bandRect_ = {std::min(press_.x, x), c.Top, std::max(press_.x, x), c.Bottom};
            band_.SetColour(DisplayColours[mouseMode_ == mmLeftDown ? dcMarkers : dcRecordLine]);
            mouseMode_ = mouseMode_ == mmLeftDown ? mmSelecting : mmRightRange;
            if (mouseMode_ == mmSelecting) {
                owner_->BeginMarkerDrag(false);
                owner_->SetDragged(SampleAtX(bandRect_.Left), SampleAtX(bandRect_.Right));
                owner_->Refresh(rfDrag);
            }
            // Cleared before the band appears, so that it does not save their pixels and restore
            // them at its end.
            playLine_.Hide();
            recordLineOverlay_.Hide();
            band_.SetRect(bandRect_);
            band_.Show();
        }
        break;
    case mmSelecting:
    case mmRightRange:
        FollowBand(x);
        break;
    case mmDrawing:
        DrawSamples(x, y);
        break;
    default:
        break;
    }
    ShowHint(x, y);
}

void TWaveBox::MouseUp(TMouseButton button, TShiftState shift, int x, int y)
{
    const QPoint global = mapToGlobal(QPoint(x, y));
    switch (mouseMode_) {
    case mmSelecting:
        if (button != mbLeft)
            return;
        band_.Hide();
        owner_->EndMarkerDrag(SampleAtX(bandRect_.Right));
        SnapToZero(mmStartMarker);
        SnapToZero(mmFinishMarker);
        break;
    case mmLeftDown: {
        if (button != mbLeft)
            return;
        const int64_t s = SampleAtX(x);
        mouseMode_ = mmIdle; // the selection change below redraws the markers at once
        // A click moves one end of the selection: with 100..500 selected, a click at 300 gives
        // 300..500 and one at 700 gives 100..700. A click before the start extends the selection
        // to the left.
        if (s < owner_->GetFinish()) {
            owner_->SetSelection(s, owner_->GetFinish(), true);
            SnapToZero(mmStartMarker);
        } else {
            owner_->SetSelection(owner_->GetStart(), s, true);
            SnapToZero(mmFinishMarker);
        }
        break;
    }
    case mmStartMarker:
    case mmFinishMarker: {
        // The drag ends with the button that began it, which in the old mode is the right one for
        // the finish marker. Releasing another button leaves it running.
        const bool ends =
            oldMouse_ ? (mouseMode_ == mmStartMarker ? button == mbLeft : button == mbRight) : button == mbLeft;
        if (!ends)
            return;
        // Noted before the mode goes idle, as SnapToZero has to know which marker was moved.
        const int marker = mouseMode_;
        owner_->EndMarkerDrag(SampleAtX(x));
        mouseMode_ = mmIdle;
        SnapToZero(marker);
        break;
    }
    case mmRightDown:
        if (button != mbRight)
            return;
        owner_->SetDragged(SampleAtX(x), SampleAtX(x));
        // The box is idle before the menu opens, so a press or move that arrives while it is up
        // does not continue this action.
        ReleaseMouse();
        if (QMenu* menu = owner_->PointMenu())
            menu->popup(global);
        return;
    case mmRightRange:
        if (button != mbRight)
            return;
        owner_->SetDragged(SampleAtX(bandRect_.Left), SampleAtX(x));
        ReleaseMouse();
        band_.Hide();
        if (QMenu* menu = owner_->RangeMenu())
            menu->popup(global);
        return;
    case mmDrawing:
        if (button != mbLeft)
            return;
        // Made idle before the samples are written, so that what the change sets off does not find
        // the box still drawing.
        mouseMode_ = mmIdle;
        CommitDrawing();
        owner_->Refresh(rfAfterOverwrite);
        break;
    default:
        return;
    }
    ReleaseMouse();
}

void TWaveBox::TimerTick()
{
    if (mouseMode_ != mmStartMarker && mouseMode_ != mmFinishMarker)
        return;
    const bool leftOut = lastMouseX_<leftArea_.Left - 2, rightOut = lastMouseX_> leftArea_.Right + 1;
    if (!leftOut && !rightOut)
        return;
    int64_t s = SampleAtX(lastMouseX_);
    // The view follows the dragged marker no further than the other end of the selection.
    if (mouseMode_ == mmStartMarker)
        s = std::min(s, sound_->GetFinish());
    else
        s = std::max(s, sound_->GetStart());
    // On the left the view begins at the frame, on the right it ends there: with a view of
    // 0..1000, a width of 101 and the pointer at 120, the frame is 1200 and the view starts at
    // 200.
    owner_->ScrollTo(leftOut ? s : s - ViewLength());
    // A resting pointer sends no events, so the last move is repeated to carry the marker along
    // with the scrolled view.
    MouseMove(0, lastMouseX_, lastMouseY_);
}

void TWaveBox::ShowHint(int x, int y)
{
    const int channel = ChannelAt(x, y);
    // A value is shown when a column stands for no more than one frame and all columns are
    // complete; otherwise there would be no single sample to name.
    const bool show = channel != 0 && ViewLength() <= Columns() && boxer_->IsIdle(false) && boxer_->ColumnCount() > 0 &&
                      boxer_->ValidCount() == boxer_->ColumnCount();
    if (!show) {
        if (hintShown_) {
            lastHint_.clear();
            owner_->ShowStatusHint(QString());
        }
        return;
    }
    const int column = std::clamp(ColumnAt(x), 0, boxer_->ColumnCount() - 1);
    const ColumnCell *c0, *c1;
    boxer_->GetColumns(c0, c1);
    const double v = (channel == 1 ? c0 : c1)[column].Minimum.load();
    const double t = static_cast<double>(SampleAtX(x)) / sound_->GetRate();
    char text[96];
    // The fraction is cut to five digits, not rounded, so that it cannot reach 100000: 1.5 seconds
    // reads 1.50000.
    const int n = std::snprintf(text, sizeof text, "(%lld.%05d, ", static_cast<long long>(std::trunc(t)),
                                static_cast<int>(std::trunc((t - std::trunc(t)) * 100000)));
    // The value follows the axis numbering: 0.5 reads 16384 in mode 2, 192 in mode 3 and +0.50000
    // otherwise.
    if (Options.YAxis == 2)
        std::snprintf(text + n, sizeof text - n, "%d)",
                      static_cast<int>(std::trunc((v + 1) / 2 * 65536 + 0.5)) - 32768);
    else if (Options.YAxis == 3)
        std::snprintf(text + n, sizeof text - n, "%d)", static_cast<int>(std::trunc((v + 1) / 2 * 256 + 0.5)));
    else
        std::snprintf(text + n, sizeof text - n, "%s)", (v >= 0 ? "+" + FormatFixed(v, 5) : FormatFixed(v, 5)).c_str());
    lastHint_ = QString::fromUtf8(text);
    owner_->ShowStatusHint(lastHint_);
    hintShown_ = true;
}

// ---------------------------------------------------------------------------------------------- direct drawing

void TWaveBox::DrawSamples(int x, int y)
{
    const TRect& a = pencilChannel_ == 2 ? rightArea_ : leftArea_;
    const int64_t len = ViewLength();
    const int width = Columns();
    if (len <= 0 || width <= 0)
        return;
    x = std::clamp(x, a.Left, a.Right - 2);
    y = std::clamp(y, a.Top, a.Bottom - 1);
    // Finds the frame a column belongs to: with 100 frames over 1000 columns, column 255 is frame
    // 25.
    const int64_t f = ViewStart() + static_cast<int64_t>(ColumnAt(x)) * len / width;
    int startRow = y;
    // The first call of a stroke sets a single frame. Later ones widen the range that will be
    // written and start from the row of the previous call.
    if (pencilFirst_ < 0) {
        pencilFirst_ = pencilLast_ = pencilPosition_ = f;
    } else {
        pencilFirst_ = std::min(pencilFirst_, f);
        pencilLast_ = std::max(pencilLast_, f);
        startRow = pencilRow_;
    }
    const int channel = pencilChannel_ == 2 ? 1 : 0;
    const ColumnCell* cells[2];
    boxer_->GetColumns(cells[0], cells[1]);
    // The steps are written in device pixels, one device row high, where the columns show them.
    DevicePixels pixels(Canvas());
    const int left = DeviceEdge(a.Left, ratio_);
    int drawnFrom = width, drawnTo = 0;
    const int64_t steps = std::abs(f - pencilPosition_);
    const int64_t direction = f >= pencilPosition_ ? 1 : -1;
    // The frame at the old position was set by the last call, so a moving pencil starts at the one
    // after it. Without movement between frames the loop runs once, for the current frame.
    for (int64_t k = steps == 0 ? 0 : 1; k <= steps; ++k) {
        const int64_t s = pencilPosition_ + direction * k;
        // Frames the pointer jumped over get rows on a straight line: from row 10 to row 20 in 5
        // steps, the second is on row 14. A fast stroke therefore leaves no holes.
        const int row = steps == 0 ? y : startRow + static_cast<int>((y - startRow) * k / steps);
        // One frame may cover several columns: at 1000 columns for 100 frames, frame 25 covers 250
        // up to but not including 260.
        const int c0 = static_cast<int>((s - ViewStart()) * width / len);
        const int c1 = std::min<int>(static_cast<int>((s - ViewStart() + 1) * width / len), boxer_->ColumnCount());
        if (c0 < 0 || c0 >= c1)
            continue;
        const float value = static_cast<float>(ValueAtRow(row, a));
        const int oldRow = DeviceRowOfValue(cells[channel][c0].Minimum.load(), a, true),
                  newRow = DeviceRowOfValue(value, a, true);
        // A frame whose row does not change keeps its exact value instead of being rounded to that
        // of the row.
        if (newRow == oldRow)
            continue;
        const int64_t selStart = sound_->GetStart(), selFinish = sound_->GetFinish();
        const bool selected = s >= selStart && s < selFinish && ChannelSelected(sound_->GetChannelSelection(), channel);
        pixels.Fill(QRect(left + c0, oldRow, c1 - c0, 1),
                    DisplayColours[selected ? dcSelectedBackground : dcBackground]);
        pixels.Fill(QRect(left + c0, newRow, c1 - c0, 1), DisplayColours[dcDirectEdit]);
        drawnFrom = std::min(drawnFrom, c0);
        drawnTo = std::max(drawnTo, c1);
        // The cells are where the drawn values live until CommitDrawing reads them back; the sound
        // itself is untouched during the stroke.
        for (int c = c0; c < c1; ++c)
            boxer_->OverrideCell(channel, c, value);
        if (s == ViewStart())
            boxer_->OverrideCell(channel, 0, value);
    }
    // Repaints just the points that hold changed columns. The 1 is taken off because both corners
    // of a QRect built from points belong to it.
    if (drawnFrom < drawnTo)
        update(QRect(QPoint(PointBefore(left + drawnFrom, ratio_), a.Top),
                     QPoint(PointAfter(left + drawnTo, ratio_) - 1, a.Bottom - 1)));
    pencilPosition_ = f;
    pencilRow_ = y;
}

void TWaveBox::CancelDrawing()
{
    // Nothing has reached the sound yet, so cancelling forgets the range and asks the owner to
    // refresh the columns.
    mouseMode_ = mmIdle;
    pencilFirst_ = pencilLast_ = pencilPosition_ = -1;
    owner_->Refresh(rfColumns);
}

// Each drawn frame takes the value of its own first column; the frames replace first..last of the sound in
// one undo step.
void TWaveBox::CommitDrawing()
{
    // A press and release on the line without a move has set no range, so the sound stays as it
    // is.
    if (pencilFirst_ < 0)
        return;
    const int64_t first = pencilFirst_, last = pencilLast_, frames = last - first + 1;
    // Cleared before the checks below, so the stroke is over on every way out and its range cannot
    // be written again.
    pencilFirst_ = pencilLast_ = pencilPosition_ = -1;
    const int channels = sound_->GetChannels();
    const int width = Columns();
    const int64_t len = ViewLength();
    const ColumnCell* cells[2];
    const int count = boxer_->GetColumns(cells[0], cells[1]);
    if (len <= 0 || count <= 0)
        return;
    std::vector<float> data(static_cast<size_t>(frames * channels));
    for (int64_t i = 0; i < frames; ++i) {
        const int column = std::clamp<int>(static_cast<int>((first + i - ViewStart()) * width / len), 0, count - 1);
        // The data is interleaved and the replacement covers all channels, so in stereo the
        // channel that was not drawn on is written back from its own cells.
        for (int ch = 0; ch < channels; ++ch)
            data[static_cast<size_t>(i * channels + ch)] = cells[std::min(ch, 1)][column].Minimum.load();
    }
    RegionRef storage = sound_->CreateStorage(frames, -1, AudioEditor::StorageOptions, false);
    if (!storage)
        return;
    storage->Write(data.data(), 0, static_cast<int>(frames));
    // The end is excluded, hence one past the last drawn frame.
    sound_->ReplaceRange(std::move(storage), first, last + 1, InterfaceText(Text::MouseEdit));
}

// ---------------------------------------------------------------------------------------------- zero snap

void TWaveBox::SnapToZero(int marker)
{
    // With a column or more for each frame the user can place a marker on an exact sample, so it
    // is not moved.
    if (!Options.ZeroSnap || ViewLength() <= Columns())
        return;
    // The search window is a two-hundredth of a second plus 10 frames, centred on the marker: at
    // 44100 that is 230 frames, 115 to each side.
    const int64_t n = sound_->GetRate() / 200 + 10;
    const int64_t at = marker == mmStartMarker ? sound_->GetStart() : sound_->GetFinish();
    int64_t from = std::max<int64_t>(0, at - n / 2), to = std::min(sound_->TotalLength(), at + n / 2);
    // The window stops at the other end of the selection, so snapping cannot make the markers
    // cross.
    if (marker == mmStartMarker)
        to = std::min(to, sound_->GetFinish());
    else
        from = std::max(from, sound_->GetStart());
    if (from >= to)
        return;
    const int channels = sound_->GetChannels();
    std::vector<float> frames(static_cast<size_t>((to - from) * channels));
    AEReader reader(*sound_);
    const int got = reader->Read(frames.data(), from, static_cast<int>(to - from));
    // The starting values are full scale, 1 for a channel and 2 for the sum of two. A frame has to
    // be quieter than that to be taken; if none is, frame stays -1 and the marker is left alone.
    struct Candidate {
        double best;
        int64_t frame = -1;
    } left{1.0}, right{1.0}, sum{2.0};
    auto offer = [&](Candidate& c, double magnitude, int64_t frame) {
        // Among equally quiet frames the nearest to the marker wins. In pure silence this leads
        // back to the marker's own frame, so it does not drift to the start of the window.
        if (magnitude < c.best ||
            (magnitude == c.best && c.frame >= 0 && std::abs(frame - at) < std::abs(c.frame - at))) {
            c.best = magnitude;
            c.frame = frame;
        }
    };
    // Goes by the count the reader returned, so frames that were not delivered do not pass for
    // silence.
    for (int i = 0; i < got; ++i) {
        const double l = std::abs(frames[static_cast<size_t>(i) * channels]);
        const double r = channels >= 2 ? std::abs(frames[static_cast<size_t>(i) * channels + 1]) : 0;
        offer(left, l, from + i);
        offer(right, r, from + i);
        offer(sum, l + r, from + i);
    }
    const int selection = sound_->GetChannelSelection();
    // A selection of one channel looks for quiet in that channel; otherwise both are weighed
    // together by their sum.
    const Candidate& chosen = (selection == 1 || channels == 1) ? left : selection == 2 ? right : sum;
    if (chosen.frame < 0)
        return;
    if (marker == mmStartMarker)
        owner_->SetSelection(chosen.frame, sound_->GetFinish(), false);
    else
        owner_->SetSelection(sound_->GetStart(), chosen.frame, false);
}

// ---------------------------------------------------------------------------------------------- resize

void TWaveBox::Resize()
{
    // Taken before ratio_ and the areas change, since Columns() depends on both.
    const int oldColumns = Columns();
    ratio_ = SurfaceRatio();
    LayoutChannels();
    // A new height alone needs no recomputing, because the cells hold amplitudes and not rows.
    if (Columns() != oldColumns)
        ResetColumns();
    const TRect client = ClientRect();
    // The overlays forget their saved pixels without putting them back, as those belong to the
    // former surface or layout. They stay hidden through the moves below until Paint shows them
    // again.
    for (Overlay* o : std::initializer_list<Overlay*>{&playLine_, &recordLineOverlay_, &startLine_, &finishLine_,
                                                      &cueLine_, &band_, &image_})
        o->Reset(client);
    playLine_.MoveTo(XOfSample(GetPlayPosition()), client.Top);
    image_.MoveTo(XOfSample(GetPlayPosition()) - image_.Rect().Width() / 2 + 1, client.Top);
    if (recordLine_ >= 0)
        recordLineOverlay_.MoveTo(XOfSample(recordLine_), client.Top);
    startLine_.MoveTo(XOfSample(owner_->GetStart()), client.Top);
    finishLine_.MoveTo(XOfSample(owner_->GetFinish()), client.Top);
}
