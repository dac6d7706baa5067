/*
 * Stores curves as fractions of their range and keeps an effect's curve lined up with the
 * selection it works on. Saving divides each x by the width of the range and loading multiplies it
 * back, so a curve saved over one selection fits another. SetSource attaches the source first and
 * then stretches the curve over its times; after that, Seek, Rewind and SetShape move the curve
 * and the frame index together. Both are changed under the settings lock, which the public methods
 * take themselves, while SeekHeld expects its caller to hold it.
 */
#include "effects/EffectShape.h"

#include "effects/EffectMath.h"
#include "plugins/ConfigStream.h"

#include <algorithm>
#include <cmath>

bool SaveShape(const Shape& shape, Sbase::ConfigWrite* stream, bool normaliseY)
{
    // The clamped count is the one written, so it matches the points that follow and no index
    // leaves the array.
    const int count = std::clamp(shape.count, 0, Shape::MaxPoints);
    const double width = shape.XMax - shape.XMin;
    const double height = shape.YMax - shape.YMin;
    // An empty range (a selection of no length) places every point at its start rather than writing 0 / 0.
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
    // Points gather here first, so a record that fails halfway leaves the caller's shape alone.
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
        // Starting from 0 also lifts a negative first x to the start of the range. With a range of
        // 2..6, stored fractions of 0.5 and then 0.3 both end up at 4.
        double previous = 0.0;
        for (int i = 0; i < count; ++i) {
            double x = 0.0;
            double y = 0.0;
            ReadConfigField(stream, x);
            ReadConfigField(stream, y);
            if (!std::isfinite(x) || !std::isfinite(y))
                return false;
            // Points stay in order and inside the ranges whatever the block says.
            x = std::min(std::max(x, previous), 1.0);
            y = std::min(std::max(y, yLow), yHigh);
            previous = x;
            points[i].x = shape.XMin + (shape.XMax - shape.XMin) * x;
            points[i].y = normaliseY ? shape.YMin + y * (shape.YMax - shape.YMin) : y;
        }
        // A skipped point is two doubles. A count larger than the data behind it ends in the
        // exception, and the record is refused.
        for (int32_t i = count; i < stored; ++i) {
            double skipped = 0.0;
            ReadConfigField(stream, skipped);
            ReadConfigField(stream, skipped);
        }
    } catch (const Sbase::ConfigException&) {
        return false;
    }
    std::copy(points, points + count, shape.points);
    shape.count = count;
    return true;
}

// ---- EffectShape ----

namespace {

// Moves the points from the shape's x range onto start..end, keeping where each lies within the range, and makes
// that the range.
void SpreadOver(Shape& shape, double start, double end)
{
    const double from = shape.XMin;
    const double width = shape.XMax - shape.XMin;
    for (int i = 0; i < shape.count; ++i) {
        // With a range of 0..1 and a selection of 2..6 s, a point at 0.25 lands on 3 s. A range
        // without width has no proportions to keep, so the first point takes the start and the
        // others the end.
        const double u = width > 0.0 ? (shape.points[i].x - from) / width : (i == 0 ? 0.0 : 1.0);
        // The ends land exactly on the selection's times.
        shape.points[i].x = u >= 1.0 ? end : start + u * (end - start);
    }
    shape.XMin = start;
    shape.XMax = end;
}

} // namespace

EffectShape::EffectShape(double y, double yMin, double yMax) : flatY(y)
{
    Shape initial;
    initial.count = 2;
    initial.points[0] = {0.0, y};
    initial.points[1] = {1.0, y};
    initial.XMin = 0.0;
    initial.XMax = 1.0;
    initial.YMin = yMin;
    initial.YMax = yMax;
    curve.SetShape(initial);
}

EffectShape::~EffectShape()
{
    if (page)
        page->Release();
}

bool EffectShape::WriteConfig(Sbase::ConfigWrite* stream)
{
    return SaveShape(Curve(), stream, false);
}

// The lock is not held across the stream reads: LoadCurve and SetShape take it in turn, and
// FillPage runs after both.
bool EffectShape::ReadConfig(Sbase::ConfigRead* stream)
{
    Shape copy;
    if (!LoadCurve(stream, copy))
        return false;
    SetShape(copy, 0);
    FillPage();
    return true;
}

bool EffectShape::LoadCurve(Sbase::ConfigRead* stream, Shape& copy)
{
    // The copy brings the current ranges along, which LoadShape needs to turn stored fractions
    // into times.
    copy = Curve();
    return LoadShape(copy, stream, false);
}

bool EffectShape::SetSource(Sfx::Transform* from)
{
    // The curve lies over the selection's times: a selection without a time of its own has no place for it.
    if (from && !(std::isfinite(from->StartTime()) && std::isfinite(from->EndTime())))
        return false;
    if (!AttachSource(from))
        return false;
    if (!from) {
        sourceSeekable = false;
        return true;
    }
    const double start = static_cast<double>(StartTime());
    const double end = static_cast<double>(EndTime());
    {
        std::lock_guard<std::mutex> hold(settingsLock);
        Shape shape = curve;
        SpreadOver(shape, start, end);
        curve.SetShape(shape);
    }
    sourceSeekable = false;
    // The last frame starts one frame length before the end, so reaching it shows that the source
    // can seek that far. The second seek brings it back to the start.
    if (from->Seek(end - 1.0 / rate)) {
        from->Seek(start);
        sourceSeekable = true;
    }
    return true;
}

void EffectShape::Rewind()
{
    std::lock_guard<std::mutex> hold(settingsLock);
    curve.Rewind();
    SXEffectStereo::Rewind();
    frameIndex = 0;
    // From here on SetShape may move the stage again.
    readingStarted = false;
}

bool EffectShape::Seek(double seconds)
{
    std::lock_guard<std::mutex> hold(settingsLock);
    return SeekHeld(seconds);
}

bool EffectShape::SeekHeld(double seconds)
{
    if (!source || !source->Seek(seconds))
        return false;
    // Frames count from the start of the selection: 3 s in a selection starting at 2 s is frame
    // 44100 at 44100 Hz. ForEachSpan turns the index back into a time.
    frameIndex = FramesOf(seconds - StartTime(), rate);
    // The curve is evaluated forward only: after a jump back it starts again from its first point.
    curve.Rewind();
    return true;
}

Shape EffectShape::Curve()
{
    std::lock_guard<std::mutex> hold(settingsLock);
    return curve;
}

void EffectShape::SetShape(const Shape& shape, int pointIndex)
{
    Shape checked = shape;
    if (shape.count < 2 || shape.count > Shape::MaxPoints) {
        checked.count = 2;
        checked.points[0] = {shape.XMin, flatY};
        checked.points[1] = {shape.XMax, flatY};
    }
    std::lock_guard<std::mutex> hold(settingsLock);
    curve.SetShape(checked);
    // The mutex is not recursive, hence SeekHeld and not Seek. The index is checked against the
    // curve just stored, which may be the flat one; there only index 0 moves the stage.
    if (!readingStarted && pointIndex >= 0 && pointIndex < curve.count - 1)
        SeekHeld(curve.points[pointIndex].x);
}

int EffectShape::ReadAt(float* buffer, int64_t frame, int count)
{
    std::lock_guard<std::mutex> hold(settingsLock);
    if (!source || count <= 0)
        return 0;
    // The position is noted before the seek so that it can be restored; the curve and the frame
    // index are not touched. One call gives at most one block, so a caller wanting more has to ask
    // again, and a read error counts as 0 frames.
    const long double back = source->Position();
    if (!source->Seek(static_cast<double>(frame) / rate))
        return 0;
    const int n = source->Read(buffer, std::min(count, Sfx::BlockFrames));
    source->Seek(static_cast<double>(back));
    return std::max(n, 0);
}

bool EffectShape::ReadingStarted()
{
    std::lock_guard<std::mutex> hold(settingsLock);
    return readingStarted;
}
