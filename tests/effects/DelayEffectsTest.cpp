// The effects built on delay lines, echo and flanger: where the repeats of an impulse land and how loud they are,
// the tail after the selection, the sweep of the flanger's delay, and their stored settings blocks with the blocks
// they must refuse.
#include "EffectFixtures.h"
#include "engine/Texts.h"
#include "tests/support/SoundMeasures.h"

#include "effects/EffectEcho.h"
#include "effects/EffectFlanger.h"
#include "effects/LineMemory.h"
#include "engine/Waveforms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <numbers>
#include <vector>

using namespace EffectTest;

namespace {

constexpr double DelayNaN = std::numeric_limits<double>::quiet_NaN();

EchoEffect::Settings Echo(double delay, double volume, double feedback, int echoes, bool stereo, bool tail)
{
    return {delay, volume, feedback, echoes, static_cast<uint8_t>(stereo), static_cast<uint8_t>(tail)};
}

// The frames of channel c that are not zero, by frame.
std::map<size_t, float> Taps(const std::vector<float>& out, int channels, int c)
{
    std::map<size_t, float> taps;
    for (size_t i = 0; i * channels + c < out.size(); ++i)
        if (out[i * channels + c] != 0.0f)
            taps[i] = out[i * channels + c];
    return taps;
}

// ---- the delay lines' memory ----

TEST(LineMemory, ZeroWhenMadeAndCleared)
{
    LineMemory memory;
    // Smaller than a page, a few huge pages, and again after use.
    for (size_t count : {size_t{10}, size_t{44100 * 20 + 2} * 2, size_t{1000}}) {
        ASSERT_TRUE(memory.Allocate(count)) << count;
        ASSERT_EQ(memory.Size(), count);
        EXPECT_TRUE(std::all_of(memory.Data(), memory.Data() + count, [](float v) { return v == 0.0f; })) << count;
        std::fill_n(memory.Data(), count, 1.5f);
        memory.Clear();
        EXPECT_TRUE(std::all_of(memory.Data(), memory.Data() + count, [](float v) { return v == 0.0f; })) << count;
    }
    // Memory the system cannot give is refused, and nothing is held.
    EXPECT_FALSE(memory.Allocate(SIZE_MAX / 2));
    EXPECT_EQ(memory.Size(), 0u);
    EXPECT_EQ(memory.Data(), nullptr);
}

// ---- echo ----

TEST(Echo, AnImpulseRepeatsAtTheDelayAndVolumeOfTheSettings)
{
    struct Case {
        const char* what;
        int rate;
        EchoEffect::Settings settings;
        int64_t frames;
        std::map<size_t, float> taps;
    } cases[] = {
        // The selection (50 frames) is shorter than the delay: the repeat comes in the tail.
        {"one repeat", 1000, Echo(0.1, 0.5, 0.0, 1, false, true), 50, {{0, 1.0f}, {100, 0.5f}}},
        {"three repeats",
         8000,
         Echo(0.01, 0.5, 0.0, 3, false, false),
         400,
         {{0, 1.0f}, {80, 0.5f}, {160, 0.25f}, {240, 0.125f}}},
        // Feedback returns from echoes x D back: the line holds 1 at 0, 0.5 at 2D, 0.25 at 4D.
        {"feedback",
         1000,
         Echo(0.01, 0.5, 0.5, 2, false, false),
         65,
         {{0, 1.0f}, {10, 0.5f}, {20, 0.25f}, {30, 0.25f}, {40, 0.125f}, {50, 0.125f}, {60, 0.0625f}}},
        // A delay shorter than a frame repeats one frame later.
        {"shorter than a frame", 8000, Echo(0.0001, 0.75, 0.0, 1, false, false), 10, {{0, 1.0f}, {1, 0.75f}}},
    };
    for (const Case& c : cases) {
        EffectPtr effect = Make(Text::Echo);
        auto source = Source(SoundMeasure::Impulse(c.frames, 1), 1, -1, c.rate);
        ASSERT_TRUE(effect->SetSource(source.get()));
        As<EchoEffect>(effect).SetSettings(c.settings);
        const std::vector<float> out = Through(*effect, *source, 64);
        const std::map<size_t, float> taps = Taps(out, 1, 0);
        ASSERT_EQ(taps.size(), c.taps.size()) << c.what;
        for (const auto& [frame, value] : c.taps) {
            ASSERT_TRUE(taps.count(frame)) << c.what << " frame " << frame;
            EXPECT_FLOAT_EQ(taps.at(frame), value) << c.what << " frame " << frame;
        }
    }
}

TEST(Echo, ADelayBelowAFrameStillDelays)
{
    // 0.1 ms at 8000 Hz is 0.8 of a frame: one frame, never none (which would read what the line held 20 s
    // before).
    EffectPtr effect = Make(Text::Echo);
    auto& echo = As<EchoEffect>(effect);
    auto source = Source(SoundMeasure::Impulse(8000 * 21, 1), 1, -1, 8000);
    ASSERT_TRUE(effect->SetSource(source.get()));
    echo.SetSettings(Echo(0.0001, 0.5, 0.0, 1, false, false));
    EXPECT_EQ(echo.DelayFrames(), 1);
    // The impulse comes back once, one frame after it, and not 20 s later.
    const std::map<size_t, float> taps = Taps(Through(*effect, *source), 1, 0);
    EXPECT_EQ(taps, (std::map<size_t, float>{{0, 1.0f}, {1, 0.5f}}));
}

TEST(Echo, TheTailRingsOutForEchoesTimesTheDelay)
{
    for (bool tail : {false, true}) {
        EffectPtr effect = Make(Text::Echo);
        auto source = Source(Frames(1000, 2, [](int64_t i, int) { return i == 999 ? 1.0 : 0.0; }), 2, -1, 1000);
        ASSERT_TRUE(effect->SetSource(source.get()));
        As<EchoEffect>(effect).SetSettings(Echo(0.25, 0.5, 0.0, 4, false, tail));
        // Blocks that end inside the selection and inside the tail.
        const std::vector<float> out = Through(*effect, *source, 300);
        ASSERT_EQ(out.size(), 2u * (tail ? 1000 + 4 * 250 : 1000)) << tail;
        if (tail) {
            EXPECT_FLOAT_EQ(out[2 * (999 + 1000)], 0.0625f); // the fourth repeat, the last frame of the tail
            EXPECT_FLOAT_EQ(out[2 * (999 + 1000) + 1], 0.0625f);
        }
        // Rewound, the effect delivers the same again.
        effect->Rewind();
        EXPECT_EQ(SxTest::ReadAll(*effect, 300, nullptr), out) << tail;
    }
}

TEST(Echo, StereoRepeatsAlternateBetweenTheChannelsFromTheirMix)
{
    EffectPtr effect = Make(Text::Echo);
    auto source = Source(Frames(100, 2, [](int64_t i, int c) { return i == 0 && c == 0 ? 1.0 : 0.0; }), 2, -1, 1000);
    ASSERT_TRUE(effect->SetSource(source.get()));
    As<EchoEffect>(effect).SetSettings(Echo(0.01, 0.5, 0.0, 2, true, false));
    const std::vector<float> out = Through(*effect, *source);
    // The mix of (1, 0) is 0.5: the first repeat (volume 0.5) only on the left, the second (0.25) only on the right.
    EXPECT_EQ(Taps(out, 2, 0), (std::map<size_t, float>{{0, 1.0f}, {10, 0.25f}}));
    EXPECT_EQ(Taps(out, 2, 1), (std::map<size_t, float>{{20, 0.125f}}));

    // A one-channel selection has no stereo mode: the repeats stay on the selected channel.
    auto right = Source(Frames(100, 2, [](int64_t i, int) { return i == 0 ? 1.0 : 0.0; }), 2, Sfx::MaskRight, 1000);
    ASSERT_TRUE(effect->SetSource(right.get()));
    As<EchoEffect>(effect).SetSettings(Echo(0.01, 0.5, 0.0, 2, true, false));
    const std::vector<float> one = Through(*effect, *right);
    EXPECT_EQ(Taps(one, 2, 0), (std::map<size_t, float>{{0, 1.0f}}));
    EXPECT_EQ(Taps(one, 2, 1), (std::map<size_t, float>{{0, 1.0f}, {10, 0.5f}, {20, 0.25f}}));
}

// The echo of noise frame by frame as the effect is described: every repeat read from its place in a delay line
// of rate x 20 + 2 frames, the line written once per repeat, the tail as silence after the input.
std::vector<float> EchoByFrame(const std::vector<float>& in, int channels, int mask, int rate,
                               const EchoEffect::Settings& s)
{
    const int64_t length = int64_t{rate} * 20 + 2;
    const int64_t delay = std::max<int64_t>(1, static_cast<int64_t>(rate * s.delay));
    const int n = s.echoes;
    const bool stereo = s.stereo && channels == 2 && mask == -1 && n > 1;
    const bool process[2] = {mask != Sfx::MaskRight, mask != Sfx::MaskLeft && channels == 2};
    std::vector<float> lines[2] = {std::vector<float>(static_cast<size_t>(length)),
                                   std::vector<float>(static_cast<size_t>(length))};
    std::vector<float> out = in;
    if (s.makeTail)
        out.resize(in.size() + static_cast<size_t>(delay * n * channels), 0.0f);
    int64_t position = 0;
    for (size_t f = 0; f < out.size() / channels; ++f) {
        float x[2] = {out[f * channels], channels == 2 ? out[f * channels + 1] : 0.0f};
        const float mid = (x[0] + x[1]) * 0.5f;
        for (int c = 0; c < channels; ++c) {
            if (!process[c])
                continue;
            float result = x[c];
            float g = 1.0f;
            for (int i = 1; i <= n; ++i) {
                g = static_cast<float>(g * s.volume);
                int64_t index = position - i * delay;
                if (index < 0)
                    index += length;
                const float v = lines[c][static_cast<size_t>(index)];
                lines[c][static_cast<size_t>(position)] = v * static_cast<float>(s.feedback) + (stereo ? mid : x[c]);
                if (!stereo || (i % 2 == 1) == (c == 0))
                    result += v * g;
            }
            out[f * channels + c] = result;
        }
        position = (position + 1) % length;
    }
    return out;
}

TEST(Echo, NoiseThroughTheEffectIsTheFrameByFrameEchoToTheBit)
{
    // Delays shorter and longer than the effect's runs, repeats reaching back past the start of the line (20 s at
    // 1000 Hz), feedback, stereo mode, one channel of two, mono, and blocks that cut the runs anywhere.
    struct Case {
        const char* what;
        EchoEffect::Settings settings;
        int channels;
        int mask;
        int block;
    } cases[] = {
        {"three repeats", Echo(0.02, 0.5, 0.25, 3, false, false), 2, -1, 4096},
        {"one frame", Echo(0.001, 0.7, 0.5, 4, false, true), 2, -1, 777},
        {"long, wrapping", Echo(1.7, 0.6, 0.3, 10, false, true), 2, -1, 1500},
        {"stereo", Echo(0.35, 0.5, 0.4, 5, true, true), 2, -1, 1000},
        {"left only", Echo(0.005, 0.9, 0.9, 2, true, false), 2, Sfx::MaskLeft, 333},
        {"mono", Echo(2.0, 0.5, 0.1, 9, false, true), 1, -1, 8192},
    };
    const int rate = 1000;
    const int64_t frames = 45000;
    for (const Case& c : cases) {
        uint32_t seed = 7;
        const std::vector<float> in = Frames(frames, c.channels, [&](int64_t, int) {
            seed = seed * 1664525u + 1013904223u;
            return static_cast<double>(seed >> 8) / (1 << 24) - 0.5;
        });
        EffectPtr effect = Make(Text::Echo);
        auto source = Source(in, c.channels, c.mask, rate);
        ASSERT_TRUE(effect->SetSource(source.get()));
        As<EchoEffect>(effect).SetSettings(c.settings);
        const std::vector<float> out = Through(*effect, *source, c.block);
        const std::vector<float> expected = EchoByFrame(in, c.channels, c.mask, rate, c.settings);
        ASSERT_EQ(out.size(), expected.size()) << c.what;
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(out[i], expected[i]) << c.what << ", sample " << i;
    }
}

Bytes EchoFields(double delay, double volume, double feedback, int32_t echoes, uint8_t stereo)
{
    Bytes b;
    PutDouble(b, delay);
    PutDouble(b, volume);
    PutDouble(b, feedback);
    PutInt32(b, echoes);
    b.push_back(stereo);
    return b;
}

Bytes EchoBlock(int32_t version, double delay, double volume, double feedback, int32_t echoes, uint8_t stereo,
                uint8_t tail)
{
    Bytes b;
    PutInt32(b, version);
    const Bytes fields = EchoFields(delay, volume, feedback, echoes, stereo);
    b.insert(b.end(), fields.begin(), fields.end());
    b.push_back(tail);
    return b;
}

TEST(Echo, StoredBlocks)
{
    EffectPtr effect = Make(Text::Echo);
    auto& echo = As<EchoEffect>(effect);
    EXPECT_EQ(Written(*effect), EchoBlock(1, 0.5, std::pow(10.0, -6.0 / 20), 0.001, 1, 0, 0));

    const Bytes block = EchoBlock(1, 0.25, 0.7, 0.2, 6, 1, 1);
    Stored good(block);
    ASSERT_TRUE(effect->ReadConfig(good.get()));
    EXPECT_EQ(echo.Current().echoes, 6);
    EXPECT_EQ(Written(*effect), block);

    // The older block: no version, no make tail, which it then has on.
    Stored older(EchoFields(1.5, 0.5, 0.0, 2, 0));
    ASSERT_TRUE(effect->ReadConfig(older.get()));
    EXPECT_EQ(Written(*effect), EchoBlock(1, 1.5, 0.5, 0.0, 2, 0, 1));

    const Bytes now = Written(*effect);
    Bytes shortOld = EchoFields(1.5, 0.5, 0.0, 2, 0);
    shortOld.pop_back();
    for (const Bytes& b : {EchoBlock(2, 0.25, 0.7, 0.2, 6, 1, 1), shortOld, EchoBlock(1, DelayNaN, 0.7, 0.2, 6, 1, 1),
                           EchoBlock(1, 2.5, 0.7, 0.2, 10, 1, 1), EchoBlock(1, 0.00005, 0.7, 0.2, 6, 1, 1),
                           EchoBlock(1, 0.25, 1.5, 0.2, 6, 1, 1), EchoBlock(1, 0.25, 0.7, -0.2, 6, 1, 1),
                           EchoBlock(1, 0.25, 0.7, 0.2, 11, 1, 1), EchoBlock(1, 0.25, 0.7, 0.2, 0, 1, 1),
                           EchoBlock(1, 0.25, 0.7, 0.2, 6, 2, 1), EchoBlock(1, 0.25, 0.7, 0.2, 6, 1, 3)}) {
        Stored bad(b);
        EXPECT_FALSE(effect->ReadConfig(bad.get())) << b.size();
        EXPECT_EQ(Written(*effect), now);
    }
}

// ---- flanger ----

FlangerEffect::Settings Flanger(double source, double flanger, double feedback, double fixed, double variable,
                                double frequency, bool sine, bool stereo)
{
    return {source,
            flanger,
            feedback,
            fixed,
            variable,
            frequency,
            static_cast<uint8_t>(sine),
            static_cast<uint8_t>(stereo)};
}

TEST(Flanger, TheDefaultsLeaveTheSoundAsItIs)
{
    const std::vector<float> in = Frames(20000, 2, [](int64_t i, int c) { return std::sin(0.001 * i * (c + 1)); });
    EffectPtr effect = Make(Text::Flanger);
    auto source = Source(in, 2);
    EXPECT_EQ(Through(*effect, *source), in);
}

TEST(Flanger, AFixedDelayRepeatsAnImpulseOneFrameLater)
{
    // Source 0 %, flanger 100 %: the copy alone, delayed by the fixed delay and one frame; a delay between frames
    // shares the impulse between its two neighbours. With feedback the copy comes back every delay, feedback
    // times quieter each time.
    struct Case {
        const char* what;
        int rate;
        FlangerEffect::Settings settings;
        std::map<size_t, float> taps;
    } cases[] = {
        {"10 ms", 44100, Flanger(0, 1, 0, 0.010, 0, 0.01, true, false), {{442, 1.0f}}},
        {"none", 8000, Flanger(0, 1, 0, 0.0, 0, 0.01, true, false), {{1, 1.0f}}},
        {"between frames", 1000, Flanger(0, 1, 0, 0.01025, 0, 0.01, true, false), {{11, 0.75f}, {12, 0.25f}}},
        {"half and half", 1000, Flanger(1, -0.5, 0, 0.004, 0, 0.01, true, false), {{0, 1.0f}, {5, -0.5f}}},
        {"feedback",
         1000,
         Flanger(0, 1, 0.5, 0.010, 0, 0.01, true, false),
         {{11, 1.0f}, {22, 0.5f}, {33, 0.25f}, {44, 0.125f}}},
    };
    for (const Case& c : cases) {
        EffectPtr effect = Make(Text::Flanger);
        As<FlangerEffect>(effect).SetSettings(c.settings);
        auto source = Source(SoundMeasure::Impulse(40 + c.rate / 50, 1), 1, -1, c.rate);
        const std::map<size_t, float> taps = Taps(Through(*effect, *source), 1, 0);
        std::map<size_t, float> strong;
        for (auto [frame, value] : taps)
            if (std::fabs(value) > 0.1f)
                strong[frame] = value;
        ASSERT_EQ(strong.size(), c.taps.size()) << c.what;
        for (const auto& [frame, value] : c.taps) {
            ASSERT_TRUE(strong.count(frame)) << c.what << " frame " << frame;
            EXPECT_NEAR(strong.at(frame), value, 1e-4) << c.what << " frame " << frame;
        }
    }
}

TEST(Flanger, TheDelaySweepFollowsItsOscillator)
{
    // Impulses every 0.02 s through the copy alone. Output frame k reads the input (variable x o(k) + fixed) x
    // rate + 1 frames back, between two frames, with o the oscillator worked out here: (sin(2 pi f t) + 1) / 2 or
    // |1 - (2 f t mod 2)|. So each output frame holds, of each impulse, one minus its distance from where the
    // frame reads (when that is less than a frame). One effect runs every case, so that a source of a higher rate
    // after a lower one needs longer lines; the last cases reach the longest delay, 0.7 s.
    struct Case {
        int rate;
        double fixed, variable, frequency;
        bool sine;
        double seconds;
    } cases[] = {
        {8000, 0.002, 0.005, 2.0, true, 2.0}, {44100, 0.001, 0.004, 3.0, true, 1.0},
        {44100, 0.0, 0.010, 1.5, false, 1.5}, {96000, 0.5, 0.2, 0.25, false, 3.0},
        {48000, 0.5, 0.2, 0.5, true, 2.0},
    };
    EffectPtr effect = Make(Text::Flanger);
    auto& flanger = As<FlangerEffect>(effect);
    for (const Case& c : cases) {
        flanger.SetSettings(Flanger(0, 1, 0, c.fixed, c.variable, c.frequency, c.sine, false));
        const int64_t spacing = c.rate / 50;
        const auto frames = static_cast<int64_t>(c.seconds * c.rate);
        auto source =
            Source(Frames(frames, 1, [&](int64_t i, int) { return i % spacing == 0 ? 1.0 : 0.0; }), 1, -1, c.rate);
        const std::vector<float> out = Through(*effect, *source, 1000);
        ASSERT_EQ(out.size(), static_cast<size_t>(frames));
        EXPECT_EQ(flanger.LineLength(), c.rate * 7 / 10 + 10) << c.rate;
        double worst = 0;
        for (int64_t k = 0; k < frames; ++k) {
            const double x = c.frequency * static_cast<double>(k) / c.rate;
            const double o = c.sine ? (std::sin(2 * std::numbers::pi * x) + 1) / 2 : std::fabs(1 - std::fmod(2 * x, 2));
            const double reads = static_cast<double>(k) - ((c.variable * o + c.fixed) * c.rate + 1);
            double expected = 0;
            const auto before = static_cast<int64_t>(std::floor(reads / static_cast<double>(spacing))) * spacing;
            for (int64_t n : {before, before + spacing})
                if (n >= 0)
                    expected += std::max(0.0, 1 - std::fabs(reads - static_cast<double>(n)));
            worst = std::max(worst, std::fabs(out[static_cast<size_t>(k)] - expected));
        }
        EXPECT_LT(worst, 2e-3) << c.rate << " Hz, fixed " << c.fixed << ", variable " << c.variable;
    }
}

// The flanger of a sound frame by frame as the effect is described: the oscillator's value at the frame's time (the
// time summed one frame step at a time), the delay in frames read between two frames of a line of rate x 0.7 + 10
// frames, the feedback clamped into the line, crossed between the lines in stereo mode.
std::vector<float> FlangerByFrame(const std::vector<float>& in, int channels, int mask, int rate,
                                  const FlangerEffect::Settings& s)
{
    const int64_t length = int64_t{rate} * 700 / 1000 + 10;
    std::vector<float> lines[2] = {std::vector<float>(static_cast<size_t>(length)),
                                   std::vector<float>(static_cast<size_t>(length))};
    const bool process[2] = {(mask & Sfx::MaskLeft) != 0, (mask & Sfx::MaskRight) != 0 && channels == 2};
    const bool stereo = s.stereo && channels == 2 && mask == Sfx::MaskBoth;
    const WaveFunction waveform = s.sine ? WaveSineUnipolar : FlangerTriangle;
    const float step = 1.0f / static_cast<float>(rate);
    const float limit = FlangerEffect::LineLimit;
    std::vector<float> out = in;
    double time = 0.0;
    int64_t position = 0;
    for (size_t f = 0; f < in.size() / channels; ++f) {
        const auto sweep = static_cast<float>(waveform(s.frequency * time));
        time += step;
        const double delay = (s.variable * sweep + s.fixed) * rate + 1.0;
        const auto whole = static_cast<int64_t>(delay);
        const auto part = static_cast<float>(delay - static_cast<double>(whole));
        const int64_t i = (position - whole + length) % length;
        const int64_t j = (i - 1 + length) % length;
        for (int c = 0; c < channels; ++c) {
            if (!process[c])
                continue;
            const std::vector<float>& line = lines[c];
            const float x = in[f * channels + c];
            const float tap =
                (line[static_cast<size_t>(j)] - line[static_cast<size_t>(i)]) * part + line[static_cast<size_t>(i)];
            lines[stereo ? 1 - c : c][static_cast<size_t>(position)] =
                std::clamp(tap * static_cast<float>(s.feedback) + x, -limit, limit);
            out[f * channels + c] = x * static_cast<float>(s.source) + tap * static_cast<float>(s.flanger);
        }
        position = (position + 1) % length;
    }
    return out;
}

TEST(Flanger, NoiseThroughTheEffectIsTheFrameByFrameFlangerToTheBit)
{
    // Sine and triangle sweeps slow and fast, delays from a single frame to the longest, feedback up to runaway,
    // stereo mode, one channel of two, mono, and reads that cut the blocks anywhere.
    struct Case {
        const char* what;
        FlangerEffect::Settings settings;
        int rate;
        int channels;
        int mask;
        int block;
    } cases[] = {
        {"sine", Flanger(0.7, 0.7, 0.3, 0.001, 0.002, 0.5, true, false), 44100, 2, -1, 8192},
        {"stereo mode", Flanger(0.5, 0.9, -0.6, 0.003, 0.004, 1.5, true, true), 44100, 2, -1, 777},
        {"triangle", Flanger(1.0, -0.8, 0.5, 0.0, 0.01, 3.0, false, false), 22050, 2, -1, 4096},
        {"triangle, stereo mode", Flanger(0.3, 1.0, 0.9, 0.0, 0.2, 0.01, false, true), 8000, 2, -1, 1000},
        {"fast", Flanger(0.7, 0.7, 0.3, 0.0, 0.003, 20.0, true, false), 96000, 2, -1, 8192},
        {"a single frame", Flanger(0.5, 0.5, 0.8, 0.0, 0.0, 0.01, true, true), 44100, 2, -1, 1},
        {"runaway", Flanger(1.0, 2.0, 2.0, 0.0, 0.001, 7.0, true, true), 44100, 2, -1, 3000},
        {"longest", Flanger(0.7, 0.7, -0.9, 0.5, 0.2, 0.3, true, false), 1000, 2, -1, 333},
        {"left", Flanger(0.7, 0.7, 0.3, 0.001, 0.002, 0.5, true, true), 44100, 2, Sfx::MaskLeft, 8192},
        {"right", Flanger(0.7, 0.7, 0.3, 0.001, 0.002, 0.5, false, true), 16000, 2, Sfx::MaskRight, 5000},
        {"mono", Flanger(0.7, 0.7, 0.3, 0.001, 0.002, 0.5, true, true), 44100, 1, -1, 8192},
    };
    for (const Case& c : cases) {
        uint32_t seed = 5;
        const std::vector<float> in = Frames(3 * int64_t{c.rate}, c.channels, [&](int64_t, int) {
            seed = seed * 1664525u + 1013904223u;
            return static_cast<double>(seed >> 8) / (1 << 24) - 0.5;
        });
        EffectPtr effect = Make(Text::Flanger);
        As<FlangerEffect>(effect).SetSettings(c.settings);
        auto source = Source(in, c.channels, c.mask, c.rate);
        const std::vector<float> out = Through(*effect, *source, c.block);
        const std::vector<float> expected = FlangerByFrame(in, c.channels, c.mask, c.rate, c.settings);
        ASSERT_EQ(out.size(), expected.size()) << c.what;
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(out[i], expected[i]) << c.what << ", sample " << i;
    }
}

TEST(Flanger, StereoCrossesTheFeedbackBetweenTheChannels)
{
    // An impulse on the left only, the copy alone, feedback 50 %: in stereo mode the copy of the left comes out on
    // the right, its feedback on the left, and so on; in normal mode the repeats stay on the left.
    auto left = [](int64_t i, int c) { return i == 0 && c == 0 ? 1.0 : 0.0; };
    EffectPtr effect = Make(Text::Flanger);
    auto& flanger = As<FlangerEffect>(effect);
    auto source = Source(Frames(60, 2, left), 2, -1, 1000);
    ASSERT_TRUE(effect->SetSource(source.get()));
    flanger.SetSettings(Flanger(0, 1, 0.5, 0.010, 0, 0.01, true, true));
    std::vector<float> out = Through(*effect, *source);
    EXPECT_EQ(Taps(out, 2, 0), (std::map<size_t, float>{{22, 0.5f}, {44, 0.125f}}));
    EXPECT_EQ(Taps(out, 2, 1), (std::map<size_t, float>{{11, 1.0f}, {33, 0.25f}, {55, 0.0625f}}));

    // Both channels of a mono sound or one channel of a stereo one: normal mode, whatever the setting.
    for (int mask : {1, -1}) {
        const int channels = mask == 1 ? 2 : 1;
        auto other = Source(Frames(60, channels, left), channels, mask, 1000);
        ASSERT_TRUE(effect->SetSource(other.get()));
        flanger.SetSettings(Flanger(0, 1, 0.5, 0.010, 0, 0.01, true, true));
        out = Through(*effect, *other);
        EXPECT_EQ(Taps(out, channels, 0),
                  (std::map<size_t, float>{{11, 1.0f}, {22, 0.5f}, {33, 0.25f}, {44, 0.125f}, {55, 0.0625f}}))
            << mask;
    }
}

TEST(Flanger, RunawayFeedbackSaturatesInsteadOfReachingInfinity)
{
    // Feedback of 200 % doubles what the lines hold at every pass; ten seconds of a tone would reach infinity,
    // then NaN, within a few hundred passes. The lines stop at their limit, so every output is a number and
    // none goes beyond the limit times the levels.
    EffectPtr effect = Make(Text::Flanger);
    As<FlangerEffect>(effect).SetSettings(Flanger(1, 2, 2, 0.001, 0.002, 5, true, true));
    auto source = Source(Frames(10 * 44100, 2, [](int64_t i, int c) { return 0.5 * std::sin(0.05 * i + c); }), 2);
    const std::vector<float> out = Through(*effect, *source);
    ASSERT_EQ(out.size(), 2u * 10 * 44100);
    float largest = 0;
    for (float v : out) {
        ASSERT_TRUE(std::isfinite(v));
        largest = std::max(largest, std::fabs(v));
    }
    EXPECT_LE(largest, 0.5f + 2 * FlangerEffect::LineLimit);
    EXPECT_GT(largest, FlangerEffect::LineLimit);
}

Bytes FlangerBlock(double source, double flanger, double feedback, double fixed, double variable, double frequency,
                   uint8_t sine, uint8_t stereo)
{
    Bytes b;
    for (double v : {source, flanger, feedback, fixed, variable, frequency})
        PutDouble(b, v);
    b.push_back(sine);
    b.push_back(stereo);
    return b;
}

TEST(Flanger, StoredBlocks)
{
    EffectPtr effect = Make(Text::Flanger);
    auto& flanger = As<FlangerEffect>(effect);
    EXPECT_EQ(Written(*effect), FlangerBlock(1.0, 0.0, 0.0, 0.0, 0.0, 0.01, 1, 0));

    const Bytes block = FlangerBlock(-2.0, 2.0, -1.5, 0.5, 0.2, 20.0, 0, 1);
    Stored good(block);
    ASSERT_TRUE(effect->ReadConfig(good.get()));
    EXPECT_EQ(flanger.Current().fixed, 0.5);
    EXPECT_EQ(Written(*effect), block);

    Bytes shortBlock = block;
    shortBlock.pop_back();
    for (const Bytes& b :
         {shortBlock, FlangerBlock(DelayNaN, 0.0, 0.0, 0.0, 0.0, 0.01, 1, 0),
          FlangerBlock(1.0, 2.5, 0.0, 0.0, 0.0, 0.01, 1, 0), FlangerBlock(1.0, 0.0, -2.01, 0.0, 0.0, 0.01, 1, 0),
          FlangerBlock(1.0, 0.0, 0.0, 0.6, 0.0, 0.01, 1, 0), // more than 0.7 s in all
          FlangerBlock(1.0, 0.0, 0.0, 0.5, 0.25, 0.01, 1, 0), FlangerBlock(1.0, 0.0, 0.0, -0.001, 0.0, 0.01, 1, 0),
          FlangerBlock(1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1, 0), FlangerBlock(1.0, 0.0, 0.0, 0.0, 0.0, 25.0, 1, 0),
          FlangerBlock(1.0, 0.0, 0.0, 0.0, 0.0, 0.01, 2, 0), FlangerBlock(1.0, 0.0, 0.0, 0.0, 0.0, 0.01, 1, 5)}) {
        Stored bad(b);
        EXPECT_FALSE(effect->ReadConfig(bad.get())) << b.size();
        EXPECT_EQ(Written(*effect), block);
    }
}

} // namespace
