#include "engine/Resample.h"
#include "engine/BlockPool.h"
#include "engine/IIRFilter.h"
#include "engine/Serr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double ResamplePi = std::numbers::pi;

// A source over fixed interleaved samples. It hands out at most `chunk` frames per read, like a source
// that delivers less than asked before its end, and may fail with a status after `failAfter` frames.
class ArraySource : public Sfx::Transform {
public:
    ArraySource(std::vector<float> samples, int channelCount, int sampleRate, int chunk = Sfx::BlockFrames)
        : data(std::move(samples)), chunk(chunk)
    {
        channels = channelCount;
        rate = sampleRate;
    }
    int Read(float* frames, int count) override
    {
        const int64_t total = static_cast<int64_t>(data.size()) / channels;
        if (failAfter >= 0 && position >= failAfter)
            return -Serr::StatusCannotRead;
        const int n = static_cast<int>(std::min<int64_t>({count, chunk, total - position}));
        std::copy_n(data.begin() + position * channels, static_cast<int64_t>(n) * channels, frames);
        position += n;
        return n;
    }
    void Rewind() override { position = 0; }
    long double Position() override { return static_cast<long double>(position) / rate; }
    long double StartTime() override { return 0.0L; }
    long double EndTime() override { return static_cast<long double>(data.size() / channels) / rate; }

    std::vector<float> data;
    int chunk;
    int64_t position = 0;
    int64_t failAfter = -1;
};

std::vector<float> Ramp(int frames)
{
    std::vector<float> v(frames);
    for (int i = 0; i < frames; ++i)
        v[i] = static_cast<float>(i);
    return v;
}

std::vector<float> Tone(int frames, int channels, double rate, double hertz)
{
    std::vector<float> v(static_cast<size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            v[static_cast<size_t>(i) * channels + c] =
                static_cast<float>(0.5 * std::sin(2 * ResamplePi * hertz * i / rate));
    return v;
}

// Reads a stage to its end in blocks of `block` frames.
std::vector<float> ReadAll(Sfx::Transform& stage, int block = Sfx::BlockFrames)
{
    std::vector<float> out;
    std::vector<float> buffer(static_cast<size_t>(Sfx::BlockFloats), 0.0f);
    for (;;) {
        const int n = stage.Read(buffer.data(), block);
        EXPECT_GE(n, 0);
        if (n <= 0)
            break;
        out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<int64_t>(n) * stage.Channels());
    }
    return out;
}

// Level in dB (relative to amplitude 0.5) of one tone in a mono signal, by a Hann-windowed single-bin
// transform over the signal after its first `skip` frames.
double ToneDb(const std::vector<float>& x, double rate, double hertz, size_t skip = 2000)
{
    std::complex<double> sum = 0.0;
    double weight = 0.0;
    const size_t n = x.size() - skip;
    for (size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2 * ResamplePi * i / (n - 1));
        sum += w * x[skip + i] * std::polar(1.0, -2 * ResamplePi * hertz * i / rate);
        weight += w;
    }
    return 20.0 * std::log10(2.0 * std::abs(sum) / weight / 0.5);
}

// Level in dB of the designed fourth-order anti-alias low-pass at a frequency (fraction of Nyquist).
double DesignDb(double cutoff, double f)
{
    double b[6], a[6];
    DesignPassSections(4, b, a, cutoff, false);
    const std::complex<double> z = std::polar(1.0, -f * ResamplePi);
    std::complex<double> h = 1.0;
    for (int s = 0; s < 2; ++s)
        h *= (b[3 * s] + b[3 * s + 1] * z + b[3 * s + 2] * z * z) / (1.0 + a[3 * s + 1] * z + a[3 * s + 2] * z * z);
    return 20.0 * std::log10(std::abs(h));
}

} // namespace

// A resampler is made anew for each file of a batch: its stages' working memory goes back to the block pool and the
// next one takes it from there, its pages still there, instead of having the allocator give them back to the system
// and fault them in again.
TEST(Resample, StagesTakeTheirWorkingMemoryFromThePoolAndGiveItBack)
{
    BlockPool& pool = BlockPool::Shared();
    size_t during = 0;
    {
        TransformResample first(44100, 48000);
        during = pool.KeptBytes();
    }
    const size_t after = pool.KeptBytes();
    EXPECT_GT(after, during);
    {
        TransformResample next(44100, 48000);
        EXPECT_EQ(pool.KeptBytes(), during);
    }
    EXPECT_EQ(pool.KeptBytes(), after);

    // Such memory starts as zeros whatever its last holder left in it.
    float* used = nullptr;
    {
        ScratchFloats soiled(2 * (Sfx::BlockFrames + 1));
        used = soiled.items;
        std::fill_n(soiled.items, soiled.count, std::numeric_limits<float>::quiet_NaN());
    }
    const ScratchFloats again(2 * (Sfx::BlockFrames + 1));
    EXPECT_EQ(again.items, used);
    EXPECT_TRUE(std::all_of(again.items, again.items + again.count, [](float x) { return x == 0.0f; }));
}

TEST(Resample, RateStageStepsAtTheRatioOfTheRates)
{
    struct Case {
        int in, out, step, remainder;
    };
    for (Case c : {Case{44100, 22050, 2, 0}, Case{22050, 44100, 0, 22050}, Case{48000, 44100, 1, 3900},
                   Case{44100, 48000, 0, 44100}, Case{8000, 44100, 0, 8000}, Case{48000, 8000, 6, 0},
                   Case{44100, 8000, 5, 4100}}) {
        // Sources that deliver less than asked (down to one frame) must not end the stream early.
        for (int chunk : {Sfx::BlockFrames, 1000, 1}) {
            const int frames = 20000;
            ArraySource src(Ramp(frames), 1, c.in, chunk);
            TransformRate stage(c.in, c.out);
            ASSERT_TRUE(stage.SetSource(&src));
            EXPECT_EQ(stage.IntegerStep(), c.step);
            EXPECT_EQ(stage.RemainderStep(), c.remainder);
            EXPECT_EQ(stage.Rate(), c.out);
            const std::vector<float> out = ReadAll(stage, 3000);
            // Output n sits at input position n x in / out; interpolation of a ramp is exact, and the
            // stream ends at the last position that does not need a frame past the end.
            ASSERT_EQ(out.size(), static_cast<size_t>(int64_t(frames - 1) * c.out / c.in + 1)) << c.in << " " << chunk;
            for (size_t n = 0; n < out.size(); ++n)
                ASSERT_NEAR(out[n], double(n) * c.in / c.out, 0.01) << c.in << "->" << c.out << " frame " << n;
            EXPECT_EQ(stage.Consumed(), int64_t(out.size()) * c.in / c.out);
        }
    }
}

TEST(Resample, DecimationByTwoGivesEveryOtherFrameExactly)
{
    ArraySource src(Ramp(101), 1, 44100);
    TransformRate stage(44100, 22050);
    stage.SetSource(&src);
    const std::vector<float> out = ReadAll(stage);
    ASSERT_EQ(out.size(), 51u);
    for (size_t n = 0; n < out.size(); ++n)
        EXPECT_EQ(out[n], float(2 * n));
}

TEST(Resample, AccumulatorCyclesEvery147FramesFrom48To441)
{
    ArraySource src(Ramp(2000), 1, 48000);
    TransformRate stage(48000, 44100);
    stage.SetSource(&src);
    std::vector<float> buffer(Sfx::BlockFloats);
    std::vector<int> accumulators;
    for (int i = 0; i < 300; ++i) {
        accumulators.push_back(stage.Accumulator());
        ASSERT_EQ(stage.Read(buffer.data(), 1), 1);
    }
    for (int i = 0; i + 147 < 300; ++i)
        EXPECT_EQ(accumulators[i], accumulators[i + 147]) << i;
    EXPECT_EQ(accumulators[0], 0);
    EXPECT_NE(std::count(accumulators.begin(), accumulators.begin() + 147, 0), 0);
    EXPECT_EQ(std::count(accumulators.begin() + 1, accumulators.begin() + 147, 0), 0);
}

TEST(Resample, FrameLimitCutsTheStream)
{
    ArraySource src(Ramp(50000), 1, 44100);
    TransformRate stage(44100, 48000, 1000);
    stage.SetSource(&src);
    std::vector<float> buffer(Sfx::BlockFloats);
    EXPECT_EQ(stage.Read(buffer.data(), 8192), 1000);
    EXPECT_EQ(stage.Read(buffer.data(), 8192), 0);

    ArraySource src2(Tone(50000, 2, 44100, 1000), 2, 44100);
    TransformResample resample(44100, 22050, 700);
    resample.SetSource(&src2);
    EXPECT_EQ(resample.Read(buffer.data(), 500), 500);
    EXPECT_EQ(resample.Read(buffer.data(), 500), 200);
    EXPECT_EQ(resample.Read(buffer.data(), 500), 0);
}

TEST(Resample, OneSelectedChannelLeavesTheOtherUntouched)
{
    std::vector<float> stereo(2 * 5000);
    for (int i = 0; i < 5000; ++i) {
        stereo[2 * i] = float(i);
        stereo[2 * i + 1] = -float(i);
    }
    for (int which : {Sfx::MaskLeft, Sfx::MaskRight}) {
        for (int kind = 0; kind < 3; ++kind) {
            ArraySource src(stereo, 2, 44100);
            src.mask = which;
            std::unique_ptr<Sfx::Transform> stage;
            if (kind == 0)
                stage = std::make_unique<TransformRate>(44100, 22050);
            else if (kind == 1)
                stage = std::make_unique<TransformRateFilter>(44100, 22050);
            else
                stage = std::make_unique<TransformResample>(22050, 44100);
            stage->SetSource(&src);
            EXPECT_EQ(stage->ChannelMask(), which);
            std::vector<float> buffer(Sfx::BlockFloats, 123.0f);
            const int n = stage->Read(buffer.data(), 1000);
            ASSERT_EQ(n, 1000);
            const int kept = which == Sfx::MaskLeft ? 1 : 0;
            for (int i = 0; i < n; ++i) {
                ASSERT_EQ(buffer[2 * i + kept], 123.0f) << kind << " " << i;
                ASSERT_NE(buffer[2 * i + 1 - kept], 123.0f) << kind << " " << i;
                // Decimation by two alone gives the selected side's every second frame, sign and all.
                if (kind == 0) {
                    ASSERT_EQ(buffer[2 * i + 1 - kept], float(which == Sfx::MaskLeft ? 2 * i : -2 * i));
                }
            }
        }
    }
}

TEST(Resample, FilterRunsTheDesignedLowPass)
{
    // The filter multiplies the two designed sections into one; it must equal running them in cascade.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    const int frames = 20000;
    std::vector<float> input(2 * frames);
    for (float& v : input)
        v = noise(random);
    ArraySource src(input, 2, 48000, 3001);
    TransformRateFilter filter(48000, 44100);
    ASSERT_TRUE(filter.SetSource(&src));
    const std::vector<float> out = ReadAll(filter, 5000);
    ASSERT_EQ(out.size(), input.size());

    double b[6], a[6];
    DesignPassSections(4, b, a, 44100.0 / 48000.0, false);
    for (int c = 0; c < 2; ++c) {
        double x[6] = {}, y[6] = {};
        for (int i = 0; i < frames; ++i) {
            x[0] = input[2 * i + c];
            const double expected = RunSecondOrderCascade(x, y, b, a, 1);
            ASSERT_NEAR(out[2 * i + c], expected, 1e-5) << c << " " << i;
        }
    }

    // Rewind restarts with an empty history.
    filter.Rewind();
    EXPECT_EQ(ReadAll(filter, 8192), out);
}

TEST(Resample, FilterDeliversExactlyWhatItReads)
{
    for (int frames : {0, 1, 4, 5, 10, 8192, 8197, 20000}) {
        ArraySource src(Tone(frames, 1, 44100, 440), 1, 44100, 8192);
        TransformRateFilter filter(44100, 22050);
        filter.SetSource(&src);
        EXPECT_EQ(ReadAll(filter, 8192).size(), size_t(frames)) << frames;
    }
}

TEST(Resample, EqualRatesPassTheSourceThrough)
{
    const std::vector<float> tone = Tone(10000, 2, 44100, 1234);
    ArraySource src(tone, 2, 44100);
    TransformResample resample(44100, 44100);
    resample.SetSource(&src);
    std::vector<float> buffer(Sfx::BlockFloats);
    ASSERT_EQ(resample.Read(buffer.data(), 3000), 3000);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 6000, tone.begin()));
    EXPECT_EQ(resample.Position(), src.Position());
    EXPECT_EQ(resample.Rate(), 44100);
}

TEST(Resample, DownSamplingFiltersBeforeItDecimates)
{
    // 44.1 -> 22.05 kHz keeps every second filtered frame: a 16 kHz tone folds to 6050 Hz at exactly the
    // level the anti-alias design leaves of it; a 2 kHz tone passes.
    const int frames = 44100;
    for (double hz : {2000.0, 16000.0}) {
        ArraySource src(Tone(frames, 1, 44100, hz), 1, 44100);
        TransformResample resample(44100, 22050);
        resample.SetSource(&src);
        EXPECT_EQ(resample.Rate(), 22050);
        const std::vector<float> out = ReadAll(resample);
        EXPECT_EQ(out.size(), size_t(frames / 2));
        const double heard = hz < 11025 ? hz : 22050 - hz;
        EXPECT_NEAR(ToneDb(out, 22050, heard), DesignDb(0.5, hz / 22050), 0.3) << hz;
    }
    EXPECT_LT(DesignDb(0.5, 16000.0 / 22050), -25.0);
}

TEST(Resample, UpSamplingRemovesTheImages)
{
    // 22.05 -> 44.1 kHz: a 5 kHz tone's image at 17050 Hz is removed by the interpolation and the filter
    // at the output rate.
    ArraySource src(Tone(22050, 1, 22050, 5000), 1, 22050);
    TransformResample resample(22050, 44100);
    resample.SetSource(&src);
    EXPECT_EQ(resample.Rate(), 44100);
    const std::vector<float> out = ReadAll(resample);
    EXPECT_NEAR(out.size(), 44100.0, 2.0);
    EXPECT_NEAR(ToneDb(out, 44100, 5000), 0.0, 2.0);
    EXPECT_LT(ToneDb(out, 44100, 17050), -45.0);
}

TEST(Resample, ConvertsBetween441And48WithLevelKept)
{
    struct Case {
        int in, out;
        double tone, alias;
    };
    // The pass band keeps its level; a tone above the lower rate's Nyquist frequency is held well down.
    for (Case c : {Case{44100, 48000, 1000, 0}, Case{48000, 44100, 1000, 0}, Case{48000, 44100, 23000, 21100}}) {
        std::vector<float> input = Tone(c.in, 2, c.in, c.tone);
        for (size_t i = 1; i < input.size(); i += 2)
            input[i] = -input[i];
        ArraySource src(input, 2, c.in, 4000);
        TransformResample resample(c.in, c.out);
        resample.SetSource(&src);
        const std::vector<float> stereo = ReadAll(resample, 8192);
        ASSERT_NEAR(stereo.size() / 2.0, double(c.out), 2.0);
        std::vector<float> left, right;
        for (size_t i = 0; i < stereo.size(); i += 2) {
            left.push_back(stereo[i]);
            right.push_back(-stereo[i + 1]);
        }
        EXPECT_EQ(left, right); // both sides treated alike
        if (c.alias == 0)
            EXPECT_NEAR(ToneDb(left, c.out, c.tone), 0.0, 0.2) << c.in;
        else
            EXPECT_LT(ToneDb(left, c.out, c.alias), -20.0);
        EXPECT_NEAR(double(resample.Position()), 1.0, 0.01);
    }
}

TEST(Resample, RewindRepeatsTheSameStream)
{
    ArraySource src(Tone(30000, 2, 48000, 3000), 2, 48000, 2500);
    TransformResample resample(48000, 44100);
    resample.SetSource(&src);
    const std::vector<float> first = ReadAll(resample, 1234);
    EXPECT_GT(resample.Position(), 0.6);
    resample.Rewind();
    EXPECT_NEAR(double(resample.Position()), 0.0, 1e-3);
    EXPECT_EQ(ReadAll(resample, 8192), first);
}

TEST(Resample, ShortReadsOfTheSourceChangeNothing)
{
    for (auto [in, out] : {std::pair{44100, 48000}, std::pair{48000, 44100}, std::pair{96000, 8000}}) {
        const std::vector<float> tone = Tone(30000, 2, in, 700);
        ArraySource whole(tone, 2, in, 8192), trickle(tone, 2, in, 1);
        TransformResample a(in, out), b(in, out);
        a.SetSource(&whole);
        b.SetSource(&trickle);
        const std::vector<float> expected = ReadAll(a);
        EXPECT_GT(expected.size(), 0u);
        EXPECT_EQ(ReadAll(b), expected) << in << "->" << out;
    }
}

// A rate stage whose steps go through NextStep one frame at a time, as a stage whose steps follow a curve does.
class SteppedRate : public TransformRate {
public:
    using TransformRate::TransformRate;
    int64_t NextStep() override { return TransformRate::NextStep(); }
};

// The stage of even steps makes its frames in a loop of its own; they are bit for bit those of the frame-by-frame
// steps, whatever the ratio, the channels, the selected channel, the frame limit and the sizes of the reads on
// either side.
TEST(Resample, EvenStepsGiveWhatFrameByFrameStepsGive)
{
    struct Case {
        int in, out, channels, chunk, block;
        bool left, right;
        int64_t limit;
    };
    const Case cases[] = {
        {44100, 48000, 2, 8192, 4096, true, true, -1},   {48000, 44100, 2, 8192, 4096, true, true, -1},
        {44100, 48000, 2, 1, 1234, true, true, -1},      {96000, 8000, 1, 700, 333, true, false, -1},
        {8000, 96000, 2, 4096, 4096, false, true, -1},   {22050, 44100, 2, 4096, 4096, true, false, 20000},
        {44100, 44100 * 7, 1, 999, 77, true, false, -1}, {1000, 44100, 2, 13, 4096, true, true, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.in) + "->" + std::to_string(c.out) + " chunk " + std::to_string(c.chunk));
        const std::vector<float> tone = Tone(30011, c.channels, c.in, 1234.5);
        ArraySource a(tone, c.channels, c.in, c.chunk), b(tone, c.channels, c.in, c.chunk);
        TransformRate even(c.in, c.out, c.limit);
        SteppedRate stepped(c.in, c.out, c.limit);
        even.SetSource(&a);
        stepped.SetSource(&b);
        for (TransformRate* stage : {static_cast<TransformRate*>(&even), static_cast<TransformRate*>(&stepped)}) {
            stage->leftFlag = c.left;
            stage->rightFlag = c.right;
        }
        const std::vector<float> expected = ReadAll(stepped, c.block);
        EXPECT_GT(expected.size(), 0u);
        EXPECT_EQ(ReadAll(even, c.block), expected);
        EXPECT_EQ(even.Consumed(), stepped.Consumed());
        EXPECT_EQ(double(even.Position()), double(stepped.Position()));
    }
}

TEST(Resample, SourceFailureIsHandedOn)
{
    for (auto [in, out] : {std::pair{44100, 48000}, std::pair{48000, 44100}}) {
        ArraySource src(Tone(30000, 2, in, 700), 2, in);
        src.failAfter = 8192;
        TransformResample resample(in, out);
        resample.SetSource(&src);
        std::vector<float> buffer(Sfx::BlockFloats);
        int n = 0;
        for (int i = 0; i < 10 && n >= 0; ++i)
            n = resample.Read(buffer.data(), 4096);
        EXPECT_EQ(n, -Serr::StatusCannotRead);
    }
}

TEST(Resample, RatesBelowOneAreRefusedWithoutDividing)
{
    ArraySource src(Ramp(1000), 1, 44100);
    std::vector<float> buffer(Sfx::BlockFloats);
    const int invalid = -Serr::StatusInvalidParameter;

    std::vector<std::unique_ptr<Sfx::Transform>> stages;
    stages.push_back(std::make_unique<TransformRate>(0, 44100));
    stages.push_back(std::make_unique<TransformRate>(44100, -1));
    stages.push_back(std::make_unique<TransformRate>(-44100, 22050));
    stages.push_back(std::make_unique<TransformRateFilter>(0, 44100));
    stages.push_back(std::make_unique<TransformRateFilter>(-8000, 44100));
    stages.push_back(std::make_unique<TransformResample>(0, 48000));
    stages.push_back(std::make_unique<TransformResample>(-44100, 48000));
    stages.push_back(std::make_unique<TransformResample>(0, 0));
    stages.push_back(std::make_unique<TransformResamplePrecision>(0.001, 44100.0));
    stages.push_back(std::make_unique<TransformResamplePrecision>(std::nan(""), 44100.0));
    stages.push_back(std::make_unique<TransformResamplePrecision>(44100.0, 1e12));
    stages.push_back(std::make_unique<TransformResamplePrecision>(-22050.0, 44100.0));
    for (size_t i = 0; i < stages.size(); ++i) {
        EXPECT_EQ(stages[i]->Read(buffer.data(), 100), invalid) << i; // without a source
        src.Rewind();
        EXPECT_TRUE(stages[i]->SetSource(&src));
        EXPECT_EQ(stages[i]->Read(buffer.data(), 100), invalid) << i;
    }
}

TEST(Resample, PlaybackSetsItsSpeedAfterAttaching)
{
    // The player attaches with rates (0, 0) and chooses the speed later; refused speeds change nothing.
    ArraySource src(Ramp(20000), 1, 44100);
    TransformRate stage(0, 0);
    stage.SetSource(&src);
    EXPECT_EQ(stage.Rate(), 44100);
    std::vector<float> buffer(Sfx::BlockFloats);
    EXPECT_EQ(stage.Read(buffer.data(), 10), -Serr::StatusInvalidParameter);
    EXPECT_FALSE(stage.SetRates(0, 44100));
    EXPECT_FALSE(stage.SetRates(44100, 0));
    ASSERT_TRUE(stage.SetRates(88200, 44100));
    ASSERT_EQ(stage.Read(buffer.data(), 10), 10);
    EXPECT_EQ(buffer[9], 18.0f);
    // A speed change keeps the position.
    EXPECT_FALSE(stage.SetRates(-1, 44100));
    ASSERT_TRUE(stage.SetRates(44100, 44100));
    ASSERT_EQ(stage.Read(buffer.data(), 3), 3);
    EXPECT_EQ(buffer[0], 20.0f);
    EXPECT_EQ(buffer[2], 22.0f);
    EXPECT_EQ(stage.Rate(), 44100);
}

TEST(Resample, PrecisionRatesStepToHundredthsOfAHertz)
{
    TransformResamplePrecision stage(44100.5, 44100.0);
    ArraySource src(Tone(1000, 2, 44100, 440), 2, 44100);
    stage.SetSource(&src);
    EXPECT_EQ(stage.Rate(), 4410000);
    EXPECT_EQ(stage.RateStage().InputRate(), 4410050);
    EXPECT_EQ(stage.RateStage().OutputRate(), 4410000);
    EXPECT_EQ(stage.RateStage().IntegerStep(), 1);
    EXPECT_EQ(stage.RateStage().RemainderStep(), 50);
    std::vector<float> buffer(Sfx::BlockFloats);
    EXPECT_EQ(stage.Read(buffer.data(), 500), 500);
}
