// The stack machine evaluates a formula a block of frames at a time; failing formulas must stop with the code and at
// the frame the frame-at-a-time machine always named, with the same samples written before it.
#include "tools/expression/Expression.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <stdexcept>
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
        if (frame == failAt)
            throw std::runtime_error("the sound cannot be read");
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
    int64_t failAt = std::numeric_limits<int64_t>::min(); // reading this frame throws
};

// The target starts with a ramp, so that formulas reading it see old samples apart from new ones; the source is a
// sine per channel with a zero in channel 1 at frame 2345 and in channel 0 at frame 3000, and where asked samples
// that are not finite: a NaN in the last channel at frame 700, an infinity in channel 0 at frame 1500.
struct Scene {
    explicit Scene(int channels, bool notFinite = false) : target(channels, kFrames), source(channels, kFrames)
    {
        for (int64_t f = 0; f < kFrames; ++f)
            for (int c = 0; c < channels; ++c) {
                target.values[f * channels + c] = 0.001 * static_cast<double>(f) + c;
                source.values[f * channels + c] = std::sin(0.01 * static_cast<double>(f) + c) + 2;
            }
        if (channels > 1)
            source.values[2345 * channels + 1] = 0;
        source.values[3000 * channels] = 0;
        if (notFinite) {
            source.values[700 * channels + channels - 1] = std::nan("");
            source.values[1500 * channels] = HUGE_VAL;
        }
    }
    Capture target;
    Capture source;
    double n0 = 0, t0 = 0; // where n and t start
};

struct Outcome {
    int result;
    int64_t frame; // Expression::Frame() once the run stopped
    double n, t;   // where n and t stopped
};

// Runs the formula over the whole target in calls of `piece` frames, as the evaluator run drives it, drawing its
// random numbers from a fixed seed.
Outcome RunWhole(Expression& e, Scene& scene, const char* text, unsigned piece,
                 int blockFrames = Expression::kBlockFrames)
{
    e.SetBlockFrames(blockFrames);
    e.SetStart(scene.n0, scene.t0);
    e.T = 1.0 / 1000;
    e.x = 0.5;
    e.y = -2;
    e.f = 440;
    EXPECT_EQ(CompileExpression(e, text), ExprDone) << text;
    ExpressionWave* sources[] = {&scene.source};
    int result = BeginExpressionRun(e, &scene.target, sources, 1);
    e.SetRandomSeed(20240611);
    while (result == ExprDone && e.Frame() < kFrames)
        result = RunExpression(e, piece);
    const Outcome outcome{result, e.Frame(), e.n, e.t};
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
// target refuses, with a value that is not finite made outside a library call as well as inside one, and some that
// come close without failing (an infinity that never arises, an underflow): the code and the frame count recorded
// from the frame-at-a-time machine.
const FailingCase kFailing[] = {
    {"1/(n-700)", 1, 4096, kFrames, 7, 701},
    {"1/(n-1500)", 2, 4096, kFrames, 7, 1501},
    {"5%(n-3000)", 2, 4096, kFrames, 7, 3001},
    {"5/(-(n-1500))", 2, 4096, kFrames, 7, 1501}, // a divisor of -0
    {"7%(-(n-2100))", 1, 4096, kFrames, 7, 2101},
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
    {"tan(t*pi)+1e300*1e300", 1, 4096, kFrames, 10, 1},
    {"1e999999", 2, 4096, kFrames, 10, 1},
    {"n-1e999999", 1, 4096, kFrames, 10, 1},
    {"1e305*(n-1000)", 2, 4096, kFrames, 10, 2799},
    {"-(n*1e305)+1", 2, 333, kFrames, 10, 1799},
    {"1.7e308+n*1e305", 1, 4096, kFrames, 10, 99},
    {"1/(1e-306/(n+1))", 1, 4096, kFrames, 10, 180},
    {"1/(n-2000.5)*1e308", 2, 4096, kFrames, 10, 2001},
    {"1e308*10/(n-1)", 1, 4096, kFrames, 10, 1},
    {"1/(n-2000)*1e308", 2, 4096, kFrames, 7, 2001},
    {"n", 2, 4096, 2500, 12, 2501},
    {"sqrt(wave(n+1))+n", 2, 1000, 1800, 12, 1801},
    {"sqrt(1.5-wave(n))", 2, 1000, kFrames, 8, 502},
    {"exp(-n)", 1, 4096, kFrames, 0, 5000},
    {"1e308*n", 1, 4096, kFrames, 10, 3},
    {"1e300*(n<0)*1e300", 2, 4096, kFrames, 0, 5000},
};

// Runs a case over its scene in blocks: the code and frame must be the table's.
void ExpectStopOf(const FailingCase& c, bool notFinite = false)
{
    Scene scene(c.channels, notFinite);
    scene.target.limit = c.limit;
    Expression e;
    const Outcome got = RunWhole(e, scene, c.text, c.piece);
    EXPECT_EQ(got.result, c.result) << c.text;
    EXPECT_EQ(got.frame, c.frame) << c.text;
}

TEST(ExpressionBlocks, FailingFormulasStopWithTheirCodeAtTheirFrame)
{
    for (const FailingCase& c : kFailing)
        ExpectStopOf(c);
}

// Formulas over every action, with state carried from frame to frame: n and t, random numbers (several per walk,
// per channel), sources read around the current frame, and the target read behind, at and ahead of the frame being
// written, which gives its new samples only to a machine that goes frame by frame.
const char* const kFormulas[] = {
    "sin(2*pi*f*t)",
    "x*n+y*n*n-f/(n+1)+t*T-y",
    "1",
    "-n^2+2^-1-2^3^2+8-2-1",
    "n>t*1000+(n<N/2)*2+(y<x)",
    "x^y+7%3+n%7-(-n)%3+2.5%-1",
    "sgn(sin(n))+limit(wave1(n)*3-6)+step(n-10)+abs(y*n)+int(t*100)+int(-t)",
    "int(-n/7)",
    "int(n/4-0.5)-int(-t*1000)",
    "int(4503599627370497-n/2)-4503599627370000",
    "int(n/2-4503599627370497)+4503599627370000",
    "int(1e17+n*16)-1e17",
    "sqrt(n)*log(n+1)*ln(n+1)*exp(-t)*tanh(t)*sinh(t)*cosh(t)*atan(n)*asin(0.5)*acos(0.5)*tan(t)*cos(t)",
    "1e300*1e300-1e300*1e300+sgn(1e300*1e300-1e300*1e300)",
    "pi*N*T+f",
    "rand(1)",
    "rand(n)-rand(2)*rand(x)+rand(y)",
    "wave1(n)*0.5",
    "wave1(n-1)+wave1(n+1)-wave1(-n)+wave1(n+1e300)",
    "wave1(rand(N))",
    "wave(n)*0.5",
    "wave(n-1)*0.5+wave(n)",
    "wave(n+1)+wave(n+7)",
    "wave(int(n/2))+1",
    "wave(2000-n)+1",
    "wave(n-1024)+1",
    "wave(n-1500)*0.9+1",
    "wave(N-n)-wave(n-N)",
    "wave(rand(n))+1",
    "wave(n-0.5)+wave(n-0.6)",
    "wave(wave1(n)*1000)+1",
    "wave2(n)",
};

struct Config {
    int blockFrames;
    unsigned piece;
    bool wideVectors = true;
};
// The narrow vectors too: a processor with wide ones would otherwise never run the arithmetic every other one runs.
const Config kConfigs[] = {{Expression::kBlockFrames, 4096},
                           {Expression::kBlockFrames, 333},
                           {7, 1000},
                           {2, 4096},
                           {Expression::kBlockFrames, 4096, false},
                           {7, 1000, false}};

bool SameBits(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

bool SameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

void ExpectSameAsFrameByFrame(const char* text, int channels, int64_t limit = kFrames, double n0 = 0, double t0 = 0,
                              bool notFinite = false)
{
    const auto scene = [&] {
        Scene made(channels, notFinite);
        made.target.limit = limit;
        made.n0 = n0;
        made.t0 = t0;
        return made;
    };
    Scene reference = scene();
    Expression r;
    const Outcome expected = RunWhole(r, reference, text, 4096, 1);
    for (const Config& config : kConfigs) {
        Scene run = scene();
        Expression e;
        e.SetWideVectors(config.wideVectors);
        const Outcome got = RunWhole(e, run, text, config.piece, config.blockFrames);
        const std::string where = std::string(text) + ", " + std::to_string(channels) + " channels, n from " +
                                  std::to_string(n0) + ", blocks of " + std::to_string(config.blockFrames) +
                                  ", runs of " + std::to_string(config.piece) +
                                  (config.wideVectors ? "" : ", narrow vectors");
        EXPECT_EQ(got.result, expected.result) << where;
        EXPECT_EQ(got.frame, expected.frame) << where;
        EXPECT_TRUE(SameBits(got.n, expected.n) && SameBits(got.t, expected.t)) << where;
        EXPECT_TRUE(SameBits(run.target.values, reference.target.values)) << where;
    }
}

TEST(ExpressionBlocks, WriteTheSamplesOfTheFrameByFrameMachine)
{
    for (const char* text : kFormulas)
        for (int channels = 1; channels <= 2; ++channels)
            ExpectSameAsFrameByFrame(text, channels);
    for (const FailingCase& c : kFailing)
        ExpectSameAsFrameByFrame(c.text, c.channels, c.limit);
}

TEST(ExpressionBlocks, CountNAndTAsTheFrameByFrameMachineFromAnyStart)
{
    // A negative zero, whole and fractional starts (n + j not always the sum of j steps), a start where whole
    // numbers stop being exact, no number.
    const double starts[] = {-0.0, -3, 0.5, 123.456, 1e-3, 1e17, 0x1p52 - 100, 0x1p53 - 100, -0x1p53, std::nan("")};
    for (const double n0 : starts)
        for (const double t0 : {0.0, -0.0, 1e-3, 1e9 + 0.1})
            for (const char* text : {"sgn(n)", "sgn(t)", "n+t*1000"})
                ExpectSameAsFrameByFrame(text, 1, kFrames, n0, t0);
}

// Samples that are not finite are the sound's own and pass as they are, into the functions that take them (sgn,
// limit, step, the comparisons, atan) and into the target; what an action makes of them must be finite.
const FailingCase kNotFiniteSamples[] = {
    {"wave1(n)", 2, 4096, kFrames, 0, 5000},
    {"wave1(n)", 1, 333, kFrames, 0, 5000},
    {"sgn(wave1(n))+limit(wave1(n))+step(wave1(n))+(wave1(n)<2)+(wave1(n)>2)", 2, 4096, kFrames, 0, 5000},
    {"atan(wave1(n+800))", 1, 4096, kFrames, 0, 5000},
    {"wave1(n)*0.5", 2, 4096, kFrames, 10, 701},
    {"wave1(n)*0.5", 1, 4096, kFrames, 10, 701},
    {"wave1(n+100)-wave1(n+100)", 2, 333, kFrames, 10, 601},
    {"sqrt(wave1(n-800))", 1, 4096, kFrames, 10, 1501},
    {"wave1(n)*(n>2000)", 1, 4096, kFrames, 10, 701},
    {"1/wave1(n)", 2, 4096, kFrames, 10, 701},
    {"-wave1(n+800)", 1, 4096, kFrames, 10, 701},
};

TEST(ExpressionBlocks, SamplesThatAreNotFiniteStopWhereTheFrameMachineStops)
{
    for (const FailingCase& c : kNotFiniteSamples) {
        ExpectStopOf(c, true);
        ExpectSameAsFrameByFrame(c.text, c.channels, c.limit, 0, 0, true);
    }
}

TEST(ExpressionBlocks, AFormulaReadingItsOwnNewSamplesGivesARecursion)
{
    // wave(n-1) is the value just written: 1, 1.5, 1.75, ... towards 2.
    Scene scene(1);
    Expression e;
    ASSERT_EQ(RunWhole(e, scene, "wave(n-1)*0.5+1", 4096).result, ExprDone);
    EXPECT_EQ(scene.target.values[0], 1.0);
    EXPECT_EQ(scene.target.values[1], 1.5);
    EXPECT_EQ(scene.target.values[2], 1.75);
    EXPECT_EQ(scene.target.values[2000], 2.0);
}

TEST(ExpressionBlocks, ASourceThatCannotBeReadFailsAtItsOwnFrame)
{
    for (int blockFrames : {1, Expression::kBlockFrames}) {
        Scene scene(2);
        scene.source.failAt = 1500;
        Expression e;
        EXPECT_THROW(RunWhole(e, scene, "wave1(n)+1", 4096, blockFrames), std::runtime_error);
        EXPECT_EQ(e.Frame(), 1500);
        EXPECT_EQ(scene.target.values[1499 * 2 + 1], scene.source.values[1499 * 2 + 1] + 1);
        EXPECT_EQ(scene.target.values[1500 * 2], 1.5); // as it was
        EndExpressionRun(e);
    }
}

} // namespace
