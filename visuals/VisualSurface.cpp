#include "visuals/VisualSurface.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

bool ClipToSurface(const SurfaceView& surface, int& x, int& y, int& width, int& height)
{
    if (!surface.pixels || width <= 0 || height <= 0)
        return false;
    // In 64 bits, so a rectangle far outside cannot wrap around into the surface.
    const long long left = std::max<long long>(x, 0);
    const long long top = std::max<long long>(y, 0);
    const long long right = std::min<long long>(static_cast<long long>(x) + width, surface.width);
    const long long bottom = std::min<long long>(static_cast<long long>(y) + height, surface.height);
    if (right <= left || bottom <= top)
        return false;
    x = static_cast<int>(left);
    y = static_cast<int>(top);
    width = static_cast<int>(right - left);
    height = static_cast<int>(bottom - top);
    return true;
}

void FillSurfaceRect(const SurfaceView& surface, int x, int y, int width, int height, uint16_t colour)
{
    if (!ClipToSurface(surface, x, y, width, height))
        return;
    for (int row = y; row < y + height; ++row)
        std::fill_n(surface.Row(row) + x, width, colour);
}

void SurfaceColumn(const SurfaceView& surface, int x, int from, int to, uint16_t colour)
{
    // Clamped to one row beyond each edge first, so the extent cannot overflow.
    const int top = std::clamp(std::min(from, to), -1, surface.height);
    const int bottom = std::clamp(std::max(from, to), -1, surface.height);
    FillSurfaceRect(surface, x, top, 1, bottom - top + 1, colour);
}

void SurfaceLine(const SurfaceView& surface, int x0, int y0, int x1, int y1, uint16_t colour)
{
    const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    while (x0 != x1 || y0 != y1) {
        surface.SetPixel(x0, y0, colour);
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

void SurfaceEllipse(const SurfaceView& surface, int left, int top, int right, int bottom, uint16_t colour)
{
    const double cx = (left + right - 1) / 2.0, cy = (top + bottom - 1) / 2.0;
    const double rx = (right - left) / 2.0, ry = (bottom - top) / 2.0;
    if (rx <= 0 || ry <= 0)
        return;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            const double u = (x - cx) / rx, v = (y - cy) / ry;
            if (u * u + v * v <= 1.0)
                surface.SetPixel(x, y, colour);
        }
}

namespace {

template <class F> void ForEachPixel(const SurfaceView& surface, int x, int y, int width, int height, F change)
{
    if (!ClipToSurface(surface, x, y, width, height))
        return;
    for (int row = y; row < y + height; ++row) {
        uint16_t* p = surface.Row(row) + x;
        for (int i = 0; i < width; ++i)
            if (p[i] != 0)
                p[i] = change(p[i]);
    }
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

void ScrollSurface(const SurfaceView& surface, int x, int y, int width, int height, int dx, int dy)
{
    if (!ClipToSurface(surface, x, y, width, height))
        return;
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

void CopySurfacePicture(const SurfaceView& from, const SurfaceView& to)
{
    if (!from.pixels || !to.pixels)
        return;
    const int rows = std::min(from.height, to.height);
    const size_t bytes = static_cast<size_t>(std::max(0, std::min(from.width, to.width))) * sizeof(uint16_t);
    for (int row = 0; row < rows; ++row)
        std::memcpy(to.Row(row), from.Row(row), bytes);
}
