#include "engine/Vocoder.h"

#include "StageSources.h"
#include "StatusOf.h"
#include "tests/support/SoundMeasures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

using SoundMeasure::Db;
using SxTest::RangeSource;
using SxTest::ReadAll;
using SxTest::StatusOf;

namespace {

constexpr double Pi = std::numbers::pi;
constexpr int Rate = 44100;

std::vector<float> Tone(double hertz, int frames, double amplitude = 0.5)
{
    std::vector<float> x(frames);
    for (int i = 0; i < frames; ++i)
        x[i] = static_cast<float>(amplitude * std::sin(2 * Pi * hertz * i / Rate));
    return x;
}

std::vector<float> VocoderNoise(int samples, unsigned seed, float amplitude = 0.5f)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-amplitude, amplitude);
    std::vector<float> x(samples);
    for (float& v : x)
        v = uniform(random);
    return x;
}

std::vector<float> Channel(const std::vector<float>& frames, int channels, int which)
{
    std::vector<float> out(frames.size() / channels);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = frames[i * channels + which];
    return out;
}

// A tone's frequency and level in one channel of floats, by the tests' own measures.
double PeakHertz(const std::vector<float>& x, int from, int length, double low, double high)
{
    return SoundMeasure::PeakHertz(SoundMeasure::Channel(x, 1, 0), from, std::min(length, 16384), low, high, Rate);
}

double ToneAmplitude(const std::vector<float>& x, int from, int length, double hertz)
{
    return SoundMeasure::ToneLevel(SoundMeasure::Channel(x, 1, 0), from, length, hertz, Rate);
}

double Rms(const std::vector<float>& x, int from, int length)
{
    double sum = 0.0;
    for (int i = from; i < from + length; ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return std::sqrt(sum / length);
}

std::vector<float> Stretch(TransformVocoder& stage, RangeSource& source, int block = Sfx::BlockFrames,
                           int* status = nullptr)
{
    EXPECT_TRUE(stage.SetSource(&source));
    return ReadAll(stage, block, status);
}

TEST(Vocoder, HopsFollowTheOverlapAndTheRatio)
{
    const struct {
        double ratio;
        int m, overlap;
        int factor, ha, hs;
    } cases[] = {
        {1.0, 11, 75, 4, 512, 512},  {2.0, 11, 75, 4, 512, 256},  {0.25, 11, 75, 8, 256, 1024},
        {1.0, 11, 88, 8, 256, 256},  {1.0, 11, 90, 10, 204, 204}, {1.0, 11, 95, 20, 102, 102},
        {0.8, 11, 88, 8, 256, 320},  {1.0, 11, 0, 2, 1024, 1024}, {0.3, 10, 75, 8, 128, 427},
        {1.25, 11, 88, 8, 256, 205},
    };
    for (const auto& c : cases) {
        TransformVocoder stage(c.ratio, c.m, c.overlap, 0.0);
        ASSERT_FALSE(stage.Refused()) << c.ratio << " " << c.overlap;
        EXPECT_EQ(stage.FrameSize(), 1 << c.m);
        EXPECT_EQ(stage.OverlapFactor(), c.factor) << c.ratio << " " << c.overlap;
        EXPECT_EQ(stage.AnalysisHop(), c.ha) << c.ratio << " " << c.overlap;
        EXPECT_EQ(stage.SynthesisHop(), c.hs) << c.ratio << " " << c.overlap;
        EXPECT_DOUBLE_EQ(stage.Stretch(), static_cast<double>(c.hs) / c.ha);
    }
}

TEST(Vocoder, ParametersWithoutUsableHopsAreRefusedWithStatus20)
{
    const struct {
        double ratio;
        int m, overlap;
    } cases[] = {
        {1.0, 11, 100}, // a division by zero
        {1.0, 11, 120}, // a negative overlap factor
        {1.0, 11, -50}, // no frame at all
        {0.1, 11, 75},  // the synthesis hop would be 1.25 frames
        {0.0, 11, 75},  // no ratio
        {-1.0, 11, 75}, // a negative one
        {5000, 11, 75}, // a synthesis hop of no sample
        {1.0, 0, 75},   // no frame size
        {1.0, 31, 75},  // beyond what an int counts
        {1.0, 2, 95},   // more frames than samples
    };
    for (const auto& c : cases) {
        TransformVocoder stage(c.ratio, c.m, c.overlap, 0.0);
        EXPECT_TRUE(stage.Refused()) << c.ratio << " " << c.m << " " << c.overlap;
        RangeSource source(Tone(440, 4000), 1);
        EXPECT_TRUE(stage.SetSource(&source));
        std::vector<float> block(Sfx::BlockFloats);
        EXPECT_EQ(stage.Read(block.data(), 100), -Serr::StatusInvalidParameter);
        EXPECT_EQ(source.reads, 0);
        EXPECT_EQ(stage.Position(), 0.0L);
    }
}

TEST(Vocoder, RatioOneGivesTheInputBackWithItsLength)
{
    // Stereo noise, in several read sizes: the frames come out as they went in, on both channels.
    const int frames = 30000;
    const std::vector<float> input = VocoderNoise(2 * frames, 5);
    for (int block : {8192, 1000, 333, 1}) {
        TransformVocoder stage(1.0, 11, 75, 0.0);
        RangeSource source(input, 2);
        const std::vector<float> out = Stretch(stage, source, block);
        ASSERT_EQ(out.size(), input.size()) << block;
        double worst = 0.0;
        for (size_t i = 0; i < out.size(); ++i)
            worst = std::max(worst, std::fabs(static_cast<double>(out[i]) - input[i]));
        EXPECT_LT(worst, 1e-5) << block;
        EXPECT_NEAR(static_cast<double>(stage.Position()), static_cast<double>(frames) / Rate, 1e-9);
    }
    // 1000 frames give exactly 1000 frames, the last hop padded with silence.
    TransformVocoder stage(1.0, 11, 75, 0.0);
    RangeSource source(Tone(440, 1000), 1);
    const std::vector<float> out = Stretch(stage, source);
    ASSERT_EQ(out.size(), 1000u);
    for (int i = 0; i < 1000; ++i)
        ASSERT_NEAR(out[i], source.data[i], 1e-5) << i;
}

TEST(Vocoder, AnyReadSizeGivesTheSameOutputAndLength)
{
    // A read hands the vocoders as many hops as it needs at once; one frame at a time they get one hop or the
    // few that fill the rings, 8192 frames at a time a batch. The sound must not depend on it.
    const int frames = 23456;
    const std::vector<float> input = VocoderNoise(2 * frames, 11);
    const struct {
        double ratio;
        int overlap;
        double bank;
    } cases[] = {{1.0, 88, 0.0}, {0.8, 88, 0.0}, {1.25, 75, 0.0}, {2.0, 75, 0.0}, {0.5, 95, 0.0}, {1.0, 88, 1.5}};
    for (const auto& c : cases) {
        std::vector<float> first;
        for (int block : {1, 777, 8192}) {
            TransformVocoder stage(c.ratio, 10, c.overlap, c.bank);
            RangeSource source(input, 2);
            const std::vector<float> out = Stretch(stage, source, block);
            EXPECT_EQ(out.size(), 2 * static_cast<size_t>(frames * stage.Stretch() + 0.5)) << c.ratio << " " << block;
            if (first.empty())
                first = out;
            else
                EXPECT_EQ(out, first) << c.ratio << " " << c.bank << " " << block;
        }
    }
}

TEST(Vocoder, StretchedToneKeepsItsFrequencyAndGetsTheExpectedLength)
{
    const int frames = 3 * Rate;
    const double hertz = 440.0;
    for (double ratio : {0.5, 1.0, 2.0}) {
        for (int overlap : {75, 88}) {
            TransformVocoder stage(ratio, 11, overlap, 0.0);
            RangeSource source(Tone(hertz, frames), 1);
            const std::vector<float> out = Stretch(stage, source);
            const auto expected = static_cast<size_t>(frames * stage.Stretch() + 0.5);
            EXPECT_EQ(out.size(), expected) << ratio << " " << overlap;
            const int measured = static_cast<int>(out.size()) / 2;
            EXPECT_NEAR(PeakHertz(out, measured / 2, measured, 300, 600), hertz, hertz * 0.005) << ratio;
            // The level stays that of the input (an amplitude of 0.5) away from the ends.
            EXPECT_NEAR(Rms(out, measured / 2, measured), 0.5 / std::sqrt(2.0), 0.01) << ratio << " " << overlap;
        }
    }
}

TEST(Vocoder, OscillatorBankShiftsThePitchAndKeepsTheLength)
{
    const int frames = 2 * Rate;
    const struct {
        double hertz, factor, expected;
    } cases[] = {
        {440.0, std::pow(2.0, 7.0 / 12.0), 659.26},    // seven semitones up
        {440.0, std::pow(2.0, 7.01955 / 12.0), 660.0}, // a pure fifth up (3 / 2)
        {440.0, 2.0, 880.0},                           // the lower half of the bins, every frequency doubled
        {1000.0, 0.5, 500.0},
        {440.0, 1.0, 440.0},
    };
    for (const auto& c : cases) {
        TransformVocoder stage(1.0, 11, 88, c.factor);
        RangeSource source(Tone(c.hertz, frames), 1);
        const std::vector<float> out = Stretch(stage, source);
        ASSERT_EQ(out.size(), static_cast<size_t>(frames)) << c.factor;
        const double measured = PeakHertz(out, frames / 4, frames / 2, c.expected * 0.8, c.expected * 1.2);
        EXPECT_NEAR(measured, c.expected, c.expected * 0.001) << c.factor;
        for (float v : out)
            ASSERT_TRUE(std::isfinite(v));
    }
}

TEST(Vocoder, OscillatorBankKeepsTheLevelOfATone)
{
    // The bins of one partial used to sound with phases of their own, set by when each first rose above the
    // threshold, and partly cancelled: 6 to 36 dB lost, depending on the level, the overlap and the size.
    const int frames = 2 * Rate;
    const double fifth = std::pow(2.0, 7.01955 / 12.0);
    for (int m : {10, 11, 12}) {
        for (int overlap : {75, 88, 90, 95}) {
            for (double amplitude : {0.5, 0.05, 0.002}) {
                TransformVocoder stage(1.0, m, overlap, fifth);
                RangeSource source(Tone(440, frames, amplitude), 1);
                const std::vector<float> out = Stretch(stage, source);
                ASSERT_EQ(out.size(), static_cast<size_t>(frames));
                const double level = Rms(out, frames / 4, frames / 2) * std::sqrt(2.0);
                EXPECT_NEAR(Db(level / amplitude), 0.0, 1.0) << m << " " << overlap << " " << amplitude;
                EXPECT_NEAR(PeakHertz(out, frames / 4, frames / 2, 500, 800), 659.26, 659.26 * 0.005)
                    << m << " " << overlap << " " << amplitude;
            }
        }
    }
}

TEST(Vocoder, OscillatorBankGivesACleanShiftedTone)
{
    // What is left of the output once the shifted tone (fitted by the test's own projection) is taken out:
    // the oscillators' rounding, their glides and the window's side lobes, at least 50 dB below the tone.
    const int frames = 2 * Rate;
    const int from = frames / 4;
    const int length = 16384;
    for (double factor : {0.5, std::pow(2.0, 7.01955 / 12.0), 2.0}) {
        for (int overlap : {75, 88}) {
            TransformVocoder stage(1.0, 11, overlap, factor);
            RangeSource source(Tone(440, frames, 0.3), 1);
            const std::vector<float> out = Stretch(stage, source);
            const double hertz = 440 * factor;
            std::complex<double> fit = 0.0;
            for (int i = 0; i < length; ++i)
                fit += static_cast<double>(out[from + i]) * std::polar(1.0, -2 * Pi * hertz * i / Rate);
            fit *= 2.0 / length;
            double residual = 0.0;
            for (int i = 0; i < length; ++i) {
                const double tone = std::real(fit * std::polar(1.0, 2 * Pi * hertz * i / Rate));
                residual += (out[from + i] - tone) * (out[from + i] - tone);
            }
            const double snr = Db(std::abs(fit) / std::sqrt(2.0) / std::sqrt(residual / length));
            EXPECT_GT(snr, 50.0) << factor << " " << overlap;
        }
    }
}

TEST(Vocoder, OscillatorBankKeepsTheLevelsOfTwoTonesUpAndDownAndStretched)
{
    // Two tones 9 dB apart, each measured at its shifted frequency: each keeps its own level, also when the
    // bank resynthesises a stretched sound (the time warp's choice).
    const int frames = 2 * Rate;
    std::vector<float> input = Tone(440, frames, 0.3);
    const std::vector<float> second = Tone(1234, frames, 0.1);
    for (int i = 0; i < frames; ++i)
        input[i] += second[i];
    const struct {
        double ratio, factor;
    } cases[] = {{1.0, 0.5}, {1.0, 1.0}, {1.0, 1.5}, {1.0, 2.0}, {0.8, 1.0}, {1.25, 1.0}};
    for (const auto& c : cases) {
        for (int overlap : {75, 95}) {
            TransformVocoder stage(c.ratio, 11, overlap, c.factor);
            RangeSource source(input, 1);
            const std::vector<float> out = Stretch(stage, source);
            const int length = static_cast<int>(out.size());
            ASSERT_EQ(length, static_cast<int>(frames * stage.Stretch() + 0.5));
            for (auto [hertz, amplitude] : {std::pair{440.0, 0.3}, std::pair{1234.0, 0.1}}) {
                const double level = ToneAmplitude(out, length / 4, length / 2, hertz * c.factor);
                EXPECT_NEAR(Db(level / amplitude), 0.0, 1.0)
                    << c.ratio << " " << c.factor << " " << overlap << " " << hertz;
            }
        }
    }
}

TEST(Vocoder, OscillatorsOfNegativeFrequencyTurnBackwards)
{
    // A direct level that changes sign every hop puts bin 0's phase half a turn further each time, which
    // reads as a negative frequency: its oscillator runs backwards and stays a bounded cosine.
    const int frames = 40000;
    std::vector<float> x(frames);
    for (int i = 0; i < frames; ++i)
        x[i] = (i / 256) % 2 ? -0.25f : 0.25f;
    TransformVocoder stage(1.0, 11, 88, 1.0);
    RangeSource source(x, 1);
    const std::vector<float> out = Stretch(stage, source);
    ASSERT_EQ(out.size(), static_cast<size_t>(frames));
    for (float v : out) {
        ASSERT_TRUE(std::isfinite(v));
        ASSERT_LT(std::fabs(v), 4.0f);
    }
}

TEST(Vocoder, OneChannelOfStereoIsProcessedAndTheOtherLeftAlone)
{
    const int frames = 20000;
    std::vector<float> input(2 * frames);
    for (int i = 0; i < frames; ++i) {
        input[2 * i] = 0.5f * static_cast<float>(std::sin(2 * Pi * 440 * i / Rate));
        input[2 * i + 1] = 0.25f;
    }
    for (int mask : {Sfx::MaskLeft, Sfx::MaskRight}) {
        TransformVocoder stage(2.0, 11, 75, 0.0);
        RangeSource source(input, 2);
        source.mask = mask;
        ASSERT_TRUE(stage.SetSource(&source));
        std::vector<float> block(Sfx::BlockFloats, 9.0f);
        const int n = stage.Read(block.data(), 4000);
        ASSERT_EQ(n, 4000);
        const int kept = mask == Sfx::MaskLeft ? 1 : 0;
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(block[2 * i + kept], 9.0f) << mask << " " << i;
        // The processed side keeps its level: the tone's on the left, the constant's on the right.
        const int processed = 1 - kept;
        const std::vector<float> side = Channel(std::vector<float>(block.begin(), block.begin() + 2 * n), 2, processed);
        EXPECT_NEAR(Rms(side, 1500, 2000), processed == 0 ? 0.5 / std::sqrt(2.0) : 0.25, 0.03) << mask;
    }
}

TEST(Vocoder, RewindRepeatsTheFirstPassExactly)
{
    const std::vector<float> input = VocoderNoise(2 * 20000, 9);
    for (double factor : {0.0, 1.5}) {
        TransformVocoder stage(0.8, 10, 88, factor);
        RangeSource source(input, 2);
        const std::vector<float> first = Stretch(stage, source, 3000);
        stage.Rewind();
        const std::vector<float> second = ReadAll(stage, 3000);
        EXPECT_EQ(first, second) << factor;
        EXPECT_EQ(first.size(), static_cast<size_t>(20000 * stage.Stretch() + 0.5) * 2);
    }
}

TEST(Vocoder, FailuresOfTheSourceAndOfAStepEndTheRead)
{
    // The source fails after some hops: its status comes out, not an early end.
    TransformVocoder stage(1.0, 11, 75, 0.0);
    RangeSource source(Tone(440, 40000), 1);
    ASSERT_TRUE(stage.SetSource(&source));
    std::vector<float> block(Sfx::BlockFloats);
    ASSERT_EQ(stage.Read(block.data(), 4096), 4096);
    source.failure = Serr::StatusCannotRead;
    EXPECT_EQ(stage.Read(block.data(), 4096), -Serr::StatusCannotRead);

    // A step that throws gives its status.
    class Failing : public TransformVocoder {
    public:
        using TransformVocoder::TransformVocoder;
        void Process(int hops) override
        {
            if (++steps == 3)
                throw Serr::Exception(Serr::StatusNoMemory);
            TransformVocoder::Process(hops);
        }
        int steps = 0;
    } failing(1.0, 11, 75, 0.0);
    RangeSource tone(Tone(440, 40000), 1);
    ASSERT_TRUE(failing.SetSource(&tone));
    int result = 0;
    for (int reads = 0; reads < 10 && (result = failing.Read(block.data(), 4096)) > 0; ++reads) {
    }
    EXPECT_EQ(result, -Serr::StatusNoMemory);
    EXPECT_EQ(failing.steps, 3);
}

TEST(Vocoder, ModifiedSynthesisGatesScalesAndSubtracts)
{
    const int n = 1024;
    // Tones only: the table leaves bin N/2 alone, so the input has nothing there.
    std::vector<float> input(20 * n);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] =
            static_cast<float>(0.2 * std::sin(2 * Pi * 300 * i / Rate) + 0.1 * std::sin(2 * Pi * 4321 * i / Rate));
    auto run = [&](const float* table, int mode) {
        Vocoder vocoder;
        vocoder.SetWindow(Fourier::WindowKaiser);
        vocoder.Setup(10, 4, 1.0f, 1);
        std::vector<float> out;
        std::vector<float> hop(n / 4);
        for (size_t at = 0; at + hop.size() <= input.size(); at += hop.size()) {
            std::copy_n(input.begin() + at, hop.size(), hop.begin());
            vocoder.Analyse(hop.data());
            if (table ? vocoder.SynthesiseModified(hop.data(), table, mode) : vocoder.Synthesise(hop.data()))
                out.insert(out.end(), hop.begin(), hop.end());
        }
        return out;
    };
    const std::vector<float> plain = run(nullptr, 0);
    ASSERT_FALSE(plain.empty());
    const std::vector<float> zeros(n / 2, 0.0f), halves(n / 2, 0.5f), huge(n / 2, 1.0f);
    EXPECT_EQ(run(zeros.data(), 3), plain);                  // nothing subtracted
    EXPECT_EQ(run(zeros.data(), 1), plain);                  // nothing below the gate
    const std::vector<float> halved = run(halves.data(), 2); // every magnitude halved
    ASSERT_EQ(halved.size(), plain.size());
    for (size_t i = 0; i < plain.size(); ++i)
        ASSERT_NEAR(halved[i], plain[i] / 2, 1e-5) << i;
    for (int mode : {1, 3}) { // everything gated or subtracted away
        const std::vector<float> quiet = run(huge.data(), mode);
        EXPECT_LT(Rms(quiet, 0, static_cast<int>(quiet.size())), 0.01 * Rms(plain, 0, static_cast<int>(plain.size())));
    }
}

TEST(Vocoder, SetupTakesAnyHopTheRingsHoldAndRefusesTheRest)
{
    Vocoder vocoder;
    const struct {
        int factor;
        float stretch;
    } refused[] = {{2048, 1.0f}, {-4, 1.0f}, {1, 2.0f}, {4, 0.0f}, {4, 1e-4f}};
    for (const auto& c : refused)
        EXPECT_EQ(StatusOf([&] { vocoder.Setup(10, c.factor, c.stretch, 1); }), Serr::StatusInvalidParameter)
            << c.factor << " " << c.stretch;
    EXPECT_EQ(StatusOf([&] { vocoder.Setup(0, 4, 1.0f, 1); }), Serr::StatusInvalidParameter);

    // Frames that do not overlap at all still give the input back. A Hann window, 0 at its ends, gives
    // silence there rather than a division by zero (and near its ends no more than the rounding of a
    // sample scaled down almost to nothing allows).
    const std::vector<float> input = VocoderNoise(8 * 1024, 8);
    for (int window : {Fourier::WindowKaiser, Fourier::WindowHann}) {
        vocoder.SetWindow(window);
        vocoder.Setup(10, 1, 1.0f, 1);
        ASSERT_EQ(vocoder.AnalysisHop(), 1024);
        ASSERT_EQ(vocoder.SynthesisHop(), 1024);
        std::vector<float> hop(1024), out;
        for (size_t at = 0; at < input.size(); at += hop.size()) {
            std::copy_n(input.begin() + at, hop.size(), hop.begin());
            vocoder.Analyse(hop.data());
            if (vocoder.Synthesise(hop.data()))
                out.insert(out.end(), hop.begin(), hop.end());
        }
        ASSERT_EQ(out.size(), input.size());
        for (size_t i = 0; i < out.size(); ++i) {
            ASSERT_TRUE(std::isfinite(out[i])) << i;
            const size_t at = i % 1024;
            if (window == Fourier::WindowHann && (at == 0 || at == 1023)) {
                ASSERT_EQ(out[i], 0.0f) << i;
            } else if (window == Fourier::WindowKaiser || (at >= 16 && at < 1008)) {
                ASSERT_NEAR(out[i], input[i], 1e-4) << window << " " << i;
            }
        }
    }
}

} // namespace
