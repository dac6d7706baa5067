// The sound window on screens of several device pixel ratios: the offscreen platform's screens of DensityScreens.json,
// which this file's test entry names. The strips are drawn at the screen's own pixels, the wave computes one column per
// device pixel and keeps its columns exact at every zoom, the mouse works in points, a move to another screen draws
// everything again at the new ratio, and the amplitude labels stay whole at every ratio and size.
#include "display/AxisBox.h"
#include "display/DevicePixels.h"
#include "display/DisplayColours.h"
#include "display/Overlay.h"
#include "engine/Options.h"
#include "tests/display/SoundWindowFixture.h"
#include "tests/support/DensityScreens.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace WindowFixtures;

namespace {

struct SavedOptions {
    SXOptions saved = Options;
    ~SavedOptions() { Options = saved; }
};

// Where a point edge lands in device pixels: the points tile the device, point x beginning at ceil(x * ratio).
int DeviceEdgeOf(int x, double ratio)
{
    return static_cast<int>(std::ceil(x * ratio - 1e-6));
}

QScreen* ScreenOf(double ratio)
{
    return SxTest::FindScreenOfRatio(ratio);
}

// Every test needs the screens. The test entry provides them and says so (SX_HIDPI_SCREENS), so that there their
// absence fails; run by hand without them, the tests are skipped.
class WaveHiDpi : public testing::Test {
protected:
    void SetUp() override
    {
        for (double ratio : SxTest::kDensityRatios)
            if (!ScreenOf(ratio)) {
                if (std::getenv("SX_HIDPI_SCREENS"))
                    FAIL() << "no screen of ratio " << ratio << ": the platform did not take DensityScreens.json";
                GTEST_SKIP() << "needs the screens of DensityScreens.json (QT_QPA_PLATFORM=offscreen:configfile=...)";
            }
    }
};

// A sound with some of everything the strips draw: a stereo tone, a selection and two cues.
std::unique_ptr<AudioEditor> TonedSound()
{
    auto sound = MakeSound(2, 88200, 44100, [](int64_t i, int c) {
        const double t = i / 44100.0;
        return static_cast<float>((c == 0 ? 0.8 : 0.4) * std::sin(2 * M_PI * 3 * t) * std::sin(2 * M_PI * 110 * t));
    });
    for (double at : {0.4, 1.3}) {
        Sap::Cue cue{at, const_cast<char*>("cue"), const_cast<char*>("")};
        sound->Cues().Add(&cue);
    }
    sound->SetStart(22050);
    sound->SetFinish(50000);
    return sound;
}

// The widget as the screen shows it, in device pixels.
QImage Picture(QWidget* widget)
{
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The 1x picture enlarged to size: each device pixel from the point it lies in.
QImage Enlarged(const QImage& plain, double ratio, QSize size)
{
    QImage big(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            big.setPixel(x, y,
                         plain.pixel(std::min(plain.width() - 1, static_cast<int>(x / ratio)),
                                     std::min(plain.height() - 1, static_cast<int>(y / ratio))));
    return big;
}

int Differing(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return a.width() * a.height() + 1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += (a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF);
    return n;
}

float Sine(int64_t i, int channel)
{
    const float v = static_cast<float>(0.5 * std::sin(2 * M_PI * static_cast<double>(i) / 400));
    return channel == 0 ? v : -v;
}

// Moves a shown window to the screen and waits until it is painted at that screen's ratio.
void MoveTo(Window& w, QScreen* screen)
{
    w.view->setScreen(screen);
    w.view->move(screen->geometry().topLeft() + QPoint(20, 20));
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.view->devicePixelRatioF() == screen->devicePixelRatio(); }));
    w.Settle();
}

TEST_F(WaveHiDpi, TheStripsHoldEdgesFinerThanAPoint)
{
    for (double ratio : {1.5, 2.0}) {
        Window plain(TonedSound(), 640, 360, ScreenOf(1));
        Window sharp(TonedSound(), 640, 360, ScreenOf(ratio));
        for (Window* w : {&plain, &sharp}) {
            w->view->ShowCueLines(true);
            w->Settle();
        }
        const auto strips = [](Window& w) {
            return std::vector<std::pair<const char*, QWidget*>>{{"wave box", w.Box()},
                                                                 {"overview", w.view->Overview()},
                                                                 {"main ruler", w.view->MainRuler()},
                                                                 {"overview ruler", w.view->OverviewRuler()},
                                                                 {"cue strip", w.view->Cues()}};
        };
        const auto ones = strips(plain), devices = strips(sharp);
        for (size_t i = 0; i < ones.size(); ++i) {
            SCOPED_TRACE(std::string(ones[i].first) + " at " + std::to_string(ratio));
            const QImage one = Picture(ones[i].second), device = Picture(devices[i].second);
            // Edges inside a point, where the 1x picture enlarged has none. How many depends on what the strip holds
            // and on the ratio (at 1.5 one device column and row in three begins a block inside a point): the cue
            // strip's only slopes are its two triangles' edges.
            EXPECT_EQ(SxTest::MixedBlocks(Enlarged(one, ratio, device.size()), ratio), 0);
            EXPECT_GT(SxTest::MixedBlocks(device, ratio), 0);
        }
    }
}

TEST_F(WaveHiDpi, TheWaveHasOneColumnPerDevicePixelAndItsColumnsStayExactAtEveryZoom)
{
    for (double ratio : {1.0, 1.25, 1.5, 2.0, 3.0}) {
        SCOPED_TRACE("ratio " + std::to_string(ratio));
        Window w(SineSound(2, 200000), 636, 400, ScreenOf(ratio));
        TWaveBox* box = w.Box();
        EXPECT_EQ(box->devicePixelRatioF(), ratio);
        const int device = box->Surface().width();
        EXPECT_EQ(device, DeviceEdgeOf(box->width(), ratio));
        EXPECT_EQ(box->Boxer().ColumnCount(), device);
        EXPECT_EQ(w.view->GetWaveWidth(), device);
        TOverviewBox* over = w.view->Overview();
        EXPECT_EQ(over->Boxer().ColumnCount(), over->Surface().width());

        // One frame a column (what the 1:1 zoom shows): column c holds frame 1000 + c, every one of them.
        ASSERT_TRUE(w.view->SetView(1000, 1000 + w.view->GetWaveWidth()));
        w.Settle();
        ASSERT_FALSE(box->Boxer().MinMaxMode());
        const ColumnCell *c0, *c1;
        ASSERT_EQ(box->Boxer().GetColumns(c0, c1), device);
        int wrong = 0;
        for (int c = 0; c < device; ++c)
            wrong += c0[c].Minimum.load() != Sine(1000 + c, 0) || c1[c].Minimum.load() != Sine(1000 + c, 1);
        EXPECT_EQ(wrong, 0);

        // Two frames a column: each column the extremes of its own two frames, with 0.
        ASSERT_TRUE(w.view->SetView(1000, 1000 + 2 * int64_t(device)));
        w.Settle();
        ASSERT_TRUE(box->Boxer().MinMaxMode());
        box->Boxer().GetColumns(c0, c1);
        wrong = 0;
        for (int c = 0; c < device; ++c) {
            const float a = Sine(1000 + 2 * c, 0), b = Sine(1001 + 2 * c, 0);
            wrong += c0[c].Minimum.load() != std::min({0.0f, a, b}) || c0[c].Maximum.load() != std::max({0.0f, a, b});
        }
        EXPECT_EQ(wrong, 0);

        // Hardly wider than the strips' margins, then narrower, and back: one column per device pixel throughout.
        for (int narrow : {40, 30}) {
            w.view->resize(narrow, 120);
            w.Settle();
            EXPECT_EQ(box->Boxer().ColumnCount(), DeviceEdgeOf(box->width(), ratio)) << narrow;
        }
        w.view->resize(636, 400);
        w.Settle();
        EXPECT_EQ(box->Boxer().ColumnCount(), box->Surface().width());
        EXPECT_EQ(box->Boxer().ValidCount(), box->Boxer().ColumnCount());
    }
}

// The marker lines are one point wide: the device pixels of their point, as many as the ratio when it is whole, one or
// two in turn at 1.25 and 1.5, so that lines side by side tile.
TEST_F(WaveHiDpi, AOnePointLineIsAsManyDevicePixelsWideAsTheRatio)
{
    for (double ratio : {1.0, 1.25, 1.5, 2.0, 3.0}) {
        SCOPED_TRACE("ratio " + std::to_string(ratio));
        Window w(SineSound(1, 100000), 636, 400, ScreenOf(ratio));
        TWaveBox* box = w.Box();
        const QRgb marker = ToQColor(DisplayColours[dcMarkers]).rgb();
        for (int x : {201, 202, 203, 350}) {
            w.view->SetSelection(box->SampleAtX(x), box->SampleAtX(x + 100), false);
            w.Settle();
            const QImage& surface = box->Surface();
            const int row = DeviceEdgeOf(2, ratio), from = DeviceEdgeOf(x, ratio);
            std::vector<int> columns;
            for (int dx = from - 4; dx < from + 8; ++dx)
                if (surface.pixel(dx, row) == marker)
                    columns.push_back(dx);
            std::vector<int> expected;
            for (int i = 0; i < DeviceEdgeOf(x + 1, ratio) - from; ++i)
                expected.push_back(from + i);
            EXPECT_EQ(columns, expected) << "at " << x;
        }
    }
}

// A control whose every device pixel can be told from its neighbours, shown on the screen of a ratio.
struct PatternedControl : TCustomControl {
    explicit PatternedControl(double ratio)
    {
        resize(300, 100);
        EXPECT_TRUE(SxTest::PutOnScreen(*this, ratio));
        Surface();
        DevicePixels pixels(Canvas());
        for (int y = 0; y < pixels.Height(); ++y)
            for (int x = 0; x < pixels.Width(); ++x)
                pixels.Set(x, y, RGB(x & 0xFF, y & 0xFF, (x >> 8) * 64 + 1));
    }
    QImage Pixels() { return Surface().copy(); }
};

// Drawn and taken away, shown, moved and hidden, every overlay leaves the surface as it was, bit for bit, at the
// fractional ratios too, where the points' device pixels are one wide here and two there.
TEST_F(WaveHiDpi, AnOverlayTakenAwayLeavesTheSurfaceAsItWasBitForBit)
{
    struct Case {
        const char* name;
        std::function<std::unique_ptr<Overlay>(TCustomControl*)> make;
        std::function<void(Overlay&, int)> place; // at an offset in points
    };
    const auto line = [](int width, bool shadow) {
        return [=](TCustomControl* c) {
            auto o = std::make_unique<OverlayVLine>(c, width, shadow);
            o->Reset(c->ClientRect());
            return std::unique_ptr<Overlay>(std::move(o));
        };
    };
    const auto frame = [](int width, bool shadow) {
        return [=](TCustomControl* c) { return std::unique_ptr<Overlay>(new OverlayFrame(c, width, shadow)); };
    };
    const auto moveLine = [](Overlay& o, int at) { o.MoveTo(at, 0); };
    const auto setFrame = [](Overlay& o, int at) {
        static_cast<OverlayFrame&>(o).SetRect({at, at % 7, at + 41 + at % 3, 50 + at % 5});
    };
    QImage cursor(9, 13, QImage::Format_ARGB32_Premultiplied); // a picture made for ratio 1, enlarged at the others
    for (int y = 0; y < cursor.height(); ++y)
        for (int x = 0; x < cursor.width(); ++x)
            cursor.setPixel(x, y, qRgba(200, 40 * (x % 3), 20 * y, (x + y) % 4 ? 255 : 128));
    const auto image = [&cursor](TCustomControl* c) {
        auto o = std::make_unique<OverlayImage>(c, &cursor);
        o->Reset(c->ClientRect());
        return std::unique_ptr<Overlay>(std::move(o));
    };
    const std::vector<Case> cases{{"cursor image", image, moveLine},
                                  {"line", line(1, false), moveLine},
                                  {"shadowed line", line(2, true), moveLine},
                                  {"frame", frame(2, false), setFrame},
                                  {"shadowed frame", frame(3, true), setFrame}};
    for (double ratio : {1.25, 1.5}) {
        PatternedControl control(ratio);
        ASSERT_EQ(control.Surface().devicePixelRatio(), ratio);
        const QImage before = control.Pixels();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(ratio));
            std::unique_ptr<Overlay> overlay = c.make(&control);
            overlay->SetColour(clRed);
            for (int at : {0, 1, 2, 3, 50, 101, 257, 290}) {
                c.place(*overlay, at);
                overlay->Show();
                EXPECT_GT(Differing(control.Pixels(), before), 0) << "nothing drawn at " << at;
                c.place(*overlay, at + 1); // moved while shown
                overlay->Hide();
                EXPECT_EQ(Differing(control.Pixels(), before), 0) << "at " << at;
            }
        }
        EXPECT_EQ(control.Pixels(), before);
    }
}

TEST_F(WaveHiDpi, AMoveToAnotherScreenDrawsEverythingAgainAtItsRatio)
{
    const auto prepare = [](Window& w) {
        w.view->ShowCueLines(true);
        w.view->SetPlayPosition(30000);
        w.Settle();
    };
    Window moving(TonedSound(), 640, 360, ScreenOf(1));
    prepare(moving);
    for (double ratio : {2.0, 1.25, 3.0, 1.5, 1.0}) {
        SCOPED_TRACE("to ratio " + std::to_string(ratio));
        MoveTo(moving, ScreenOf(ratio));
        EXPECT_EQ(moving.Box()->devicePixelRatioF(), ratio);
        EXPECT_EQ(moving.Box()->Boxer().ColumnCount(), moving.Box()->Surface().width());
        EXPECT_TRUE(moving.Box()->CursorImage().Shown());
        // The same window made on that screen paints the same pixels: nothing of the earlier ratio stays behind.
        Window fresh(TonedSound(), 640, 360, ScreenOf(ratio));
        prepare(fresh);
        EXPECT_EQ(Differing(Picture(moving.view), Picture(fresh.view)), 0);
        EXPECT_EQ(Differing(moving.Box()->Surface(), fresh.Box()->Surface()), 0);
        EXPECT_EQ(Differing(moving.view->Overview()->Surface(), fresh.view->Overview()->Surface()), 0);
    }
}

TEST_F(WaveHiDpi, ClicksAndDragsLandWhereThePointerIs)
{
    for (double ratio : {1.5, 2.0}) {
        SCOPED_TRACE("ratio " + std::to_string(ratio));
        Window w(SineSound(2, 60001), 636, 400, ScreenOf(ratio));
        TWaveBox* box = w.Box();
        AudioEditor& s = w.Sound();
        w.view->SetSelection(box->SampleAtX(200), box->SampleAtX(400), false);
        w.Press(box, 100, 30);
        w.Release(box, 100, 30);
        EXPECT_EQ(s.GetStart(), box->SampleAtX(100));

        // A drag selects from the press to the release, in points as at ratio 1; the band stands there in device
        // pixels.
        w.Press(box, 150, 30);
        w.Move(box, 160, 30);
        w.Move(box, 300, 40);
        ASSERT_TRUE(box->DragBand().Shown());
        EXPECT_EQ(box->DragBand().Rect(), (TRect{148, 0, 302, box->height()}));
        const QRgb band = ToQColor(DisplayColours[dcMarkers]).rgb();
        const QImage& surface = box->Surface();
        const int middle = DeviceEdgeOf(box->height() / 2, ratio);
        EXPECT_EQ(surface.pixel(DeviceEdgeOf(148, ratio), middle), band);
        EXPECT_NE(surface.pixel(DeviceEdgeOf(148, ratio) - 1, middle), band);
        EXPECT_EQ(surface.pixel(DeviceEdgeOf(302, ratio) - 1, middle), band);
        w.Release(box, 300, 40);
        EXPECT_FALSE(box->DragBand().Shown());
        EXPECT_EQ(s.GetStart(), box->SampleAtX(150));
        EXPECT_EQ(s.GetFinish(), box->SampleAtX(300));
        // The band left nothing behind: the surface is what a paint of the whole box makes.
        w.Settle();
        const QImage kept = box->Surface().copy();
        box->Invalidate();
        box->Repaint();
        EXPECT_EQ(Differing(kept, box->Surface()), 0);

        // At one frame a column the pencil takes the line where the pointer is: the frame of the column under it.
        ASSERT_TRUE(w.view->SetView(1000, 1000 + w.view->GetWaveWidth()));
        w.Settle();
        const TRect left = box->LeftArea();
        const int x = 120;
        const int64_t frame = 1000 + static_cast<int>(std::floor((x + 0.5) * ratio)); // the column under its middle
        const int row = box->RowOfValue(Sine(frame, 0), left, false);
        w.Move(box, x, row);
        w.Press(box, x, row);
        ASSERT_EQ(box->MouseMode(), TWaveBox::mmDrawing);
        const int y = left.Top + 5;
        w.Move(box, x, y);
        w.Release(box, x, y);
        float after[6]; // three stereo frames
        ASSERT_EQ(s.CreateReader()->Read(after, frame - 1, 3), 3);
        EXPECT_NEAR(after[2], box->ValueAtRow(y, left), 1e-6);
        EXPECT_EQ(after[0], Sine(frame - 1, 0));
        EXPECT_EQ(after[4], Sine(frame + 1, 0));
    }
}

// The rows of a channel area's bottom edge line (and of the separator under the left area) hold no label ink at any
// ratio, amplitude scale, vertical zoom or height, and the lowest label of the whole range is there above them. Label
// ink is any colour but the grid's and the background's: the sound is silent, and the markers, the play cursor and the
// decibel ticks stay left of the columns looked at.
TEST_F(WaveHiDpi, TheLowestAmplitudeLabelOfEachChannelIsWhole)
{
    SavedOptions guard;
    const auto silent = [](int channels) {
        return MakeSound(channels, 44100, 44100, [](int64_t, int) { return 0.0f; });
    };
    for (int scale : {1, 2, 3, 4})
        for (int channels : {1, 2})
            for (double ratio : {1.0, 1.5, 2.0})
                for (int height : {400, 240, 110}) {
                    Options.YAxis = scale;
                    Window w(silent(channels), 636, height, ScreenOf(ratio));
                    TWaveBox* box = w.Box();
                    for (const auto& [low, high] : {std::pair{-1.0, 1.0}, std::pair{-0.3, 0.6}}) {
                        SCOPED_TRACE("scale " + std::to_string(scale) + ", " + std::to_string(channels) +
                                     " channels, ratio " + std::to_string(ratio) + ", height " +
                                     std::to_string(height) + ", range " + std::to_string(low) + ".." +
                                     std::to_string(high));
                        w.view->SetVerticalRange(low, high);
                        w.Settle();
                        const QImage& surface = box->Surface();
                        const QRgb grid = ToQColor(DisplayColours[dcGrid]).rgb(),
                                   background = ToQColor(DisplayColours[dcBackground]).rgb();
                        const auto inked = [&](int fromRow, int toRow, const TRect& a) {
                            int n = 0;
                            for (int y = std::max(0, fromRow); y < std::min(surface.height(), toRow); ++y)
                                for (int x = DeviceEdgeOf(a.Left + 8, ratio); x < DeviceEdgeOf(a.Left + 45, ratio); ++x)
                                    n += surface.pixel(x, y) != grid && surface.pixel(x, y) != background;
                            return n;
                        };
                        for (const TRect* a : {&box->LeftArea(), &box->RightArea()}) {
                            if (a == &box->RightArea() && channels == 1)
                                break;
                            // Under the left area of a stereo sound the separator follows, down to the right area.
                            const int edgeTo =
                                a == &box->LeftArea() && channels == 2 ? box->RightArea().Top : a->Bottom;
                            EXPECT_EQ(inked(DeviceEdgeOf(a->Bottom - 1, ratio), DeviceEdgeOf(edgeTo, ratio), *a), 0)
                                << "label ink on the bottom edge of the area ending at " << a->Bottom;
                            // (The signed 16-bit scale leaves out its labels below -5000: wider than its room.)
                            if (height >= 240 && low == -1 && (scale == 1 || scale == 3)) {
                                EXPECT_GT(
                                    inked(DeviceEdgeOf(a->Bottom - 14, ratio), DeviceEdgeOf(a->Bottom - 1, ratio), *a),
                                    0)
                                    << "no lowest label above the bottom edge of the area ending at " << a->Bottom;
                            }
                        }
                    }
                }
}

} // namespace
