#include "platform/ui/Canvas.h"
#include "platform/ui/Color.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace {

struct Surface {
    QImage image{20, 20, QImage::Format_RGB32};
    TCanvas canvas{&image};
    Surface() { image.fill(Qt::white); }
    TColor At(int x, int y) { return canvas.Pixel(x, y); }
};

TEST(Colour, SystemColoursComeFromTheFixedTable)
{
    EXPECT_EQ(ColorToRGB(clBtnFace), RGB(212, 208, 200));
    EXPECT_EQ(ColorToRGB(clBtnHighlight), clWhite);
    EXPECT_EQ(ColorToRGB(clBtnShadow), RGB(128, 128, 128));
    EXPECT_EQ(ColorToRGB(clWindowText), clBlack);
    EXPECT_EQ(ColorToRGB(clRed), 0x0000FFu);
    EXPECT_EQ(ToQColor(clRed), QColor(255, 0, 0));
    EXPECT_EQ(ColorToString(clBtnFace), "8000000F");
    EXPECT_EQ(ColorToString(RGB(1, 2, 3)), "00030201");
    TColor c = 0;
    EXPECT_TRUE(StringToColor("8000000F", c));
    EXPECT_EQ(c, clBtnFace);
    EXPECT_FALSE(StringToColor("12G", c));
    EXPECT_EQ(c, clBtnFace);
}

TEST(Canvas, LineToLeavesOutItsEndPixel)
{
    Surface s;
    s.canvas.Pen.Color = clRed;
    s.canvas.MoveTo(2, 5);
    s.canvas.LineTo(8, 5);
    for (int x = 2; x < 8; ++x)
        EXPECT_EQ(s.At(x, 5), clRed) << x;
    EXPECT_EQ(s.At(8, 5), clWhite);
    EXPECT_EQ(s.At(1, 5), clWhite);
    EXPECT_EQ(s.canvas.PenPos, (TPoint{8, 5}));

    // A diagonal: the start drawn, the end not.
    s.canvas.MoveTo(0, 10);
    s.canvas.LineTo(5, 15);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(s.At(i, 10 + i), clRed) << i;
    EXPECT_EQ(s.At(5, 15), clWhite);
}

TEST(Canvas, RectanglesExcludeRightColumnAndBottomRow)
{
    Surface s;
    s.canvas.Brush.Color = clBlue;
    s.canvas.FillRect({2, 3, 6, 7});
    EXPECT_EQ(s.At(2, 3), clBlue);
    EXPECT_EQ(s.At(5, 6), clBlue);
    EXPECT_EQ(s.At(6, 6), clWhite);
    EXPECT_EQ(s.At(5, 7), clWhite);

    Surface f;
    f.canvas.Brush.Color = clLime;
    f.canvas.FrameRect({0, 0, 5, 5});
    EXPECT_EQ(f.At(4, 4), clLime);
    EXPECT_EQ(f.At(4, 0), clLime);
    EXPECT_EQ(f.At(2, 2), clWhite);
    EXPECT_EQ(f.At(5, 5), clWhite);

    Surface r;
    r.canvas.Pen.Color = clBlack;
    r.canvas.Brush.Color = clYellow;
    r.canvas.Rectangle(1, 1, 6, 6);
    EXPECT_EQ(r.At(1, 1), clBlack);
    EXPECT_EQ(r.At(5, 5), clBlack);
    EXPECT_EQ(r.At(3, 3), clYellow);
    EXPECT_EQ(r.At(6, 6), clWhite);

    // A clear brush fills nothing.
    Surface c;
    c.canvas.Brush.Style = bsClear;
    c.canvas.FillRect({0, 0, 20, 20});
    EXPECT_EQ(c.At(3, 3), clWhite);
}

TEST(Canvas, EllipseStaysInsideItsRectangle)
{
    Surface s;
    s.canvas.Pen.Color = clBlack;
    s.canvas.Brush.Color = clLime;
    s.canvas.Ellipse(8, 8, 13, 13); // a 5 x 5 point mark
    EXPECT_EQ(s.At(10, 10), clLime);
    EXPECT_EQ(s.At(10, 8), clBlack);
    EXPECT_EQ(s.At(12, 10), clBlack);
    int outside = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            if (!(x >= 8 && x < 13 && y >= 8 && y < 13))
                outside += s.At(x, y) != clWhite;
    EXPECT_EQ(outside, 0);

    // A dotted focus frame inverts, so a second one takes it away.
    Surface f;
    f.canvas.DrawFocusRect({2, 2, 10, 10});
    EXPECT_EQ(f.At(2, 2), clBlack);
    EXPECT_EQ(f.At(3, 2), clWhite);
    f.canvas.DrawFocusRect({2, 2, 10, 10});
    EXPECT_EQ(f.At(2, 2), clWhite);
}

TEST(Canvas, TextOutFillsItsCellUnlessTheBrushIsClear)
{
    Surface s;
    s.canvas.Brush.Color = clBlue;
    s.canvas.Font.Color = clBlack;
    TSize size = s.canvas.TextExtent("关");
    ASSERT_GT(size.cx, 4);
    ASSERT_GE(size.cy, 10);
    s.canvas.TextOut(0, 0, "关");
    // The cell's corner is background, and the glyph put some dark pixels inside it.
    EXPECT_EQ(s.At(0, size.cy - 1), clBlue);
    int dark = 0;
    for (int y = 0; y < size.cy; ++y)
        for (int x = 0; x < size.cx; ++x)
            dark += GetRValue(s.At(x, y)) < 64 && GetBValue(s.At(x, y)) < 128;
    EXPECT_GT(dark, 5);
    EXPECT_EQ(s.At(size.cx + 1, 1), clWhite);

    Surface t;
    t.canvas.Brush.Style = bsClear;
    t.canvas.TextOut(0, 0, "关");
    EXPECT_EQ(t.At(0, size.cy - 1), clWhite);
}

TEST(Canvas, GrabAndCopyRestoreAnArea)
{
    Surface s;
    s.canvas.Brush.Color = clRed;
    s.canvas.FillRect({0, 0, 10, 10});
    QImage saved = s.canvas.Grab({2, 2, 6, 6});
    s.canvas.Brush.Color = clBlack;
    s.canvas.FillRect({0, 0, 20, 20});
    s.canvas.CopyRect({2, 2, 6, 6}, saved, {0, 0, 4, 4});
    EXPECT_EQ(s.At(2, 2), clRed);
    EXPECT_EQ(s.At(5, 5), clRed);
    EXPECT_EQ(s.At(6, 6), clBlack);
}

TEST(Bitmap, ResizeKeepsPixelsAndCanvasFollows)
{
    TBitmap b(4, 4);
    b.Canvas()->Brush.Color = clRed;
    b.Canvas()->FillRect({0, 0, 4, 4});
    b.SetSize(8, 8);
    EXPECT_EQ(b.Canvas()->Pixel(3, 3), clRed);
    EXPECT_EQ(b.Canvas()->Pixel(7, 7), clWhite);
    b.Canvas()->SetPixel(7, 7, clBlue);
    EXPECT_EQ(FromQRgb(b.Image().pixel(7, 7)), clBlue);
}

} // namespace

TEST(Canvas, OutsidePainterWithAReflectionPutsEveryPixelWhereAPlainCanvasDoes)
{
    // The same drawing once on a plain canvas and once through a painter that reflects the rows (as a
    // bottom-up surface is painted): the second image, read bottom-up, is the first, pixel for pixel.
    auto draw = [](TCanvas& canvas) {
        canvas.Pen.Color = clRed;
        canvas.MoveTo(0, 0);
        canvas.LineTo(7, 0);
        canvas.MoveTo(1, 2);
        canvas.LineTo(6, 9);
        canvas.Brush.Color = clBlue;
        canvas.FillRect({8, 3, 12, 6});
        canvas.Brush.Color = clLime;
        canvas.FrameRect({2, 12, 9, 18});
        canvas.Pen.Color = clYellow;
        canvas.Rectangle(12, 10, 19, 19);
        canvas.SetPixel(19, 0, clFuchsia);
        canvas.SetPixel(0, 19, clAqua);
    };
    Surface plain;
    draw(plain.canvas);

    QImage reflected(20, 20, QImage::Format_RGB16);
    reflected.fill(Qt::white);
    {
        QPainter painter(&reflected);
        painter.translate(0, 20);
        painter.scale(1, -1);
        TCanvas canvas;
        canvas.SetPainter(&painter);
        draw(canvas);
        EXPECT_EQ(canvas.Pixel(19, 0), clFuchsia) << "pixel access follows the painter's transform";
        EXPECT_EQ(canvas.Pixel(0, 19), clAqua);
        canvas.SetPainter(nullptr);
    }
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            EXPECT_EQ(FromQRgb(reflected.pixel(x, 19 - y)), plain.At(x, y)) << x << ", " << y;
}
