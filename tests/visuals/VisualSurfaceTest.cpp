// The pixel helpers of the visual surface: the bottom-up layout, the two fading steps over every possible pixel
// value against a per-colour oracle, and clipping: nothing outside the surface, its row padding included, is
// ever written. On a surface of more device pixels than points (a screen of high density), points cover their
// device pixels without gap, sloping lines are as thick as the ratio, and a scrolled picture moves whole pixels.
#include "visuals/VisualSurface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

constexpr uint16_t kGuard = 0xA5A5;

// A surface inside a larger buffer: guard words before, after and in every row's padding.
struct Fixture {
    int width;
    int height;
    int rowPixels;
    std::vector<uint16_t> buffer;
    static constexpr int kMargin = 64;

    Fixture(int w, int h) : width(w), height(h), rowPixels(Svp::SurfaceRowBytes(w) / 2)
    {
        buffer.assign(static_cast<size_t>(rowPixels * h + 2 * kMargin), kGuard);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                View().Row(y)[x] = 0;
    }
    SurfaceView View() { return SurfaceView{buffer.data() + kMargin, width, height}; }
    // Screen row y lives at memory row height - 1 - y.
    uint16_t& At(int x, int y) { return buffer[static_cast<size_t>(kMargin + (height - 1 - y) * rowPixels + x)]; }

    // Every word that is no pixel of the surface still holds the guard.
    bool GuardsIntact() const
    {
        for (size_t i = 0; i < buffer.size(); ++i) {
            const long offset = static_cast<long>(i) - kMargin;
            const bool inside =
                offset >= 0 && offset < static_cast<long>(rowPixels) * height && offset % rowPixels < width;
            if (!inside && buffer[i] != kGuard)
                return false;
        }
        return true;
    }
};

struct Colours {
    int red, green, blue; // 5, 6 and 5 bits
};

Colours Split(int pixel)
{
    return {pixel / 2048, pixel / 32 % 64, pixel % 32};
}

int Join(Colours c)
{
    return c.red * 2048 + c.green * 32 + c.blue;
}

TEST(VisualSurface, RowsRunBottomUpWithPaddedStride)
{
    EXPECT_EQ(Svp::SurfaceRowBytes(1), 4);
    EXPECT_EQ(Svp::SurfaceRowBytes(2), 4);
    EXPECT_EQ(Svp::SurfaceRowBytes(5), 12);
    EXPECT_EQ(Svp::SurfaceRowBytes(263), 528);

    Fixture f(5, 3);
    const SurfaceView s = f.View();
    s.SetPixel(0, 0, 0x1111); // top-left: the last row in memory
    s.SetPixel(4, 2, 0x2222); // bottom-right: the first row in memory
    EXPECT_EQ(f.buffer[Fixture::kMargin + 2 * f.rowPixels], 0x1111);
    EXPECT_EQ(f.buffer[Fixture::kMargin + 4], 0x2222);
    EXPECT_EQ(s.Pixel(0, 0), 0x1111);
    EXPECT_EQ(s.Pixel(5, 0), 0) << "outside reads as 0";
    EXPECT_TRUE(f.GuardsIntact());

    EXPECT_EQ(Pixel565(0xFF, 0x00, 0x00), 0xF800);
    EXPECT_EQ(Pixel565(0x00, 0xFF, 0x00), 0x07E0);
    EXPECT_EQ(Pixel565(0x00, 0x00, 0xFF), 0x001F);
    EXPECT_EQ(Pixel565(0x0000FFu), 0xF800) << "0x00BBGGRR red";
    EXPECT_EQ(Pixel565(0xC8D0D4u), Pixel565(0xD4, 0xD0, 0xC8));
}

TEST(VisualSurface, FadeStepAndHalveOverEveryPixelValue)
{
    // 256 x 256 pixels hold each of the 65536 values once.
    Fixture fade(256, 256), halve(256, 256);
    for (int v = 0; v < 65536; ++v) {
        fade.At(v % 256, v / 256) = static_cast<uint16_t>(v);
        halve.At(v % 256, v / 256) = static_cast<uint16_t>(v);
    }
    FadeStep(fade.View(), 0, 0, 256, 256);
    Halve(halve.View(), 0, 0, 256, 256);
    for (int v = 0; v < 65536; ++v) {
        Colours c = Split(v);
        Colours f = c;
        if (v != 0) {
            f.red = c.red > 0 ? c.red - 1 : 0;
            f.blue = c.blue > 0 ? c.blue - 1 : 0;
            f.green = c.green / 2 > 0 ? c.green - 2 : c.green; // the upper five of six bits
            f.green -= f.green % 2;                            // the lowest green bit cleared
        }
        ASSERT_EQ(fade.At(v % 256, v / 256), Join(f)) << "fade of " << std::hex << v;
        const Colours h{c.red / 2, c.green / 2, c.blue / 2};
        ASSERT_EQ(halve.At(v % 256, v / 256), Join(h)) << "halve of " << std::hex << v;
    }
    EXPECT_TRUE(fade.GuardsIntact());
    EXPECT_TRUE(halve.GuardsIntact());
}

TEST(VisualSurface, HelpersWorkOnTheirRectangleOnly)
{
    Fixture f(6, 4);
    FillSurfaceRect(f.View(), 0, 0, 6, 4, 0xFFFF);
    FadeStep(f.View(), 1, 1, 2, 2);
    Halve(f.View(), 4, 0, 5, 1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            uint16_t expected = 0xFFFF;
            if (x >= 1 && x < 3 && y >= 1 && y < 3)
                expected = Join({30, 60, 30});
            if (x >= 4 && y == 0)
                expected = Join({15, 31, 15});
            EXPECT_EQ(f.At(x, y), expected) << x << ", " << y;
        }
    EXPECT_TRUE(f.GuardsIntact());
}

TEST(VisualSurface, WritesOutsideTheSurfaceAreClipped)
{
    // The arithmetic of a visual that strays: a mirrored column left of 0, a bar taller than the pane, a column
    // at x = width, rectangles past every edge, empty and inverted ones, and sizes that would overflow.
    struct Case {
        const char* what;
        void (*write)(const SurfaceView&);
        std::vector<std::pair<int, int>> written; // the pixels set to 0x1234, all others stay 0
    };
    const std::vector<Case> cases = {
        {"mirrored column at -1", [](const SurfaceView& s) { SurfaceColumn(s, -1, 0, 3, 0x1234); }, {}},
        {"column at x = width", [](const SurfaceView& s) { SurfaceColumn(s, 4, 0, 2, 0x1234); }, {}},
        {"bar above the top",
         [](const SurfaceView& s) { SurfaceColumn(s, 1, 2, -40, 0x1234); },
         {{1, 0}, {1, 1}, {1, 2}}},
        {"bar below the bottom", [](const SurfaceView& s) { SurfaceColumn(s, 3, 2, 1 << 30, 0x1234); }, {{3, 2}}},
        {"whole range of rows",
         [](const SurfaceView& s) { SurfaceColumn(s, 0, INT32_MIN, INT32_MAX, 0x1234); },
         {{0, 0}, {0, 1}, {0, 2}}},
        {"rectangle over the left edge",
         [](const SurfaceView& s) { FillSurfaceRect(s, -2, 1, 3, 1, 0x1234); },
         {{0, 1}}},
        {"rectangle over the bottom-right corner",
         [](const SurfaceView& s) { FillSurfaceRect(s, 3, 2, 100, 100, 0x1234); },
         {{3, 2}}},
        {"negative height", [](const SurfaceView& s) { FillSurfaceRect(s, 0, 2, 2, -2, 0x1234); }, {}},
        {"width that overflows",
         [](const SurfaceView& s) { FillSurfaceRect(s, 2, 0, INT32_MAX, 1, 0x1234); },
         {{2, 0}, {3, 0}}},
        {"far left and huge", [](const SurfaceView& s) { FillSurfaceRect(s, INT32_MIN, 0, INT32_MAX, 3, 0x1234); }, {}},
        {"single pixels around",
         [](const SurfaceView& s) {
             for (int y = -1; y <= 3; ++y)
                 for (int x = -1; x <= 4; ++x)
                     if (x < 0 || y < 0 || x >= 4 || y >= 3)
                         s.SetPixel(x, y, 0x1234);
         },
         {}},
    };
    for (const Case& c : cases) {
        Fixture f(4, 3);
        c.write(f.View());
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) {
                bool set = false;
                for (const auto& [wx, wy] : c.written)
                    set = set || (wx == x && wy == y);
                EXPECT_EQ(f.At(x, y), set ? 0x1234 : 0) << c.what << " at " << x << ", " << y;
            }
        EXPECT_TRUE(f.GuardsIntact()) << c.what;
    }

    // The fading steps clip the same way.
    Fixture f(4, 3);
    FillSurfaceRect(f.View(), 0, 0, 4, 3, 0xFFFF);
    FadeStep(f.View(), -5, -5, 100, 100);
    Halve(f.View(), 3, 2, INT32_MAX, INT32_MAX);
    EXPECT_EQ(f.At(0, 0), Join({30, 60, 30}));
    EXPECT_EQ(f.At(3, 2), Join({15, 30, 15})) << "faded, then halved";
    EXPECT_TRUE(f.GuardsIntact());
}

TEST(VisualSurface, ScrollMovesThePictureInsideItsRectangle)
{
    auto numbered = [](Fixture& f) {
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x)
                f.At(x, y) = static_cast<uint16_t>(10 * y + x + 1);
    };
    struct Case {
        int x, y, w, h, dx, dy;
    };
    for (const Case& c : {Case{0, 0, 5, 4, 0, 1}, Case{0, 0, 5, 4, 0, -2}, Case{1, 1, 3, 3, -1, 0},
                          Case{1, 0, 4, 4, 2, 1}, Case{0, 0, 5, 4, 0, 4}, Case{-3, -3, 20, 20, 1, -1}}) {
        Fixture f(5, 4);
        numbered(f);
        Fixture before(5, 4);
        numbered(before);
        ScrollSurface(f.View(), c.x, c.y, c.w, c.h, c.dx, c.dy);
        // The oracle: a pixel inside the (clipped) rectangle whose source also lies inside takes the source's old
        // value; every other pixel keeps its own.
        const int left = std::max(c.x, 0), top = std::max(c.y, 0);
        const int right = std::min(c.x + c.w, 5), bottom = std::min(c.y + c.h, 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x) {
                const int sx = x - c.dx, sy = y - c.dy;
                const bool inside = x >= left && x < right && y >= top && y < bottom;
                const bool fromInside = sx >= left && sx < right && sy >= top && sy < bottom;
                const uint16_t expected = inside && fromInside ? before.At(sx, sy) : before.At(x, y);
                EXPECT_EQ(f.At(x, y), expected) << c.dx << "," << c.dy << " at " << x << ", " << y;
            }
        EXPECT_TRUE(f.GuardsIntact());
    }
}

TEST(VisualSurface, CopyPictureKeepsTopRowsLeftAligned)
{
    Fixture from(3, 2), to(2, 3);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            from.At(x, y) = static_cast<uint16_t>(10 * y + x + 1);
    CopySurfacePicture(from.View(), to.View());
    EXPECT_EQ(to.At(0, 0), 1);
    EXPECT_EQ(to.At(1, 0), 2);
    EXPECT_EQ(to.At(0, 1), 11);
    EXPECT_EQ(to.At(1, 1), 12);
    EXPECT_EQ(to.At(0, 2), 0) << "the new row below stays black";
    EXPECT_TRUE(to.GuardsIntact());
}

} // namespace

TEST(VisualSurface, LinesLeaveOutTheirEndAndEllipsesFillTheirBoxInsideTheSurface)
{
    Fixture f(9, 7);
    SurfaceLine(f.View(), 1, 1, 6, 1, 3); // horizontal: columns 1..5
    for (int x = 0; x < 9; ++x)
        EXPECT_EQ(f.At(x, 1), x >= 1 && x <= 5 ? 3 : 0) << x;
    SurfaceLine(f.View(), 2, 2, 6, 6, 4); // diagonal: (2,2)..(5,5)
    for (int i = 2; i <= 6; ++i)
        EXPECT_EQ(f.At(i, i), i <= 5 ? 4 : 0) << i;
    SurfaceLine(f.View(), 3, 3, 3, 3, 5); // no length: nothing
    EXPECT_EQ(f.At(3, 3), 4);
    // Far beyond every edge, both ways: clipped.
    SurfaceLine(f.View(), -20, -5, 30, 12, 6);
    SurfaceLine(f.View(), 40, 3, -40, 3, 6);
    EXPECT_TRUE(f.GuardsIntact());

    Fixture e(9, 9);
    SurfaceEllipse(e.View(), 2, 2, 7, 7, 7); // a disc of 5 x 5: its centre row whole, corners empty
    for (int x = 0; x < 9; ++x)
        EXPECT_EQ(e.At(x, 4), x >= 2 && x <= 6 ? 7 : 0) << x;
    EXPECT_EQ(e.At(2, 2), 0);
    EXPECT_EQ(e.At(4, 2), 7);
    SurfaceEllipse(e.View(), -4, -4, 20, 20, 8);
    SurfaceEllipse(e.View(), 3, 3, 3, 9, 9); // no width: nothing
    EXPECT_TRUE(e.GuardsIntact());
}

namespace {

// A surface of points at `ratio` device pixels a point, in a fixture of its device pixels.
struct Dense {
    double ratio;
    Fixture f;
    Dense(int width, int height, double r) : ratio(r), f(DeviceSide(width, r), DeviceSide(height, r)) {}
    SurfaceView View() { return SurfaceView{f.buffer.data() + Fixture::kMargin, f.width, f.height, ratio}; }
    uint16_t At(int x, int y) { return f.At(x, y); } // device pixel (x, y)
};

// Where point v begins on the device: the device pixel at or after v x ratio, on every surface of the program.
int Edge(int v, double ratio)
{
    return static_cast<int>(std::ceil(v * ratio - 1e-6));
}

constexpr double kRatios[] = {1.25, 1.5, 1.75, 2.0, 3.0};

} // namespace

TEST(DenseSurface, EveryPointCoversItsDevicePixelsWithoutGapOrOverlap)
{
    for (double r : kRatios) {
        const int w = 13, h = 11;
        Dense d(w, h, r);
        const SurfaceView s = d.View();
        EXPECT_EQ(s.width, Edge(w, r));
        EXPECT_EQ(s.height, Edge(h, r));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                s.SetPixel(x, y, static_cast<uint16_t>(1 + x + 16 * y));
        // Each device pixel belongs to the one point whose edges enclose it: no gap, no overlap, as many pixels a
        // point as the ratio spans there.
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x) {
                int px = 0, py = 0;
                while (Edge(px + 1, r) <= x)
                    ++px;
                while (Edge(py + 1, r) <= y)
                    ++py;
                ASSERT_EQ(d.At(x, y), 1 + px + 16 * py) << r << " at device " << x << ", " << y;
            }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                ASSERT_EQ(s.Pixel(x, y), 1 + x + 16 * y) << r;
                ASSERT_GE(Edge(x + 1, r) - Edge(x, r), static_cast<int>(r));
                ASSERT_LE(Edge(x + 1, r) - Edge(x, r), static_cast<int>(std::ceil(r)));
            }
        // A rectangle of points and a column fill exactly their device pixels.
        Dense e(w, h, r);
        FillSurfaceRect(e.View(), 2, 3, 4, 5, 0x1234);
        SurfaceColumn(e.View(), 9, 8, 1, 0x4321);
        for (int y = 0; y < e.f.height; ++y)
            for (int x = 0; x < e.f.width; ++x) {
                const bool rect = x >= Edge(2, r) && x < Edge(6, r) && y >= Edge(3, r) && y < Edge(8, r);
                const bool column = x >= Edge(9, r) && x < Edge(10, r) && y >= Edge(1, r) && y < Edge(9, r);
                ASSERT_EQ(e.At(x, y), rect ? 0x1234 : column ? 0x4321 : 0) << r << " at " << x << ", " << y;
            }
        // Points beyond every edge and sizes that would overflow write nothing outside.
        for (int y = -2; y <= h + 1; ++y)
            for (int x = -2; x <= w + 1; ++x)
                if (x < 0 || y < 0 || x >= w || y >= h)
                    e.View().SetPixel(x, y, 0x7777);
        FillSurfaceRect(e.View(), INT32_MIN, -3, INT32_MAX, 2, 0x7777);
        FillSurfaceRect(e.View(), w - 1, h - 1, INT32_MAX, INT32_MAX, 0x5555);
        SurfaceColumn(e.View(), w, INT32_MIN, INT32_MAX, 0x7777);
        EXPECT_EQ(e.At(e.f.width - 1, e.f.height - 1), 0x5555);
        EXPECT_TRUE(e.f.GuardsIntact()) << r;
        EXPECT_TRUE(d.f.GuardsIntact()) << r;
    }
}

TEST(DenseSurface, ASlopingLineIsAsManyDevicePixelsThickAsTheRatioAndKeepsToItsPoints)
{
    const struct {
        double ratio;
        int thickness;
    } cases[] = {{1.25, 1}, {1.5, 2}, {1.75, 2}, {2.0, 2}, {3.0, 3}};
    for (const auto& c : cases) {
        Dense d(40, 30, c.ratio);
        const SurfaceView s = d.View();
        EXPECT_EQ(s.LineWidth(), c.thickness);
        SurfaceLine(s, 2, 3, 37, 12, 9); // shallow: one Bresenham pixel a device column
        const int from = Edge(2, c.ratio), to = Edge(37, c.ratio);
        for (int x = from + 2 * c.thickness; x < to - 2 * c.thickness; ++x) {
            int lit = 0;
            for (int y = 0; y < s.height; ++y)
                lit += d.At(x, y) == 9;
            ASSERT_GE(lit, c.thickness) << c.ratio << " at column " << x;
            ASSERT_LE(lit, c.thickness + 1) << c.ratio << " at column " << x;
        }
        // Nothing outside the box of the two points' device pixels.
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x)
                ASSERT_TRUE(d.At(x, y) != 9 ||
                            (x >= from && x < Edge(38, c.ratio) && y >= Edge(3, c.ratio) && y < Edge(13, c.ratio)))
                    << c.ratio << " at " << x << ", " << y;
        // Along the last row of points it stays in that row, however thick a line is elsewhere.
        Dense e(40, 30, c.ratio);
        SurfaceLine(e.View(), 0, 29, 40, 29, 5);
        int lit = 0;
        for (int y = 0; y < e.f.height; ++y) {
            lit += e.At(Edge(20, c.ratio), y) == 5;
            EXPECT_TRUE(e.At(Edge(20, c.ratio), y) != 5 || y >= Edge(29, c.ratio)) << c.ratio << " row " << y;
        }
        EXPECT_EQ(lit, std::min(c.thickness, e.f.height - Edge(29, c.ratio))) << c.ratio;
        // The ellipse of a box of points fills the middle of the box's device pixels, never past it.
        Dense o(12, 12, c.ratio);
        SurfaceEllipse(o.View(), 2, 2, 10, 10, 3);
        EXPECT_EQ(o.At(Edge(6, c.ratio), Edge(6, c.ratio)), 3);
        for (int y = 0; y < o.f.height; ++y)
            for (int x = 0; x < o.f.width; ++x)
                ASSERT_TRUE(o.At(x, y) != 3 || (x >= Edge(2, c.ratio) && x < Edge(10, c.ratio) &&
                                                y >= Edge(2, c.ratio) && y < Edge(10, c.ratio)));
        EXPECT_TRUE(d.f.GuardsIntact() && e.f.GuardsIntact() && o.f.GuardsIntact());
    }
}

TEST(DenseSurface, AScrolledPictureMovesWholeDevicePixelsAndItsNewestPointsFillWhatItUncovered)
{
    // A strip that scrolls by `step` points a frame and draws its newest points in the frame's colour, as the
    // spectrogram and the envelope do (leftwards) and the 3D bars and flames do (rightwards). Read along the strip from
    // where the picture enters, the frames stand one after the other, each as wide as its points' device pixels: the
    // move left no pixel stale and the points fill exactly what it uncovered.
    for (double r : {1.0, 1.25, 1.5, 1.75, 2.0, 3.0})
        for (int step : {-1, -2, 1}) {
            const int w = 23, h = 3;
            Dense d(w, h, r);
            ScrollPhase phase;
            const int newest = step < 0 ? w + step : 0;
            for (int frame = 1; frame <= 60; ++frame) {
                const SurfaceView moved = ScrollSurface(d.View(), 0, 0, w, h, step, 0, &phase);
                FillSurfaceRect(moved, newest, 0, std::abs(step), h, static_cast<uint16_t>(frame));
                // The frames from the entering edge: runs of colours frame, frame - 1, ...
                std::vector<std::pair<int, int>> runs; // colour, width
                for (int i = 0; i < d.f.width; ++i) {
                    const int x = step < 0 ? d.f.width - 1 - i : i;
                    const int colour = d.At(x, 1);
                    if (!runs.empty() && runs.back().first == colour)
                        ++runs.back().second;
                    else
                        runs.emplace_back(colour, 1);
                }
                const size_t whole = std::min<size_t>(runs.size() - 1, static_cast<size_t>(frame));
                for (size_t k = 0; k < whole; ++k) {
                    ASSERT_EQ(runs[k].first, frame - static_cast<int>(k))
                        << r << " step " << step << " frame " << frame;
                    const double points = std::abs(step) * r;
                    ASSERT_GE(runs[k].second, static_cast<int>(std::floor(points))) << r << " frame " << frame;
                    ASSERT_LE(runs[k].second, static_cast<int>(std::ceil(points))) << r << " frame " << frame;
                }
                // However the widths alternate, the frames add up to the points moved.
                int pixels = 0;
                for (size_t k = 0; k < whole; ++k)
                    pixels += runs[k].second;
                ASSERT_LE(std::abs(pixels - std::abs(step) * static_cast<double>(whole) * r), 1.0) << r << " " << frame;
            }
            EXPECT_TRUE(d.f.GuardsIntact());
        }
}

TEST(DenseSurface, ARisingPictureLeavesItsNewRowsWhereItsPointsNowLie)
{
    // The lower rows of points that a picture moving up by one or two leaves, drawn through the moved grid, are what
    // the move uncovered; the rows above keep the frames before in order.
    for (double r : {1.25, 1.5, 2.0, 3.0})
        for (int step : {-1, -2}) {
            const int w = 3, h = 21;
            Dense d(w, h, r);
            ScrollPhase phase;
            for (int frame = 1; frame <= 40; ++frame) {
                const SurfaceView moved = ScrollSurface(d.View(), 0, 0, w, h, 0, step, &phase);
                FillSurfaceRect(moved, 0, h + step, w, -step, static_cast<uint16_t>(frame));
                int expected = frame;
                for (int y = d.f.height - 1; y >= 0 && expected > 0; --y) {
                    const int colour = d.At(1, y);
                    if (colour != expected) {
                        ASSERT_EQ(colour, --expected) << r << " step " << step << " frame " << frame << " row " << y;
                    }
                }
            }
            EXPECT_TRUE(d.f.GuardsIntact());
        }
}
