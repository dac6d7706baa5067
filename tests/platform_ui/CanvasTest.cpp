#include "platform/ui/Canvas.h"
#include "platform/ui/Color.h"
#include "tests/support/PictureDetail.h"

#include <QPainter>
#include <gtest/gtest.h>
#include <set>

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

namespace {

// The ratios a screen may have, whole and fractional.
constexpr double kRatios[] = {1.25, 1.5, 2, 3};

// A white image of width x height points at ratio, and a canvas on it.
struct DenseSurface {
    QImage image;
    TCanvas canvas;
    DenseSurface(int width, int height, double ratio)
        : image(DeviceEdge(width, ratio), DeviceEdge(height, ratio), QImage::Format_RGB32)
    {
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::white);
        canvas.SetImage(&image);
    }
    const QImage& Done()
    {
        canvas.Release();
        return image;
    }
};

// A picture of one pixel a point enlarged to ratio the way the canvas lays points on the device: each pixel fills the
// device pixels of its point.
QImage Enlarged(const QImage& points, double ratio)
{
    QImage device(DeviceEdge(points.width(), ratio), DeviceEdge(points.height(), ratio), QImage::Format_RGB32);
    QPainter p(&device);
    for (int y = 0; y < points.height(); ++y)
        for (int x = 0; x < points.width(); ++x)
            p.fillRect(DeviceRect({x, y, x + 1, y + 1}, ratio), QColor::fromRgb(points.pixel(x, y)));
    return device;
}

// Lines along rows and columns, rectangles, frames, dots and pixels: what the canvas draws point by point.
void DrawFigures(TCanvas& canvas)
{
    canvas.Brush.Color = clBlue;
    canvas.FillRect({1, 1, 4, 2}); // a one-point line drawn as a rectangle
    canvas.FillRect({6, 1, 9, 5});
    canvas.Pen.Color = clRed;
    canvas.MoveTo(1, 7);
    canvas.LineTo(12, 7);
    canvas.MoveTo(14, 1);
    canvas.LineTo(14, 12);
    canvas.MoveTo(9, 15);
    canvas.LineTo(2, 15);
    canvas.Pen.Style = psDot;
    canvas.MoveTo(16, 2);
    canvas.LineTo(16, 15);
    canvas.Pen.Style = psSolid;
    canvas.Brush.Color = clLime;
    canvas.FrameRect({10, 9, 16, 15});
    canvas.Pen.Color = clBlack;
    canvas.Brush.Color = clYellow;
    canvas.Rectangle(1, 17, 7, 20);
    canvas.SetPixel(18, 18, clFuchsia);
    canvas.DrawFocusRect({11, 16, 19, 20});
}

} // namespace

// At every ratio each point the canvas colours point by point covers the device pixels of its point, and nothing
// else: a one-point line is as many device pixels wide as its point, the ratio itself when that is whole, and two
// neighbouring points are three device pixels at 1.5.
TEST(Canvas, AtARatioEachPointCoversTheDevicePixelsOfItsPoint)
{
    Surface plain;
    DrawFigures(plain.canvas);
    plain.canvas.Release();
    for (double ratio : kRatios) {
        DenseSurface dense(20, 20, ratio);
        DrawFigures(dense.canvas);
        const QImage& picture = dense.Done();
        ASSERT_EQ(picture.size(), QSize(DeviceEdge(20, ratio), DeviceEdge(20, ratio))) << ratio;
        const QImage expected = Enlarged(plain.image, ratio);
        int wrong = 0;
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x)
                wrong += picture.pixel(x, y) != expected.pixel(x, y);
        EXPECT_EQ(wrong, 0) << "ratio " << ratio;
        EXPECT_EQ(dense.canvas.Pixel(14, 5), clRed) << ratio;
        EXPECT_EQ(dense.canvas.Pixel(15, 5), clWhite) << ratio;

        // The line at row 7: its device rows, and none more.
        int rows = 0;
        for (int y = 0; y < picture.height(); ++y)
            rows += FromQRgb(picture.pixel(DeviceEdge(11, ratio), y)) == clRed;
        EXPECT_EQ(rows, DeviceEdge(8, ratio) - DeviceEdge(7, ratio)) << ratio;
        if (ratio == std::floor(ratio)) {
            EXPECT_EQ(rows, ratio);
        }
        EXPECT_EQ(DeviceEdge(2, 1.5) - DeviceEdge(0, 1.5), 3);
    }
}

// A slanting line a point wide steps a device pixel at a time, where a line enlarged from one pixel a point steps a
// point: every device column it crosses holds the device rows of one point, it stays within the points its ends
// span, and its end point is left out as at ratio 1.
TEST(Canvas, AtARatioASlantingLineStepsADevicePixelAtATime)
{
    for (double ratio : {2.0, 3.0}) {
        for (const auto& [from, to] : {std::pair{TPoint{2, 3}, TPoint{30, 12}}, std::pair{TPoint{30, 3}, TPoint{2, 12}},
                                       std::pair{TPoint{4, 1}, TPoint{13, 18}}}) {
            DenseSurface dense(34, 20, ratio);
            dense.canvas.Pen.Color = clRed;
            dense.canvas.MoveTo(from.x, from.y);
            dense.canvas.LineTo(to.x, to.y);
            const QImage& picture = dense.Done();
            const bool across = std::abs(to.x - from.x) >= std::abs(to.y - from.y);
            const QRect span = DeviceRect({std::min(from.x, to.x), std::min(from.y, to.y), std::max(from.x, to.x) + 1,
                                           std::max(from.y, to.y) + 1},
                                          ratio);
            const QRect end = DeviceRect({to.x, to.y, to.x + 1, to.y + 1}, ratio);
            std::set<int> steps; // where the ink's first row (column) changes
            int last = -1;
            for (int a = 0; a < (across ? picture.width() : picture.height()); ++a) {
                int ink = 0, first = -1;
                for (int b = 0; b < (across ? picture.height() : picture.width()); ++b) {
                    const QPoint at = across ? QPoint(a, b) : QPoint(b, a);
                    if (FromQRgb(picture.pixel(at)) != clRed)
                        continue;
                    ASSERT_TRUE(span.contains(at) && !end.contains(at)) << at.x() << ", " << at.y() << " at " << ratio;
                    ++ink;
                    if (first < 0)
                        first = b;
                }
                if (ink == 0)
                    continue;
                EXPECT_EQ(ink, ratio) << "a point wide, " << a << " at " << ratio;
                if (last >= 0 && first != last)
                    steps.insert(first);
                last = first;
            }
            const int points = std::abs(across ? to.y - from.y : to.x - from.x);
            EXPECT_GT(int(steps.size()), points) << "steps of a device pixel at " << ratio;
        }
    }
}

// Text, ellipses and polygons are drawn at the device's resolution: they change colour inside points, where a picture
// of one pixel a point enlarged never does; and they stay inside their rectangles.
TEST(Canvas, AtARatioTextAndCurvesHaveTheDevicesDetail)
{
    auto draw = [](TCanvas& canvas) {
        canvas.Brush.Style = bsClear;
        canvas.TextOut(2, 2, QStringLiteral("Sonatrix 声音 0.5 dB"));
        canvas.Brush.Style = bsSolid;
        canvas.Brush.Color = clYellow;
        canvas.Pen.Color = clBlack;
        canvas.Ellipse(4, 20, 30, 38);
        canvas.Polygon({{40, 20}, {60, 38}, {34, 36}});
    };
    for (double ratio : kRatios) {
        DenseSurface dense(80, 40, ratio);
        draw(dense.canvas);
        const QImage& picture = dense.Done();
        EXPECT_TRUE(SxTest::FinerThanAPoint(picture, DeviceRect({0, 0, 80, 18}, ratio), ratio)) << "text, " << ratio;
        EXPECT_TRUE(SxTest::FinerThanAPoint(picture, DeviceRect({4, 20, 30, 38}, ratio), ratio))
            << "ellipse, " << ratio;
        const QRect inside = DeviceRect({4, 20, 30, 38}, ratio);
        for (int y = inside.top() - 1; y <= inside.bottom() + 1; ++y)
            for (int x = inside.left() - 1; x <= inside.right() + 1; ++x)
                if (!inside.contains(x, y) && x < DeviceEdge(32, ratio)) {
                    ASSERT_EQ(picture.pixel(x, y), qRgb(255, 255, 255))
                        << "outside the ellipse's rectangle: " << x << ", " << y << " at " << ratio;
                }
        if (ratio == 2) {
            EXPECT_GT(SxTest::MixedBlocks(picture, DeviceRect({0, 0, 80, 18}, ratio), ratio), 0);
        }
    }
}

// An overlay's save-under at a ratio: the pixels under a rectangle copied into a bitmap of the canvas's ratio, drawn
// over and copied back, are every device pixel they were, wherever the rectangle lies (at a fractional ratio the same
// size in points covers a device pixel more or less from place to place). Grab and copy back alike.
TEST(Canvas, AtARatioASaveUnderPutBackRestoresEveryDevicePixel)
{
    for (double ratio : kRatios) {
        DenseSurface dense(24, 12, ratio);
        for (int y = 0; y < dense.image.height(); ++y)
            for (int x = 0; x < dense.image.width(); ++x)
                dense.image.setPixel(x, y, qRgb(x * 7 % 256, y * 13 % 256, (x * y) % 256)); // every pixel its own
        const QImage before = dense.image.copy();
        for (int left = 0; left < 6; ++left)
            for (int width = 1; width <= 5; ++width) {
                const TRect r{left, 2, left + width, 9};
                TBitmap save(width, r.Height(), dense.canvas.Ratio());
                save.Canvas()->CopyRect({0, 0, width, r.Height()}, dense.canvas, r);
                dense.canvas.Brush.Color = clBlack;
                dense.canvas.FillRect(r);
                dense.canvas.CopyRect(r, save.Image(), {0, 0, width, r.Height()});
                const QImage grabbed = dense.canvas.Grab(r);
                dense.canvas.FillRect(r);
                dense.canvas.CopyRect(r, grabbed, {0, 0, width, r.Height()});
                EXPECT_EQ(dense.Done(), before) << "ratio " << ratio << ", " << left << " + " << width;
            }
    }
}

TEST(Bitmap, AtARatioItsSizeIsInPoints)
{
    TBitmap b(5, 4, 1.5);
    EXPECT_EQ(b.Width(), 5);
    EXPECT_EQ(b.Height(), 4);
    EXPECT_EQ(b.Image().size(), QSize(8, 6));
    EXPECT_EQ(b.Image().devicePixelRatio(), 1.5);
    b.Canvas()->Brush.Color = clRed;
    b.Canvas()->FillRect({0, 0, 5, 4});
    b.SetSize(6, 4); // the pixels that fit stay, new ones are white
    EXPECT_EQ(b.Canvas()->Pixel(4, 3), clRed);
    EXPECT_EQ(b.Canvas()->Pixel(5, 3), clWhite);
    b.SetRatio(2); // made again, white, the same size in points
    EXPECT_EQ(b.Width(), 6);
    EXPECT_EQ(b.Image().size(), QSize(12, 8));
    EXPECT_EQ(b.Canvas()->Pixel(0, 0), clWhite);

    QImage picture(32, 24, QImage::Format_RGB32);
    picture.setDevicePixelRatio(2);
    b.Assign(picture);
    EXPECT_EQ(b.Ratio(), 2);
    EXPECT_EQ(b.Width(), 16);
    EXPECT_EQ(b.Height(), 12);
}

// Through a painter that reflects the rows, at ratio 2, everything lands where a plain canvas of that ratio puts it,
// read bottom-up.
TEST(Canvas, AtARatioAnOutsidePainterWithAReflectionPutsEveryPixelWhereAPlainCanvasDoes)
{
    DenseSurface plain(20, 20, 2);
    DrawFigures(plain.canvas);
    const QImage& expected = plain.Done();
    QImage reflected(40, 40, QImage::Format_RGB32);
    reflected.setDevicePixelRatio(2);
    reflected.fill(Qt::white);
    {
        QPainter painter(&reflected);
        painter.translate(0, 20);
        painter.scale(1, -1);
        TCanvas canvas;
        canvas.SetPainter(&painter);
        EXPECT_EQ(canvas.Ratio(), 2);
        DrawFigures(canvas);
        EXPECT_EQ(canvas.Pixel(14, 5), clRed) << "pixel access follows the painter's transform";
        canvas.SetPainter(nullptr);
    }
    int wrong = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            wrong += reflected.pixel(x, 39 - y) != expected.pixel(x, y);
    EXPECT_EQ(wrong, 0);
}
