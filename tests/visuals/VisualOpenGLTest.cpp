// OpenGL panes. On a display with OpenGL (the X server that ctest starts with xvfb-run) a lit frame is drawn
// into the pane's framebuffer, on the GUI thread and on the refresh thread, and read back into the surface.
// Without OpenGL (the offscreen platform) the first pane says so once, sets the start-up bit, and OpenGL
// visuals show their notice.
#include "visuals/VisualBase.h"
#include "visuals/VisualCatalogue.h"
#include "visuals/VisualPanes.h"
#include "visuals/VisualWindow.h"

#include "engine/Options.h"
#include "engine/Texts.h"
#include "platform/ui/Dialogs.h"
#include "tests/visuals/OpenGLDisplay.h"

#include <GL/gl.h>
#include <QApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>

namespace {

// A lit quad over the top half on a blue background, as a 3D visual would draw it.
class LitQuad final : public glVisual {
public:
    LitQuad() : glVisual(VisualLogo) {}
    void SetupGL(const Svp::DrawInfo*) override
    {
        ++setups;
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0); // white, shining along -z; material and scene ambient at their defaults
        glDisable(GL_DEPTH_TEST);
    }
    bool PaintGL(const Svp::DrawInfo*) override
    {
        ++paints;
        glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glBegin(GL_QUADS);
        glNormal3f(0.0f, 0.0f, 1.0f);
        glVertex2f(-1.0f, 0.0f);
        glVertex2f(1.0f, 0.0f);
        glVertex2f(1.0f, 1.0f);
        glVertex2f(-1.0f, 1.0f);
        glEnd();
        return true;
    }
    int setups = 0;
    int paints = 0;
};

uint16_t FrontPixel(const QImage& front, int x, int y)
{
    return reinterpret_cast<const uint16_t*>(front.constScanLine(y))[x];
}

TEST(VisualOpenGL, ALitFrameIsReadBackIntoTheSurface)
{
    if (!SxTest::DisplayHasOpenGL()) {
        if (SxTest::OpenGLRequired())
            FAIL() << "this run asks for OpenGL and the display has none";
        GTEST_SKIP() << "no OpenGL on this platform";
    }
    ScriptedMessageSink messages;
    StartupOptions = 0;
    QWidget host;
    host.resize(200, 100);
    auto* window = new VisualWindow(&host);
    window->setGeometry(10, 10, 32, 24);
    ASSERT_TRUE(window->HasOpenGL());
    EXPECT_TRUE(messages.Shown.empty());
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    QApplication::processEvents();

    auto* quad = new LitQuad();
    window->SetVisual(quad, "quad");
    // The lit colour from the lighting equation: scene ambient 0.2 x material ambient 0.2 + diffuse 0.8 x a
    // white light straight on; to 5 and 6 bits by rounding.
    const double lit = 0.2 * 0.2 + 0.8;
    const uint16_t litPixel =
        static_cast<uint16_t>(std::lround(lit * 31) << 11 | std::lround(lit * 63) << 5 | std::lround(lit * 31));
    auto check = [&](const char* when) {
        const QImage front = window->FrontImage();
        ASSERT_EQ(front.size(), QSize(32, 24)) << when;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 32; ++x)
                ASSERT_EQ(FrontPixel(front, x, y), y < 12 ? litPixel : 0x001F) << when << " at " << x << ", " << y;
    };

    window->HandOver(0, nullptr, nullptr, Svp::DataNone); // on the GUI thread
    window->Blit();
    check("first frame");
    EXPECT_EQ(quad->setups, 1);

    // The refresh thread takes the context over, and the GUI thread gets it back to tear down.
    VisualPanes panes(50);
    panes.SetPane(PaneLeft, window);
    panes.Resume();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (quad->paints < 6 && std::chrono::steady_clock::now() < end)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    panes.Stop();
    panes.SetPane(PaneLeft, nullptr);
    EXPECT_GE(quad->paints, 6);
    EXPECT_EQ(quad->setups, 1) << "set up once";
    check("frames of the refresh thread");

    // A new size: a new framebuffer.
    window->resize(20, 10);
    window->HandOver(0, nullptr, nullptr, Svp::DataNone);
    window->Blit();
    const QImage front = window->FrontImage();
    ASSERT_EQ(front.size(), QSize(20, 10));
    EXPECT_EQ(FrontPixel(front, 19, 0), litPixel);
    EXPECT_EQ(FrontPixel(front, 0, 9), 0x001F);
    delete window;
    StartupOptions = kDefaultStartupOptions;
}

TEST(VisualOpenGL, TheSpinningLogoChangesEveryFrame)
{
    if (!SxTest::DisplayHasOpenGL()) {
        if (SxTest::OpenGLRequired())
            FAIL() << "this run asks for OpenGL and the display has none";
        GTEST_SKIP() << "no OpenGL on this platform";
    }
    ScriptedMessageSink messages;
    StartupOptions = 0;
    QWidget host;
    host.resize(300, 200);
    auto* window = new VisualWindow(&host);
    window->setGeometry(10, 10, 160, 120);
    ASSERT_TRUE(window->HasOpenGL());
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    QApplication::processEvents();
    window->SetVisual(CreateBuiltinVisual("旋转徽标"), "logo");
    QImage previous;
    for (int frame = 0; frame < 5; ++frame) {
        window->HandOver(0, nullptr, nullptr, Svp::DataNone);
        window->Blit();
        const QImage front = window->FrontImage().copy();
        ASSERT_EQ(front.size(), QSize(160, 120));
        // The yellow logo (red and green high, blue low) over the blue backdrop.
        int yellow = 0;
        for (int y = 0; y < front.height(); ++y)
            for (int x = 0; x < front.width(); ++x) {
                const uint16_t p = FrontPixel(front, x, y);
                yellow += (p >> 11) > 8 && ((p >> 5) & 0x3F) > 16 && (p & 0x1F) < 4;
            }
        EXPECT_GT(yellow, 100) << frame;
        if (frame > 0) {
            EXPECT_NE(front, previous) << "it spins: frame " << frame;
        }
        previous = front;
    }
    delete window;
    StartupOptions = kDefaultStartupOptions;
}

TEST(VisualOpenGL, WithoutOpenGLTheFirstPaneSaysSoAndOpenGLVisualsShowTheirNotice)
{
    if (SxTest::DisplayHasOpenGL())
        GTEST_SKIP() << "this display has OpenGL";
    ScriptedMessageSink messages;
    StartupOptions = 0;
    QWidget host;
    host.resize(300, 100);
    auto* first = new VisualWindow(&host);
    EXPECT_FALSE(first->HasOpenGL());
    ASSERT_EQ(messages.Shown.size(), 1u);
    EXPECT_EQ(messages.Shown[0].Text, InterfaceText(Text::NoOpenGlBitmap));
    EXPECT_EQ(messages.Shown[0].Type, mtError);
    EXPECT_TRUE(StartupOptions & StartupNoOpenGL) << "kept for the next run";
    auto* second = new VisualWindow(&host);
    EXPECT_FALSE(second->HasOpenGL());
    EXPECT_EQ(messages.Shown.size(), 1u) << "later panes do not try";

    first->setGeometry(10, 10, 160, 60);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    QApplication::processEvents();
    auto* quad = new LitQuad();
    first->SetVisual(quad, "quad");
    first->HandOver(0, nullptr, nullptr, Svp::DataNone);
    first->Blit();
    EXPECT_EQ(quad->paints, 0);
    const QImage front = first->FrontImage();
    int light = 0, black = 0;
    for (int y = 0; y < front.height(); ++y)
        for (int x = 0; x < front.width(); ++x) {
            const uint16_t p = FrontPixel(front, x, y);
            light += (p >> 11) >= 24 && ((p >> 5) & 0x3F) >= 48 && (p & 0x1F) >= 24;
            black += p == 0;
        }
    EXPECT_GT(light, 30) << "the notice in white (antialiased)";
    EXPECT_GT(black, 160 * 60 / 2);
    StartupOptions = kDefaultStartupOptions;
}

} // namespace
