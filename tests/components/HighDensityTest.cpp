// Picture buttons on screens of several device pixel ratios (the offscreen platform with five screens side by side):
// an action's icon is taken at the screen's ratio where the icon has a picture for it, and drawn pixel for pixel; a
// picture made for one pixel a point is enlarged without smoothing; the faces follow the window to another screen.
#include "components/Bitton.h"
#include "platform/ui/DrawnIcon.h"
#include "tests/support/DensityScreens.h"

#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSet>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

constexpr double kDenseRatios[] = {1.25, 1.5, 2, 3};

// A 16 x 16 icon drawn by code, which has a picture for every ratio: a disc crossed by a thin line.
QIcon DrawnPicture()
{
    return DrawnIcon(QSize(16, 16), [](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(200, 0, 0));
        p.drawEllipse(QRectF(1, 1, 14, 14));
        p.setPen(QPen(QColor(0, 0, 0), 0.5));
        p.drawLine(QPointF(3, 3), QPointF(13, 13));
    });
}

// A 16 x 16 picture of one pixel a point only: squares of two colours on a white corner.
QImage PlainPicture()
{
    QImage image(16, 16, QImage::Format_RGB32);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            image.setPixel(x, y, (x / 2 + y / 3) % 2 ? qRgb(0, 0, 255) : qRgb(0, 160, 0));
    image.setPixel(0, 15, qRgb(255, 255, 255)); // the bottom-left pixel: the transparent colour
    return image;
}

// A window holding a 40 x 30 picture button for the action.
struct ButtonWindow {
    QWidget window;
    TBitton* button = new TBitton(&window);
    explicit ButtonWindow(TAction& action)
    {
        window.resize(80, 60);
        button->setGeometry(10, 10, 40, 30);
        button->SetAction(&action);
    }
    // Shows the window on the screen of ratio and waits until the button is painted there.
    bool On(double ratio)
    {
        return SxTest::PutOnScreen(window, ratio) &&
               QTest::qWaitFor([&] { return button->HasFaces() && button->Surface().devicePixelRatio() == ratio; });
    }
    // The picture's place on the button: 16 x 16 points, centred.
    QRect Picture(double ratio) const { return DeviceRect({12, 7, 28, 23}, ratio); }
};

} // namespace

TEST(HighDensity, AButtonTakesItsActionsIconAtTheRatioOfItsScreen)
{
    TAction action;
    action.setIcon(DrawnPicture());
    for (double ratio : kDenseRatios) {
        ButtonWindow w(action);
        ASSERT_TRUE(w.On(ratio)) << ratio;
        const QImage surface = w.button->Surface().copy();
        EXPECT_EQ(surface.size(), QSize(DeviceEdge(40, ratio), DeviceEdge(30, ratio)));
        EXPECT_TRUE(SxTest::FinerThanAPoint(surface, w.Picture(ratio), ratio)) << ratio;
        if (ratio == 2) {
            EXPECT_GT(SxTest::MixedBlocks(surface, w.Picture(ratio), ratio), 0);
        }
        // The bevel's highlight, one point: the device rows of the first point.
        int rows = 0;
        for (int y = 0; y < surface.height(); ++y)
            rows += FromQRgb(surface.pixel(DeviceEdge(20, ratio), y)) == ColorToRGB(clBtnHighlight);
        EXPECT_EQ(rows, DeviceEdge(1, ratio)) << ratio;
    }
}

// A picture that has nothing finer than one pixel a point is enlarged sharp: no colour on the button's picture that
// the picture does not have, and at ratio 2 each of its pixels an even 2 x 2 block.
TEST(HighDensity, APictureOfOnePixelAPointIsEnlargedSharp)
{
    TAction action;
    action.setIcon(QIcon(QPixmap::fromImage(PlainPicture())));
    const QSet<QRgb> colours{qRgb(0, 0, 255), qRgb(0, 160, 0)};
    for (double ratio : {1.5, 2.0, 3.0}) {
        ButtonWindow w(action);
        ASSERT_TRUE(w.On(ratio)) << ratio;
        const QImage surface = w.button->Surface().convertToFormat(QImage::Format_RGB32);
        const QRect picture = DeviceRect({13, 8, 27, 22}, ratio); // inside its outermost points
        for (int y = picture.top(); y <= picture.bottom(); ++y)
            for (int x = picture.left(); x <= picture.right(); ++x)
                ASSERT_TRUE(colours.contains(surface.pixel(x, y))) << x << ", " << y << " at " << ratio;
        if (ratio == 2) {
            EXPECT_EQ(SxTest::MixedBlocks(surface, w.Picture(ratio), ratio), 0);
        }
    }
}

// Moved to a screen of another ratio, the button takes the icon again at it; moved back, its picture is the first.
TEST(HighDensity, AButtonFollowsTheRatioOfTheScreenItIsMovedTo)
{
    TAction action;
    action.setIcon(DrawnPicture());
    ButtonWindow w(action);
    ASSERT_TRUE(w.On(1));
    const QImage first = w.button->Surface().copy();
    ASSERT_TRUE(w.On(2));
    EXPECT_GT(SxTest::MixedBlocks(w.button->Surface(), w.Picture(2), 2), 0);
    ASSERT_TRUE(w.On(1));
    EXPECT_EQ(w.button->Surface(), first);
}
