// Custom controls on screens of several device pixel ratios (the offscreen platform with five screens side by side):
// the back surface has the screen's pixels, what the screen shows is drawn at them, the surface follows the window
// from screen to screen, and a control too small for what it draws stays in its place.
#include "platform/ui/CustomControl.h"
#include "tests/support/DensityScreens.h"

#include <QImage>
#include <QPixmap>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

constexpr double kDenseRatios[] = {1.25, 1.5, 2, 3};

// A control that draws text, a curve and one-point lines, and counts its paints and the ratio changes it was told of.
class Sample : public TCustomControl {
public:
    explicit Sample(QWidget* parent = nullptr) : TCustomControl(parent) { resize(160, 60); }

    int ratioChanges = 0;
    int paints = 0;
    double paintedRatio = 0;

    // Shows the control's window on the screen of ratio and waits until it has been painted there.
    bool PaintedOn(QWidget& window, double ratio)
    {
        const int before = paints;
        return SxTest::PutOnScreen(window, ratio) && QTest::qWaitFor([&] { return paints > before; });
    }

protected:
    void Paint() override
    {
        TCanvas* canvas = Canvas();
        ++paints;
        paintedRatio = canvas->Ratio();
        canvas->Brush.Style = bsSolid;
        canvas->Brush.Color = clWhite;
        canvas->FillRect(ClientRect());
        canvas->Brush.Style = bsClear;
        canvas->Font.Color = clBlack;
        canvas->TextOut(2, 2, QStringLiteral("Sonatrix 声音 -1.0 dB 1000Hz"));
        canvas->Brush.Style = bsSolid;
        canvas->Brush.Color = clYellow;
        canvas->Pen.Color = clBlack;
        canvas->Ellipse(120, 20, 150, 50);
        canvas->Brush.Color = clBlue;
        canvas->FillRect({4, 30, 100, 31}); // a one-point line as a rectangle
        canvas->Pen.Color = clRed;
        canvas->MoveTo(4, 40);
        canvas->LineTo(100, 40);
    }
    void RatioChange() override { ++ratioChanges; }
};

// The device rows of column x of picture that have colour.
int RowsOf(const QImage& picture, int x, TColor colour)
{
    int rows = 0;
    for (int y = 0; y < picture.height(); ++y)
        rows += FromQRgb(picture.pixel(x, y)) == colour;
    return rows;
}

} // namespace

TEST(HighDensity, AControlDrawsAtTheDevicePixelsOfItsScreen)
{
    for (double ratio : kDenseRatios) {
        Sample sample;
        ASSERT_TRUE(sample.PaintedOn(sample, ratio)) << ratio;
        const QImage surface = sample.Surface().copy();
        EXPECT_EQ(surface.devicePixelRatio(), ratio);
        EXPECT_EQ(surface.size(), QSize(DeviceEdge(160, ratio), DeviceEdge(60, ratio)));

        // What the screen shows: the text and the curve have the detail of the device's pixels.
        const QImage shown = sample.grab().toImage();
        const QRect text = DeviceRect({0, 0, 160, 18}, ratio);
        EXPECT_TRUE(SxTest::FinerThanAPoint(shown, text, ratio)) << "text at " << ratio;
        if (ratio == 2) {
            EXPECT_GT(SxTest::MixedBlocks(shown, text, ratio), 0);
            EXPECT_GT(SxTest::MixedBlocks(shown, DeviceRect({118, 18, 152, 52}, ratio), ratio), 0);
        }

        // One-point lines, as a rectangle and with the pen: as many device rows as their point has, the ratio itself
        // when it is whole.
        const int x = DeviceEdge(50, ratio);
        EXPECT_EQ(RowsOf(surface, x, clBlue), DeviceEdge(31, ratio) - DeviceEdge(30, ratio)) << ratio;
        EXPECT_EQ(RowsOf(surface, x, clRed), DeviceEdge(41, ratio) - DeviceEdge(40, ratio)) << ratio;
        if (ratio == std::floor(ratio)) {
            EXPECT_EQ(RowsOf(surface, x, clRed), ratio);
        }
    }
}

// At ratio 1 a point is a pixel, and the screen shows the surface pixel for pixel.
TEST(HighDensity, AtRatioOneThePictureIsTheSurface)
{
    Sample sample;
    ASSERT_TRUE(sample.PaintedOn(sample, 1));
    const QImage surface = sample.Surface().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(surface.size(), QSize(160, 60));
    EXPECT_EQ(sample.grab().toImage().convertToFormat(QImage::Format_RGB32), surface);
    EXPECT_EQ(RowsOf(surface, 50, clRed), 1);
}

// Moved to a screen of another ratio while it shows, the control is painted anew at that ratio, unasked; moved back,
// its picture is the one it had there.
TEST(HighDensity, AControlFollowsTheRatioOfTheScreenItIsMovedTo)
{
    Sample sample;
    ASSERT_TRUE(sample.PaintedOn(sample, 1));
    const QImage first = sample.Surface().copy();
    const int changes = sample.ratioChanges;
    for (double ratio : {2.0, 1.5, 3.0, 1.25, 1.0}) {
        ASSERT_TRUE(sample.PaintedOn(sample, ratio)) << "painted anew at " << ratio;
        EXPECT_EQ(sample.paintedRatio, ratio);
        EXPECT_EQ(sample.Surface().devicePixelRatio(), ratio);
        EXPECT_EQ(sample.Surface().size(), QSize(DeviceEdge(160, ratio), DeviceEdge(60, ratio)));
    }
    EXPECT_EQ(sample.ratioChanges, changes + 5);
    EXPECT_EQ(sample.Surface(), first);
}

// A control smaller than what it draws, down to nothing: its surface is its own size at the ratio, and the window
// around it keeps its own pixels right beside it.
TEST(HighDensity, AControlTooSmallForWhatItDrawsStaysInItsPlace)
{
    for (double ratio : kDenseRatios) {
        QWidget window;
        window.resize(60, 40);
        window.setAutoFillBackground(true);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, QColor(0, 128, 0));
        window.setPalette(palette);
        auto* sample = new Sample(&window);
        sample->setGeometry(10, 10, 7, 5);
        ASSERT_TRUE(sample->PaintedOn(window, ratio)) << ratio;
        EXPECT_EQ(sample->Surface().size(), QSize(DeviceEdge(7, ratio), DeviceEdge(5, ratio)));
        const QImage shown = window.grab().toImage();
        const QRect inside = DeviceRect({10, 10, 17, 15}, ratio);
        for (int y = inside.top() - 2; y <= inside.bottom() + 2; ++y)
            for (int x = inside.left() - 2; x <= inside.right() + 2; ++x)
                if (!inside.adjusted(-1, -1, 1, 1).contains(x, y)) {
                    ASSERT_EQ(shown.pixel(x, y), qRgb(0, 128, 0)) << x << ", " << y << " at " << ratio;
                }
        sample->resize(0, 0);
        sample->Repaint();
        EXPECT_EQ(sample->Surface().size(), QSize(DeviceEdge(1, ratio), DeviceEdge(1, ratio)));
    }
}
