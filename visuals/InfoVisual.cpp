/*
 * Draws the time as text centred in the area left of a narrow strip, and a play symbol above a
 * record symbol in that strip. Each paint compares the time and both states with what was last
 * drawn, so unchanged digits are left alone. An active symbol also runs two countdowns measured in
 * paints, one to the next dimming step and one to the next full redraw. SetState derives their
 * periods from the frame rate.
 */
#include "visuals/InfoVisual.h"

#include "engine/NumText.h"
#include "visuals/VisualArithmetic.h"
#include "visuals/VisualCatalogue.h"
#include "visuals/VisualSurface.h"

#include <climits>

namespace {

constexpr int kStrip = 20; // width of the symbol strip at the right

} // namespace

InfoVisual::InfoVisual() : DelphiVisual(VisualInfo) {}

void InfoVisual::SetState(const Svp::State* state, int mask)
{
    DelphiVisual::SetState(state, mask);
    if (mask & Svp::StateFrameRate) {
        // At 60 frames per second this gives 96 paints between redraws and a fade step every 6th
        // paint. Zeroed countdowns make an active symbol redraw at the next paint.
        redrawPeriod = static_cast<int>(framesPerSecond * 1.6);
        fadePeriod = framesPerSecond / 9;
        playRedraw = recordRedraw = playFade = recordFade = 0;
    }
}

bool InfoVisual::Paint(const Svp::DrawInfo* info)
{
    if (width <= 0 || height <= 0)
        return false;
    if (dirty) {
        // Forgetting the last values makes the digits and both symbols draw again within this same
        // paint.
        lastTenths = lastPlay = lastRecord = -1;
        dirty = 0;
    }
    bool changed = false;
    // Whole tenths decide whether the text is redrawn: 12.34 s and 12.39 s both give 123.
    const int tenths = ClampTrunc(info->time * 10, INT_MIN, INT_MAX);
    if (tenths != lastTenths) {
        lastTenths = tenths;
        char text[kNumTextSize];
        FormatTimeText(info->time, text, -1, 1);
        // The program's face in bold stands in for the large form font the digits were designed with.
        canvas.Font = TFont{};
        canvas.Font.Height = 13;
        canvas.Font.Style = fsBold;
        canvas.Font.Color = clLime;
        canvas.Brush.Style = bsSolid;
        canvas.Brush.Color = clBlack;
        const TRect area{0, 0, width - kStrip, height};
        const TSize extent = canvas.TextExtent(text);
        canvas.TextRect(area, (area.Width() - extent.cx) / 2, (height - extent.cy) / 2, text);
        changed = true;
    }
    // The |= evaluates its right side even when changed is already true, so both symbols keep
    // counting down.
    changed |= PaintSymbol(info, false, playState, lastPlay, playRedraw, playFade);
    changed |= PaintSymbol(info, true, recordState, lastRecord, recordRedraw, recordFade);
    return changed;
}

bool InfoVisual::PaintSymbol(const Svp::DrawInfo* info, bool record, int state, int& last, int& redraw, int& fade)
{
    const int left = width - kStrip;
    const int top = record ? height / 2 : 0;
    // With an odd height the lower block gets the extra row: 25 splits into 12 and 13.
    const int bottom = record ? height : height / 2;
    bool changed = false;
    // State 0 neither fades nor counts down, so its symbol stays as drawn until the state changes
    // or the picture is dirty.
    if (state != 0) {
        if (--fade < 1) {
            FadeStep(Surface(*info), left, top, kStrip, bottom - top);
            fade = fadePeriod;
        }
        --redraw;
        changed = true;
    }
    if (state == last && redraw >= 0)
        return changed;
    canvas.Brush.Style = bsSolid;
    canvas.Brush.Color = clBlack;
    // Clearing the block removes the dimmed remains and any previous symbol.
    canvas.FillRect(TRect{left, top, width, bottom});
    canvas.Pen.Style = psSolid;
    if (record)
        DrawRecordSymbol(state, left, height / 2 + 1);
    else
        DrawPlaySymbol(state, left, 2);
    last = state;
    redraw = redrawPeriod;
    fade = fadePeriod;
    return true;
}

void InfoVisual::DrawPlaySymbol(int state, int L, int T)
{
    // Pen and brush share the colour, so outline and filling match; this replaces the black brush
    // used for clearing.
    canvas.Pen.Color = canvas.Brush.Color = state == Svp::PlayStopped ? clGreen : clLime;
    switch (state) {
    case Svp::PlayStopped:
        canvas.Rectangle(L + 3, T, L + 10, T + 7);
        break;
    case Svp::PlayPaused:
        canvas.Rectangle(L + 3, T, L + 6, T + 7);
        canvas.Rectangle(L + 7, T, L + 10, T + 7);
        break;
    case Svp::PlayRewinding:
        canvas.Polygon({{L + 7, T}, {L, T + 3}, {L + 7, T + 6}});
        canvas.Polygon({{L + 15, T}, {L + 8, T + 3}, {L + 15, T + 6}});
        break;
    case Svp::PlayForward:
        canvas.Polygon({{L, T}, {L + 7, T + 3}, {L, T + 6}});
        canvas.Polygon({{L + 8, T}, {L + 15, T + 3}, {L + 8, T + 6}});
        break;
    default:
        canvas.Polygon({{L + 10, T + 3}, {L + 3, T + 6}, {L + 3, T}});
        break;
    }
}

void InfoVisual::DrawRecordSymbol(int state, int L, int T)
{
    canvas.Pen.Color = canvas.Brush.Color = state == Svp::RecordOff ? clMaroon : clRed;
    switch (state) {
    case Svp::RecordOff:
        canvas.Rectangle(L + 3, T, L + 10, T + 7);
        break;
    case Svp::RecordPaused:
        canvas.Rectangle(L + 3, T, L + 6, T + 7);
        canvas.Rectangle(L + 7, T, L + 10, T + 7);
        break;
    default:
        canvas.Ellipse(L + 3, T, L + 10, T + 7);
        break;
    }
}
