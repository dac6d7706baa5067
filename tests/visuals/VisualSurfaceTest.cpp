// The pixel helpers of the visual surface: the bottom-up layout, the two fading steps over every possible pixel
// value against a per-colour oracle, and clipping: nothing outside the surface, its row padding included, is
// ever written.
#include "visuals/VisualSurface.h"

#include <gtest/gtest.h>

#include <cstdint>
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
