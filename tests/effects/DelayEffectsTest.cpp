// The effects built on delay lines, echo and flanger: where the repeats of an impulse land and how loud they are,
// the tail after the selection, the sweep of the flanger's delay, and their stored settings blocks with the blocks
// they must refuse.
#include "EffectFixtures.h"
#include "Measure.h"

#include "effects/EffectEcho.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <vector>

using namespace EffectTest;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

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
        auto source = Source(Measure::Impulse(c.frames, 1), 1, -1, c.rate);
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
    auto source = Source(Measure::Impulse(8000 * 21, 1), 1, -1, 8000);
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
    for (const Bytes& b : {EchoBlock(2, 0.25, 0.7, 0.2, 6, 1, 1), shortOld, EchoBlock(1, NaN, 0.7, 0.2, 6, 1, 1),
                           EchoBlock(1, 2.5, 0.7, 0.2, 10, 1, 1), EchoBlock(1, 0.00005, 0.7, 0.2, 6, 1, 1),
                           EchoBlock(1, 0.25, 1.5, 0.2, 6, 1, 1), EchoBlock(1, 0.25, 0.7, -0.2, 6, 1, 1),
                           EchoBlock(1, 0.25, 0.7, 0.2, 11, 1, 1), EchoBlock(1, 0.25, 0.7, 0.2, 0, 1, 1),
                           EchoBlock(1, 0.25, 0.7, 0.2, 6, 2, 1), EchoBlock(1, 0.25, 0.7, 0.2, 6, 1, 3)}) {
        Stored bad(b);
        EXPECT_FALSE(effect->ReadConfig(bad.get())) << b.size();
        EXPECT_EQ(Written(*effect), now);
    }
}

} // namespace
