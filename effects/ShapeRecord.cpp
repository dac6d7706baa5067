/*
 * Writes and reads a curve as a point count followed by x, y pairs of doubles. x is stored as a
 * fraction of the shape's range, so a curve can be loaded into a shape with another x range; y is
 * too when normaliseY is set, and both calls must agree on that flag.
 */
#include "effects/ShapeRecord.h"

#include "plugins/ConfigStream.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

bool SaveShape(const Shape& shape, Sbase::ConfigWrite* stream, bool normaliseY)
{
    const int count = std::clamp(shape.count, 0, Shape::MaxPoints);
    const double width = shape.XMax - shape.XMin;
    const double height = shape.YMax - shape.YMin;
    // An empty range places every point at its start rather than writing 0 / 0.
    auto fraction = [](double v, double from, double span) { return span > 0.0 ? (v - from) / span : 0.0; };
    try {
        WriteConfigField(stream, static_cast<int32_t>(count));
        for (int i = 0; i < count; ++i) {
            const ShapePoint& p = shape.points[i];
            WriteConfigField(stream, fraction(p.x, shape.XMin, width));
            WriteConfigField(stream, normaliseY ? fraction(p.y, shape.YMin, height) : p.y);
        }
    } catch (const Sbase::ConfigException&) {
        return false;
    }
    return true;
}

bool LoadShape(Shape& shape, Sbase::ConfigRead* stream, bool normaliseY)
{
    ShapePoint points[Shape::MaxPoints];
    int count = 0;
    try {
        int32_t stored = 0;
        ReadConfigField(stream, stored);
        // A curve needs both of its ends.
        if (stored < 2)
            return false;
        count = std::min<int32_t>(stored, Shape::MaxPoints);
        const double yLow = normaliseY ? 0.0 : shape.YMin;
        const double yHigh = normaliseY ? 1.0 : shape.YMax;
        // Lower bound for the next x: stored 0.5 then 0.3 loads as 0.5 and 0.5.
        double previous = 0.0;
        for (int i = 0; i < count; ++i) {
            double x = 0.0;
            double y = 0.0;
            ReadConfigField(stream, x);
            ReadConfigField(stream, y);
            // A NaN would pass through the clamps below, as its comparisons are false.
            if (!std::isfinite(x) || !std::isfinite(y))
                return false;
            // Points stay in order and inside the ranges whatever the block says.
            x = std::min(std::max(x, previous), 1.0);
            y = std::min(std::max(y, yLow), yHigh);
            previous = x;
            // With an x range of 2..6, a stored 0.25 becomes 2 + 4 * 0.25 = 3.
            points[i].x = shape.XMin + (shape.XMax - shape.XMin) * x;
            points[i].y = normaliseY ? shape.YMin + y * (shape.YMax - shape.YMin) : y;
        }
        // Points beyond MaxPoints are read and dropped, so the stream ends up behind the whole
        // record.
        for (int32_t i = count; i < stored; ++i) {
            double skipped = 0.0;
            ReadConfigField(stream, skipped);
            ReadConfigField(stream, skipped);
        }
    } catch (const Sbase::ConfigException&) {
        return false;
    }
    // The shape is touched only here, after every read has succeeded, so a failed load leaves the
    // old curve.
    std::copy(points, points + count, shape.points);
    shape.count = count;
    return true;
}
