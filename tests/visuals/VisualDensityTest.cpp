// Visual panes on screens of high density. The test runs with the offscreen screens of DensityScreens.json (1, 1.25,
// 1.5, 2 and 3 device pixels a point, side by side): a built-in visual draws at the device's own pixels with its
// coordinates in points, what the screen shows is its surface pixel for pixel, a one-point line is as many pixels
// wide as the ratio, and a pane that moves to a screen of another density draws there as a pane made there does. A
// visual from a module keeps its points and is enlarged; at every ratio, and in panes too small for their labels,
// nothing is drawn outside the surface and the rulers' labels keep their places.
#include "visuals/VisualWindow.h"

#include "BuiltinVisualsHarness.h"
#include "components/Bitton.h"
#include "display/DisplayColours.h"
#include "engine/Fourier.h"
#include "engine/Options.h"
#include "platform/ui/CustomControl.h"
#include "platform/ui/DrawnIcon.h"
#include "tests/display/SoundWindowFixture.h"
#include "tests/support/DensityScreens.h"
#include "visuals/FrequencyVisuals.h"
#include "visuals/LevelVisuals.h"
#include "visuals/PaneLevels.h"
#include "visuals/WaveVisuals.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <vector>

using namespace visualtest;

namespace {

QScreen* ScreenOf(double ratio)
{
    return SxTest::FindScreenOfRatio(ratio);
}

// A frame of a sine whose pitch and level change with its number, with its spectrum, as the control window feeds one.
struct Frames {
    Fourier fourier{11};
    std::vector<float> samples = std::vector<float>(2 * Svp::SampleFrames);
    std::vector<float> spectrum = std::vector<float>(2 * Svp::SpectrumBins);

    void Make(int n)
    {
        for (int i = 0; i < Svp::SampleFrames; ++i) {
            const double t = (735.0 * n + i) / 44100;
            samples[size_t(2 * i)] = float(0.5 * std::sin(2 * M_PI * 440 * t) + 0.2 * std::sin(2 * M_PI * 3100 * t));
            samples[size_t(2 * i + 1)] = float((0.3 + 0.01 * n) * std::sin(2 * M_PI * 1250 * t));
        }
        PaneLevels(fourier, samples.data(), 2, 100, spectrum.data());
    }
};

// A built-in visual with the settings that show what it can draw: rulers, grids, the line trace.
Svp::Visual* MakeVisual(int index)
{
    Svp::Visual* visual = CreateBuiltinVisual(BuiltinVisualName(index));
    if (auto* frequency = dynamic_cast<FrequencyVisual*>(visual)) {
        FrequencySettings s = frequency->Settings();
        s.axes = s.grid = true;
        frequency->Apply(s);
    } else if (auto* level = dynamic_cast<LevelVisual*>(visual)) {
        LevelSettings s;
        s.showScale = true;
        level->PostSettings(s);
    } else if (auto* wave = dynamic_cast<WaveVisual*>(visual)) {
        WaveSettings s;
        s.colourDots = false;
        wave->PostSettings(s);
    }
    return visual;
}

// A shown host window with one pane on the screen of that ratio.
struct DensePane {
    QWidget host;
    VisualWindow* window;

    DensePane(double ratio, int width, int height)
    {
        host.resize(width + 40, height + 40);
        window = new VisualWindow(&host);
        window->setGeometry(13, 11, width, height);
        MoveTo(ratio);
        host.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
        QApplication::processEvents();
    }
    void MoveTo(double ratio)
    {
        QScreen* screen = ScreenOf(ratio);
        ASSERT_NE(screen, nullptr) << "no screen of ratio " << ratio << ": the test runs with DensityScreens.json";
        host.move(screen->geometry().topLeft() + QPoint(40, 30));
        if (host.windowHandle())
            host.windowHandle()->setScreen(screen);
        QApplication::processEvents();
        QApplication::processEvents();
    }
    void Frame(Frames& frames, int n)
    {
        frames.Make(n);
        window->HandOver(n / 7.0, frames.samples.data(), frames.spectrum.data(), Svp::DataRunning);
        window->Blit();
        QApplication::processEvents();
    }
    // What the screen shows of the pane, device pixels.
    QImage Shot() const { return window->grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

// How the screen shows a pixel of the surface.
QRgb Shown(uint16_t pixel)
{
    QImage one(1, 1, QImage::Format_RGB16);
    *reinterpret_cast<uint16_t*>(one.scanLine(0)) = pixel;
    return one.convertToFormat(QImage::Format_RGB32).pixel(0, 0);
}

// Where point v begins on the device: the device pixel at or after v x ratio, on every surface of the program.
int Edge(int v, double ratio)
{
    return static_cast<int>(std::ceil(v * ratio - 1e-6));
}

class VisualDensity : public ::testing::Test {
protected:
    void SetUp() override
    {
        StartupOptions = kDefaultStartupOptions; // OpenGL off, as on a fresh install
        ASSERT_NE(ScreenOf(2.0), nullptr) << "the test runs with the screens of DensityScreens.json";
    }
};

} // namespace

TEST_F(VisualDensity, ABuiltInVisualDrawsAtTheDevicePixelsOfItsScreen)
{
    // Text, rulers, dials and traces: each visual's picture has edges inside its points, where the picture of points
    // the pane drew before, enlarged by the screen, had none.
    const int w = 201, h = 131;
    for (double ratio : {1.5, 2.0}) {
        for (int index : {VisualSpectrum, VisualInfo, VisualAnalog, VisualLevel, VisualWave, VisualBarFlat}) {
            Frames frames;
            DensePane pane(ratio, w, h);
            pane.window->SetVisual(MakeVisual(index), BuiltinVisualName(index));
            for (int n = 0; n < 4; ++n)
                pane.Frame(frames, n);
            const QImage front = pane.window->FrontImage();
            EXPECT_EQ(front.size(), QSize(Edge(w, ratio), Edge(h, ratio))) << index << " at " << ratio;
            EXPECT_EQ(front.devicePixelRatio(), ratio);
            EXPECT_EQ(pane.window->State().width, w) << "the visual counts points";
            // The screen shows the surface's own pixels, not an enlargement of them.
            const QImage shot = pane.Shot();
            ASSERT_EQ(shot.size(), front.size());
            EXPECT_EQ(shot, front.convertToFormat(QImage::Format_RGB32)) << index << " at " << ratio;
            EXPECT_GT(SxTest::MixedBlocks(shot, ratio), 40) << BuiltinVisualName(index) << " at " << ratio;
        }
    }
    // The enlarged picture of points has no such point: the measure tells the two apart.
    Frames frames;
    DensePane flat(1.0, w, h);
    flat.window->SetVisual(MakeVisual(VisualSpectrum), "spectrum");
    flat.Frame(frames, 0);
    const QImage enlarged = flat.Shot().scaled(2 * w, 2 * h);
    EXPECT_EQ(SxTest::MixedBlocks(enlarged, 2.0), 0);
}

TEST_F(VisualDensity, AOnePointLineIsAsManyDevicePixelsWideAsTheRatio)
{
    // The waveform's grid of one-point lines and its line at rest: a whole ratio gives each line that many pixels, a
    // fractional one the pixels of the points it covers (a painter's rule), one or two at 1.25 and 1.5.
    const int w = 100, h = 60;
    for (double ratio : {1.25, 1.5, 2.0, 3.0}) {
        DensePane pane(ratio, w, h);
        pane.window->SetVisual(MakeVisual(VisualWave), "wave");
        pane.window->HandOver(0, nullptr, nullptr, Svp::DataNone);
        pane.window->Blit();
        QApplication::processEvents();
        const QImage shot = pane.Shot();
        const QRgb grey = Shown(Pixel565(0x80, 0x80, 0x80));
        // Along a row between the horizontal lines, the vertical line at x = 10 is a run of grey.
        const int row = Edge(3, ratio);
        int first = -1, width = 0;
        for (int x = 0; x < shot.width(); ++x)
            if (shot.pixel(x, row) == grey && (first < 0 || x == first + width)) {
                first = first < 0 ? x : first;
                ++width;
            }
        EXPECT_EQ(first, Edge(10, ratio)) << ratio;
        EXPECT_EQ(width, Edge(11, ratio) - Edge(10, ratio)) << ratio;
        if (ratio == std::floor(ratio)) {
            EXPECT_EQ(width, ratio);
        }
        // The line at rest (lime, one point high at the middle row) down a column between the vertical lines.
        int lime = 0;
        for (int y = 0; y < shot.height(); ++y)
            lime += shot.pixel(Edge(15, ratio), y) == qRgb(0, 0xFF, 0);
        EXPECT_EQ(lime, Edge(h / 2 + 1, ratio) - Edge(h / 2, ratio)) << ratio;
    }
}

TEST_F(VisualDensity, APaneMovedToAScreenOfAnotherDensityDrawsAsAPaneMadeThere)
{
    // Moved while shown from 1 to 2, to 1.5 and back: after the same frames the moved pane shows what a pane made on
    // that screen shows, its visual keeps its points, and its rulers stand where they stood.
    const int w = 180, h = 110;
    for (int index : {VisualSpectrum, VisualSpectrogram, VisualLevel, VisualInfo, VisualAnalog, VisualBarFlat}) {
        // The frames the moved pane has had; a pane made later has them too, since a meter's needle keeps its past. The
        // spectrogram's picture starts anew at the move, as at a change of size: its new pane has only the frames
        // after.
        Frames frames;
        int had = 0;
        DensePane moved(1.0, w, h);
        moved.window->SetVisual(MakeVisual(index), BuiltinVisualName(index));
        for (; had < 3; ++had)
            moved.Frame(frames, had);
        const QImage atOne = moved.window->FrontImage();
        const std::vector<DrawnRuler> rulers = moved.window->Rulers();
        for (double ratio : {2.0, 1.5, 1.0}) {
            moved.MoveTo(ratio);
            DensePane made(ratio, w, h);
            made.window->SetVisual(MakeVisual(index), BuiltinVisualName(index));
            for (int n = 0; n < had && index != VisualSpectrogram; ++n)
                made.Frame(frames, n);
            for (int n = 0; n < 3; ++n, ++had) {
                moved.Frame(frames, had);
                made.Frame(frames, had);
            }
            const QImage front = moved.window->FrontImage();
            EXPECT_EQ(front.size(), QSize(Edge(w, ratio), Edge(h, ratio))) << BuiltinVisualName(index) << " " << ratio;
            EXPECT_EQ(front.devicePixelRatio(), ratio);
            EXPECT_EQ(front, made.window->FrontImage()) << BuiltinVisualName(index) << " at " << ratio;
            EXPECT_EQ(moved.window->State().width, w);
            EXPECT_EQ(moved.window->State().height, h);
            const std::vector<DrawnRuler> now = moved.window->Rulers();
            ASSERT_EQ(now.size(), rulers.size());
            for (size_t i = 0; i < now.size(); ++i)
                for (size_t k = 0; k < std::min(now[i].labels.size(), rulers[i].labels.size()); ++k)
                    EXPECT_EQ(now[i].labels[k].rect.center().y(), rulers[i].labels[k].rect.center().y());
        }
        EXPECT_EQ(moved.window->FrontImage().size(), atOne.size()) << BuiltinVisualName(index) << " back at 1";
    }
}

namespace {

// A visual as a module brings it: no visual of this program, drawing a pattern into its surface pixel by pixel.
struct Outsider final : Svp::Visual {
    const char* GetName() override { return "outsider"; }
    bool Draw(const Svp::DrawInfo* info) override
    {
        for (int y = 0; y < height; ++y) {
            uint16_t* row = Svp::SurfaceRow(info->pixels, width, height, y);
            for (int x = 0; x < width; ++x)
                row[x] = static_cast<uint16_t>((x / 3 + y / 2) % 2 ? 0xFFFF : 0x001F);
        }
        return true;
    }
    int Input(const Svp::Event* event) override
    {
        events.push_back(*event);
        return 0;
    }
    std::vector<Svp::Event> events;
};

} // namespace

TEST_F(VisualDensity, AModulesVisualKeepsItsPointsAndIsEnlarged)
{
    // It knows nothing of device pixels: its surface is the pane's points, as it was designed for, and the screen
    // enlarges it; the mouse comes in points.
    const int w = 60, h = 40;
    DensePane pane(2.0, w, h);
    auto* outsider = new Outsider();
    pane.window->SetVisual(outsider, "outsider <Outside.pis>");
    pane.window->HandOver(0, nullptr, nullptr, Svp::DataNone);
    pane.window->Blit();
    QApplication::processEvents();
    EXPECT_EQ(outsider->width, w);
    EXPECT_EQ(outsider->height, h);
    const QImage front = pane.window->FrontImage();
    EXPECT_EQ(front.size(), QSize(w, h));
    EXPECT_EQ(front.devicePixelRatio(), 1.0);
    const QImage shot = pane.Shot();
    ASSERT_EQ(shot.size(), QSize(2 * w, 2 * h));
    EXPECT_EQ(SxTest::MixedBlocks(shot, 2.0), 0);
    EXPECT_EQ(shot.pixel(2 * 4, 2 * 3), front.convertToFormat(QImage::Format_RGB32).pixel(4, 3));
    QTest::mouseMove(pane.window, QPoint(31, 17));
    QApplication::processEvents();
    ASSERT_FALSE(outsider->events.empty());
    EXPECT_EQ(outsider->events.back().x, 31);
    EXPECT_EQ(outsider->events.back().y, 17);
}

TEST_F(VisualDensity, PainterFillsAndPixelFillsMeetWithoutSeamAtEveryRatio)
{
    // A visual fills with the frame's painter (rulers, backgrounds) and with the pixel helpers (bars, plots) side by
    // side: at every ratio both cover exactly the device pixels of their points.
    for (double ratio : {1.0, 1.25, 1.5, 1.75, 2.0, 3.0}) {
        const int w = 37, h = 41;
        for (int top = 0; top < h; top += 3)
            for (int bottom = top + 1; bottom <= std::min(h, top + 7); ++bottom) {
                Surface painted(w, h, ratio), helped(w, h, ratio);
                {
                    QPainter painter;
                    BeginSurfacePainter(painter, painted.image);
                    painter.fillRect(QRect(3, top, 5 + top % 4, bottom - top), Qt::white);
                }
                FillSurfaceRect(helped.View(), 3, top, 5 + top % 4, bottom - top, 0xFFFF);
                ASSERT_EQ(painted.Screen(), helped.Screen()) << ratio << " rows " << top << ".." << bottom;
            }
    }
}

TEST_F(VisualDensity, AtOddRatiosAndInPanesTooSmallForTheirLabelsNothingIsDrawnOutsideItsPlace)
{
    // Every built-in visual at 1.25 and 3, from a roomy pane down to one point: no write beyond the surface, and the
    // rulers' labels (laid out in points) stand where they stand at one pixel a point, each inside its room.
    Frames frames;
    const struct {
        int w, h;
    } sizes[] = {{1, 1}, {3, 2}, {21, 12}, {60, 30}, {90, 45}, {250, 120}};
    for (int index = 0; index < BuiltinVisualCount; ++index) {
        if (!BuiltinVisualBuilt(index) || index == VisualLogo)
            continue;
        for (const auto& size : sizes) {
            std::vector<DrawnRuler> atOne;
            for (double ratio : {1.0, 1.25, 3.0}) {
                VisualPtr v(MakeVisual(index), [](Svp::Visual* visual) { visual->Release(); });
                FitAt(*v, ratio, size.w, size.h);
                Surface s(size.w, size.h, ratio);
                for (int n = 0; n < 6; ++n) {
                    frames.Make(n);
                    s.samples = frames.samples;
                    s.spectrum = frames.spectrum;
                    s.Running(n == 4 ? Svp::DataStill : Svp::DataRunning);
                    s.info.time = n;
                    s.Draw(*v);
                }
                s.Idle();
                s.Draw(*v);
                ASSERT_TRUE(s.GuardsIntact())
                    << BuiltinVisualName(index) << " " << size.w << "x" << size.h << " at " << ratio;
                const auto* builtin = dynamic_cast<DelphiVisual*>(v.get());
                if (!builtin)
                    continue;
                for (const DrawnRuler& ruler : builtin->rulers)
                    for (const DrawnText& label : ruler.labels) {
                        EXPECT_TRUE(label.room.contains(label.rect)) << BuiltinVisualName(index) << " " << size.w;
                        EXPECT_TRUE(QRect(0, 0, size.w, size.h).contains(label.room)) << BuiltinVisualName(index);
                    }
                if (ratio == 1.0) {
                    atOne = builtin->rulers;
                    continue;
                }
                ASSERT_EQ(builtin->rulers.size(), atOne.size()) << BuiltinVisualName(index) << " at " << ratio;
                for (size_t i = 0; i < atOne.size(); ++i) {
                    ASSERT_EQ(builtin->rulers[i].labels.size(), atOne[i].labels.size()) << BuiltinVisualName(index);
                    for (size_t k = 0; k < atOne[i].labels.size(); ++k)
                        EXPECT_EQ(builtin->rulers[i].labels[k].rect, atOne[i].labels[k].rect);
                }
            }
        }
    }
}

TEST_F(VisualDensity, TheFrontImageHoldsThePixelsAsTheScreenShowsThem)
{
    // At a screen's density the front image holds the surface's 5-6-5 pixels expanded to the screen's own format:
    // every value as Qt itself shows a 5-6-5 pixel.
    QImage all(256, 256, QImage::Format_RGB16);
    for (int v = 0; v < 65536; ++v)
        reinterpret_cast<uint16_t*>(all.scanLine(v / 256))[v % 256] = static_cast<uint16_t>(v);
    const QImage shown = all.convertToFormat(QImage::Format_RGB32);
    std::vector<uint32_t> expanded(65536 + 5);
    for (int y = 0; y < 256; ++y)
        ExpandPixels(reinterpret_cast<const uint16_t*>(all.constScanLine(y)), expanded.data() + 256 * y, 256);
    for (int v = 0; v < 65536; ++v)
        ASSERT_EQ(expanded[size_t(v)], shown.pixel(v % 256, v / 256)) << std::hex << v;
    // Rows whose width is no multiple of the block: the rest one by one, nothing written past the end.
    expanded.assign(expanded.size(), 0x12345678u);
    ExpandPixels(reinterpret_cast<const uint16_t*>(all.constScanLine(3)), expanded.data(), 37);
    EXPECT_EQ(expanded[36], shown.pixel(36, 3));
    EXPECT_EQ(expanded[37], 0x12345678u);
}

namespace {

// A control that draws one-point columns with the canvas.
struct ColumnsControl : TCustomControl {
    void Paint() override
    {
        Canvas()->Brush.Color = clWhite;
        Canvas()->FillRect(ClientRect());
        Canvas()->Brush.Color = clBlue;
        for (int x : {10, 13})
            Canvas()->FillRect({x, 0, x + 1, height()});
    }
};

// A picture where a line one point wide stands, in device pixels: the picture, the colour of the line, the device row
// looked along, and the point the line stands on.
struct LineOnSurface {
    QImage picture;
    QRgb colour;
    int row;
    int point;
};

// The device columns of the line's colour next to where its point begins, in the row (lines side by side in the
// table's pictures stand more than four device pixels apart).
std::vector<int> LineColumns(const LineOnSurface& line, double ratio)
{
    std::vector<int> columns;
    const int from = DeviceEdge(line.point, ratio);
    for (int x = std::max(0, from - 2); x < std::min(line.picture.width(), from + 4); ++x)
        if (line.picture.pixel(x, line.row) == line.colour)
            columns.push_back(x);
    return columns;
}

} // namespace

TEST_F(VisualDensity, AOnePointLineIsAsWideAsItsPointOnEverySurface)
{
    // Every kind of surface the program draws itself lays a one-point line on the device pixels of its point: two at
    // ratio 2, one or two in turn at 1.5 (each point in the table is chosen so that both turn up).
    using Measure = std::function<LineOnSurface(double ratio, int point)>;
    const Measure control = [](double ratio, int point) {
        ColumnsControl c;
        c.resize(40, 20);
        EXPECT_TRUE(SxTest::PutOnScreen(c, ratio));
        c.Repaint();
        return LineOnSurface{c.Surface().convertToFormat(QImage::Format_RGB32), ToQColor(clBlue).rgb(),
                             DeviceEdge(5, ratio), point};
    };
    const Measure waveView = [](double ratio, int point) {
        WindowFixtures::Window w(WindowFixtures::SineSound(1, 100000), 636, 400, ScreenOf(ratio));
        TWaveBox* box = w.Box();
        w.view->SetSelection(box->SampleAtX(point), box->SampleAtX(point + 100), false);
        w.Settle();
        return LineOnSurface{box->Surface().convertToFormat(QImage::Format_RGB32),
                             ToQColor(DisplayColours[dcMarkers]).rgb(), DeviceEdge(2, ratio), point};
    };
    const Measure visualPane = [](double ratio, int point) {
        DensePane pane(ratio, 100, 60);
        pane.window->SetVisual(MakeVisual(VisualWave), "wave");
        pane.window->HandOver(0, nullptr, nullptr, Svp::DataNone);
        pane.window->Blit();
        QApplication::processEvents();
        return LineOnSurface{pane.Shot(), Shown(Pixel565(0x80, 0x80, 0x80)), DeviceEdge(3, ratio), point};
    };
    const Measure buttonIcon = [](double ratio, int point) {
        // The button's 16-point picture stands at point 12 of a 40 x 30 button.
        TAction action;
        action.setIcon(DrawnIcon(QSize(16, 16), [](QPainter& p) {
            p.fillRect(QRectF(0, 0, 16, 16), Qt::white);
            for (int x : {5, 8})
                p.fillRect(QRectF(x, 0, 1, 16), Qt::blue);
        }));
        QWidget window;
        window.resize(80, 60);
        auto* button = new TBitton(&window);
        button->setGeometry(10, 10, 40, 30);
        button->SetAction(&action);
        EXPECT_TRUE(SxTest::PutOnScreen(window, ratio));
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return button->HasFaces() && button->Surface().devicePixelRatio() == ratio; }));
        return LineOnSurface{button->Surface().convertToFormat(QImage::Format_RGB32), qRgb(0, 0, 255),
                             DeviceEdge(15, ratio), point};
    };
    const struct {
        const char* surface;
        Measure measure;
        int point;
    } cases[] = {{"custom control", control, 10}, {"custom control", control, 13}, {"wave view", waveView, 201},
                 {"wave view", waveView, 202},    {"visual pane", visualPane, 10}, {"button icon", buttonIcon, 17},
                 {"button icon", buttonIcon, 20}};
    for (double ratio : {1.5, 2.0}) {
        std::set<int> widths;
        for (const auto& c : cases) {
            const LineOnSurface line = c.measure(ratio, c.point);
            std::vector<int> expected;
            for (int x = DeviceEdge(c.point, ratio); x < DeviceEdge(c.point + 1, ratio); ++x)
                expected.push_back(x);
            EXPECT_EQ(LineColumns(line, ratio), expected)
                << c.surface << " at point " << c.point << ", ratio " << ratio;
            widths.insert(static_cast<int>(expected.size()));
        }
        EXPECT_EQ(widths, (ratio == 2 ? std::set<int>{2} : std::set<int>{1, 2})) << ratio;
    }
}
