// The channel mixer: each output channel a weighted sum of the input channels, the blocks it stores and the blocks
// it refuses. (That it matches sox's remix on the same samples is in SoxOracleTest.)
#include "EffectFixtures.h"

#include "effects/EffectChannelMix.h"
#include "engine/Texts.h"

#include <gtest/gtest.h>

#include <limits>

using namespace EffectTest;

namespace {

// Feeds known samples through the mixer and compares the result with the weighted sums worked out
// here, then checks which stored settings it accepts. Pairs() supplies the stereo input and gives
// the same samples at every call, so a test can build its source from one call and its expected
// values from another. Samples are interleaved, left then right.
std::vector<float> Pairs()
{
    // Left falls from 0.7 to 0.063 and right rises from -0.3 to 0.239. They differ in every frame,
    // so exchanged channels cannot go unnoticed.
    return Frames(50, 2, [](int64_t i, int c) { return c ? -0.3 + 0.011 * i : 0.7 - 0.013 * i; });
}

TEST(ChannelMixer, OutputsAreWeightedSumsOfTheInputs)
{
    struct Case {
        const char* what;
        // In order: left from left, left from right, right from left, right from right. For
        // "mixed", the first frame (0.7, -0.3) gives left 0.3 * 0.7 + 0.7 * -0.3, about 0, and
        // right -0.5 * 0.7 + 0.25 * -0.3, about -0.425.
        ChannelMixEffect::Settings weights;
    } cases[] = {
        {"defaults", {1, 0, 0, 1}},
        {"swap", {0, 1, 1, 0}},
        {"both the mean", {0.5, 0.5, 0.5, 0.5}},
        {"left inverted", {-1, 0, 0, 1}},
        {"mixed", {0.3, 0.7, -0.5, 0.25}},
    };
    for (const Case& c : cases) {
        EffectPtr effect = Make(Text::ChannelMixer);
        As<ChannelMixEffect>(effect).SetSettings(c.weights);
        // The selection does not matter: both channels are mixed.
        for (int mask : {-1, 1, 2}) {
            auto source = Source(Pairs(), 2, mask);
            // Blocks of 7 do not divide the sound evenly, so the last one is short.
            const std::vector<float> out = Through(*effect, *source, 7);
            const std::vector<float> in = Pairs();
            ASSERT_EQ(out.size(), in.size()) << c.what;
            for (size_t i = 0; i < in.size(); i += 2) {
                // Widened to double so that each sum is rounded to float once, at the end. The
                // comparison is exact, and sums taken in float could differ in the last bit.
                const double l = in[i], r = in[i + 1];
                const auto& w = c.weights;
                EXPECT_EQ(out[i], static_cast<float>(l * w.leftFromLeft + r * w.leftFromRight)) << c.what << " " << i;
                EXPECT_EQ(out[i + 1], static_cast<float>(l * w.rightFromLeft + r * w.rightFromRight)) << c.what;
            }
        }
    }
    // The swap and the inversion are exact.
    EffectPtr swap = Make(Text::ChannelMixer);
    As<ChannelMixEffect>(swap).SetSettings({0, 1, 1, 0});
    auto source = Source(Pairs(), 2);
    const std::vector<float> swapped = Through(*swap, *source);
    EXPECT_EQ(swapped[0], Pairs()[1]);
    EXPECT_EQ(swapped[1], Pairs()[0]);
}

TEST(ChannelMixer, AMonoBlockPassesUnchanged)
{
    EffectPtr effect = Make(Text::ChannelMixer);
    // With these weights, scaling the single channel by its left weight would show: frame 10 would
    // become 0.05 instead of 0.1.
    As<ChannelMixEffect>(effect).SetSettings({0.5, 0.5, 0.5, 0.5});
    const std::vector<float> in = Frames(30, 1, [](int64_t i, int) { return 0.01 * i; });
    auto source = Source(in, 1);
    EXPECT_EQ(Through(*effect, *source), in);
}

// Lays out a settings block: the version, then the weights in the order of Settings.
Bytes MixBlock(int32_t version, std::initializer_list<double> weights)
{
    Bytes b;
    PutInt32(b, version);
    for (double w : weights)
        PutDouble(b, w);
    return b;
}

TEST(ChannelMixer, StoredBlocks)
{
    EffectPtr effect = Make(Text::ChannelMixer);
    auto& mixer = As<ChannelMixEffect>(effect);
    EXPECT_EQ(Written(*effect), MixBlock(1, {1, 0, 0, 1}));
    // 1.0 and -1.0 are the ends of the accepted range; 1.5 and -1.01 are refused below.
    const Bytes mixed = MixBlock(1, {0.25, -0.75, 1.0, -1.0});
    Stored good(mixed);
    ASSERT_TRUE(effect->ReadConfig(good.get()));
    EXPECT_EQ(mixer.Current().leftFromRight, -0.75);
    EXPECT_EQ(Written(*effect), mixed);
    // An older version reads the same record.
    Stored older(MixBlock(0, {0.5, 0.5, 0.5, 0.5}));
    ASSERT_TRUE(effect->ReadConfig(older.get()));
    EXPECT_EQ(mixer.Current().rightFromRight, 0.5);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    Bytes shortBlock = MixBlock(1, {1, 0, 0, 1});
    shortBlock.pop_back();
    // In turn: a newer version, a block one byte short, a weight that is not a number, one too
    // high, one too low, and a block too short for its version.
    for (const Bytes& b : {MixBlock(2, {0, 1, 1, 0}), shortBlock, MixBlock(1, {nan, 0, 0, 1}),
                           MixBlock(1, {1, 1.5, 0, 1}), MixBlock(1, {1, 0, -1.01, 1}), Bytes{1, 0, 0}}) {
        Stored block(b);
        EXPECT_FALSE(effect->ReadConfig(block.get())) << b.size();
        // The weights of the older block must survive each refusal. In the block with 1.5 the
        // first weight is valid, so storing weights while still checking them would leave 1 in
        // place of 0.5.
        EXPECT_EQ(Written(*effect), MixBlock(1, {0.5, 0.5, 0.5, 0.5}));
    }
}

} // namespace
