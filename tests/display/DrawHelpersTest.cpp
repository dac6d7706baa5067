// Drawing helpers and gradients checked pixel by pixel on real images.
#include "display/DrawHelpers.h"
#include "display/Gradient.h"

#include <gtest/gtest.h>

#include <QImage>

namespace {

// Checks drawing helpers, colour and rectangle arithmetic and gradient painting against exact
// expected values. Tests that paint build a small surface filled with one known background colour,
// draw through its canvas and read single pixels back from the bitmap's image. A pixel still
// holding the background therefore counts as untouched, which lets the tests prove where painting
// stopped as well as where it happened. Several tests also read the canvas brush or font
// afterwards, since what a helper leaves behind there is part of its expected behaviour.
constexpr TColor kBackground = RGB(1, 2, 3);

// The constructor leaves the brush colour at the background, so a test that cares about the brush
// after drawing sets its own value first.
struct DrawHelpersSurface {
    explicit DrawHelpersSurface(int w, int h) : bitmap(w, h)
    {
        TCanvas* c = bitmap.Canvas();
        c->Brush.Color = kBackground;
        c->FillRect({0, 0, w, h});
    }
    TCanvas* canvas() { return bitmap.Canvas(); }
    // QImage packs a pixel with blue in the low byte, while TColor keeps red there, so the value
    // is converted before it is compared with colour constants.
    TColor at(int x, int y) { return FromQRgb(bitmap.Image().pixel(x, y)); }
    TBitmap bitmap;
};

// Bounding box of the pixels that differ from the background.
TRect Changed(DrawHelpersSurface& s)
{
    const QImage& image = s.bitmap.Image();
    // Starts inside out, with the left and top at the far edges and the right and bottom at zero,
    // so the first differing pixel sets all four sides. If nothing differs, the box is returned in
    // this inverted state.
    TRect box{image.width(), image.height(), 0, 0};
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (FromQRgb(image.pixel(x, y)) != kBackground) {
                box.Left = std::min(box.Left, x);
                box.Top = std::min(box.Top, y);
                // Right and bottom are exclusive, hence the added one: a single mark at x = 5
                // gives Left 5 and Right 6.
                box.Right = std::max(box.Right, x + 1);
                box.Bottom = std::max(box.Bottom, y + 1);
            }
    return box;
}

} // namespace

TEST(DrawHelpers, LinesAndFillsPaintExactPixelsAndLeaveTheBrushAlone)
{
    DrawHelpersSurface s(12, 12);
    TCanvas* c = s.canvas();
    c->Brush.Color = clLime;
    c->Brush.Style = bsClear; // a clear brush does not stop the helpers
    // The range comes first and the fixed coordinate last: this paints rows 2 to 4 of column 3,
    // and the next call paints columns 6 to 8 of row 8.
    DrawVLine(c, 2, 5, 3, clRed);
    DrawHLine(c, 6, 9, 8, clBlue);
    TRect r{0, 10, 4, 12};
    FillSolidRect(c, &r, clBtnFace);
    EXPECT_EQ(c->Brush.Color, clLime);
    EXPECT_EQ(c->Brush.Style, bsClear);

    EXPECT_EQ(s.at(3, 1), kBackground);
    EXPECT_EQ(s.at(3, 2), clRed);
    EXPECT_EQ(s.at(3, 4), clRed);
    EXPECT_EQ(s.at(3, 5), kBackground); // bottom excluded
    EXPECT_EQ(s.at(4, 3), kBackground);
    EXPECT_EQ(s.at(6, 8), clBlue);
    EXPECT_EQ(s.at(8, 8), clBlue);
    EXPECT_EQ(s.at(9, 8), kBackground); // right excluded
    // The surface holds plain colours, so a system colour such as clBtnFace has to be resolved
    // before the comparison.
    EXPECT_EQ(s.at(3, 11), ColorToRGB(clBtnFace));
    EXPECT_EQ(s.at(4, 11), kBackground);
}

TEST(DrawHelpers, FrameLiesInsideTheRectangle)
{
    DrawHelpersSurface s(10, 10);
    TRect r{1, 1, 9, 9};
    DrawFrame(s.canvas(), &r, 2, clRed);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            bool inRect = r.Contains(x, y);
            // A frame 2 thick inside 1..9 takes columns and rows 1, 2, 7 and 8, leaving 3 to 6
            // untouched.
            bool inner = x >= 3 && x < 7 && y >= 3 && y < 7;
            EXPECT_EQ(s.at(x, y), inRect && !inner ? clRed : kBackground) << x << "," << y;
        }
}

TEST(DrawHelpers, SunkenBevelRingsAndButtonFaceCorners)
{
    DrawHelpersSurface s(10, 10);
    TRect r{0, 0, 10, 10};
    // The negative width asks for a sunken bevel, here two rings deep, and false leaves the inside
    // unfilled, so pixels beyond the second ring must keep the background.
    DrawBevel(s.canvas(), &r, -2, false);
    const TColor shadow = ColorToRGB(clBtnShadow), highlight = ColorToRGB(clBtnHighlight);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            // Distance to the nearest edge, which numbers the rings from the outside: (1, 5) gives
            // min(1, 5, 8, 4) = 1, the second ring, and x == ring puts it on the shadowed left
            // side.
            int ring = std::min({x, y, 9 - x, 9 - y});
            TColor expected = kBackground;
            // Only the two outermost corners where light and dark sides meet take the face colour.
            // The matching corner of the second ring, (8, 1), has y == ring and so expects shadow.
            if ((x == 9 && y == 0) || (x == 0 && y == 9))
                expected = ColorToRGB(clBtnFace);
            else if (ring < 2)
                expected = (x == ring || y == ring) ? shadow : highlight;
            EXPECT_EQ(s.at(x, y), expected) << x << "," << y;
        }
    EXPECT_EQ(s.canvas()->Brush.Color, clBtnShadow); // the upper-left colour of a sunken bevel
}

TEST(DrawHelpers, RaisedBevelFillsItsInside)
{
    DrawHelpersSurface s(8, 6);
    TRect r{0, 0, 8, 6};
    // A brush colour unlike the button face shows that the fill does not come from the current
    // brush.
    s.canvas()->Brush.Color = clLime;
    DrawBevel(s.canvas(), &r, 1, true);
    EXPECT_EQ(s.at(0, 0), ColorToRGB(clBtnHighlight));
    EXPECT_EQ(s.at(6, 0), ColorToRGB(clBtnHighlight));
    EXPECT_EQ(s.at(7, 1), ColorToRGB(clBtnShadow));
    EXPECT_EQ(s.at(7, 5), ColorToRGB(clBtnShadow));
    EXPECT_EQ(s.at(7, 0), ColorToRGB(clBtnFace));
    for (int y = 1; y < 5; ++y)
        for (int x = 1; x < 7; ++x)
            EXPECT_EQ(s.at(x, y), ColorToRGB(clBtnFace)) << x << "," << y;
}

TEST(DrawHelpers, StyledTextPassesAndClip)
{
    const char* text = "H8";
    DrawHelpersSurface plain(40, 30);
    plain.canvas()->Brush.Style = bsClear;
    plain.canvas()->Font.Color = clRed;
    DrawStyledText(plain.canvas(), 5, 5, text, 2, nullptr);
    EXPECT_EQ(plain.canvas()->Font.Color, clRed);
    TRect one = Changed(plain);
    ASSERT_FALSE(one.IsEmpty());
    // One pass in the font colour: no button colours anywhere.
    const QImage& image = plain.bitmap.Image();
    bool sawRed = false;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            TColor p = FromQRgb(image.pixel(x, y));
            EXPECT_NE(p, ColorToRGB(clBtnShadow));
            sawRed |= GetRValue(p) > 100 && GetGValue(p) < 50 && GetBValue(p) < 50; // smoothed glyph edges blend
        }
    EXPECT_TRUE(sawRed);

    // Embossed: highlight in place and shadow one pixel down-right, so the marks reach one pixel further.
    DrawHelpersSurface embossed(40, 30);
    embossed.canvas()->Brush.Style = bsClear;
    embossed.canvas()->Font.Color = clRed;
    DrawStyledText(embossed.canvas(), 5, 5, text, 1, nullptr);
    EXPECT_EQ(embossed.canvas()->Font.Color, clRed);
    TRect two = Changed(embossed);
    EXPECT_EQ(two.Left, one.Left);
    EXPECT_EQ(two.Top, one.Top);
    EXPECT_EQ(two.Right, one.Right + 1);
    EXPECT_EQ(two.Bottom, one.Bottom + 1);

    // Clipped: nothing outside the clip rectangle.
    DrawHelpersSurface clipped(40, 30);
    clipped.canvas()->Brush.Style = bsClear;
    // The text starts at x = 5, so this clip leaves it only columns 5 to 7.
    TRect clip{0, 0, 8, 30};
    DrawStyledText(clipped.canvas(), 5, 5, text, 0, &clip);
    TRect three = Changed(clipped);
    EXPECT_LE(three.Right, 8);
}

TEST(DrawHelpers, ColourArithmetic)
{
    TColor a = 0x80FF0010;
    // Averages each of the low three bytes in place, rounding down, and keeps the top byte of the
    // first colour: red (0x10 + 0xF0) / 2 = 0x80, blue 0xFF / 2 = 0x7F.
    AverageColour(a, 0x000000F0);
    EXPECT_EQ(a, 0x807F0080u);

    EXPECT_EQ(BrightenColour(clWhite, 1.8), clWhite);
    EXPECT_EQ(BrightenColour(clBlack, 0.5), clBlack);
    EXPECT_EQ(BrightenColour(RGB(10, 100, 250), 1.5), RGB(137, 227, 255)); // + trunc(0.5 * 255) = 127
    // Below 1 the same offset is subtracted and clamped at zero: 10 and 100 fall to 0, and 250 -
    // 127 = 123.
    EXPECT_EQ(BrightenColour(RGB(10, 100, 250), 0.5), RGB(0, 0, 123));
    EXPECT_EQ(BrightenColour(clBtnFace, 1), ColorToRGB(clBtnFace));

    // Brightness weight of a mid-grey pixel over 511 is about 0.25.
    unsigned char pixel[3] = {128, 128, 128};
    const unsigned char from[3] = {0, 0, 0};
    const unsigned char to[3] = {200, 100, 40}; // red, green, blue
    // The weight 128 / 511 scales the target colour: 200, 100 and 40 become 50, 25 and 10. The
    // last argument selects whether red or blue is written to the first byte.
    TintPixel(pixel, from, to, 511, 0, true);
    EXPECT_EQ(pixel[0], 50);
    EXPECT_EQ(pixel[1], 25);
    EXPECT_EQ(pixel[2], 10);
    unsigned char swapped[3] = {128, 128, 128};
    TintPixel(swapped, from, to, 511, 0, false);
    EXPECT_EQ(swapped[0], 10);
    EXPECT_EQ(swapped[2], 50);
}

TEST(DrawHelpers, Rectangles)
{
    TRect r{10, 20, 30, 50};
    EXPECT_EQ(InflateRectBy(r, 2, 3), (TRect{8, 17, 32, 53}));
    // Builds on the inflated rectangle, because each helper changes its argument as well as
    // returning it. The move below then keeps the 24 by 36 size: 5 + 24 = 29 and 6 + 36 = 42.
    EXPECT_EQ(OffsetRectBy(r, -8, 1), (TRect{0, 18, 24, 54}));
    MoveRectTo(r, 5, 6);
    EXPECT_EQ(r, (TRect{5, 6, 29, 42}));
}

TEST(DrawHelpers, NearestColourFollowsTheSurface)
{
    TBitmap rgb(2, 2);
    EXPECT_EQ(GetNearestColor(rgb.Canvas(), RGB(7, 130, 201)), RGB(7, 130, 201));
    EXPECT_EQ(GetNearestColor(rgb.Canvas(), clBtnFace), ColorToRGB(clBtnFace));

    QImage palette(2, 2, QImage::Format_Indexed8);
    palette.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255), qRgb(255, 0, 0)});
    TCanvas canvas(&palette);
    EXPECT_EQ(GetNearestColor(&canvas, RGB(30, 30, 30)), clBlack);
    EXPECT_EQ(GetNearestColor(&canvas, RGB(230, 240, 220)), clWhite);
    // Differs from the red entry by only 55, 40 and 10, far closer than to black or white.
    EXPECT_EQ(GetNearestColor(&canvas, RGB(200, 40, 10)), clRed);
}

TEST(DrawHelpers, FitFontHeightStaysWithinAPixel)
{
    TFont font;
    FitFontHeight(&font, 20);
    EXPECT_GE(font.Height, 19);
    EXPECT_LE(font.Height, 21);
    TBitmap scratch(1, 1);
    scratch.Canvas()->Font = font;
    // A grown font is kept only when it does not measure taller than asked.
    if (font.Height == 21) {
        EXPECT_LE(scratch.Canvas()->TextHeight("X"), 20);
    }
}

TEST(Gradient, BlackToWhiteInThreePixelStripes)
{
    DrawHelpersSurface s(300, 4);
    GradientX gradient(clBlack, clWhite);
    TRect r{0, 0, 300, 4};
    gradient.Draw(s.canvas(), &r);
    TColor previous = 0;
    for (int x = 0; x < 300; x += 3) {
        TColor stripe = s.at(x, 0);
        // The three columns of a stripe are sampled on different rows, so the check also covers
        // the colour staying constant down the stripe.
        EXPECT_EQ(s.at(x + 1, 3), stripe) << x;
        EXPECT_EQ(s.at(x + 2, 2), stripe) << x;
        EXPECT_GE(stripe & 0xFF, previous & 0xFF) << x;
        previous = stripe;
    }
    EXPECT_EQ(s.at(0, 0), clBlack);
    EXPECT_EQ(s.at(297, 0), 0xFCFCFCu);
    // Pixel 150 of 300 sits at position 16384 of 32768, and 255 * 16384 >> 15 = 127, or 0x7F.
    EXPECT_EQ(s.at(150, 0), 0x7F7F7Fu);
    // The brush keeps the colour of the last stripe painted, not the end stop's white, which that
    // stripe does not reach.
    EXPECT_EQ(s.canvas()->Brush.Color, 0xFCFCFCu);
    EXPECT_EQ(s.canvas()->Brush.Style, bsSolid);
}

TEST(Gradient, VerticalStripesKeepTheBrushStyleAndClipTheLastStripe)
{
    DrawHelpersSurface s(3, 20);
    GradientY gradient(clRed, clBlue);
    gradient.StripeWidth = 4;
    s.canvas()->Brush.Style = bsClear;
    TRect r{0, 1, 3, 11}; // 10 rows: stripes 4, 4, 2
    gradient.Draw(s.canvas(), &r);
    EXPECT_EQ(s.at(0, 0), kBackground);
    // The first stripe covers rows 1 to 4, so both of its end rows are checked; the last covers
    // only rows 9 and 10.
    EXPECT_EQ(s.at(2, 1), clRed);
    EXPECT_EQ(s.at(2, 4), clRed);
    EXPECT_EQ(s.at(1, 9), clBlue); // the last stripe reaches the end stop
    EXPECT_EQ(s.at(1, 10), clBlue);
    EXPECT_EQ(s.at(1, 11), kBackground);
    EXPECT_EQ(s.canvas()->Brush.Style, bsClear);
    EXPECT_EQ(s.canvas()->Brush.Color, clBlue);
}

TEST(Gradient, StopsHoldPlainColoursAndCapAtFifteen)
{
    GradientX gradient(clBtnFace, clWhite);
    EXPECT_EQ(gradient.Stops[0].colour, ColorToRGB(clBtnFace));
    // Positions run from 0 to 32768, so 16384 is the point that ColourAt addresses as 0.5.
    gradient.AddStop(clRed, 16384);
    EXPECT_EQ(gradient.Count, 3);
    EXPECT_EQ(gradient.ColourAt(0.5), clRed);
    gradient.AddStop(clLime, 16384); // same position: recoloured
    EXPECT_EQ(gradient.Count, 3);
    EXPECT_EQ(gradient.ColourAt(0.5), clLime);
    // With three stops present, the first twelve of these fit and the other eight are refused. The
    // end stop must survive as the last entry, which the final white check confirms.
    for (int i = 1; i <= 20; ++i)
        gradient.AddStop(clBlue, i * 100);
    EXPECT_EQ(gradient.Count, 15);
    EXPECT_EQ(gradient.ColourAt(1.0), clWhite);
}
