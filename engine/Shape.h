// Curves of points edited by the user, evaluated along increasing x: the envelope of the shape-driven
// effects, and the speed curve of the Doppler stage.
#pragma once

#include "engine/Resample.h"

#include <cstdint>

struct ShapePoint {
    double x;
    double y;
};

// Up to MaxPoints points in increasing x, with the ranges x and y may take.
struct Shape {
    static constexpr int MaxPoints = 500;

    ShapePoint points[MaxPoints] = {};
    int count = 0;
    double XMin = 0.0;
    double XMax = 1.0;
    double YMin = 0.0;
    double YMax = 1.0;
};

// A shape with a cache of the current segment, which only moves forward: evaluating at decreasing x
// needs a Rewind first. Past the last point (and everywhere on a curve of fewer than two points) the
// value is 1.0; below the first point the first segment is extrapolated.
class TransformShape : public Shape {
public:
    TransformShape() = default;

    // Copies the shape's points, count and ranges and restarts the cache at the first point.
    void SetShape(const Shape& shape);
    double ValueAt(double x);
    // The values at count x's, each the one before plus dx (x, x + dx, (x + dx) + dx, ...), into values: bit for
    // bit what ValueAt answers called at each in turn, the cache moved the same way, for a segment's run of x's in
    // one loop. Answers the x after the last (the next of the series).
    double ValuesFrom(double x, double dx, double* values, int count);
    void Rewind();

    int segmentIndex = 0;
    int startIndex = 0;
    double segmentStartX = 0.0;
    double segmentEndX = -1.0;
    double dy = 0.0;
    double segmentStartY = 0.0;

protected:
    // Moves the cache forward until x lies before the current segment's end.
    void Advance(double x);
};

// A rate stage whose speed (input frames per output frame) follows the curve over the source's time in
// seconds: 2.0 plays twice as fast, 0.25 four times as slow.
class TransformDoppler : public TransformShape, public TransformRate {
public:
    TransformDoppler();

    // The rate stage's SetSource (speed 1 until the curve says otherwise), then remembers the source's
    // start time.
    bool SetSource(Sfx::Transform* from) override;
    // Restarts the curve, then the rate stage.
    void Rewind() override;
    int64_t NextStep() override;

    double sourceStart = 0.0;
};
