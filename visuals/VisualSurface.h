// The 16-bit drawing surface of a visual pane as a visual writes it: 5-6-5 pixels in bottom-up rows (screen
// row y starts at pixels + SurfaceRowBytes(width) x (height - 1 - y)). Every write below is clipped to the
// surface, so arithmetic that strays past an edge (a mirrored column, a bar taller than the pane, a column at
// x = width) writes nothing there instead of into memory beside the surface.
//
// No Qt here: the refresh thread's pixel helpers run and are tested without a GUI. The surface is drawn on by
// one thread at a time (the pane's lock), and a painter on it writes at once, so there is nothing to flush
// before touching pixels.
#pragma once

#include "sdk/Svp.h"

#include <cstdint>

// 5-6-5 pixel from 8-bit red, green and blue (the low bits dropped).
constexpr uint16_t Pixel565(int red, int green, int blue)
{
    return static_cast<uint16_t>(((red & 0xF8) << 8) | ((green & 0xFC) << 3) | ((blue & 0xF8) >> 3));
}

// 5-6-5 pixel from a 0x00BBGGRR colour value.
constexpr uint16_t Pixel565(uint32_t colour)
{
    return Pixel565(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                    static_cast<int>((colour >> 16) & 0xFF));
}

struct SurfaceView {
    uint16_t* pixels = nullptr;
    int width = 0;
    int height = 0;

    bool Contains(int x, int y) const { return pixels && x >= 0 && y >= 0 && x < width && y < height; }
    // The first pixel of screen row y, null outside the surface.
    uint16_t* Row(int y) const
    {
        return pixels && y >= 0 && y < height ? Svp::SurfaceRow(pixels, width, height, y) : nullptr;
    }
    // The pixel at (x, y); 0 outside the surface.
    uint16_t Pixel(int x, int y) const { return Contains(x, y) ? Row(y)[x] : 0; }
    void SetPixel(int x, int y, uint16_t colour) const
    {
        if (Contains(x, y))
            Row(y)[x] = colour;
    }
};

// The surface of a frame as its state describes it.
inline SurfaceView ViewOf(const Svp::DrawInfo& info, const Svp::State& state)
{
    return SurfaceView{info.pixels, state.width, state.height};
}

// Cuts the screen rectangle (x, y, width, height) to the surface; false when nothing of it is left. A rectangle
// with a width or height below 1 is empty.
bool ClipToSurface(const SurfaceView& surface, int& x, int& y, int& width, int& height);

void FillSurfaceRect(const SurfaceView& surface, int x, int y, int width, int height, uint16_t colour);

// Column x from screen row `from` to row `to`, both included, in either order.
void SurfaceColumn(const SurfaceView& surface, int x, int from, int to, uint16_t colour);

// A one-pixel line from (x0, y0) towards (x1, y1), the end pixel left out (as a canvas draws a line to a point).
void SurfaceLine(const SurfaceView& surface, int x0, int y0, int x1, int y1, uint16_t colour);

// The pixels of the ellipse inscribed in the rectangle (left, top)-(right, bottom), right column and bottom row
// left out, filled.
void SurfaceEllipse(const SurfaceView& surface, int left, int top, int right, int bottom, uint16_t colour);

// One fading step of every non-black pixel in the rectangle: red and blue lose 1 unless already 0, green loses 2
// unless its upper five bits are 0, and the lowest green bit is cleared.
void FadeStep(const SurfaceView& surface, int x, int y, int width, int height);

// Every non-black pixel of the rectangle at half its brightness in each colour.
void Halve(const SurfaceView& surface, int x, int y, int width, int height);

// Moves the picture inside the rectangle by dx columns and dy rows (screen directions), rows by memmove; what
// moves out of the rectangle is lost and what it uncovers keeps its old pixels, for the visual to draw anew.
void ScrollSurface(const SurfaceView& surface, int x, int y, int width, int height, int dx, int dy);

// The picture of one surface into another: screen row i to screen row i, left-aligned, as many rows and columns
// as both have.
void CopySurfacePicture(const SurfaceView& from, const SurfaceView& to);
