/*
 * Offers free functions for painting on a canvas, mixing colours and changing rectangles; they
 * keep no state between calls. Lines and frames are all reduced to FillSolidRect, which puts the
 * brush back. DrawBevel sets the brush itself and leaves a different colour in it. The colour
 * routines work byte by byte, with shifts of 0, 8 and 16, and those that must compare or compute
 * real values resolve system colours with ColorToRGB first.
 */
#include "display/DrawHelpers.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <limits>

void FillSolidRect(TCanvas* canvas, const TRect* r, TColor colour)
{
    // The whole brush is saved, since both colour and style are changed for the fill.
    TBrush saved = canvas->Brush;
    canvas->Brush.Color = colour;
    canvas->Brush.Style = bsSolid;
    canvas->FillRect(*r);
    canvas->Brush = saved;
}

void DrawVLine(TCanvas* canvas, int top, int bottom, int x, TColor colour)
{
    TRect r{x, top, x + 1, bottom};
    FillSolidRect(canvas, &r, colour);
}

void DrawVLineInRect(TCanvas* canvas, const TRect* r, int x, TColor colour)
{
    DrawVLine(canvas, r->Top, r->Bottom, x, colour);
}

void DrawHLine(TCanvas* canvas, int left, int right, int y, TColor colour)
{
    TRect r{left, y, right, y + 1};
    FillSolidRect(canvas, &r, colour);
}

void DrawHLineInRect(TCanvas* canvas, const TRect* r, int y, TColor colour)
{
    DrawHLine(canvas, r->Left, r->Right, y, colour);
}

void DrawFrame(TCanvas* canvas, const TRect* r, int width, TColor colour)
{
    const int l = r->Left, t = r->Top, rt = r->Right, b = r->Bottom, w = width;
    // The four bars do not overlap, so no pixel is painted twice. For a 10 by 10 rectangle and
    // width 2, the left bar takes rows 0 to 9, the top one columns 2 to 9, the right one rows 2 to
    // 9 and the bottom one columns 2 to 7.
    const TRect bars[] = {{l, t, l + w, b}, {l + w, t, rt, t + w}, {rt - w, t + w, rt, b}, {l + w, b - w, rt - w, b}};
    for (const TRect& bar : bars)
        FillSolidRect(canvas, &bar, colour);
}

void DrawBevel(TCanvas* canvas, const TRect* r, int depth, bool fillInside)
{
    TColor upperLeft = clBtnHighlight;
    TColor lowerRight = clBtnShadow;
    // A sunken bevel is a raised one with light and shadow exchanged; the ring count is then the
    // absolute depth.
    if (depth < 0) {
        std::swap(upperLeft, lowerRight);
        depth = -depth;
    }
    const int l = r->Left, t = r->Top, rt = r->Right, b = r->Bottom;
    const TBrushStyle style = canvas->Brush.Style;
    auto fill = [&](const TRect& part, TColor colour) {
        canvas->Brush.Color = colour;
        canvas->Brush.Style = bsSolid;
        canvas->FillRect(part);
    };
    // Ring i lies i pixels inside r, so the rings go from the outside inwards. Depth 0 paints
    // none.
    for (int i = 0; i < depth; ++i) {
        // Each line runs from its first to its last pixel of the ring, both included.
        fill({l + i, b - 1 - i, rt - i, b - i}, lowerRight);
        fill({rt - 1 - i, t + i, rt - i, b - i}, lowerRight);
        // The upper-left lines go last, so they own the top-right and bottom-left corners of the ring.
        fill({l + i, t + i, rt - i, t + i + 1}, upperLeft);
        fill({l + i, t + i, l + i + 1, b - i}, upperLeft);
        // The two corners where light and shadow meet get the neutral face colour. They are the
        // corners of the outermost ring on every pass.
        canvas->SetPixel(rt - 1, t, clBtnFace);
        canvas->SetPixel(l, b - 1, clBtnFace);
    }
    canvas->Brush.Style = style;
    // Only the style returns to the caller's value. The brush colour afterwards is the upper-left
    // one, with or without the inner fill.
    canvas->Brush.Color = upperLeft;
    if (fillInside) {
        TRect inside{l + depth, t + depth, rt - depth, b - depth};
        TColor saved = canvas->Brush.Color;
        FillSolidRect(canvas, &inside, clBtnFace);
        canvas->Brush.Color = saved;
    }
}

void DrawStyledText(TCanvas* canvas, int x, int y, const char* text, int style, const TRect* clip)
{
    const TColor fontColour = canvas->Font.Color;
    struct Pass {
        TColor colour;
        int offset;
    };
    // The passes are painted in order, so the second lies over the first. An offset of 1 moves a
    // pass one pixel right and down. Style 2 and unknown styles keep the single pass in the font
    // colour.
    Pass first{fontColour, 0};
    Pass second{fontColour, 0};
    bool twoPasses = false;
    switch (style) {
    case 0:
        first = {clBtnHighlight, 1};
        second = {clBtnShadow, 0};
        twoPasses = true;
        break;
    case 1:
        first = {clBtnHighlight, 0};
        second = {clBtnShadow, 1};
        twoPasses = true;
        break;
    case 3:
        first = {clWindowText, 0};
        break;
    case 4:
        first = {fontColour, 1};
        second = {clWhite, 0};
        twoPasses = true;
        break;
    default:
        break;
    }
    auto draw = [&](const Pass& pass) {
        canvas->Font.Color = pass.colour;
        if (clip)
            canvas->TextRect(*clip, x + pass.offset, y + pass.offset, text);
        else
            canvas->TextOut(x + pass.offset, y + pass.offset, text);
    };
    draw(first);
    // Two shifted passes in one colour would run together into thicker letters, so the second is
    // left out. The comparison uses resolved colours, because a system colour and a plain one may
    // look the same.
    if (twoPasses && ColorToRGB(second.colour) != ColorToRGB(first.colour))
        draw(second);
    canvas->Font.Color = fontColour;
}

void AverageColour(TColor& a, TColor b)
{
    // The bytes are used as they stand, without resolving system colours; b's high byte has no
    // influence.
    TColor result = a & 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8) {
        // The sum needs nine bits, which is why it is halved before it is shifted into place.
        // Halves round down: 255 and 0 give 127.
        TColor sum = ((a >> shift) & 0xFF) + ((b >> shift) & 0xFF);
        result |= (sum >> 1) << shift;
    }
    a = result;
}

TColor BrightenColour(TColor colour, double factor)
{
    const TColor plain = ColorToRGB(colour);
    // Factor 1.5 gives a delta of 127, so a channel of 100 becomes 227 and one of 200 stops at
    // 255. The same amount is added to all channels; it is not a multiplication.
    const double delta = std::trunc((factor - 1) * 255);
    TColor result = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        double channel = std::clamp(double((plain >> shift) & 0xFF) + delta, 0.0, 255.0);
        result |= TColor(channel) << shift;
    }
    return result;
}

void TintPixel(unsigned char pixel[3], const unsigned char from[3], const unsigned char to[3], int divisor,
               double offset, bool keepOrder)
{
    // The factors are the usual brightness weights for blue, green and red and add up to 1. With
    // divisor 255 and offset 0, a black pixel gives weight 0 and so the from colour, and a white
    // one comes out at about 1, the to colour. It must be computed before the pixel is
    // overwritten.
    const double w = (0.114 * pixel[0] + 0.587 * pixel[1] + 0.299 * pixel[2]) / divisor + offset;
    // Out-of-range weights wrap like the byte stores they end in; the conversion goes through a wide
    // integer so the wrap is defined.
    auto mix = [w](int a, int b) {
        double v = std::trunc(a + (b - a) * w);
        // Converting a double outside the integer's range is undefined, so the value is limited
        // first.
        v = std::clamp(v, double(std::numeric_limits<long long>::min() / 2),
                       double(std::numeric_limits<long long>::max() / 2));
        // Only the low byte is kept: 300 is stored as 44 and -1 as 255.
        return static_cast<unsigned char>(static_cast<long long>(v));
    };
    pixel[1] = mix(from[1], to[1]);
    unsigned char c0 = mix(from[0], to[0]);
    unsigned char c2 = mix(from[2], to[2]);
    // Without keepOrder the outer channels change places, which puts the red of from and to into
    // the pixel's last byte. With it, the bytes stay in the order of from and to.
    pixel[0] = keepOrder ? c0 : c2;
    pixel[2] = keepOrder ? c2 : c0;
}

TColor GetNearestColor(TCanvas* canvas, TColor colour)
{
    const TColor plain = ColorToRGB(colour);
    const QImage* image = canvas ? canvas->Image() : nullptr;
    if (!image || image->isNull())
        return plain;
    if (image->format() == QImage::Format_Indexed8 || image->format() == QImage::Format_Mono ||
        image->format() == QImage::Format_MonoLSB) {
        // A palette surface: the closest table entry by squared distance.
        TColor best = plain;
        // Any real distance is smaller than this start value, so the first entry is always taken.
        // On a tie the earlier entry stays, and an empty table returns the plain colour.
        long long bestDistance = std::numeric_limits<long long>::max();
        for (QRgb entry : image->colorTable()) {
            TColor c = FromQRgb(entry);
            long long dr = GetRValue(c) - GetRValue(plain), dg = GetGValue(c) - GetGValue(plain),
                      db = GetBValue(c) - GetBValue(plain);
            long long distance = dr * dr + dg * dg + db * db;
            if (distance < bestDistance) {
                bestDistance = distance;
                best = c;
            }
        }
        return best;
    }
    // Direct-colour surfaces: let one pixel of the same format round the colour.
    QImage probe(1, 1, image->format());
    probe.setPixel(0, 0, ToQRgb(plain));
    return FromQRgb(probe.pixel(0, 0));
}

void FitFontHeight(TFont* font, int height)
{
    TBitmap scratch(1, 1);
    TCanvas* canvas = scratch.Canvas();
    // The font is copied into the scratch canvas at each call, so a new Height is seen by the next
    // measurement.
    auto measure = [&] {
        canvas->Font = *font;
        return canvas->TextHeight("X");
    };
    font->Height = height;
    int measured = measure();
    if (measured > height)
        font->Height = height - 1;
    else if (measured < height)
        font->Height = height + 1;
    // A single step is tried, and it is taken back if the text is still or now too tall. For
    // height 10 and a measured 9, 11 is tried; if that measures 12, the height returns to 10.
    if (font->Height != height && measure() > height)
        font->Height = height;
}

TRect GetWorkArea()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    QRect area = screen->availableGeometry();
    // QRect's right() and bottom() name the last pixel inside, so the exclusive edges are computed
    // from width and height.
    return {area.left(), area.top(), area.left() + area.width(), area.top() + area.height()};
}

TRect& InflateRectBy(TRect& r, int dx, int dy)
{
    // Each side moves by the full amount, so dx = 2 makes the rectangle 4 wider; negative values
    // shrink it.
    r.Left -= dx;
    r.Top -= dy;
    r.Right += dx;
    r.Bottom += dy;
    return r;
}

void MoveRectTo(TRect& r, int x, int y)
{
    // The new rectangle is complete before it is assigned, so width and height still come from the
    // old edges.
    r = {x, y, x + r.Width(), y + r.Height()};
}

TRect& OffsetRectBy(TRect& r, int dx, int dy)
{
    r.Left += dx;
    r.Right += dx;
    r.Top += dy;
    r.Bottom += dy;
    return r;
}
