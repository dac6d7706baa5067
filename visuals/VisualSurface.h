// The 16-bit drawing surface of a visual pane as a visual writes it: 5-6-5 pixels in bottom-up rows (screen
// row y starts at pixels + SurfaceRowBytes(width) x (height - 1 - y)). Every write below is clipped to the
// surface, so arithmetic that strays past an edge (a mirrored column, a bar taller than the pane, a column at
// x = width) writes nothing there instead of into memory beside the surface.
//
// A surface may hold more pixels than its pane has points (a screen of high density): the helpers below take points
// and write every device pixel they cover, so a visual's arithmetic stays in points while its lines, dots and edges
// land on the device's own pixels. Point v begins at device pixel DeviceEdge(v, ratio), the rule of every surface the
// program draws (platform/ui/DevicePoints.h); the painter on the surface is set to fill to the same edges
// (BeginSurfacePainter), so what a visual fills through the helpers and through the painter meets without seam or gap.
//
// No Qt here: the refresh thread's pixel helpers run and are tested without a GUI. The surface is drawn on by
// one thread at a time (the pane's lock), and a painter on it writes at once, so there is nothing to flush
// before touching pixels.
#pragma once

#include "platform/ui/DevicePoints.h"
#include "sdk/Svp.h"

#include <algorithm>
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

// Device pixels of a pane side of that many points: up to the edge of its last point.
inline int DeviceSide(int points, double ratio)
{
    return ratio == 1.0 ? points : DeviceEdge(points, ratio);
}

// How far a scrolling picture has moved, in points (ScrollSurface). At a fractional ratio a point is one device pixel
// wide here and two there: the picture moves by whole device pixels and the points it holds move with it, so the
// strip it uncovers is exactly where its newest points now lie. The visual keeps one per scrolling rectangle.
struct ScrollPhase {
    long long x = 0;
    long long y = 0;
};

// Along one side of a scrolled rectangle: the points its picture has moved, the point line where new picture enters
// (which keeps its device pixel whatever the phase), and the rectangle's first and end point lines, which keep the
// surface's own pixels so that the rectangle's edges stay where they are.
struct ScrolledSide {
    long long shift = 0;
    int anchor = 0;
    int from = 0;
    int to = 0;
};

struct SurfaceView {
    uint16_t* pixels = nullptr;
    int width = 0;                         // device pixels
    int height = 0;                        // device pixels
    double ratio = 1.0;                    // device pixels per point
    ScrolledSide scrolledX{}, scrolledY{}; // the grid of a scrolled picture (ScrollSurface); none by default

    // The device column where point column x begins, and the device row where point row y begins.
    int X(long long x) const { return ratio == 1.0 ? Near(x) : Edge(x, scrolledX); }
    int Y(long long y) const { return ratio == 1.0 ? Near(y) : Edge(y, scrolledY); }
    // Device pixels across a sloping line one point wide (SurfaceLine): as many as the ratio, rounded, at least one.
    // A row or column of points is filled as any other points, as a painter fills it.
    int LineWidth() const { return StrokeWidth(ratio); }

    // Whether point (x, y) covers a device pixel of the surface.
    bool Contains(int x, int y) const
    {
        if (ratio == 1.0)
            return pixels && x >= 0 && y >= 0 && x < width && y < height;
        return pixels && X(x + 1LL) > std::max(X(x), 0) && X(x) < width && Y(y + 1LL) > std::max(Y(y), 0) &&
               Y(y) < height;
    }
    // The first pixel of device row y (0 at the top), null outside the surface.
    uint16_t* Row(int y) const
    {
        return pixels && y >= 0 && y < height ? Svp::SurfaceRow(pixels, width, height, y) : nullptr;
    }
    // The first device pixel of point (x, y); 0 outside the surface.
    uint16_t Pixel(int x, int y) const
    {
        if (ratio == 1.0)
            return Contains(x, y) ? Row(y)[x] : 0;
        const int column = X(x), row = Y(y);
        return pixels && column >= 0 && row >= 0 && column < width && row < height ? Row(row)[column] : 0;
    }
    // Every device pixel of point (x, y).
    void SetPixel(int x, int y, uint16_t colour) const
    {
        if (ratio != 1.0)
            SetPoint(x, y, colour);
        else if (Contains(x, y))
            Row(y)[x] = colour;
    }

private:
    // A coordinate kept this far inside the range of an int, so that an edge plus a width cannot wrap around.
    static int Near(long long v) { return static_cast<int>(std::clamp(v, -(1LL << 30), 1LL << 30)); }
    int Edge(long long v, const ScrolledSide& side) const;
    void SetPoint(int x, int y, uint16_t colour) const;
};

// The surface of a frame as its state describes it, at one device pixel a point.
inline SurfaceView ViewOf(const Svp::DrawInfo& info, const Svp::State& state)
{
    return SurfaceView{info.pixels, state.width, state.height};
}

// The surface of a frame of a pane with that many device pixels a point: the state's points over its device pixels.
inline SurfaceView ViewOf(const Svp::DrawInfo& info, const Svp::State& state, double ratio)
{
    return SurfaceView{info.pixels, DeviceSide(state.width, ratio), DeviceSide(state.height, ratio), ratio};
}

// Cuts the rectangle of device pixels (x, y, width, height) to the surface; false when nothing of it is left. A
// rectangle with a width or height below 1 is empty.
bool ClipToSurface(const SurfaceView& surface, int& x, int& y, int& width, int& height);

// Every device pixel of the points from (x, y), width x height of them.
void FillSurfaceRect(const SurfaceView& surface, int x, int y, int width, int height, uint16_t colour);

// Column x from screen row `from` to row `to`, both included, in either order.
void SurfaceColumn(const SurfaceView& surface, int x, int from, int to, uint16_t colour);

// A line one point thick from (x0, y0) towards (x1, y1), the end point left out (as a canvas draws a line to a
// point). Its steps are the device's, each a square LineWidth pixels wide that keeps inside the device pixels of
// the points the line runs between; at one device pixel a point, these are the pixels of the design.
void SurfaceLine(const SurfaceView& surface, int x0, int y0, int x1, int y1, uint16_t colour);

// The device pixels of the ellipse inscribed in the rectangle (left, top)-(right, bottom), right column and bottom
// row left out, filled.
void SurfaceEllipse(const SurfaceView& surface, int left, int top, int right, int bottom, uint16_t colour);

// One fading step of every non-black pixel in the rectangle: red and blue lose 1 unless already 0, green loses 2
// unless its upper five bits are 0, and the lowest green bit is cleared.
void FadeStep(const SurfaceView& surface, int x, int y, int width, int height);

// Every non-black pixel of the rectangle at half its brightness in each colour.
void Halve(const SurfaceView& surface, int x, int y, int width, int height);

// Moves the picture inside the rectangle by dx columns and dy rows of points (screen directions), rows by memmove;
// what moves out of the rectangle is lost and what it uncovers keeps its old pixels, for the visual to draw anew.
// Answers the surface with the grid the moved picture now lies on: drawn through it, the uncovered points fill
// exactly what the move uncovered. With a phase, kept by the visual from one scroll of the rectangle to the next, a
// fractional ratio moves whole device pixels that add up to the points moved; without one (and at a whole ratio) the
// move is the points' device pixels and the grid the surface's own.
SurfaceView ScrollSurface(const SurfaceView& surface, int x, int y, int width, int height, int dx, int dy,
                          ScrollPhase* phase = nullptr);

// `count` 5-6-5 pixels as 0xFFRRGGBB, each channel's top bits repeated below (as Qt shows a 5-6-5 image).
void ExpandPixels(const uint16_t* from, uint32_t* to, int count);

// The picture of one surface into another: device row i to device row i, left-aligned, as many rows and columns
// as both have.
void CopySurfacePicture(const SurfaceView& from, const SurfaceView& to);
