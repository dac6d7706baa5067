// What the shape-driven effects share: the shape record they store in their settings blocks (SaveShape, LoadShape)
// and EffectShape, the base of the effects that follow a curve over the time of their selection (pan, volume shape).
//
// Shape record (little-endian, no padding, no version word): the point count (int32), then per point x as a
// fraction of the shape's x range (0 at XMin, 1 at XMax) and y (as is, or as a fraction of the y range when the
// effect asks for that), each a double. A reader takes at most 500 points.
//
// Threads: an EffectShape is set up on the main thread. While a preview plays, Read runs on the playback thread,
// the settings page hands the effect its edited curve on the main thread (SetShape), and the page's column
// computer reads the selection through ReadAt on a thread of its own. The settings lock serialises the three:
// Read holds it for a whole block, SetShape and ReadAt while they work.
#pragma once

#include "effects/EffectBase.h"
#include "engine/Shape.h"

#include <algorithm>
#include <cstdint>
#include <mutex>

// Writes the shape record. False when the stream refuses a write (the record is then incomplete).
bool SaveShape(const Shape& shape, Sbase::ConfigWrite* stream, bool normaliseY);

// Reads a shape record into shape's points and count (its ranges stay and place the points): x is kept between
// the previous point's and 1, y within the y range (0..1 when normalised). Of more than 500 stored points the
// first 500 are taken and the rest passed over, so whatever the block holds after the record reads in its place.
// False, and the shape unchanged, when the record has fewer than 2 points, ends early or holds a coordinate that
// is not a finite number.
bool LoadShape(Shape& shape, Sbase::ConfigRead* stream, bool normaliseY);

class EffectShape : public SXEffectStereo {
public:
    // Two points spanning 0..1 (SetSource moves them onto the selection), both at y, over the y range given.
    EffectShape(double y, double yMin, double yMax);
    // The page goes first: its column computer reads through this effect until it is stopped.
    ~EffectShape() override;

    // The shape record without a version word; false without an exception when the stream fails. ReadConfig
    // leaves the curve unchanged when the record is refused.
    bool WriteConfig(Sbase::ConfigWrite* stream) override;
    bool ReadConfig(Sbase::ConfigRead* stream) override;

    // Takes the source, spreads the curve over the selection's times (relative positions kept) and notes whether
    // the source can seek within the selection (ReadAt needs that). A source whose times are not finite is refused.
    bool SetSource(Sfx::Transform* from) override;
    // Back to the start of the selection, the curve with it; reading has not started.
    void Rewind() override;
    // Moves the source to the time (seconds of the document) and the curve with it.
    bool Seek(double seconds) override;

    // A copy of the curve as it stands.
    Shape Curve();
    // Replaces the curve. Before reading has started, the stage also moves to the time of point pointIndex (unless
    // that is the last point), so a preview begins where the user is editing. A shape of fewer than 2 or more than
    // 500 points gives the effect's flat two-point curve over the shape's ranges (such a count could neither be
    // evaluated as meant nor stored and read back).
    void SetShape(const Shape& shape, int pointIndex);
    // Up to count frames of the selection from the frame of the document `frame`, read without moving the stage:
    // the source is put back where it was. 0 when the source cannot seek there. Any thread.
    int ReadAt(float* buffer, int64_t frame, int count);
    // Whether the source seeks within the selection (set by SetSource).
    bool SourceSeekable() const { return sourceSeekable; }
    // Whether Read ran since the last Rewind.
    bool ReadingStarted();

protected:
    // Reads the shape record into a copy of the curve; false (copy undefined) when it is refused.
    bool LoadCurve(Sbase::ConfigRead* stream, Shape& copy);
    // Seek with the settings lock held.
    bool SeekHeld(double seconds);
    // With the lock held: calls f(first, n, values) for spans of the count frames from the current frame on, first
    // the span's index among them and values[k] the curve at the time of frame first + k (StartTime + frame index /
    // rate, stepped by 1 / rate over the count frames); advances the frame index.
    template <class F> void ForEachSpan(int count, F f)
    {
        const double dt = 1.0 / rate;
        double t = static_cast<double>(StartTime()) + static_cast<double>(frameIndex) * dt;
        double values[SpanFrames];
        for (int first = 0; first < count; first += SpanFrames) {
            const int n = std::min(SpanFrames, count - first);
            t = curve.ValuesFrom(t, dt, values, n);
            f(first, n, static_cast<const double*>(values));
        }
        frameIndex += count;
    }

    std::mutex settingsLock;
    TransformShape curve;        // guarded by settingsLock
    int64_t frameIndex = 0;      // guarded by settingsLock: frames delivered since the start of the selection
    bool readingStarted = false; // guarded by settingsLock
    bool sourceSeekable = false;

private:
    // The frames of a span: its values and samples stay in the first-level cache between the curve and the effect.
    static constexpr int SpanFrames = 512;

    const double flatY; // the y of the curve a new effect starts with
};
