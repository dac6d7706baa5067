// OpenGL panes on a screen of high density: the framebuffer has the pane's device pixels, the lit frame fills the same
// share of them as at one pixel a point, and the spinning logo draws at them. Run by ctest under X (xvfb-run) at
// QT_SCALE_FACTOR=2, where OpenGL is required; elsewhere (no OpenGL, or one pixel a point) there is nothing to see.
#include "visuals/VisualBase.h"
#include "visuals/VisualCatalogue.h"
#include "visuals/VisualWindow.h"

#include "engine/Options.h"
#include "platform/ui/Dialogs.h"
#include "tests/visuals/OpenGLDisplay.h"

#include <GL/gl.h>
#include <QApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// The top half white and lit-less, the bottom half blue: colours that keep their values through 5-6-5.
class HalfWhite final : public glVisual {
public:
    HalfWhite() : glVisual(VisualLogo) {}
    bool PaintGL(const Svp::DrawInfo*) override
    {
        glDisable(GL_LIGHTING);
        glDisable(GL_DEPTH_TEST);
        glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glColor3f(1.0f, 1.0f, 1.0f);
        glBegin(GL_QUADS);
        glVertex2f(-1.0f, 0.0f);
        glVertex2f(1.0f, 0.0f);
        glVertex2f(1.0f, 1.0f);
        glVertex2f(-1.0f, 1.0f);
        glEnd();
        return true;
    }
};

// A shown host with one pane of that many points, OpenGL on.
struct DenseGlPane {
    ScriptedMessageSink messages;
    QWidget host;
    VisualWindow* window;
    DenseGlPane(int width, int height)
    {
        StartupOptions = 0;
        host.resize(width + 40, height + 40);
        window = new VisualWindow(&host);
        window->setGeometry(10, 10, width, height);
        host.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
        QApplication::processEvents();
    }
    ~DenseGlPane()
    {
        delete window;
        StartupOptions = kDefaultStartupOptions;
    }
    QImage Frame()
    {
        window->HandOver(0, nullptr, nullptr, Svp::DataNone);
        window->Blit();
        return window->FrontImage().convertToFormat(QImage::Format_RGB32);
    }
};

bool Skip(double ratio)
{
    return !SxTest::OpenGLRequired() && (ratio == 1.0 || !SxTest::DisplayHasOpenGL());
}

} // namespace

TEST(VisualOpenGLDensity, TheFramebufferHasThePanesDevicePixels)
{
    DenseGlPane pane(32, 24);
    const double ratio = pane.window->devicePixelRatioF();
    if (Skip(ratio))
        GTEST_SKIP() << "no OpenGL at a density above one pixel a point here";
    ASSERT_TRUE(SxTest::DisplayHasOpenGL());
    ASSERT_GT(ratio, 1.0) << "this run asks for a screen of high density";
    ASSERT_TRUE(pane.window->HasOpenGL());
    pane.window->SetVisual(new HalfWhite(), "half");
    const QImage front = pane.Frame();
    const int width = DeviceSide(32, ratio), height = DeviceSide(24, ratio);
    ASSERT_EQ(front.size(), QSize(width, height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            ASSERT_EQ(front.pixel(x, y), y < height / 2 ? qRgb(0xFF, 0xFF, 0xFF) : qRgb(0, 0, 0xFF)) << x << ", " << y;
    // A new size: a new framebuffer, still at the device's pixels.
    pane.window->resize(20, 10);
    const QImage resized = pane.Frame();
    ASSERT_EQ(resized.size(), QSize(DeviceSide(20, ratio), DeviceSide(10, ratio)));
    EXPECT_EQ(resized.pixel(resized.width() - 1, 0), qRgb(0xFF, 0xFF, 0xFF));
    EXPECT_EQ(resized.pixel(0, resized.height() - 1), qRgb(0, 0, 0xFF));
}

TEST(VisualOpenGLDensity, TheSpinningLogoDrawsAtTheDevicePixels)
{
    DenseGlPane pane(160, 120);
    const double ratio = pane.window->devicePixelRatioF();
    if (Skip(ratio))
        GTEST_SKIP() << "no OpenGL at a density above one pixel a point here";
    pane.window->SetVisual(CreateBuiltinVisual("旋转徽标"), "logo");
    const QImage front = pane.Frame();
    ASSERT_EQ(front.size(), QSize(DeviceSide(160, ratio), DeviceSide(120, ratio)));
    // The yellow logo over the blue backdrop, over as large a share of the pane as at one pixel a point, its outline
    // stepping at the device's pixels: 2 x 2 blocks of more than one colour, which an enlarged picture has none of.
    int yellow = 0, mixed = 0;
    for (int y = 0; y < front.height(); ++y)
        for (int x = 0; x < front.width(); ++x) {
            const QColor c(front.pixel(x, y));
            yellow += c.red() > 64 && c.green() > 64 && c.blue() < 32;
        }
    for (int y = 0; y + 1 < front.height(); y += 2)
        for (int x = 0; x + 1 < front.width(); x += 2) {
            const QRgb first = front.pixel(x, y);
            mixed +=
                front.pixel(x + 1, y) != first || front.pixel(x, y + 1) != first || front.pixel(x + 1, y + 1) != first;
        }
    EXPECT_GT(yellow, front.width() * front.height() / 40);
    EXPECT_GT(mixed, 20);
}
