/*
 * Draws two kinds of level meter from the newest samples and keeps their clip lamps and held
 * peaks. For the bars, Paint takes posted settings, scans the samples for a peak per channel,
 * passes it to each shown Led's Update, and lets Draw copy columns from prepared unlit and lit
 * images. The dial smooths one channel's peak into a needle and keeps a picture of its fixed parts
 * to put under the needles. Settings come from the page or the stored configuration through
 * PostSettings and reach the bars in Paint. Clip resets travel as one atomic flag that Paint takes
 * and clears.
 */
#include "visuals/LevelVisuals.h"

#include "components/FrameNum.h"
#include "display/DrawHelpers.h"
#include "display/Gradient.h"
#include "plugins/ConfigStream.h"
#include "visuals/VisualArithmetic.h"
#include "visuals/VisualCatalogue.h"

#include <QCheckBox>
#include <QPainter>
#include <QPushButton>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace {

// Written first in the stored settings. ReadConfig refuses any other number, so a change to the
// fields or their order needs a new value here.
constexpr int kLevelBlobVersion = 3;

// The bar's colours, unlit and lit: green to red with yellow at two thirds.
constexpr TColor kLit[3] = {RGB(0x00, 0xC0, 0x00), RGB(0xFF, 0xFF, 0x00), RGB(0xFF, 0x00, 0x00)};
constexpr TColor kUnlit[3] = {RGB(0x00, 0x60, 0x00), RGB(0x80, 0x80, 0x00), RGB(0x80, 0x00, 0x00)};

// The page and ReadConfig share these limits. The lower bound on the decay keeps its product with
// a positive frame rate above zero, which SetBallistics divides by. A hold of 0 is allowed and
// makes the peak follow the level.
bool ValidTimes(double decayTime, double holdTime)
{
    return std::isfinite(decayTime) && std::isfinite(holdTime) && decayTime >= 0.01 && decayTime <= 10 &&
           holdTime >= 0 && holdTime <= 60;
}

// A small face for the meters' labels: the program's face at that pixel height.
TFont SmallFont(int height, bool bold)
{
    TFont font;
    font.Height = height;
    font.Style = bold ? fsBold : 0;
    return font;
}

} // namespace

// ---- PeakVisual ----

void PeakVisual::SetState(const Svp::State* state, int mask)
{
    // The base call comes first because the tests below read playState and recordState after it.
    DelphiVisual::SetState(state, mask);
    if (mask & Svp::StatePlay) {
        // A start is the step from stopped to any other state. wasPlaying stays set until
        // PlayStopped is reported, so moving between two states that are not stopped leaves the
        // lamps alone.
        if (!wasPlaying && playState != Svp::PlayStopped) {
            clipResetRequested = true;
            wasPlaying = true;
        } else if (playState == Svp::PlayStopped) {
            wasPlaying = false;
        }
    }
    if (mask & Svp::StateRecord) {
        if (!wasRecording && recordState != Svp::RecordOff) {
            clipResetRequested = true;
            wasRecording = true;
        } else if (recordState == Svp::RecordOff) {
            wasRecording = false;
        }
    }
}

// The samples are interleaved pairs with the newest frames at the end, so the scan covers the last
// n of them. The clip flags are set here but not cleared: a lamp stays lit from scan to scan until
// Paint carries out a reset.
void PeakVisual::PeakScan(const float* samples, double& left, double& right)
{
    double peaks[2] = {0, 0};
    const int n = ScanFrames(rate);
    for (int channel = 0; channel < 2; ++channel) {
        int counter = 0;
        for (int frame = Svp::SampleFrames - n; frame < Svp::SampleFrames; ++frame) {
            const double x = SafeMagnitude(samples[2 * frame + channel]);
            if (!clipped[channel]) {
                if (x > 0.999) {
                    ++counter;
                    // The counter leaks: a sample above 0.999 adds one, a lower one takes one
                    // away. Six samples of 0.9995 in a row bring it to 6 and light the lamp, while
                    // the same value alternating with quieter ones stays at 1 or 0. A single 1.01
                    // is enough by itself. Each scan starts counting from zero.
                    if (counter > 5 || x > 1.0)
                        clipped[channel] = true;
                } else if (counter > 0) {
                    --counter;
                }
            }
            peaks[channel] = std::max(peaks[channel], x);
        }
    }
    left = peaks[0];
    right = peaks[1];
}

// ---- Led ----

void Led::SetBallistics(double decayTime, double holdTime, int framesPerSecond)
{
    // The decay is a negative step per frame: 60 frames a second and 0.83 seconds give -1 / 49.8,
    // about -0.02. A product that is not positive leaves the old decay in place.
    if (framesPerSecond * decayTime > 0)
        decay = -1.0 / (framesPerSecond * decayTime);
    holdFrames = static_cast<int>(framesPerSecond * holdTime);
    // Truncation would turn a short hold into none: 0.01 seconds at 60 frames is 0.6, so 0. One
    // frame is kept, because Update and Draw take 0 frames to mean no hold at all.
    if (holdFrames == 0 && holdTime > 0)
        holdFrames = 1;
    holdLeft = holdFrames;
}

void Led::Update(double x)
{
    // NaN fails the comparison and becomes 0, as negative input does.
    x = x >= 0 ? std::min(x, 1.0) : 0.0;
    if (level > x)
        level = std::max(level + decay, x);
    else
        level = x;
    if (holdFrames == 0) {
        peak = level;
        return;
    }
    if (level >= peak) {
        peak = level;
        holdLeft = holdFrames;
    } else if (holdLeft > 0) {
        --holdLeft;
    } else {
        // After the hold the peak sinks at half the level's speed. It is stopped at the level, so
        // the marker cannot drop inside the lit part.
        peak += decay / 2;
        if (peak < level)
            peak = level;
    }
}

// A size without area is ignored and the old images stay. A new QImage has undefined pixels, so
// redraw is set to make Draw render before it copies. The 16-bit format lets CopyColumns move
// pixels to the surface as plain uint16_t values.
void Led::SetSize(int w, int h, double r)
{
    if (w <= 0 || h <= 0)
        return;
    redraw = true;
    width = w;
    height = h;
    ratio = r;
    const int columns = DeviceSide(w, r), rows = DeviceSide(h, r);
    if (images.width() != columns || images.height() != 2 * rows)
        images = QImage(columns, 2 * rows, QImage::Format_RGB16);
}

void Led::SetShowScale(bool show)
{
    if (show != showScale) {
        showScale = show;
        redraw = true;
    }
}

void Led::SetScalePosition(int position)
{
    if (position != scalePosition) {
        scalePosition = position;
        redraw = true;
    }
}

// Divides the bar into 10 points for the label, the gradient, and 10 points for the lamp. Draw
// cuts its columns at the same borders, so these widths must change together. The two versions
// differ in the lamp's colour and the gradient's.
void Led::RenderBar(TCanvas& canvas, bool lit, const TRect& r)
{
    FillSolidRect(&canvas, &r, clBtnFace);
    canvas.Font = SmallFont(8, true);
    canvas.Font.Color = clBtnText;
    canvas.Brush.Style = bsClear;
    const char* text = label ? "R" : "L";
    const TSize extent = canvas.TextExtent(text);
    // A letter taller than the bar is left out rather than cut.
    if (extent.cy <= r.Height())
        canvas.TextOut(r.Left + (10 - extent.cx) / 2, r.Top + (r.Height() - extent.cy) / 2, text);
    canvas.Brush.Style = bsSolid;

    TRect lamp{r.Right - 8, r.Top + 2, r.Right - 2, r.Bottom - 2};
    // Only a lamp higher than 3 points has room for a bevel; the fill then shrinks by a point on
    // each side to stay inside it.
    if (lamp.Height() > 3) {
        DrawBevel(&canvas, &lamp, -1, false);
        lamp = TRect{lamp.Left + 1, lamp.Top + 1, lamp.Right - 1, lamp.Bottom - 1};
    }
    FillSolidRect(&canvas, &lamp, lit ? clRed : clBlack);

    const TColor* colours = lit ? kLit : kUnlit;
    GradientX gradient(colours[0], colours[2]);
    gradient.AddStop(colours[1], static_cast<int>(0.66 * kGradientEnd));
    const TRect bar{r.Left + 10, r.Top, r.Right - 10, r.Bottom};
    if (!bar.IsEmpty())
        gradient.Draw(&canvas, &bar);
}

// Marks decibels on a linear amplitude scale: v stands at 10^(v/20) of the length p. With p = 200,
// -6 gives 0.501 * 200, so its mark is 100 points into the gradient.
void Led::RenderScale(TCanvas& canvas, const TRect& r, DrawnRuler* record)
{
    const int p = r.Width() - 20;
    // Labels across the middle have ticks both above and below, so they ask for 14 points of
    // height where a row along one edge asks for 7.
    const int least = scalePosition == 0 ? 14 : 7;
    if (p < 72 || r.Height() < least)
        return;
    static const int wide[] = {-1, -2, -3, -4, -5, -6, -7, -8, -9, -12, -15, -18, -24};
    static const int narrow[] = {-1, -3, -6, -12};
    static const int middle[] = {-1, -2, -3, -6, -9, -12, -18};
    // A longer bar gets more marks: 4 below 168 points, 7 up to 311, 13 from 312 on. The counts on
    // the next line must match the arrays' lengths, since the loop reads that many entries.
    const int* values = p >= 312 ? wide : p < 168 ? narrow : middle;
    const int count = p >= 312 ? 13 : p < 168 ? 4 : 7;
    canvas.Font = SmallFont(9, false);
    const int textHeight = canvas.TextHeight("0");
    const int labelTop = scalePosition == 0   ? r.Top + (r.Height() - textHeight) / 2
                         : scalePosition == 1 ? r.Bottom - textHeight
                                              : r.Top;
    // A label is written twice, its shadow a pixel down and right; a bar too low for the labels' ink in the font in
    // use shows no scale rather than cut labels.
    const QRect digits = LabelInk(&canvas, "0123456789-").adjusted(0, 0, 1, 1);
    if (labelTop + digits.top() < r.Top || labelTop + digits.bottom() >= r.Bottom)
        return;
    const QRect room(r.Left, r.Top, r.Width(), r.Height());
    // Apart from each other: a label that would run into the one before is left out with its ticks.
    LabelRow places(r.Left, r.Right);
    canvas.Brush.Style = bsClear;
    for (int i = 0; i < count; ++i) {
        const int v = values[i];
        const int x = r.Left + 10 + static_cast<int>(std::lround(std::pow(10.0, v / 20.0) * p));
        char text[8];
        std::snprintf(text, sizeof text, "%d", v);
        const QRect ink = LabelInk(&canvas, text).adjusted(0, 0, 1, 1);
        const std::optional<int> textLeft =
            places.Place(x, x - canvas.TextWidth(text) / 2, ink.left(), ink.left() + ink.width());
        if (!textLeft)
            continue;
        // Ticks fill the space between the bar's edge and the label, so a row along the top has
        // none above it and a row along the bottom none below.
        if (scalePosition != -1 && labelTop > r.Top + 1) {
            DrawVLine(&canvas, r.Top + 1, labelTop, x, clBlack);
            if (record)
                record->ticks.emplace_back(x, r.Top + 1, 1, labelTop - r.Top - 1);
        }
        if (scalePosition != 1 && labelTop + textHeight < r.Bottom - 1) {
            DrawVLine(&canvas, labelTop + textHeight, r.Bottom - 1, x, clBlack);
            if (record)
                record->ticks.emplace_back(x, labelTop + textHeight, 1, r.Bottom - 1 - labelTop - textHeight);
        }
        // The shadow goes first, so that the white digits cover it where the two overlap.
        canvas.Font.Color = clBlack;
        canvas.TextRect(r, *textLeft + 1, labelTop + 1, text);
        canvas.Font.Color = clWhite;
        canvas.TextRect(r, *textLeft, labelTop, text);
        if (record)
            record->labels.push_back({QString::fromLatin1(text), ink.translated(*textLeft, labelTop), room});
    }
    canvas.Brush.Style = bsSolid;
}

// Paints both versions in full, so that Draw can show any level by copying columns without a
// painter. The record is emptied first because RenderScale can return without drawing.
void Led::Render()
{
    const int rows = images.height() / 2;
    scale = DrawnRuler{};
    // Each bar in points, scaled to the images' device pixels, the lit one on the rows below the unlit one.
    QPainter painter(&images);
    TCanvas canvas;
    canvas.SetPainter(&painter);
    const TRect r{0, 0, width, height};
    for (int lit = 0; lit < 2; ++lit) {
        // Points are scaled first and moved afterwards, so the shift counts device pixels: with 30
        // rows to a bar, the lit one starts at row 30 whatever the ratio.
        painter.setTransform(QTransform::fromTranslate(0, lit * rows).scale(ratio, ratio));
        RenderBar(canvas, lit != 0, r);
        // The lit bar's scale is the unlit one's: the record keeps the unlit bar's.
        if (showScale)
            RenderScale(canvas, r, lit == 0 ? &scale : nullptr);
    }
    canvas.SetPainter(nullptr);
}

// The span from..to is in points from the bar's left. Its borders go through target.X, so two
// spans that share a border in points also share it in pixels, without a gap or overlap at a
// fractional ratio.
void Led::CopyColumns(const SurfaceView& target, int x, int y, int from, int to, bool lit) const
{
    // The images' device pixels lie on the surface's from the bar's top-left on.
    const int left = target.X(x), top = target.Y(y);
    const int rows = std::min(images.height() / 2, target.height - top);
    // Clips to the image and the surface: a bar whose left is -5 starts with its column 5, and one
    // that runs past the right edge ends at the surface's width.
    const int first = std::max({target.X(x + from) - left, 0, -left});
    const int end = std::min({target.X(x + to) - left, images.width(), target.width - left});
    if (!target.pixels || first >= end)
        return;
    for (int row = std::max(0, -top); row < rows; ++row) {
        const auto* source =
            reinterpret_cast<const uint16_t*>(images.constScanLine(row + (lit ? images.height() / 2 : 0)));
        std::copy(source + first, source + end, target.Row(top + row) + left + first);
    }
}

// The order matters: the peak marker is copied after the lit and unlit spans, which would
// otherwise cover it. With a width of 220, g is 199; a level of 0.5 lights 99 columns from 10 on,
// and a peak of 1 puts the marker on columns 208 and 209, right against the lamp's part at 210.
void Led::Draw(const SurfaceView& target, int x, int y)
{
    if (images.isNull())
        return;
    const int w = width;
    if (redraw) {
        Render();
        CopyColumns(target, x, y, 0, 10, false);
        CopyColumns(target, x, y, w - 10, w, false);
        redraw = false;
    }
    const int g = w - 21;
    const int lit = ClampTrunc(g * level, 0, std::max(g, 0));
    CopyColumns(target, x, y, 10, 10 + lit, true);
    CopyColumns(target, x, y, 10 + lit, w - 10, false);
    if (holdFrames) {
        const int p = ClampTrunc(g * peak, 0, std::max(g, 0));
        CopyColumns(target, x, y, p + 9, p + 11, true);
    }
    CopyColumns(target, x, y, w - 10, w, clipped);
}

// ---- LevelVisual ----

LevelVisual::LevelVisual() : PeakVisual(VisualLevel) {}

// The page holds a reference to this visual and must not outlive it. page_ is a QPointer and turns
// null once Qt has deleted the page, so the delete then does nothing.
LevelVisual::~LevelVisual()
{
    delete page_.data();
}

// With both channels shown, the left bar stands above the right one and their labels run along the
// edges that face each other. A single bar takes the whole height.
void LevelVisual::Layout()
{
    // Remembered because the ratio can change while the size in points stays the same; SetState
    // compares the two.
    laidOutRatio_ = ratio;
    if (channelSelector == 3) {
        left.SetSize(width, height / 2, ratio);
        left.SetScalePosition(1);
        right.SetSize(width, (height + 1) / 2, ratio);
        right.SetScalePosition(-1);
    } else {
        Led& shown = channelSelector == 2 ? right : left;
        shown.SetSize(width, height, ratio);
        shown.SetScalePosition(0);
    }
}

void LevelVisual::SetState(const Svp::State* state, int mask)
{
    const int oldWidth = width;
    const int oldHeight = height;
    const int oldSelector = channelSelector;
    PeakVisual::SetState(state, mask);
    if (mask & (Svp::StateWidth | Svp::StateHeight | Svp::StateChannelSelector)) {
        if (width == oldWidth && height == oldHeight && channelSelector == oldSelector && ratio == laidOutRatio_)
            return;
        Layout();
    }
    if (mask & Svp::StateFrameRate) {
        left.SetBallistics(live_.decayTime, live_.holdTime, framesPerSecond);
        right.SetBallistics(live_.decayTime, live_.holdTime, framesPerSecond);
    }
}

// A click on a lamp counts when the button goes down and comes up there: pressed_ keeps the first
// half, and hovering_ must still be set at the release. Only x is tested, so the lamp columns of
// both bars act as one, and the request puts out both lamps.
int LevelVisual::Input(const Svp::Event* event)
{
    if (!event)
        return 0;
    const bool onLamp = event->x > width - 10;
    switch (event->code) {
    case Svp::EventEnter:
    case Svp::EventMove:
        hovering_ = true;
        lastX_ = event->x;
        lastY_ = event->y;
        break;
    case Svp::EventLeave:
        hovering_ = false;
        break;
    case Svp::EventButtonDown:
        lastX_ = event->x;
        pressed_ = onLamp;
        break;
    case Svp::EventButtonUp:
        lastX_ = event->x;
        if (pressed_ && hovering_ && onLamp)
            clipResetRequested = true;
        pressed_ = false;
        break;
    default:
        break;
    }
    return 0;
}

// Runs at the start of Paint, so live_ and the bars change between frames and not during one. The
// scale is part of the prepared images, so new settings mark the whole pane dirty.
void LevelVisual::TakeSettings()
{
    LevelSettings next;
    if (!settings_.Take(next))
        return;
    live_ = next;
    left.SetShowScale(next.showScale);
    right.SetShowScale(next.showScale);
    left.SetBallistics(next.decayTime, next.holdTime, framesPerSecond);
    right.SetBallistics(next.decayTime, next.holdTime, framesPerSecond);
    dirty = 1;
}

bool LevelVisual::Paint(const Svp::DrawInfo* info)
{
    TakeSettings();
    if (width < 1 || height < 1)
        return false;
    const SurfaceView surface = Surface(*info);
    // The label and the lamp take 20 points, which leaves nothing for a gradient. The pane is
    // filled once and then left alone until it is dirty again.
    if (width <= 20) {
        if (!dirty)
            return false;
        FillSurfaceRect(surface, 0, 0, width, height, Pixel565(ColorToRGB(clBtnFace)));
        rulers.clear();
        dirty = 0;
        return true;
    }
    // Reading and clearing in one step keeps a request made at this moment on the GUI thread from
    // being lost between a test and a store.
    if (clipResetRequested.exchange(false)) {
        left.clipped = right.clipped = false;
        dirty = 1;
    }
    // The Leds hold the lamps between frames. Their state is copied in for PeakScan to add new
    // clips to, and goes back below to the bars that are shown.
    clipped[0] = left.clipped;
    clipped[1] = right.clipped;
    double peaks[2] = {0, 0};
    // Missing samples count as silence: the peaks stay 0 and the bars sink by their ballistics.
    if (!info->samples) {
        if (left.Resting() && right.Resting() && !dirty)
            return false;
    } else {
        PeakScan(info->samples, peaks[0], peaks[1]);
    }
    // Kept because dirty is cleared before the bars are drawn, while place has to wait until Draw
    // has rendered the scale anew.
    const bool redrawn = dirty;
    if (dirty) {
        // A size or state change: the bars' fixed parts are drawn anew.
        left.redraw = right.redraw = true;
        dirty = 0;
        rulers.clear();
    }
    // Each bar's scale, where the bar stands on the surface.
    const auto place = [this](const Led& led, int y) {
        // A Led records its scale from its own top, so a copy is moved down to where the bar
        // stands.
        DrawnRuler scale = led.scale;
        for (DrawnText& label : scale.labels) {
            label.rect.translate(0, y);
            label.room.translate(0, y);
        }
        for (QRect& tick : scale.ticks)
            tick.translate(0, y);
        rulers.push_back(std::move(scale));
    };
    // The selector is a set of bits: 1 shows the left channel, 2 the right, 3 both.
    const bool showLeft = channelSelector & 1;
    if (showLeft) {
        left.Update(peaks[0]);
        left.clipped = clipped[0];
        left.Draw(surface, 0, 0);
        if (redrawn)
            place(left, 0);
    }
    if (channelSelector & 2) {
        const int y = showLeft ? height - height / 2 : 0;
        right.Update(peaks[1]);
        right.clipped = clipped[1];
        right.Draw(surface, 0, y);
        if (redrawn)
            place(right, y);
    }
    return true;
}

Sbase::Page* LevelVisual::CreatePage()
{
    if (page)
        return page;
    // Filled from the latest posted settings and not from live_, which lags behind until the next
    // Paint.
    auto* form = new TLevelPage(*this);
    form->Fill(Settings());
    page_ = form;
    return new SXVisualPage(this, form, 0, "VisualVUMeter.html");
}

bool LevelVisual::WriteConfig(Sbase::ConfigWrite* stream)
{
    const LevelSettings s = Settings();
    try {
        WriteConfigField<int32_t>(stream, kLevelBlobVersion);
        WriteConfigField<uint8_t>(stream, s.showScale ? 1 : 0);
        WriteConfigField<double>(stream, s.decayTime);
        WriteConfigField<double>(stream, s.holdTime);
        return true;
    } catch (const Sbase::ConfigException&) {
        return false;
    }
}

bool LevelVisual::ReadConfig(Sbase::ConfigRead* stream)
{
    // The fields are read into locals in the order WriteConfig writes them, and checked together
    // before anything is posted.
    int32_t version = 0;
    uint8_t showScale = 0;
    double decayTime = 0, holdTime = 0;
    try {
        ReadConfigField(stream, version);
        if (version != kLevelBlobVersion)
            return false;
        ReadConfigField(stream, showScale);
        ReadConfigField(stream, decayTime);
        ReadConfigField(stream, holdTime);
    } catch (const Sbase::ConfigException&) {
        return false;
    }
    if (showScale > 1 || !ValidTimes(decayTime, holdTime))
        return false;
    const LevelSettings s{showScale != 0, decayTime, holdTime};
    PostSettings(s);
    if (page_)
        page_->Fill(s);
    return true;
}

TLevelPage::TLevelPage(LevelVisual& visual, QWidget* owner) : TFormVisualPage(owner), visual_(visual)
{
    setWindowTitle(QStringLiteral("VU Meter"));
    resize(330, 107);
    Axis = new QCheckBox(QString::fromUtf8("显示坐标"), this);
    Axis->setGeometry(8, 8, 150, 19);
    ResetClip = new QPushButton(QString::fromUtf8("重设剪辑"), this);
    ResetClip->setGeometry(240, 4, 82, 25);
    auto row = [this](const char* caption, int top, double max) {
        auto* frame = new TNumFrame(this);
        frame->setGeometry(8, top, 314, 36);
        frame->SetPromptWidth(110);
        frame->SetValueWidth(50);
        frame->SetCaption(QString::fromUtf8(caption));
        frame->SetDecimal(2);
        // The upper limit tells the two rows apart: 10 belongs to the decay, which may not reach
        // zero, and 60 to the hold, which may. Both ranges match ValidTimes.
        frame->SetMin(max == 10 ? 0.01 : 0);
        frame->SetMax(max);
        frame->SetLine(0.1);
        frame->SetPage(1);
        // Hooked up after the limits are set: Post reads both DecayTime and PeakTime, and neither
        // is assigned until its row has been returned.
        frame->OnChange = [this] { Post(); };
        return frame;
    };
    DecayTime = row("衰减时间(s)：", 32, 10);
    PeakTime = row("峰值保持时间(s)：", 68, 60);
    // Qt sends clicked for the user's clicks but not for setChecked, so Fill does not post through
    // this connection.
    connect(Axis, &QCheckBox::clicked, this, [this] { Post(); });
    connect(ResetClip, &QPushButton::clicked, this, [this] { visual_.clipResetRequested = true; });
}

// Setting one field can report a change while the others still hold old values. filling_ makes
// Post ignore it, so no mixture of old and new is posted.
void TLevelPage::Fill(const LevelSettings& settings)
{
    filling_ = true;
    Axis->setChecked(settings.showScale);
    DecayTime->SetValue(settings.decayTime);
    PeakTime->SetValue(settings.holdTime);
    filling_ = false;
}

void TLevelPage::Post()
{
    if (filling_)
        return;
    LevelSettings s;
    s.showScale = Axis->isChecked();
    s.decayTime = DecayTime->Value();
    s.holdTime = PeakTime->Value();
    // Times out of range are dropped, and the last posted settings stay in force.
    if (ValidTimes(s.decayTime, s.holdTime))
        visual_.PostSettings(s);
}

// ---- AnalogVisual ----

AnalogVisual::AnalogVisual() : PeakVisual(VisualAnalog) {}

namespace {

// Degrees run anticlockwise from the right. The sine is subtracted because y grows downwards:
// radius 50 at 90 degrees around (100, 100) gives (100, 50).
QPointF PolarPoint(double cx, double cy, double radius, double degrees)
{
    const double a = degrees * kVisualPi / 180.0;
    return QPointF(cx + radius * std::cos(a), cy - radius * std::sin(a));
}

QPoint RoundPoint(const QPointF& p)
{
    return QPoint(static_cast<int>(std::lround(p.x())), static_cast<int>(std::lround(p.y())));
}

void Pie(QPainter& painter, int cx, int cy, int radius, double from, double to, TColor colour)
{
    const QColor c = ToQColor(colour);
    painter.setPen(Qt::NoPen);
    painter.setBrush(c);
    // Qt counts pie angles in sixteenths of a degree, so 45 becomes 720.
    painter.drawPie(QRect(cx - radius, cy - radius, 2 * radius, 2 * radius), static_cast<int>(from * 16),
                    static_cast<int>((to - from) * 16));
}

} // namespace

// Paints eleven sectors of 90 / 11, about 8.18 degrees, from right to left and numbered 10 down to
// 0; the rightmost is the clip lamp. Each is a full pie from the pivot. PaintFace must run
// afterwards to cover the inner 88% and leave a ring.
void AnalogVisual::PaintDial(QPainter& painter, int f, int c, int m)
{
    const int radius = static_cast<int>(f * 0.84);
    const double step = 90.0 / 11;
    for (int i = 0; i <= 10; ++i) {
        const double from = 45 + i * step;
        TColor fill, text;
        if (i == 0) {
            fill = clipped[channelSelector == 2 ? 1 : 0] ? clRed : clMaroon;
            text = fill == clRed ? clBlack : clWhite;
            const QPoint p0 = RoundPoint(PolarPoint(c, m, radius, 45));
            const QPoint p1 = RoundPoint(PolarPoint(c, m, radius, 45 + step));
            // The click area takes the sector's two outer corners and doubles their distance to
            // the left and downwards. With a radius of 84 and the pivot at (100, 100) they are
            // (159, 41) and (150, 33), which gives left 141, top 33, right 159 and bottom 49.
            lamp = TRect{2 * p1.x() - p0.x(), p1.y(), p0.x(), 2 * p0.y() - p1.y()};
        } else if (i % 2) {
            fill = clSilver;
            text = clBlack;
        } else {
            fill = clGray;
            text = clWhite;
        }
        Pie(painter, c, m, radius, from, from + step, fill);
        if (f > 69) {
            QFont font = TFont{}.ToQFont();
            font.setPixelSize(std::max(1, static_cast<int>(f * 0.075)));
            painter.setFont(font);
            painter.setPen(ToQColor(text));
            const QPoint at = RoundPoint(PolarPoint(c, m, 0.94 * radius, from + step / 2));
            painter.drawText(QRect(at.x() - 20, at.y() - 20, 40, 40), Qt::AlignCenter, QString::number(10 - i));
        }
    }
}

void AnalogVisual::PaintFace(QPainter& painter, int f, int c, int m)
{
    const int inner = static_cast<int>(f * 0.84 * 0.88);
    Pie(painter, c, m, inner, 45, 135, clGray);
    // The level can reach 1.03, which turns the needle to 42.3 degrees, past the dial's end at 45.
    // This wedge wipes what was drawn there when the face is painted without the dial.
    Pie(painter, c, m, inner, 22.5, 45, clBtnFace);
    // The disc around the pivot wipes the needles' tails, which reach back 0.1 of f.
    const int hub = static_cast<int>(f * 0.2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ToQColor(clBtnFace));
    painter.drawEllipse(QRect(c - hub, m - hub, 2 * hub, 2 * hub));
}

void AnalogVisual::PaintNeedles(const SurfaceView& surface, int f, int c, int m)
{
    // Written straight into the surface: a handful of pixels a frame need no painter.
    const double back = 0.1 * f;
    const double front = 0.84 * 0.88 * 0.97 * f;
    auto needle = [&](double value, int dx, int dy, TColor colour) {
        // 0 points left at 135 degrees, 0.5 straight up at 90, and 1 right at 45.
        const double angle = 135 - 90 * value;
        // The negative radius puts this end on the far side of the pivot, as the needle's tail.
        const QPoint a = RoundPoint(PolarPoint(c, m, -back, angle)) + QPoint(dx, dy);
        const QPoint b = RoundPoint(PolarPoint(c, m, front, angle)) + QPoint(dx, dy);
        SurfaceLine(surface, a.x(), a.y(), b.x(), b.y(), Pixel565(ColorToRGB(colour)));
    };
    // Later strokes cover earlier ones: each colour lies over its black shadow, the level needle
    // over the peak needle, and the white cap over the pivot.
    needle(peak, 2, 1, clBlack);
    needle(peak, 0, -1, clRed);
    needle(level, 2, 1, clBlack);
    SurfaceEllipse(surface, c, m - 1, c + 5, m + 4, 0);
    needle(level, 0, -1, clLime);
    SurfaceEllipse(surface, c - 2, m - 3, c + 3, m + 2, 0xFFFF);
}

bool AnalogVisual::Paint(const Svp::DrawInfo* info)
{
    if (width <= 0 || height <= 0 || !info->dc)
        return false;
    // Only looked at here, so that a request gets past the early return; the exchange below takes
    // it.
    const bool reset = clipResetRequested.load();
    if (!info->samples && !(level > 0) && !(peak > 0) && !dirty && !reset)
        return false;
    if (clipResetRequested.exchange(false)) {
        clipped[0] = clipped[1] = false;
        dirty = 1;
        // Ends the hold, so the peak needle can start to sink at once.
        holdLeft = 0;
    }
    const int shown = channelSelector == 2 ? 1 : 0;
    double peaks[2] = {0, 0};
    if (info->samples) {
        const bool before = clipped[shown];
        PeakScan(info->samples, peaks[0], peaks[1]);
        // The lamp belongs to the dial, which is painted only in a dirty frame.
        if (clipped[shown] != before)
            dirty = 1;
    }
    // Moves the needle 30% of the way to the new peak each frame: a steady 1 after silence gives
    // 0.3, 0.51, 0.657.
    level = 0.7 * level + 0.3 * peaks[shown];
    if (level > 1.03)
        level = 1.03;
    // A new highest value is held for three seconds of frames, 180 at 60 a second, and then loses
    // 5% a frame.
    if (level > peak) {
        peak = level;
        holdLeft = 3 * framesPerSecond;
    } else if (holdLeft > 0) {
        --holdLeft;
    } else {
        peak *= 0.95;
    }

    // f fits the dial to the tighter of width and height, and the pivot m lies a little more than
    // one radius down. On a pane of 100 by 100, f is 84 and m is 71; half the 29 spare points go
    // below it, so it moves to 86. On a wide, low pane m stays below the bottom edge.
    const int f = std::min(static_cast<int>(height * 1.66), static_cast<int>(width * 0.84));
    int m = static_cast<int>(f * 0.84 * 1.02);
    if (m < height)
        m = height - (height - m) / 2;
    const int c = width / 2;
    QPainter& painter = *info->dc;
    const SurfaceView surface = Surface(*info);
    if (dirty) {
        painter.fillRect(0, 0, width, height, ToQColor(clBtnFace));
        dirty = 0;
        // Too small for a dial: the blank pane is the whole picture, and later frames draw nothing
        // until it is dirty again.
        if (f < 20)
            return true;
        PaintDial(painter, f, c, m);
        PaintFace(painter, f, c, m);
        // The dial with its empty face is the same every frame until the next change: kept, and put back
        // under the needles instead of painting the face again.
        const size_t columns = static_cast<size_t>(surface.width);
        // Copied before PaintNeedles runs, or the kept picture would have needles in it.
        background_.resize(columns * static_cast<size_t>(surface.height));
        for (int y = 0; y < surface.height; ++y)
            std::memcpy(background_.data() + y * columns, surface.Row(y), columns * sizeof(uint16_t));
    } else if (f < 20) {
        return false;
    } else if (background_.size() == static_cast<size_t>(surface.width) * static_cast<size_t>(surface.height)) {
        const size_t columns = static_cast<size_t>(surface.width);
        for (int y = 0; y < surface.height; ++y)
            std::memcpy(surface.Row(y), background_.data() + y * columns, columns * sizeof(uint16_t));
    } else {
        // The kept picture does not fit this surface, so the face is painted over the last needles
        // instead.
        PaintFace(painter, f, c, m);
    }
    PaintNeedles(surface, f, c, m);
    return true;
}

int AnalogVisual::Input(const Svp::Event* event)
{
    if (event && event->code == Svp::EventButtonDown && event->x >= lamp.Left && event->x <= lamp.Right &&
        event->y >= lamp.Top && event->y <= lamp.Bottom)
        clipResetRequested = true;
    return 0;
}
