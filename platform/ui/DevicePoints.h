// Where points land on a surface of several device pixels a point, the one rule of every surface the program draws
// itself (a control's canvas, the wave view, a visual pane, a button's picture): point v begins at device pixel
// ceil(v x ratio). The points tile the device, so a rectangle of points covers the same device pixels whoever fills
// it, and the tile of a rectangle at the origin is the largest any rectangle of its size gets. A line one point wide
// covers its point's device pixels: as many as the ratio when it is whole, one or two in turn at 1.5 (1.5 on
// average), so that neighbouring lines tile. At a ratio of 1 a point is a pixel.
//
// No Qt here: the visual panes' pixel helpers use the rule on their refresh thread and in their Qt-free tests. Any
// thread may call.
#pragma once

#include <algorithm>
#include <cmath>

namespace DevicePointsDetail {
// Products such as 10 x 1.1 land a hair above the whole number they stand for.
constexpr double kEdgeSlack = 1e-6;
// Edges are kept this far inside the range of an int, so that an edge plus a width cannot wrap around.
constexpr double kFar = 1 << 30;
} // namespace DevicePointsDetail

// The device pixel where point coordinate v begins at ratio.
inline int DeviceEdge(double v, double ratio)
{
    using namespace DevicePointsDetail;
    if (ratio == 1)
        return static_cast<int>(std::clamp(v, -kFar, kFar));
    return static_cast<int>(std::clamp(std::ceil(v * ratio - kEdgeSlack), -kFar, kFar));
}

// The device pixels across a line one point wide along a row or a column, standing on point v.
inline int PointLineWidth(double v, double ratio)
{
    return DeviceEdge(v + 1, ratio) - DeviceEdge(v, ratio);
}

// The device pixels across a stroke one point wide that does not lie along the point grid (a slope): the ratio
// rounded, at least one.
inline int StrokeWidth(double ratio)
{
    return std::max(1, static_cast<int>(std::lround(ratio)));
}
