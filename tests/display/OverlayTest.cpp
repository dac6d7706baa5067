// Overlays over a control's back surface: drawn over a patterned surface and taken away again, nothing of them
// may stay behind.
#include "display/Overlay.h"
#include "display/DrawHelpers.h"

#include <gtest/gtest.h>

#include <QImage>

namespace {

// A control whose surface holds a pattern every pixel of which can be told from its neighbours.
struct Patterned : TCustomControl {
    Patterned()
    {
        resize(300, 100);
        Surface();
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 300; ++x)
                Canvas()->SetPixel(x, y, Expected(x, y));
    }
    static TColor Expected(int x, int y) { return RGB(x & 0xFF, y * 2, (x >> 8) * 64 + 1); }
    TColor At(int x, int y) { return FromQRgb(Surface().pixel(x, y)); }
    int Differing()
    {
        int n = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 300; ++x)
                n += At(x, y) != Expected(x, y);
        return n;
    }
};

TEST(Overlay, LinesDrawAndRestoreWithoutTrace)
{
    Patterned c;
    OverlayVLine line(&c, 2, true);
    line.Reset(c.ClientRect());
    line.SetColour(clRed);
    line.MoveTo(50, 0);
    line.Show();
    EXPECT_EQ(c.At(50, 10), clRed);
    EXPECT_EQ(c.At(51, 10), clBlack); // the shadow column
    EXPECT_EQ(c.At(52, 10), Patterned::Expected(52, 10));
    line.Show(); // a second show saves nothing more: the hide still restores the pattern
    line.MoveTo(51, 0);
    EXPECT_TRUE(line.Shown());
    EXPECT_EQ(c.At(50, 10), Patterned::Expected(50, 10));
    EXPECT_EQ(c.At(51, 99), clRed);
    line.Hide();
    line.Hide();
    EXPECT_EQ(c.Differing(), 0);

    OverlayVLine thin(&c, 1, true); // one pixel never has a shadow
    thin.Reset(c.ClientRect());
    thin.SetColour(clLime);
    thin.MoveTo(10, 0);
    thin.Show();
    EXPECT_EQ(c.At(10, 0), clLime);
    EXPECT_EQ(c.At(11, 0), Patterned::Expected(11, 0));
    // After a repaint the saved pixels are stale: Reset forgets them instead of copying them back.
    thin.Reset(c.ClientRect());
    EXPECT_FALSE(thin.Shown());
    thin.Hide();
    EXPECT_EQ(c.At(10, 0), clLime);
}

TEST(Overlay, TheRubberBandCoversItsWidenedRectangleAndRestoresItsFourStrips)
{
    Patterned c;
    OverlayFrame band(&c, 2, false);
    band.Reset(c.ClientRect());
    band.SetColour(clYellow);
    band.SetRect({100, 0, 200, 50});
    EXPECT_EQ(band.Rect(), (TRect{98, 0, 202, 50}));
    band.Show();
    EXPECT_EQ(c.At(98, 25), clYellow);
    EXPECT_EQ(c.At(201, 25), clYellow);
    EXPECT_EQ(c.At(150, 1), clYellow);
    EXPECT_EQ(c.At(150, 48), clYellow);
    EXPECT_EQ(c.At(150, 25), Patterned::Expected(150, 25)); // the inside stays
    band.SetRect({120, 10, 160, 90});                       // moving a shown band redraws it elsewhere
    EXPECT_EQ(c.At(98, 25), Patterned::Expected(98, 25));
    band.Hide();
    EXPECT_EQ(c.Differing(), 0);

    OverlayFrame shadowed(&c, 3, true);
    shadowed.Reset(c.ClientRect());
    shadowed.SetColour(clBlue);
    shadowed.SetRect({20, 20, 60, 60});
    shadowed.Show();
    EXPECT_EQ(c.At(17, 30), clBlue);
    EXPECT_EQ(c.At(62, 30), clBlack); // outer bottom-right edge
    EXPECT_EQ(c.At(19, 30), clBlack); // inner top-left edge
    shadowed.Hide();
    EXPECT_EQ(c.Differing(), 0);
}

TEST(Overlay, TheCursorImageShadesARidgeAndStaysInsideTheClient)
{
    QImage image(9, 9, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        Patterned c;
        OverlayImage cursor(&c, &image);
        cursor.Reset(c.ClientRect());
        cursor.MoveTo(100, 0);
        cursor.Show();
        const int cx = 104, mid = 50;
        EXPECT_EQ(c.At(cx, mid), clWhite); // the image, centred on the middle row
        // h = 100: n = trunc(100 * 5 / 11 - 1) = 44; row mid - 10 has e = 5 / 39.
        const double e = 5.0 / 39;
        EXPECT_EQ(c.At(cx - 1, mid - 10), BrightenColour(Patterned::Expected(cx - 1, mid - 10), (1 - e) * 0.8 + 1));
        EXPECT_EQ(c.At(cx, mid + 10), BrightenColour(Patterned::Expected(cx, mid + 10), e * 0.5 + 0.5));
        EXPECT_EQ(c.At(cx, mid + 45), Patterned::Expected(cx, mid + 45));
        cursor.Hide();
        EXPECT_EQ(c.Differing(), 0);

        cursor.MoveTo(296, 0); // centre at 300, the client's right edge: still drawn
        cursor.Show();
        EXPECT_EQ(c.At(299, 50), clWhite);
        cursor.Hide();
        cursor.MoveTo(297, 0); // centre beyond it: nothing
        cursor.Show();
        EXPECT_EQ(c.Differing(), 0);
        cursor.Hide();
    }
    {
        // A client of 13 rows gives n = 4: no ridge (no division by n - 5), only the image.
        Patterned c;
        OverlayImage cursor(&c, &image);
        cursor.Reset({0, 0, 300, 13});
        cursor.MoveTo(10, 0);
        cursor.Show();
        EXPECT_EQ(c.At(14, 6), clWhite);
        EXPECT_EQ(c.At(13, 0), Patterned::Expected(13, 0));
        cursor.Hide();
        EXPECT_EQ(c.Differing(), 0);
    }
}

} // namespace
