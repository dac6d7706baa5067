// The compressor and expander: the peak window against the largest of the last 100 values worked out here, gains
// settled on constant levels, the static curve measured with stepped tones against the line of threshold and
// ratio, the look-ahead that keeps the output in step with the input, the cap of the expander's gain, and the
// stored settings blocks with the blocks it must refuse.
#include "EffectFixtures.h"
#include "engine/Texts.h"
#include "tests/support/SoundMeasures.h"

#include "effects/EffectExpander.h"
#include "engine/LevelConversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

using namespace EffectTest;
using SoundMeasure::Db;

namespace {

constexpr double ExpanderNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kExpanderRate = 44100;

ExpanderEffect::Settings Dynamics(double m, double threshold, double attack, double release, bool expand,
                                  bool anticipate, bool smoother)
{
    return {m,
            threshold,
            attack,
            release,
            static_cast<uint8_t>(expand),
            static_cast<uint8_t>(anticipate),
            static_cast<uint8_t>(smoother)};
}

std::vector<float> Dynamic(const ExpanderEffect::Settings& settings, std::vector<float> samples, int channels = 1,
                           int block = Sfx::BlockFrames, int mask = -1)
{
    EffectPtr effect = Make(Text::CompressorExpander);
    As<ExpanderEffect>(effect).SetSettings(settings);
    auto source = Source(std::move(samples), channels, mask, kExpanderRate);
    return Through(*effect, *source, block);
}

TEST(PeakWindow, HoldsTheLargestOfTheLastHundredValues)
{
    // Rising, falling, a lone spike and noise: each step's answer against the window searched here.
    uint32_t noise = 7;
    std::vector<float> values;
    for (int i = 0; i < 300; ++i)
        values.push_back(static_cast<float>(i) / 300);
    for (int i = 300; i > 0; --i)
        values.push_back(-static_cast<float>(i) / 300);
    for (int i = 0; i < 300; ++i)
        values.push_back(i == 150 ? 0.9f : 0.1f);
    for (int i = 0; i < 2000; ++i) {
        noise = noise * 1664525u + 1013904223u;
        values.push_back(static_cast<float>((noise >> 8) / 16777216.0 - 0.5));
    }
    PeakWindow window;
    for (size_t i = 0; i < values.size(); ++i) {
        const size_t from = i >= 99 ? i - 99 : 0;
        float expected = 0.0f;
        for (size_t j = from; j <= i; ++j)
            expected = std::max(expected, std::fabs(values[j]));
        ASSERT_EQ(window.Add(values[i], static_cast<int>(i % 100)), expected) << i;
    }
}

TEST(PeakWindow, TheSearchFindsTheSlotMaxElementFinds)
{
    // The first of the largest, ties and NaN included: random windows of a few distinct values, a NaN first, NaNs
    // elsewhere, all alike, the largest last.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    uint32_t seed = 9;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int round = 0; round < 2000; ++round) {
        std::vector<float> values(PeakWindow::Length);
        for (float& v : values)
            v = static_cast<float>(next() % 7) / 4;
        if (round % 5 == 1)
            values[0] = nan;
        if (round % 3 == 2)
            for (int k = 0; k < 10; ++k)
                values[next() % PeakWindow::Length] = nan;
        if (round % 50 == 7)
            std::fill(values.begin(), values.end(), round % 100 == 7 ? 0.5f : nan);
        if (round % 11 == 4)
            values.back() = 9.0f;
        const auto expected = std::max_element(values.begin(), values.end()) - values.begin();
        ASSERT_EQ(PeakWindow::Search(values.data()), expected) << "round " << round;
    }
}

TEST(Expander, AMultiplierOfOnePassesTheSoundInStep)
{
    // Target 1 everywhere: every frame comes out as it went in, whatever the look-ahead and the block size.
    const std::vector<float> in = Frames(30000, 2, [](int64_t i, int c) {
        return (c ? 0.9 : 0.01) * std::sin(0.01 * static_cast<double>(i)) * (i % 7000 < 3500 ? 1.0 : 0.05);
    });
    for (bool expand : {true, false})
        for (bool anticipate : {true, false})
            for (int block : {100, 8192})
                EXPECT_EQ(Dynamic(Dynamics(1.0, 0.25, 0.1, 0.05, expand, anticipate, true), in, 2, block), in)
                    << expand << anticipate << block;
}

TEST(Expander, GainsSettleWhereThresholdAndMultiplierPutThem)
{
    // A level held constant (a square wave of that height) settles the gain at the target of the curve.
    struct Case {
        const char* what;
        ExpanderEffect::Settings settings;
        double level;
        double gain;
    } cases[] = {
        {"compressor above", Dynamics(0.5, 0.25, 0.01, 0.01, false, false, true), 1.0, 0.5},
        {"compressor below", Dynamics(0.5, 0.25, 0.01, 0.01, false, false, true), 0.2, 1.0},
        {"compressor 4:1", Dynamics(0.25, 0.125, 0.01, 0.01, false, true, false), 1.0, std::pow(8.0, -0.75)},
        {"expander below", Dynamics(0.5, 0.25, 0.01, 0.01, true, false, true), 0.0625, (0.0625 + 1e-6) / 0.25},
        {"expander above", Dynamics(0.5, 0.25, 0.01, 0.01, true, true, true), 0.5, 1.0},
        {"expander raising", Dynamics(2.0, 0.25, 0.01, 0.01, true, false, false), 0.0625,
         std::pow((0.0625 + 1e-6) / 0.25, -0.5)},
    };
    for (const Case& c : cases) {
        const std::vector<float> in = Frames(20000, 1, [&](int64_t i, int) { return i % 2 ? c.level : -c.level; });
        const std::vector<float> out = Dynamic(c.settings, in);
        ASSERT_EQ(out.size(), in.size()) << c.what;
        for (size_t i = 15000; i < out.size(); i += 997)
            EXPECT_NEAR(out[i] / in[i], c.gain, 1e-5) << c.what << " frame " << i;
    }
}

TEST(Expander, TheStaticCurveFollowsThresholdAndRatio)
{
    // Tones of rising level held 0.3 s each (a period of 40 frames, so that its samples reach its peak), each
    // measured over 110 periods that end before the look-ahead sees the next step. Above a -15 dB threshold a
    // compressor of multiplier m gives -15 + m (in + 15) dB; below it an expander gives -15 + (in + 15) / m dB;
    // elsewhere the tone is unchanged.
    const double f = kExpanderRate / 40.0;
    const int step = kExpanderRate * 3 / 10;
    const double levels[] = {-40, -30, -24, -18, -12, -6, 0};
    const std::vector<float> in = Frames(step * std::size(levels), 1, [&](int64_t i, int) {
        return std::pow(10.0, levels[i / step] / 20) * std::sin(2 * M_PI * f * static_cast<double>(i) / kExpanderRate);
    });
    const double threshold = std::pow(10.0, -15.0 / 20);
    for (bool expand : {false, true}) {
        for (double m : {0.5, 0.25}) {
            const std::vector<float> out = Dynamic(Dynamics(m, threshold, 0.005, 0.005, expand, true, true), in);
            for (size_t k = 0; k < std::size(levels); ++k) {
                const double x = levels[k];
                double expected = x;
                if (!expand && x >= -15)
                    expected = -15 + m * (x + 15);
                if (expand && x < -15)
                    expected = -15 + (x + 15) / m;
                const size_t to = (k + 1) * step;
                const double measured =
                    Db(SoundMeasure::ToneAmplitude(out, 1, 0, f, kExpanderRate, to - 4800, to - 400));
                EXPECT_NEAR(measured, expected, 0.05)
                    << (expand ? "expander" : "compressor") << " m " << m << " at " << x << " dB";
            }
        }
    }
}

TEST(Expander, AnticipationTurnsTheGainDownBeforeTheLoudPassage)
{
    // Quiet, then loud from frame 5000: a compressor without look-ahead lowers the gain from the first loud
    // frame; with it, attack x rate frames earlier. With an attack of 1 ms or less the gain is at its target at
    // once.
    const std::vector<float> in =
        Frames(10000, 1, [](int64_t i, int) { return (i % 2 ? 1 : -1) * (i < 5000 ? 0.1 : 1.0); });
    struct Case {
        double attack;
        bool anticipate;
        size_t first;
        double firstGain;
    } cases[] = {
        {0.01, false, 5000, -1},
        {0.01, true, 5000 - 441, -1},
        {0.001, false, 5000, 0.5},
        {0.0, true, 5000, 0.5},
    };
    for (const Case& c : cases) {
        const std::vector<float> out = Dynamic(Dynamics(0.5, 0.25, c.attack, 0.01, false, c.anticipate, false), in);
        size_t first = 0;
        while (first < out.size() && out[first] / in[first] > 0.9999f)
            ++first;
        EXPECT_EQ(first, c.first) << c.attack << " " << c.anticipate;
        if (c.firstGain > 0) {
            EXPECT_FLOAT_EQ(out[first] / in[first], c.firstGain) << c.attack;
        }
    }
}

TEST(Expander, TheSmootherStartsFullOfUnityGain)
{
    // Silence through an expander: the gain's target is far below 1, approached with the attack. With the
    // smoother full of 1.0 the first outputs carry the average of that approach and unity, so the first frame is
    // scaled by (14 + g) / 15, not g / 15; and a rewound effect does it again.
    EffectPtr effect = Make(Text::CompressorExpander);
    auto& expander = As<ExpanderEffect>(effect);
    expander.SetSettings(Dynamics(0.5, 0.25, 0.0, 0.0, true, false, true));
    const std::vector<float> in = Frames(40, 1, [](int64_t i, int) { return i == 0 ? 0.01 : 0.0; });
    auto source = Source(in, 1);
    const std::vector<float> out = Through(*effect, *source);
    const double g = (0.01 + 1e-6) / 0.25;
    EXPECT_FLOAT_EQ(out[0], static_cast<float>(0.01 * (14 + g) / 15));
    effect->Rewind();
    EXPECT_EQ(SxTest::ReadAll(*effect, 7, nullptr), out);
}

TEST(Expander, RaisingAQuietPassageIsCappedAtTwelveDecibels)
{
    // Multiplier +12 dB, threshold 0 dB: a passage at -80 dB would be raised by 60 dB; the cap holds it at
    // +12 dB. A passage just below the threshold is raised by less than the cap, as the curve says.
    const double m = std::pow(10.0, 12.0 / 20);
    for (auto [level, gain] : {std::pair{1e-4, m}, {0.9, std::pow(0.9 + 1e-6, 1 / m - 1)}}) {
        const std::vector<float> in = Frames(5000, 1, [&](int64_t i, int) { return i % 2 ? level : -level; });
        const std::vector<float> out = Dynamic(Dynamics(m, 1.0, 0.0, 0.0, true, false, false), in);
        EXPECT_NEAR(out[4000] / in[4000], gain, 1e-5) << level;
    }
}

TEST(Expander, EveryFrameIsDeliveredAndOnlyTheSelectedChannelChanges)
{
    // With a look-ahead of 0.1 s and blocks that do not divide the length, the output is as long as the input;
    // the other channel of a one-channel selection keeps its samples.
    const std::vector<float> in = Frames(12345, 2, [](int64_t i, int) { return i % 2 ? 0.8 : -0.8; });
    const std::vector<float> out = Dynamic(Dynamics(0.5, 0.25, 0.1, 0.1, false, true, true), in, 2, 1000, 2);
    ASSERT_EQ(out.size(), in.size());
    for (size_t i = 0; i < out.size(); i += 2)
        ASSERT_EQ(out[i], in[i]) << i;
    EXPECT_LT(std::fabs(out.back()), 0.7f);
}

// The compressor or expander of a sound frame by frame as the effect is described: the gains first run over the
// look-ahead, then each frame's gain worked out from the sample the look-ahead ahead (silence past the end, where
// the peak stops taking samples once the look-ahead reaches past it), each channel on its own.
std::vector<float> ExpanderByFrame(const std::vector<float>& in, int channels, int mask, int rate,
                                   const ExpanderEffect::Settings& s)
{
    const auto coefficient = [rate](double seconds) {
        return seconds > 0.001 ? std::exp(std::log(0.001) / (seconds * rate)) : 0.0;
    };
    const double attack = coefficient(s.attack);
    const double release = coefficient(s.release);
    const int64_t ahead = s.anticipate ? static_cast<int64_t>(rate * s.attack) : 0;
    const auto frames = static_cast<int64_t>(in.size()) / channels;
    const bool process[2] = {(mask & Sfx::MaskLeft) != 0, (mask & Sfx::MaskRight) != 0 && channels == 2};
    std::vector<float> out = in;
    for (int c = 0; c < channels; ++c) {
        if (!process[c])
            continue;
        PeakWindow window;
        double level = -1.0, target = 1.0, gain = 1.0, sum = ExpanderEffect::SmootherLength;
        bool attacking = false;
        std::vector<double> history(ExpanderEffect::SmootherLength, 1.0);
        size_t at = 0;
        auto gainOf = [&](int64_t n, int slot, bool update) {
            const float x = n < frames ? in[static_cast<size_t>(n * channels + c)] : 0.0f;
            const double peak = update ? window.Add(x, slot) : window.Peak();
            if (peak != level) {
                level = peak;
                target = 1.0;
                attacking = false;
                if (s.expand && peak < s.threshold) {
                    target = std::min(std::pow((peak + 0.000001) / s.threshold, 1.0 / s.multiplier - 1.0),
                                      DbToGain(ExpanderEffect::MaxMultiplierDb));
                    attacking = true;
                } else if (!s.expand && peak >= s.threshold) {
                    target = std::pow(peak / s.threshold, s.multiplier - 1.0);
                    attacking = true;
                }
            }
            const double k = attacking ? attack : release;
            gain = k * gain + (1.0 - k) * target;
            sum += gain - history[at];
            history[at] = gain;
            at = (at + 1) % history.size();
            return s.smoother ? sum / ExpanderEffect::SmootherLength : gain;
        };
        int slot = 0;
        for (int64_t i = 0; i < ahead; ++i, slot = (slot + 1) % PeakWindow::Length)
            gainOf(i, slot, true);
        for (int64_t n = 0; n < frames; ++n, slot = (slot + 1) % PeakWindow::Length) {
            const double g = gainOf(n + ahead, slot, frames - n >= ahead);
            float& sample = out[static_cast<size_t>(n * channels + c)];
            sample = static_cast<float>(sample * g);
        }
    }
    return out;
}

TEST(Expander, NoiseThroughTheEffectIsTheFrameByFrameGainToTheBit)
{
    // Compressor and expander, with and without look-ahead and smoother, a look-ahead longer than the sound, one
    // channel of two, mono, and reads that cut the runs anywhere, down to a frame at a time.
    struct Case {
        const char* what;
        ExpanderEffect::Settings settings;
        int rate;
        int channels;
        int mask;
        int block;
        int64_t frames;
    } cases[] = {
        {"compressor", Dynamics(0.5, 0.1778, 0.01, 0.1, false, true, true), 44100, 2, -1, 8192, 100000},
        {"compressor, short reads", Dynamics(0.3, 0.2, 0.05, 0.3, false, true, true), 44100, 2, -1, 777, 100000},
        {"compressor, a frame at a time", Dynamics(0.5, 0.1778, 0.01, 0.1, false, true, true), 8000, 2, -1, 1, 20000},
        {"compressor, no smoother", Dynamics(0.1, 0.05, 0.001, 0.5, false, false, false), 44100, 2, -1, 8192, 60000},
        {"expander", Dynamics(2.0, 0.1, 0.05, 0.2, true, true, true), 44100, 2, -1, 5000, 60000},
        {"expander raising", Dynamics(0.25, 0.3, 0.0, 0.0, true, false, false), 22050, 2, -1, 3000, 60000},
        {"look-ahead past the end", Dynamics(0.5, 0.1778, 1.0, 0.1, false, true, true), 8000, 2, -1, 1000, 12000},
        {"left", Dynamics(0.5, 0.1778, 0.2, 0.1, false, true, true), 44100, 2, Sfx::MaskLeft, 8192, 60000},
        {"right", Dynamics(0.5, 0.1778, 0.2, 0.1, true, true, true), 44100, 2, Sfx::MaskRight, 4096, 60000},
        {"mono", Dynamics(0.5, 0.1778, 0.01, 0.1, false, true, true), 44100, 1, -1, 8192, 60000},
        // Falling to the end: the peak is always the oldest sample of the window, so every frame's level shows
        // whether the peak took the frame's sample or held.
        {"falling", Dynamics(0.5, 0.01, 0.05, 0.01, false, true, false), 8000, 2, -1, 8192, 3000},
    };
    for (const Case& c : cases) {
        uint32_t seed = 3;
        const bool falling = std::string_view(c.what) == "falling";
        const std::vector<float> in = Frames(c.frames, c.channels, [&](int64_t i, int ch) {
            if (falling)
                return 0.9 * static_cast<double>(c.frames - i) / static_cast<double>(c.frames);
            seed = seed * 1664525u + 1013904223u;
            // Loud and quiet bursts with silence between them, at a level that differs between the channels.
            const double level = (i / 2000) % 4 == 3 ? 0.0 : ((i / 2000) % 4 == 1 ? 0.02 : 0.9 - 0.3 * ch);
            return level * (static_cast<double>(seed >> 8) / (1 << 24) - 0.5);
        });
        EffectPtr effect = Make(Text::CompressorExpander);
        As<ExpanderEffect>(effect).SetSettings(c.settings);
        auto source = Source(in, c.channels, c.mask, c.rate);
        const std::vector<float> out = Through(*effect, *source, c.block);
        const std::vector<float> expected = ExpanderByFrame(in, c.channels, c.mask, c.rate, c.settings);
        ASSERT_EQ(out.size(), expected.size()) << c.what;
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(out[i], expected[i]) << c.what << ", sample " << i;
        EXPECT_NE(out, in) << c.what;
    }
}

Bytes Block(int32_t version, double m, double threshold, double attack, double release, uint8_t expand,
            uint8_t anticipate, uint8_t smoother)
{
    Bytes b;
    PutInt32(b, version);
    for (double v : {m, threshold, attack, release})
        PutDouble(b, v);
    for (uint8_t v : {expand, anticipate, smoother})
        b.push_back(v);
    return b;
}

Bytes OldBlock(double m, double threshold, double attack, double release, uint8_t expand)
{
    Bytes b;
    for (double v : {m, threshold, attack, release})
        PutDouble(b, v);
    b.push_back(expand);
    return b;
}

TEST(Expander, StoredBlocks)
{
    EffectPtr effect = Make(Text::CompressorExpander);
    auto& expander = As<ExpanderEffect>(effect);
    EXPECT_EQ(Written(*effect), Block(2, 1.0, std::pow(10.0, -15.0 / 20), 0.1, 0.1, 1, 1, 1));

    const Bytes block = Block(2, 0.5, 0.25, 0.2, 1.0, 0, 1, 0);
    Stored good(block);
    ASSERT_TRUE(effect->ReadConfig(good.get()));
    EXPECT_EQ(expander.Current().release, 1.0);
    EXPECT_EQ(Written(*effect), block);

    // The older block: no version, up to expand; anticipate off, smoother on.
    Stored older(OldBlock(2.0, 0.5, 0.05, 0.3, 1));
    ASSERT_TRUE(effect->ReadConfig(older.get()));
    EXPECT_EQ(Written(*effect), Block(2, 2.0, 0.5, 0.05, 0.3, 1, 0, 1));
    const Bytes now = Written(*effect);

    Bytes shortBlock = Block(2, 0.5, 0.25, 0.2, 1.0, 0, 1, 0);
    shortBlock.pop_back();
    Bytes shortOld = OldBlock(2.0, 0.5, 0.05, 0.3, 1);
    shortOld.pop_back();
    const std::vector<Bytes> bad = {
        Block(5, 0.5, 0.25, 0.2, 1.0, 0, 1, 0),
        Block(3, 0.5, 0.25, 0.2, 1.0, 0, 1, 0),
        Block(12, 0.5, 0.25, 0.2, 1.0, 0, 1, 0),
        shortBlock,
        shortOld,
        Block(2, ExpanderNaN, 0.25, 0.2, 1.0, 0, 1, 0),
        Block(2, 0.0, 0.25, 0.2, 1.0, 0, 1, 0),
        Block(2, 4.0, 0.25, 0.2, 1.0, 0, 1, 0), // +12.04 dB
        Block(2, 0.5, 1.01, 0.2, 1.0, 0, 1, 0), // above 0 dB
        Block(2, 0.5, 1e-5, 0.2, 1.0, 0, 1, 0), // below -90 dB
        Block(2, 0.5, 0.25, 1.5, 1.0, 0, 1, 0), // attack over 1 s
        Block(2, 0.5, 0.25, 0.2, -0.1, 0, 1, 0),
        Block(2, 0.5, 0.25, 0.2, 1.0, 2, 1, 0),
        Block(2, 0.5, 0.25, 0.2, 1.0, 0, 1, 9),
        OldBlock(2.0, 0.5, ExpanderNaN, 0.3, 1),
    };
    for (const Bytes& b : bad) {
        Stored stored(b);
        EXPECT_FALSE(effect->ReadConfig(stored.get())) << b.size();
        EXPECT_EQ(Written(*effect), now);
    }
}

} // namespace
