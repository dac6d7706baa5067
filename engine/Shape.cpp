#include "engine/Shape.h"

#include "engine/VectorMath.h"

#include <algorithm>
#include <cstdint>
#include <limits>

// ---- TransformShape ----

namespace {

// Loops in chunks of a fixed size, which the compiler turns into vector code at the default optimisation level;
// the tail goes one by one.
constexpr int LineChunk = 16;

// The line of a segment at x. Its product is divided and its quotient added, so no build fuses a multiply-add into
// it: the value is the same at every vector width.
inline double LineAt(double x, double startX, double startY, double dy, double width)
{
    return startY + (x - startX) * dy / width;
}

// The line at each of count x's, in place.
SX_VECTOR_CLONES void LineOver(double* xs, int count, double startX, double startY, double dy, double width)
{
    int i = 0;
    for (; i + LineChunk <= count; i += LineChunk)
        for (int k = 0; k < LineChunk; ++k)
            xs[i + k] = LineAt(xs[i + k], startX, startY, dy, width);
    for (; i < count; ++i)
        xs[i] = LineAt(xs[i], startX, startY, dy, width);
}

} // namespace

void TransformShape::SetShape(const Shape& shape)
{
    static_cast<Shape&>(*this) = shape;
    count = std::clamp(count, 0, MaxPoints);
    segmentIndex = 0;
    segmentEndX = -1.0;
}

void TransformShape::Advance(double x)
{
    while (x >= segmentEndX) {
        const int i = segmentIndex;
        segmentStartX = i < count ? points[i].x : 0.0;
        if (i + 1 >= count) {
            // Past the last point the curve stays at 1.0.
            segmentStartX = 0.0;
            segmentEndX = 1.0;
            segmentStartY = 1.0;
            dy = 0.0;
            return;
        }
        segmentIndex = i + 1;
        segmentEndX = points[i + 1].x;
        segmentStartY = points[i].y;
        dy = points[i + 1].y - points[i].y;
    }
}

double TransformShape::ValueAt(double x)
{
    Advance(x);
    const double width = segmentEndX - segmentStartX;
    // Two points at the same x make a step; below it (only reachable by extrapolation) the curve holds the
    // step's lower value instead of dividing by zero.
    if (width <= 0.0)
        return segmentStartY;
    return LineAt(x, segmentStartX, segmentStartY, dy, width);
}

double TransformShape::ValuesFrom(double x, double dx, double* values, int count)
{
    int i = 0;
    while (i < count) {
        Advance(x);
        // Advance leaves x at or past the segment's end only past the last point, where every later x finds the
        // same values again: the run goes on to the end.
        const bool past = x >= segmentEndX;
        const double end = past ? std::numeric_limits<double>::infinity() : segmentEndX;
        const int first = i;
        // The x's of the run, made one from the other as a caller stepping frame by frame makes them; the run
        // ends where ValueAt's Advance would move on.
        do {
            values[i++] = x;
            x += dx;
        } while (i < count && !(x >= end));
        const double width = segmentEndX - segmentStartX;
        if (width <= 0.0)
            std::fill(values + first, values + i, segmentStartY);
        else
            LineOver(values + first, i - first, segmentStartX, segmentStartY, dy, width);
    }
    return x;
}

void TransformShape::Rewind()
{
    segmentEndX = -1.0;
    segmentIndex = startIndex;
}

// ---- TransformDoppler ----

TransformDoppler::TransformDoppler() : TransformRate(0, 0) {}

bool TransformDoppler::SetSource(Sfx::Transform* from)
{
    TransformRate::SetSource(from);
    if (outputRate > 0)
        SetRates(outputRate, outputRate);
    sourceStart = from ? static_cast<double>(from->StartTime()) : 0.0;
    return true;
}

void TransformDoppler::Rewind()
{
    TransformShape::Rewind();
    TransformRate::Rewind();
}

int64_t TransformDoppler::NextStep()
{
    const int r = outputRate;
    const double t = static_cast<double>(consumed) / r + sourceStart;
    if (t >= segmentEndX) {
        Advance(t);
        if (segmentStartY == 1.0 && dy == 0.0)
            accumulator = 0;
    }
    const double speed = ValueAt(t);
    // A speed that rounds to no input frames (or is not a number) would never reach the end of the
    // source: the slowest step is one input frame per second of output, and absurd speeds are capped.
    const double step = speed * r;
    inputRate = step >= 1.0 ? static_cast<int>(std::min(step, static_cast<double>(INT32_MAX / 2))) : 1;
    int64_t advance = 0;
    int64_t sum = static_cast<int64_t>(accumulator) + inputRate;
    while (sum >= r) {
        sum -= r;
        ++advance;
    }
    return StepBy(advance, sum);
}
