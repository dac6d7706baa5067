// Pitch and time warp: what they do to a tone's frequency and to the sound's length, measured here (the frequency
// as the peak of the test's own DFT), for each inner stage they build; the similarity stage's lengths; and their
// stored settings byte by byte with the blocks they must refuse.
#include "EffectFixtures.h"
#include "engine/Texts.h"
#include "tests/support/SoundMeasures.h"

#include "effects/EffectPitch.h"
#include "effects/EffectTimeWarp.h"
#include "engine/Resample.h"
#include "engine/Vocoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace EffectTest;
using namespace SoundMeasure;

namespace {

constexpr int TimeRate = 44100;
constexpr double TimeNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<float> Tone(int64_t frames, int channels, double hertz, int rate = TimeRate, double amplitude = 0.5)
{
    return Frames(frames, channels, [=](int64_t i, int) { return amplitude * std::sin(2 * Pi * hertz * i / rate); });
}

// ---- pitch ----

TEST(Pitch, AFifthUpMoves440To659AndKeepsItsLevelWithAndWithoutTheTempo)
{
    // The level is the tone's amplitude at its new frequency, by the test's own projection, on both channels;
    // the vocoder's bank once lost 6 to 36 dB of it, depending on the level and the overlap.
    const double scale = std::pow(2.0, 7.01955 / 12.0);
    const int64_t frames = 2 * TimeRate;
    const struct {
        bool preserve;
        int overlap;
        double amplitude;
    } cases[] = {
        {false, 88, 0.5},  {false, 88, 0.01}, {true, 75, 0.5}, {true, 88, 0.5},   {true, 88, 0.05},
        {true, 88, 0.003}, {true, 90, 0.05},  {true, 95, 0.5}, {true, 95, 0.003},
    };
    for (const auto& c : cases) {
        EffectPtr effect = Make(Text::Pitch);
        auto& pitch = As<PitchEffect>(effect);
        auto source = Source(Tone(frames, 2, 440, TimeRate, c.amplitude), 2);
        ASSERT_TRUE(effect->SetSource(source.get()));
        pitch.SetParameters({scale, 11, c.overlap, static_cast<uint8_t>(c.preserve), 1});
        effect->Rewind();
        const std::vector<float> out = SxTest::ReadAll(*effect);
        const auto label = ::testing::Message()
                           << (c.preserve ? "vocoder " : "resampler ") << c.overlap << " % at " << c.amplitude;
        // Resampled, the sound is shorter by the scale; the vocoder keeps its length.
        const double expectedFrames = c.preserve ? frames : frames / scale;
        EXPECT_NEAR(out.size() / 2.0, expectedFrames, 2) << label;
        for (int ch = 0; ch < 2; ++ch) {
            const std::vector<double> x = Channel(out, 2, ch);
            const auto from = static_cast<int64_t>(x.size() / 4);
            const double hertz = PeakHertz(x, from, 16384, 500, 800, TimeRate);
            EXPECT_NEAR(hertz, 659.26, 659.26 * 0.005) << label << ", channel " << ch;
            const double level = ToneLevel(x, from, static_cast<int64_t>(x.size() / 2), 440 * scale, TimeRate);
            EXPECT_NEAR(Db(level / c.amplitude), 0.0, 1.0) << label << ", channel " << ch;
        }
    }
}

TEST(Pitch, InnerStagesForTheSettings)
{
    EffectPtr effect = Make(Text::Pitch);
    auto& pitch = As<PitchEffect>(effect);
    EXPECT_EQ(pitch.Inner(), nullptr);
    auto source = Source(Tone(8000, 2, 440), 2);
    ASSERT_TRUE(effect->SetSource(source.get()));
    // Scale 1 without preserve tempo: a resampler at equal rates, which passes the sound through.
    auto* resampler = dynamic_cast<TransformResample*>(pitch.Inner());
    ASSERT_NE(resampler, nullptr);
    EXPECT_EQ(resampler->RateStage().OutputRate(), TimeRate);
    EXPECT_EQ(Through(*effect, *source), Tone(8000, 2, 440));
    // Scale 2 at 44100 Hz targets 22050 Hz: half as long.
    pitch.SetParameters({2.0, 11, 88, 0, 0});
    EXPECT_EQ(dynamic_cast<TransformResample*>(pitch.Inner())->RateStage().OutputRate(), 22050);
    EXPECT_NEAR(Through(*effect, *source).size() / 2.0, 4000, 2);
    // Preserve tempo: the threaded vocoder with the scale as its bank factor.
    pitch.SetParameters({1.5, 12, 95, 1, 0});
    auto* vocoder = dynamic_cast<TransformVocoderThreaded*>(pitch.Inner());
    ASSERT_NE(vocoder, nullptr);
    EXPECT_EQ(vocoder->FrameSize(), 4096);
    EXPECT_EQ(vocoder->OverlapFactor(), 20);
    EXPECT_EQ(Through(*effect, *source).size(), 16000u);
}

TEST(Pitch, StoredSettings)
{
    EffectPtr effect = Make(Text::Pitch);
    auto& pitch = As<PitchEffect>(effect);
    const PitchEffect::Settings defaults = pitch.Current();
    EXPECT_EQ(defaults.scale, 1.0);
    EXPECT_EQ(defaults.exponent, 11);
    EXPECT_EQ(defaults.overlap, 88);
    auto record = [](double scale, int32_t exponent, int32_t overlap, uint8_t preserve, uint8_t semitone) {
        Bytes b;
        PutDouble(b, scale);
        PutInt32(b, exponent);
        PutInt32(b, overlap);
        b.push_back(preserve);
        b.push_back(semitone);
        return b;
    };
    const Bytes block = record(1.5, 12, 90, 1, 1);
    Stored stored(block);
    ASSERT_TRUE(effect->ReadConfig(stored.get()));
    EXPECT_NE(dynamic_cast<TransformVocoderThreaded*>(pitch.Inner()), nullptr);
    EXPECT_EQ(Written(*effect), block); // 18 bytes
    for (const Bytes& b : {record(TimeNaN, 11, 88, 0, 0), record(0.0, 11, 88, 0, 0), record(3.0, 11, 88, 0, 0),
                           record(1, 7, 88, 0, 0), record(1, 15, 88, 0, 0), record(1, 11, 100, 0, 0),
                           record(1, 11, 80, 0, 0), record(1, 11, 88, 2, 0), record(1, 11, 88, 0, 5)}) {
        Stored refused(b);
        EXPECT_FALSE(effect->ReadConfig(refused.get()));
        EXPECT_EQ(pitch.Current().scale, 1.5);
        EXPECT_EQ(pitch.Current().overlap, 90);
    }
    Bytes cut = record(1, 11, 88, 0, 0);
    cut.pop_back();
    Stored shortBlock(cut);
    EXPECT_THROW(effect->ReadConfig(shortBlock.get()), Sbase::ConfigException);
    EXPECT_EQ(pitch.Current().scale, 1.5);
}

// ---- time warp ----

TimeWarpEffect::Settings BySpeed(int32_t algorithm, double speed)
{
    return {algorithm, speed, 0.03, 0.005, 11, 88, 0, 1};
}

TEST(TimeWarp, SimilarityLengthsAtTheirRates)
{
    struct Case {
        double speed, range, window;
        int rate;
        int half, positions, hop, step;
    } cases[] = {
        {1.0, 0.005, 0.03, 44100, 1323, 441, 1323, 4},
        {2.0, 0.005, 0.03, 44100, 1323, 441, 2646, 4},
        {0.5, 0.01, 0.06, 44100, 2646, 882, 1323, 4},
        {1.0, 0.005, 0.03, 8000, 240, 80, 240, 1},
        {1.0, 0.005, 0.03, 96000, 2880, 960, 2880, 8},
        // A window of 0.1 ms at 8 kHz is under one frame: a segment half of two frames.
        {0.25, 0.00001, 0.0001, 8000, 2, 0, 1, 1},
    };
    for (const Case& c : cases) {
        TransformSimilarity stage(c.speed, c.range, c.window, c.rate);
        EXPECT_EQ(stage.HalfLength(), c.half) << c.speed << " " << c.rate;
        EXPECT_EQ(stage.SearchPositions(), c.positions) << c.speed << " " << c.rate;
        EXPECT_EQ(stage.InputHop(), c.hop) << c.speed << " " << c.rate;
        EXPECT_EQ(stage.CompareStep(), c.step) << c.speed << " " << c.rate;
    }
}

TEST(TimeWarp, EachAlgorithmGivesTheLengthAndThePitchItShould)
{
    const int64_t frames = 3 * TimeRate;
    struct Case {
        int32_t algorithm;
        double speed;
        double hertz; // the tone's frequency afterwards
    } cases[] = {
        {TimeWarpEffect::Rate, 2.0, 880},       {TimeWarpEffect::Rate, 0.5, 220},
        {TimeWarpEffect::Similarity, 2.0, 440}, {TimeWarpEffect::Similarity, 0.5, 440},
        {TimeWarpEffect::Similarity, 1.0, 440}, {TimeWarpEffect::FFT, 2.0, 440},
        {TimeWarpEffect::FFT, 0.5, 440},        {TimeWarpEffect::Similarity, 1.25, 440},
    };
    for (const Case& c : cases) {
        EffectPtr effect = Make(Text::TimeWarp);
        auto& warp = As<TimeWarpEffect>(effect);
        auto source = Source(Tone(frames, 2, 440), 2);
        ASSERT_TRUE(effect->SetSource(source.get()));
        warp.SetSettings(BySpeed(c.algorithm, c.speed));
        effect->Rewind();
        const std::vector<float> out = SxTest::ReadAll(*effect, 3000);
        // The similarity stage's output is the input times L / Hin, with Hin rounded to whole frames.
        const auto* similarity = dynamic_cast<TransformSimilarity*>(warp.Inner());
        const double expected = similarity ? frames * similarity->Ratio() : frames / c.speed;
        EXPECT_NEAR(out.size() / 2.0, expected, 2) << c.algorithm << " at " << c.speed;
        for (int ch = 0; ch < 2; ++ch) {
            const std::vector<double> x = Channel(out, 2, ch);
            EXPECT_NEAR(PeakHertz(x, static_cast<int64_t>(x.size() / 4), 16384, 100, 1000, TimeRate), c.hertz,
                        c.hertz * 0.005)
                << c.algorithm << " at " << c.speed << ", channel " << ch;
        }
    }
}

TEST(TimeWarp, SimilarityAtSpeedOneGivesTheSoundBack)
{
    const std::vector<float> in = Tone(30000, 1, 523.25);
    EffectPtr effect = Make(Text::TimeWarp);
    auto& warp = As<TimeWarpEffect>(effect);
    auto source = Source(in, 1);
    ASSERT_TRUE(effect->SetSource(source.get()));
    warp.SetSettings(BySpeed(TimeWarpEffect::Similarity, 1.0));
    effect->Rewind();
    const std::vector<float> out = SxTest::ReadAll(*effect);
    ASSERT_EQ(out.size(), in.size());
    // Each segment continues the last one where it left off: the sound itself, within the window's overlap error.
    double worst = 0.0;
    for (size_t i = 0; i < in.size(); ++i)
        worst = std::max(worst, std::fabs(static_cast<double>(out[i]) - in[i]));
    EXPECT_LT(worst, 0.5 * 0.002);
    // The position is the source time reached.
    EXPECT_NEAR(static_cast<double>(effect->Position()), 30000.0 / TimeRate, 1e-9);
}

TEST(TimeWarp, ByLengthAndTheSpeedLimits)
{
    const int64_t frames = 2 * TimeRate; // a selection of 2 s
    EffectPtr effect = Make(Text::TimeWarp);
    auto& warp = As<TimeWarpEffect>(effect);
    auto source = Source(Tone(frames, 1, 440), 1);
    ASSERT_TRUE(effect->SetSource(source.get()));
    EXPECT_DOUBLE_EQ(warp.SelectionLength(), 2.0);
    TimeWarpEffect::Settings byLength = BySpeed(TimeWarpEffect::Similarity, 4.0);
    byLength.bySpeed = 0; // a new length of 4 s: twice as long
    warp.SetSettings(byLength);
    EXPECT_DOUBLE_EQ(warp.Speed(), 0.5);
    effect->Rewind();
    const double ratio = dynamic_cast<TransformSimilarity&>(*warp.Inner()).Ratio(); // 1323 / 662
    EXPECT_NEAR(SxTest::ReadAll(*effect).size(), frames * ratio, 2);
    // Speeds beyond 0.25..4 are limited: 0 would never end.
    for (auto [asked, got] : {std::pair{0.0, 0.25}, std::pair{-1.0, 0.25}, std::pair{10.0, 4.0}}) {
        warp.SetSettings(BySpeed(TimeWarpEffect::Rate, asked));
        EXPECT_EQ(warp.Speed(), got) << asked;
    }
    effect->Rewind();
    EXPECT_NEAR(SxTest::ReadAll(*effect).size(), frames / 4.0, 3);
    // A window under one frame at 8 kHz finishes too, with its length: segments of 2 x 2 frames and an input hop
    // of one frame (a quarter of two frames, rounded) double the sound.
    auto slow = Source(Tone(8000, 1, 440, 8000), 1, -1, 8000);
    ASSERT_TRUE(effect->SetSource(slow.get()));
    warp.SetSettings({TimeWarpEffect::Similarity, 0.25, 0.0001, 0.00001, 11, 88, 0, 1});
    effect->Rewind();
    EXPECT_EQ(SxTest::ReadAll(*effect).size(), 16000u);
}

TEST(TimeWarp, StoredSettings)
{
    EffectPtr effect = Make(Text::TimeWarp);
    auto& warp = As<TimeWarpEffect>(effect);
    auto source = Source(Tone(2 * TimeRate, 2, 440), 2);
    ASSERT_TRUE(effect->SetSource(source.get()));
    auto record = [](int32_t algorithm, double value, double window, double range, int32_t exponent, int32_t overlap,
                     uint8_t synthesis, int bySpeed) {
        Bytes b;
        PutInt32(b, algorithm);
        PutDouble(b, value);
        PutDouble(b, window);
        PutDouble(b, range);
        PutInt32(b, exponent);
        PutInt32(b, overlap);
        b.push_back(synthesis);
        if (bySpeed >= 0)
            b.push_back(static_cast<uint8_t>(bySpeed));
        return b;
    };
    const Bytes block = record(2, 1.5, 0.02, 0.004, 12, 95, 1, 1);
    Stored stored(block);
    ASSERT_TRUE(effect->ReadConfig(stored.get()));
    EXPECT_NE(dynamic_cast<TransformVocoderThreaded*>(warp.Inner()), nullptr);
    EXPECT_EQ(Written(*effect), block); // 38 bytes

    // The older 37-byte record gives a speed.
    Stored older(record(1, 2.0, 0.03, 0.005, 11, 88, 0, -1));
    ASSERT_TRUE(effect->ReadConfig(older.get()));
    EXPECT_EQ(warp.Current().bySpeed, 1);
    EXPECT_EQ(warp.Speed(), 2.0);
    EXPECT_NE(dynamic_cast<TransformSimilarity*>(warp.Inner()), nullptr);

    // By length: twice the selection is speed 0.5; five times is refused.
    Stored twice(record(0, 4.0, 0.03, 0.005, 11, 88, 0, 0));
    ASSERT_TRUE(effect->ReadConfig(twice.get()));
    EXPECT_EQ(warp.Speed(), 0.5);
    for (const Bytes& b :
         {record(0, 10.0, 0.03, 0.005, 11, 88, 0, 0), record(0, 0.0, 0.03, 0.005, 11, 88, 0, 1),
          record(3, 1.0, 0.03, 0.005, 11, 88, 0, 1), record(1, TimeNaN, 0.03, 0.005, 11, 88, 0, 1),
          record(1, 1.0, 0.5, 0.005, 11, 88, 0, 1), record(1, 1.0, 0.03, 0.2, 11, 88, 0, 1),
          record(2, 1.0, 0.03, 0.005, 16, 88, 0, 1), record(2, 1.0, 0.03, 0.005, 11, 100, 0, 1),
          record(2, 1.0, 0.03, 0.005, 11, 88, 3, 1), record(2, 1.0, 0.03, 0.005, 11, 88, 0, 2), Bytes{1, 0, 0, 0, 0}}) {
        Stored refused(b);
        EXPECT_FALSE(effect->ReadConfig(refused.get()));
        EXPECT_EQ(warp.Speed(), 0.5);
        EXPECT_EQ(warp.Current().algorithm, 0);
    }
}

} // namespace
