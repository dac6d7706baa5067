#include "visuals/VisualSurface.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Device coordinates are kept this far inside the range of an int, so an edge plus a width cannot wrap around.
constexpr long long kFar = 1LL << 30;

// The device pixels a picture has moved after `shift` points, measured where its point line `anchor` lies: that line
// stays on the device pixel it began on, and every other point keeps its distance from it.
long long Travel(int anchor, long long shift, double ratio)
{
    return DeviceEdge(anchor, ratio) - DeviceEdge(static_cast<double>(anchor) - static_cast<double>(shift), ratio);
}

// Device pixels of a move of `points` without a phase: as many as the points span, the same either way.
int DeviceStep(int points, double ratio)
{
    if (ratio == 1.0)
        return points;
    return points >= 0 ? DeviceEdge(points, ratio) : -DeviceEdge(-static_cast<double>(points), ratio);
}

// The device pixels from column `left` to `right` and row `top` to `bottom` (right and bottom left out), cut to the
// surface; false when nothing is left.
bool ClipDevice(const SurfaceView& surface, long long left, long long top, long long right, long long bottom, int& x,
                int& y, int& width, int& height)
{
    left = std::max(left, 0LL);
    top = std::max(top, 0LL);
    right = std::min<long long>(right, surface.width);
    bottom = std::min<long long>(bottom, surface.height);
    if (!surface.pixels || right <= left || bottom <= top)
        return false;
    x = static_cast<int>(left);
    y = static_cast<int>(top);
    width = static_cast<int>(right - left);
    height = static_cast<int>(bottom - top);
    return true;
}

void FillDevice(const SurfaceView& surface, long long left, long long top, long long right, long long bottom,
                uint16_t colour)
{
    int x, y, width, height;
    if (!ClipDevice(surface, left, top, right, bottom, x, y, width, height))
        return;
    for (int row = y; row < y + height; ++row)
        std::fill_n(surface.Row(row) + x, width, colour);
}

// The pixels of a line from (x0, y0) to (x1, y1), the end left out, one by one to `put` (Bresenham).
template <class Put> void PixelLine(int x0, int y0, int x1, int y1, Put put)
{
    const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    while (x0 != x1 || y0 != y1) {
        put(x0, y0);
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

} // namespace

int SurfaceView::Edge(long long v, const ScrolledSide& side) const
{
    if (side.shift == 0 || v <= side.from || v >= side.to)
        return DeviceEdge(static_cast<double>(v), ratio);
    const long long edge = DeviceEdge(static_cast<double>(v) - static_cast<double>(side.shift), ratio) +
                           Travel(side.anchor, side.shift, ratio);
    return static_cast<int>(std::clamp(edge, -kFar, kFar));
}

void SurfaceView::SetPoint(int x, int y, uint16_t colour) const
{
    FillDevice(*this, X(x), Y(y), X(x + 1LL), Y(y + 1LL), colour);
}

bool ClipToSurface(const SurfaceView& surface, int& x, int& y, int& width, int& height)
{
    if (width <= 0 || height <= 0)
        return false;
    // In 64 bits, so a rectangle far outside cannot wrap around into the surface.
    return ClipDevice(surface, x, y, static_cast<long long>(x) + width, static_cast<long long>(y) + height, x, y, width,
                      height);
}

void FillSurfaceRect(const SurfaceView& surface, int x, int y, int width, int height, uint16_t colour)
{
    if (width <= 0 || height <= 0)
        return;
    FillDevice(surface, surface.X(x), surface.Y(y), surface.X(static_cast<long long>(x) + width),
               surface.Y(static_cast<long long>(y) + height), colour);
}

void SurfaceColumn(const SurfaceView& surface, int x, int from, int to, uint16_t colour)
{
    const long long top = std::min(from, to);
    FillDevice(surface, surface.X(x), surface.Y(top), surface.X(x + 1LL), surface.Y(std::max(from, to) + 1LL), colour);
}

void SurfaceLine(const SurfaceView& surface, int x0, int y0, int x1, int y1, uint16_t colour)
{
    // Bresenham over the device's pixels between the points' first pixels, each step a square as wide as a line,
    // kept inside the box of the two points' pixels: a line along the last row of a plot stays out of what is below.
    if (surface.ratio == 1.0) {
        PixelLine(x0, y0, x1, y1, [&](int x, int y) { surface.SetPixel(x, y, colour); });
        return;
    }
    const int width = surface.LineWidth();
    const long long boxLeft = surface.X(std::min(x0, x1)), boxRight = surface.X(std::max(x0, x1) + 1LL);
    const long long boxTop = surface.Y(std::min(y0, y1)), boxBottom = surface.Y(std::max(y0, y1) + 1LL);
    PixelLine(surface.X(x0), surface.Y(y0), surface.X(x1), surface.Y(y1), [&](int x, int y) {
        FillDevice(surface, std::max<long long>(x, boxLeft), std::max<long long>(y, boxTop),
                   std::min(x + static_cast<long long>(width), boxRight),
                   std::min(y + static_cast<long long>(width), boxBottom), colour);
    });
}

void SurfaceEllipse(const SurfaceView& surface, int left, int top, int right, int bottom, uint16_t colour)
{
    left = surface.X(left);
    top = surface.Y(top);
    right = surface.X(right);
    bottom = surface.Y(bottom);
    const double cx = (left + right - 1) / 2.0, cy = (top + bottom - 1) / 2.0;
    const double rx = (right - left) / 2.0, ry = (bottom - top) / 2.0;
    if (rx <= 0 || ry <= 0)
        return;
    int x, y, width, height;
    if (!ClipDevice(surface, left, top, right, bottom, x, y, width, height))
        return;
    for (int row = y; row < y + height; ++row)
        for (int column = x; column < x + width; ++column) {
            const double u = (column - cx) / rx, v = (row - cy) / ry;
            if (u * u + v * v <= 1.0)
                surface.Row(row)[column] = colour;
        }
}

namespace {

template <class F> void ForEachPixel(const SurfaceView& surface, int x, int y, int width, int height, F change)
{
    if (width <= 0 || height <= 0)
        return;
    if (!ClipDevice(surface, surface.X(x), surface.Y(y), surface.X(static_cast<long long>(x) + width),
                    surface.Y(static_cast<long long>(y) + height), x, y, width, height))
        return;
    for (int row = y; row < y + height; ++row) {
        uint16_t* p = surface.Row(row) + x;
        for (int i = 0; i < width; ++i)
            if (p[i] != 0)
                p[i] = change(p[i]);
    }
}

// Moves the device pixels inside the rectangle by dx columns and dy rows.
void ScrollDevice(const SurfaceView& surface, int x, int y, int width, int height, int dx, int dy)
{
    if (dx <= -width || dx >= width || dy <= -height || dy >= height)
        return; // everything moves out; the uncovered rest keeps its pixels
    const int columns = width - std::abs(dx);
    const int fromColumn = x + std::max(0, -dx);
    const int toColumn = x + std::max(0, dx);
    const size_t bytes = static_cast<size_t>(columns) * sizeof(uint16_t);
    // Downward moves walk from the bottom up and upward ones from the top down, so no source row is
    // overwritten before it is read; memmove takes care of the overlap inside a row.
    if (dy > 0) {
        for (int row = y + height - 1; row >= y + dy; --row)
            std::memmove(surface.Row(row) + toColumn, surface.Row(row - dy) + fromColumn, bytes);
    } else {
        for (int row = y; row < y + height + dy; ++row)
            std::memmove(surface.Row(row) + toColumn, surface.Row(row - dy) + fromColumn, bytes);
    }
}

// The phase after a move of `points` from `shift`, with the device pixels the move takes. A phase whose points span
// whole device pixels puts every point back on the surface's own grid, and starts again from there.
int Advance(long long& shift, int points, int anchor, double ratio)
{
    const long long next = shift + points;
    const int pixels = static_cast<int>(Travel(anchor, next, ratio) - Travel(anchor, shift, ratio));
    const double spanned = static_cast<double>(next) * ratio;
    shift = spanned == std::floor(spanned) ? 0 : next;
    return pixels;
}

} // namespace

void FadeStep(const SurfaceView& surface, int x, int y, int width, int height)
{
    ForEachPixel(surface, x, y, width, height, [](uint16_t pixel) {
        unsigned red = pixel >> 11;
        unsigned green = (pixel >> 5) & 0x3F;
        unsigned blue = pixel & 0x1F;
        if (red)
            --red;
        if (green >> 1)
            green -= 2;
        green &= ~1u;
        if (blue)
            --blue;
        return static_cast<uint16_t>(red << 11 | green << 5 | blue);
    });
}

void Halve(const SurfaceView& surface, int x, int y, int width, int height)
{
    ForEachPixel(surface, x, y, width, height,
                 [](uint16_t pixel) { return static_cast<uint16_t>((pixel >> 1) & 0x7BEF); });
}

SurfaceView ScrollSurface(const SurfaceView& surface, int x, int y, int width, int height, int dx, int dy,
                          ScrollPhase* phase)
{
    SurfaceView moved = surface;
    if (width <= 0 || height <= 0)
        return moved;
    const long long right = static_cast<long long>(x) + width, bottom = static_cast<long long>(y) + height;
    int left, top, columns, rows;
    const bool inside =
        ClipDevice(surface, surface.X(x), surface.Y(y), surface.X(right), surface.Y(bottom), left, top, columns, rows);
    int deviceX = DeviceStep(dx, surface.ratio), deviceY = DeviceStep(dy, surface.ratio);
    if (phase && surface.ratio != 1.0) {
        // New picture enters on the side the picture moves away from; that side's line keeps its pixel.
        const auto side = [](long long shift, int points, int from, long long to) {
            ScrolledSide s;
            s.from = from;
            s.to = static_cast<int>(std::min(to, kFar));
            s.anchor = (shift != 0 ? shift : points) > 0 ? s.from : s.to;
            return s;
        };
        moved.scrolledX = side(phase->x, dx, x, right);
        moved.scrolledY = side(phase->y, dy, y, bottom);
        deviceX = Advance(phase->x, dx, moved.scrolledX.anchor, surface.ratio);
        deviceY = Advance(phase->y, dy, moved.scrolledY.anchor, surface.ratio);
        moved.scrolledX.shift = phase->x;
        moved.scrolledY.shift = phase->y;
    }
    if (inside)
        ScrollDevice(surface, left, top, columns, rows, deviceX, deviceY);
    return moved;
}

void CopySurfacePicture(const SurfaceView& from, const SurfaceView& to)
{
    if (!from.pixels || !to.pixels)
        return;
    const int rows = std::min(from.height, to.height);
    const size_t bytes = static_cast<size_t>(std::max(0, std::min(from.width, to.width))) * sizeof(uint16_t);
    for (int row = 0; row < rows; ++row)
        std::memcpy(to.Row(row), from.Row(row), bytes);
}

namespace {

uint32_t Expand(uint32_t pixel)
{
    const uint32_t red = pixel >> 11, green = (pixel >> 5) & 0x3F, blue = pixel & 0x1F;
    return 0xFF000000u | (red << 3 | red >> 2) << 16 | (green << 2 | green >> 4) << 8 | (blue << 3 | blue >> 2);
}

} // namespace

void ExpandPixels(const uint16_t* from, uint32_t* to, int count)
{
    // Sixteen at a time: a loop of a fixed count, which the compiler makes vector code of.
    constexpr int kBlock = 16;
    int i = 0;
    for (; i + kBlock <= count; i += kBlock)
        for (int k = 0; k < kBlock; ++k)
            to[i + k] = Expand(from[i + k]);
    for (; i < count; ++i)
        to[i] = Expand(from[i]);
}
