// The stack machine evaluates a formula a block of frames at a time; failing formulas must stop with the code and at
// the frame the frame-at-a-time machine always named, with the same samples written before it.
#include "tools/Expression.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

constexpr int64_t kFrames = 5000;

// A wave that keeps what is written and reads it back; it refuses frames from `limit` on.
class Capture : public ExpressionWave {
public:
    Capture(int channelCount, int64_t frames) : values(static_cast<size_t>(frames * channelCount))
    {
        channels = channelCount;
        end = frames;
        limit = frames;
    }
    double Read(int64_t frame, int channel) override
    {
        return frame >= 0 && frame < end ? values[static_cast<size_t>(frame * channels + channel)] : 0.0;
    }
    bool Write(int64_t frame, int channel, double value) override
    {
        if (frame < 0 || frame >= limit)
            return false;
        values[static_cast<size_t>(frame * channels + channel)] = value;
        return true;
    }
    std::vector<double> values;
    int64_t limit;
};

// The target starts with a ramp, so that formulas reading it see old samples apart from new ones; the source is a
// sine per channel with a zero in channel 1 at frame 2345 and in channel 0 at frame 3000.
struct Scene {
    explicit Scene(int channels) : target(channels, kFrames), source(channels, kFrames)
    {
        for (int64_t f = 0; f < kFrames; ++f)
            for (int c = 0; c < channels; ++c) {
                target.values[f * channels + c] = 0.001 * static_cast<double>(f) + c;
                source.values[f * channels + c] = std::sin(0.01 * static_cast<double>(f) + c) + 2;
            }
        if (channels > 1)
            source.values[2345 * channels + 1] = 0;
        source.values[3000 * channels] = 0;
    }
    Capture target;
    Capture source;
};

struct Outcome {
    int result;
    int64_t frame; // Expression::Frame() once the run stopped
};

// Runs the formula over the whole target in calls of `piece` frames, as the evaluator run drives it.
Outcome RunWhole(Expression& e, Scene& scene, const char* text, unsigned piece)
{
    e.SetStart(0, 0);
    e.T = 1.0 / 1000;
    e.x = 0.5;
    e.y = -2;
    e.f = 440;
    EXPECT_EQ(CompileExpression(e, text), ExprDone) << text;
    ExpressionWave* sources[] = {&scene.source};
    int result = BeginExpressionRun(e, &scene.target, sources, 1);
    while (result == ExprDone && e.Frame() < kFrames)
        result = RunExpression(e, piece);
    const Outcome outcome{result, e.Frame()};
    EndExpressionRun(e);
    return outcome;
}

struct FailingCase {
    const char* text;
    int channels;
    unsigned piece; // frames per run call
    int64_t limit;  // the target refuses frames from here on
    int result;
    int64_t frame;
};

// Formulas that fail at a frame inside a block, at a block's first frame, on one channel only, or at a frame the
// target refuses, and some that come close without failing (an overflow outside a library call, an underflow): the
// code and the frame count recorded from the frame-at-a-time machine.
const FailingCase kFailing[] = {
    {"1/(n-700)", 1, 4096, kFrames, 7, 701},
    {"1/(n-1500)", 2, 4096, kFrames, 7, 1501},
    {"5%(n-3000)", 2, 4096, kFrames, 7, 3001},
    {"sqrt(500-n)", 1, 4096, kFrames, 8, 502},
    {"ln(2000-n)", 2, 4096, kFrames, 8, 2001},
    {"log(1024-n)+1e9", 1, 4096, kFrames, 8, 1025},
    {"exp(n)", 1, 4096, kFrames, 10, 711},
    {"cosh(n/2)", 2, 4096, kFrames, 10, 1422},
    {"asin(n/1000)", 1, 4096, kFrames, 8, 1002},
    {"acos(n/700-1)", 1, 4096, kFrames, 8, 1402},
    {"(n-800)^-1", 2, 4096, kFrames, 8, 801},
    {"(-1)^(n/2)", 1, 4096, kFrames, 8, 2},
    {"2^(n-50)*1e-300^2", 1, 4096, kFrames, 10, 1075},
    {"1/wave1(n)", 2, 4096, kFrames, 7, 2346},
    {"1/wave1(n)", 1, 4096, kFrames, 7, 3001},
    {"rand(1)/(n-900)", 2, 4096, kFrames, 7, 901},
    {"sin(n)+1/(n-4096)", 1, 4096, kFrames, 7, 4097},
    {"sin(n)+1/(n-4096)", 2, 333, kFrames, 7, 4097},
    {"wave(n-1)*0.5+1/(n-1030)", 2, 4096, kFrames, 7, 1031},
    {"1/(t-0.5)", 1, 4096, kFrames, 0, 5000},
    {"tan(t*pi)+1e300*1e300", 1, 4096, kFrames, 0, 5000},
    {"n", 2, 4096, 2500, 12, 2501},
    {"sqrt(wave(n+1))+n", 2, 1000, 1800, 12, 1801},
    {"sqrt(1.5-wave(n))", 2, 1000, kFrames, 8, 502},
    {"exp(-n)", 1, 4096, kFrames, 0, 5000},
    {"1e308*n", 1, 4096, kFrames, 0, 5000},
};

TEST(ExpressionBlocks, FailingFormulasStopWithTheirCodeAtTheirFrame)
{
    for (const FailingCase& c : kFailing) {
        Scene scene(c.channels);
        scene.target.limit = c.limit;
        Expression e;
        const Outcome got = RunWhole(e, scene, c.text, c.piece);
        EXPECT_EQ(got.result, c.result) << c.text;
        EXPECT_EQ(got.frame, c.frame) << c.text;
    }
}

} // namespace
