#include "engine/Shape.h"
#include "engine/Waveforms.h"

#include "StageSources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

using SxTest::RangeSource;
using SxTest::ReadAll;

namespace {

TEST(Wave, FunctionsAndOscillator)
{
    struct Case {
        double (*function)(double);
        double x, expected;
    } cases[] = {
        {WaveSine, 0.25, 1.0},           {WaveSine, 0.75, -1.0},          {WaveSineUnipolar, 0.25, 1.0},
        {WaveSineUnipolar, 0.75, 0.0},   {WaveSineUnipolar, 0.0, 0.5},    {WaveTriangle, 0.0, -1.0},
        {WaveTriangle, 0.25, 0.0},       {WaveTriangle, 0.5, 1.0},        {WaveTriangle, 1.75, 0.0},
        {WaveSquareUnipolar, 0.25, 0.0}, {WaveSquareUnipolar, 0.75, 1.0}, {WaveSquareUnipolar, 3.5, 1.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.function(c.x), c.expected, 1e-12) << c.x;

    // 1 kHz at 8 kHz on the right channel only: the left keeps what the buffer held; the stream never ends.
    TransformWave wave(1000.0, 8000, Sfx::MaskRight, 2);
    EXPECT_EQ(wave.Rate(), 8000);
    EXPECT_FALSE(wave.leftFlag);
    EXPECT_TRUE(wave.rightFlag);
    std::vector<float> block(2 * 16, 7.0f);
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_EQ(wave.Read(block.data(), 16), 16);
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(block[2 * i], 7.0f);
            EXPECT_NEAR(block[2 * i + 1], std::sin(2.0 * std::numbers::pi * i / 8.0), 1e-5) << i;
        }
        wave.Rewind();
    }
    wave.waveform = WaveSquareUnipolar;
    wave.frequency = 2000.0;
    ASSERT_EQ(wave.Read(block.data(), 4), 4);
    EXPECT_EQ(block[1], 0.0f);
    EXPECT_EQ(block[5], 1.0f);
    EXPECT_EQ(block[7], 1.0f); // the phase went on from where the sine left it
    block.resize(Sfx::BlockFloats);
    EXPECT_EQ(wave.Read(block.data(), Sfx::BlockFrames), Sfx::BlockFrames);
}

TEST(Wave, TheSinesAreTheLibrarySineToTheBit)
{
    // The sine oscillators work out their samples a block at a time; every sample must still be the float of the
    // waveform function at that moment, from slow sweeps to the highest tones, on both channels or one, in reads
    // of any length, and far into a stream where the phase runs to millions of turns.
    struct Case {
        WaveFunction waveform;
        double frequency;
        int rate;
        int mask;
        double start;
    } cases[] = {
        {WaveSineUnipolar, 0.5, 44100, Sfx::MaskLeft, 0.0},
        {WaveSineUnipolar, 0.001, 44100, Sfx::MaskLeft, 0.0},
        {WaveSine, 440.0, 44100, Sfx::MaskBoth, 0.0},
        {WaveSine, 100.0, 8000, Sfx::MaskRight, 0.0},
        {WaveSine, 22050.0, 44100, Sfx::MaskBoth, 0.0},
        {WaveSineUnipolar, 20.0, 96000, Sfx::MaskBoth, 3600.0},
        {WaveSine, 1000.0, 44100, Sfx::MaskLeft, 10000.0},
        {WaveSine, 7.0, 192000, Sfx::MaskBoth, 1.0e5},
        {WaveSineUnipolar, 19000.0, 48000, Sfx::MaskRight, 0.0},
    };
    for (const Case& c : cases) {
        TransformWave wave(c.frequency, c.rate, c.mask, 2);
        wave.waveform = c.waveform;
        wave.time = c.start;
        double time = c.start;
        std::vector<float> block(Sfx::BlockFloats);
        int64_t frame = 0;
        for (int count : {1, 255, 256, 257, 8192, 4000, 3, 8192, 1000}) {
            std::fill(block.begin(), block.end(), 9.0f);
            ASSERT_EQ(wave.Read(block.data(), count), count);
            for (int i = 0; i < count; ++i, ++frame) {
                const float expected = static_cast<float>(c.waveform(c.frequency * time));
                time += wave.timeStep;
                for (int side = 0; side < 2; ++side) {
                    const bool written = (c.mask & (1 << side)) != 0;
                    ASSERT_EQ(block[2 * static_cast<size_t>(i) + side], written ? expected : 9.0f)
                        << c.frequency << " Hz from " << c.start << " s, frame " << frame << ", side " << side;
                }
            }
        }
    }
}

TEST(Shape, PiecewiseLinearForwardOnly)
{
    TransformShape curve;
    EXPECT_EQ(curve.ValueAt(0.3), 1.0); // no points: 1.0 everywhere

    Shape shape;
    shape.count = 1;
    shape.points[0] = {0.5, 3.0};
    curve.SetShape(shape);
    for (double x : {0.0, 0.5, 7.0})
        EXPECT_EQ(curve.ValueAt(x), 1.0) << x;

    shape.count = 2;
    shape.points[0] = {0.0, 0.0};
    shape.points[1] = {1.0, 2.0};
    curve.SetShape(shape);
    EXPECT_DOUBLE_EQ(curve.ValueAt(0.25), 0.5);
    EXPECT_DOUBLE_EQ(curve.ValueAt(0.75), 1.5);
    EXPECT_EQ(curve.ValueAt(1.0), 1.0); // at or past the last point
    EXPECT_EQ(curve.ValueAt(5.0), 1.0);
    curve.Rewind();
    EXPECT_DOUBLE_EQ(curve.ValueAt(0.5), 1.0);

    // Several segments with a step (two points at one x), times in seconds; below the first point the first
    // segment is extrapolated.
    shape.count = 4;
    shape.points[0] = {2.0, 1.0};
    shape.points[1] = {4.0, 2.0};
    shape.points[2] = {4.0, 0.5};
    shape.points[3] = {6.0, 1.5};
    curve.SetShape(shape);
    struct Step {
        double x, expected;
    } steps[] = {{1.0, 0.5}, {3.0, 1.5}, {3.999, 1.9995}, {4.0, 0.5}, {5.0, 1.0}, {5.5, 1.25}, {6.0, 1.0}};
    for (const Step& s : steps)
        EXPECT_NEAR(curve.ValueAt(s.x), s.expected, 1e-12) << s.x;

    // The step itself reached by extrapolation holds its lower value instead of dividing by zero.
    shape.count = 3;
    shape.points[0] = {1.0, 0.0};
    shape.points[1] = {1.0, 1.0};
    shape.points[2] = {2.0, 3.0};
    curve.SetShape(shape);
    EXPECT_EQ(curve.ValueAt(0.5), 0.0);
}

// A run of x's evaluated in one call gives, bit for bit, what ValueAt gives at each x in turn, and leaves the cache
// where ValueAt leaves it: at points that fall exactly on an x of the run and on the first or last x of a call, at a
// step, below the first point, past the last one (below 1.0 and from there on), at x's that are not numbers, on
// curves of one point and of none, over calls of many sizes in a row.
TEST(Shape, ARunOfValuesIsValueAtAtEachX)
{
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double Inf = std::numeric_limits<double>::infinity();
    const double dt = 1.0 / 44100;
    // The 100th x of a run from 0.5 in steps of dt, made as the run makes it.
    double edge = 0.5;
    for (int i = 0; i < 100; ++i)
        edge += dt;
    struct Case {
        const char* what;
        std::vector<ShapePoint> points;
        double x, dx;
        std::vector<int> counts;
    } cases[] = {
        {"points on x's of the run and on a call's first and last",
         {{0.5, 0.0}, {edge, 2.0}, {edge + 7 * dt, 0.25}, {edge + 40 * dt, 1.5}, {edge + 41 * dt, 0.0}},
         0.5,
         dt,
         {100, 7, 1, 33, 16, 64, 300}},
        {"a step on an x of the run", {{0.5, 0.5}, {edge, 0.5}, {edge, 1.5}, {0.52, 0.0}}, 0.5, dt, {37, 100, 1000}},
        {"below the first point and past the last", {{0.7, 0.25}, {0.8, 2.0}, {0.9, 0.5}}, 0.65, 0.001, {17, 1, 400}},
        {"past the last point below 1.0, then beyond", {{0.1, 0.0}, {0.2, 1.0}}, 0.15, 0.01, {3, 200}},
        {"a step reached from below", {{1.0, 0.0}, {1.0, 1.0}, {2.0, 3.0}}, 0.5, 0.125, {5, 16}},
        {"a point closer than a step and many segments in one call",
         {{0.0, 0.0}, {0.3, 1.0}, {0.30001, -1.0}, {0.4, 0.5}, {0.45, 0.75}, {0.6, 2.0}, {3.0, 0.0}},
         0.0,
         0.002,
         {2000}},
        {"x's that are not numbers", {{0.0, 0.0}, {1.0, 1.0}}, NaN, 0.01, {20, 3}},
        {"a run that reaches infinity", {{0.0, 0.0}, {1.0, 1.0}}, 1e308, 1e308, {5}},
        {"a curve of one point", {{0.5, 3.0}}, 0.25, 0.125, {9}},
        {"a curve of no points", {}, -1.0, 0.5, {6, 1}},
        {"x's going back", {{0.0, 0.0}, {0.5, 1.0}, {1.0, 0.0}}, 0.75, -0.0625, {20}},
        {"from minus infinity", {{0.0, 0.0}, {1.0, 1.0}}, -Inf, 1.0, {4}},
    };
    for (const Case& c : cases) {
        Shape shape;
        for (const ShapePoint& p : c.points)
            shape.points[shape.count++] = p;
        TransformShape byValue;
        TransformShape byRun;
        byValue.SetShape(shape);
        byRun.SetShape(shape);
        double x = c.x;
        for (int pass = 0; pass < 2; ++pass) {
            for (int count : c.counts) {
                std::vector<double> want(static_cast<size_t>(count));
                double next = x;
                for (double& v : want) {
                    v = byValue.ValueAt(next);
                    next += c.dx;
                }
                std::vector<double> got(static_cast<size_t>(count));
                const double after = byRun.ValuesFrom(x, c.dx, got.data(), count);
                for (int i = 0; i < count; ++i)
                    ASSERT_EQ(std::bit_cast<uint64_t>(got[static_cast<size_t>(i)]),
                              std::bit_cast<uint64_t>(want[static_cast<size_t>(i)]))
                        << c.what << ", pass " << pass << ", call of " << count << ", x " << i << ": "
                        << got[static_cast<size_t>(i)] << " against " << want[static_cast<size_t>(i)];
                ASSERT_EQ(std::bit_cast<uint64_t>(after), std::bit_cast<uint64_t>(next)) << c.what;
                x = next;
            }
            // A rewind starts both caches over from the first point.
            byValue.Rewind();
            byRun.Rewind();
            x = c.x;
        }
    }
}

// A mono ramp played through the Doppler stage: the curve's y is the speed over the source's time.
struct DopplerRun {
    std::vector<float> out;
    int64_t consumed;
};

DopplerRun RunDoppler(const Shape& shape, int frames, int64_t first = 0)
{
    std::vector<float> ramp(static_cast<size_t>(first + frames));
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float>(i);
    RangeSource source(ramp, 1, first);
    source.rate = 1000;
    TransformDoppler doppler;
    EXPECT_TRUE(doppler.SetSource(&source));
    doppler.SetShape(shape);
    DopplerRun run;
    run.out = ReadAll(doppler, 700);
    run.consumed = doppler.Consumed();
    // Rewinding restarts both the curve and the stream.
    doppler.Rewind();
    EXPECT_EQ(ReadAll(doppler, 4096), run.out);
    return run;
}

Shape Flat(double speed, double from, double to)
{
    Shape shape;
    shape.count = 2;
    shape.points[0] = {from, speed};
    shape.points[1] = {to, speed};
    return shape;
}

TEST(Doppler, SpeedFollowsTheCurve)
{
    // Unchanged at 1.0: every frame as it was.
    DopplerRun same = RunDoppler(Flat(1.0, 0.0, 3.0), 3000);
    ASSERT_EQ(same.out.size(), 3000u);
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ(same.out[i], static_cast<float>(i)) << i;

    // Twice as fast halves the length; a quarter makes it four times as long, interpolated between frames.
    DopplerRun fast = RunDoppler(Flat(2.0, 0.0, 3.0), 3000);
    EXPECT_NEAR(static_cast<double>(fast.out.size()), 1500.0, 2.0);
    EXPECT_EQ(fast.out[10], 20.0f);
    DopplerRun slow = RunDoppler(Flat(0.25, 0.0, 3.0), 3000);
    EXPECT_NEAR(static_cast<double>(slow.out.size()), 12000.0, 5.0);
    EXPECT_FLOAT_EQ(slow.out[401], 100.25f);

    // The curve's x is the source's time, also for a range that starts later in the document: 2.0 for its
    // first second, then 1.0 (past the last point) for the rest.
    DopplerRun split = RunDoppler(Flat(2.0, 5.0, 6.0), 3000, 5000);
    EXPECT_NEAR(static_cast<double>(split.out.size()), 500.0 + 2000.0, 3.0);
    EXPECT_EQ(split.out[0], 5000.0f);
    EXPECT_EQ(split.out[100], 5200.0f);
    EXPECT_EQ(split.out.back(), 7999.0f);

    // A speed of 0 still moves on (one input frame per second of output) instead of never ending: two
    // steps of 50 frames, then the last frame.
    Shape zero = Flat(0.0, 0.0, 100.0);
    std::vector<float> few(3, 1.0f);
    RangeSource source(few, 1);
    source.rate = 50;
    TransformDoppler stuck;
    ASSERT_TRUE(stuck.SetSource(&source));
    stuck.SetShape(zero);
    EXPECT_EQ(ReadAll(stuck).size(), 101u);
}

} // namespace
