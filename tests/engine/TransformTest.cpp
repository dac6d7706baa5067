#include "engine/Transform.h"
#include "engine/Serr.h"
#include "engine/VectorMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

// A source over fixed interleaved samples; delivers at most `block` frames per call, or a failure status.
class ArraySource : public Sfx::Transform {
public:
    ArraySource(std::vector<float> samples, int channelCount, int channelMask = Sfx::MaskBoth)
        : data(std::move(samples))
    {
        channels = channelCount;
        mask = channelMask;
    }
    int Read(float* frames, int count) override
    {
        ++reads;
        if (failure)
            return -failure;
        const int left = static_cast<int>(data.size()) / channels - position;
        const int n = std::min(count, left);
        std::copy_n(data.begin() + position * channels, n * channels, frames);
        position += n;
        return n;
    }
    void Rewind() override
    {
        position = 0;
        ++rewinds;
    }
    long double StartTime() override { return 2.0L; }
    long double Position() override { return static_cast<long double>(position) / rate; }

    std::vector<float> data;
    int position = 0;
    int failure = 0;
    int reads = 0;
    int rewinds = 0;
};

// Reads one block of up to count frames through the stage.
std::vector<float> ReadBlock(Sfx::Transform& stage, int count, int* delivered = nullptr)
{
    std::vector<float> out(Sfx::BlockFloats, 99.0f);
    const int n = stage.Read(out.data(), count);
    if (delivered)
        *delivered = n;
    out.resize(std::max(n, 0) * stage.Channels());
    return out;
}

// Work buffers come back from the block pool with whatever the last stage left in them; each still starts silent.
TEST(Transform, WorkBufferStartsSilentOnReusedMemory)
{
    float* used = nullptr;
    {
        TransformBuffer first;
        used = first.items;
        std::fill_n(first.items, first.count, std::numeric_limits<float>::quiet_NaN());
    }
    const TransformBuffer second;
    EXPECT_EQ(second.items, used); // the memory went back to the pool and out again
    EXPECT_EQ(second.count, Sfx::BlockFloats);
    EXPECT_TRUE(std::all_of(second.items, second.items + second.count, [](float x) { return x == 0.0f; }));
}

TEST(Transform, FreshStageAndSideFlags)
{
    TransformReverse stage;
    EXPECT_EQ(stage.Channels(), 2);
    EXPECT_EQ(stage.Rate(), 44100);
    EXPECT_EQ(stage.ChannelMask(), -1);
    EXPECT_FALSE(stage.Seek(0.0));

    struct Case {
        int mask, channels;
        bool left, right;
    } cases[] = {
        {-1, 2, true, true}, {-1, 1, true, false}, {2, 1, false, false}, {1, 2, true, false}, {2, 2, false, true}};
    for (const Case& c : cases) {
        ArraySource source({}, c.channels, c.mask);
        TransformReverse flags;
        EXPECT_TRUE(flags.SetSource(&source));
        EXPECT_EQ(flags.leftFlag != 0, c.left) << c.mask << "/" << c.channels;
        EXPECT_EQ(flags.rightFlag != 0, c.right) << c.mask << "/" << c.channels;
    }
}

TEST(Transform, CombineOperations)
{
    struct Case {
        int left, right;
        float l, r, outL, outR;
    } cases[] = {
        {8, 8, -0.25f, -0.04f, -0.1f, -0.1f}, {8, 8, 0.5f, -0.5f, 0.0f, 0.0f}, {4, 9, 0.5f, 0.2f, 0.3f, 0.2f},
        {0, 1, 0.5f, 0.2f, 0.5f, 0.2f},       {2, 3, 0.5f, 0.2f, 0.35f, 0.7f}, {5, 6, 0.5f, 0.2f, -0.3f, -0.5f},
        {7, 1, 0.5f, 0.2f, -0.2f, 0.2f},
    };
    for (const Case& c : cases) {
        ArraySource source({c.l, c.r}, 2);
        TransformChannelCombine stage(c.left, c.right);
        stage.SetSource(&source);
        const auto out = ReadBlock(stage, 1);
        ASSERT_EQ(out.size(), 2u);
        EXPECT_NEAR(out[0], c.outL, 1e-6) << c.left;
        EXPECT_NEAR(out[1], c.outR, 1e-6) << c.right;
    }
}

TEST(Transform, MonoAndStereoConversion)
{
    ArraySource stereo({1.0f, 0.0f, 0.2f, 0.4f}, 2);
    TransformToMono mono(2);
    mono.SetSource(&stereo);
    EXPECT_EQ(mono.Channels(), 1);
    EXPECT_EQ(ReadBlock(mono, 8), (std::vector<float>{0.5f, 0.3f}));

    ArraySource single({0.3f, -0.1f}, 1);
    TransformToStereo both;
    both.SetSource(&single);
    EXPECT_EQ(both.Channels(), 2);
    EXPECT_EQ(ReadBlock(both, 8), (std::vector<float>{0.3f, 0.3f, -0.1f, -0.1f}));
}

TEST(Transform, ReplaceUnusedChannelTakesTheOtherSideFromTheUnprocessedSound)
{
    // Left selected: the processed stream's right channel comes back from the document, silent past its end.
    ArraySource processed({1, 2, 3, 4, 5, 6}, 2, Sfx::MaskLeft);
    auto* unprocessed = new ArraySource({10, 20, 30, 40}, 2, Sfx::MaskLeft);
    TransformReplaceUnusedChannel stage(unprocessed);
    stage.SetSource(&processed);
    EXPECT_EQ(stage.ChannelMask(), Sfx::MaskRight);
    EXPECT_EQ(ReadBlock(stage, 8), (std::vector<float>{1, 20, 3, 40, 5, 0}));

    // Right selected: the left channel is replaced.
    ArraySource processedRight({1, 2}, 2, Sfx::MaskRight);
    TransformReplaceUnusedChannel right(new ArraySource({10, 20}, 2, Sfx::MaskRight));
    right.SetSource(&processedRight);
    EXPECT_EQ(ReadBlock(right, 8), (std::vector<float>{10, 2}));

    // Rewind reaches both sources.
    stage.Rewind();
    EXPECT_EQ(processed.rewinds, 1);
    EXPECT_EQ(unprocessed->rewinds, 1);
}

TEST(Transform, FailuresPassThroughUntouched)
{
    ArraySource failing({1, 2}, 2);
    failing.failure = Serr::StatusCannotRead;
    auto* second = new ArraySource({1, 2}, 2);
    TransformReplaceChannel replace(second);
    replace.SetSource(&failing);
    std::vector<float> buffer(4, 7.0f);
    EXPECT_EQ(replace.Read(buffer.data(), 2), -Serr::StatusCannotRead);
    EXPECT_EQ(second->reads, 0);
    EXPECT_EQ(buffer, std::vector<float>(4, 7.0f));

    TransformVolume volume;
    volume.leftGain = 0.5f;
    volume.SetSource(&failing);
    EXPECT_EQ(volume.Read(buffer.data(), 2), -Serr::StatusCannotRead);
    EXPECT_EQ(buffer, std::vector<float>(4, 7.0f));

    // A failing target of a mix is a failure too, not silence.
    ArraySource mixed({1, 2}, 2);
    auto* target = new ArraySource({1, 2}, 2);
    target->failure = Serr::StatusCannotSeek;
    TransformMix mix(target, 1.0);
    mix.SetSource(&mixed);
    EXPECT_EQ(mix.Read(buffer.data(), 2), -Serr::StatusCannotSeek);
}

TEST(Transform, ReverseWithinTheBlock)
{
    ArraySource stereo({1, 10, 2, 20, 3, 30}, 2, Sfx::MaskRight);
    TransformReverse rightOnly;
    rightOnly.SetSource(&stereo);
    EXPECT_EQ(ReadBlock(rightOnly, 8), (std::vector<float>{1, 30, 2, 20, 3, 10}));

    ArraySource both({1, 10, 2, 20, 3, 30}, 2);
    TransformReverse frames;
    frames.SetSource(&both);
    EXPECT_EQ(ReadBlock(frames, 8), (std::vector<float>{3, 30, 2, 20, 1, 10}));

    // Embedded without a source: reverses what is already in the buffer.
    TransformReverse embedded;
    embedded.SetChannels(Sfx::MaskBoth, 1);
    std::vector<float> samples{1, 2, 3, 4};
    EXPECT_EQ(embedded.Read(samples.data(), 4), 4);
    EXPECT_EQ(samples, (std::vector<float>{4, 3, 2, 1}));
}

TEST(Transform, VolumeAndBalance)
{
    struct Case {
        int mask, channels;
        float left, right;
        std::vector<float> in, out;
    } cases[] = {
        {-1, 2, 0.5f, 2.0f, {1, 1, 2, 2}, {0.5f, 2, 1, 4}},
        {-1, 2, 0.5f, 0.5f, {1, 1, 2, 2}, {0.5f, 0.5f, 1, 1}},
        {2, 2, 0.5f, 2.0f, {1, 1, 2, 2}, {1, 2, 2, 4}},
        {1, 2, 0.5f, 2.0f, {1, 1, 2, 2}, {0.5f, 1, 1, 2}},
        {-1, 1, 0.5f, 2.0f, {1, 2}, {0.5f, 1}},
        {2, 1, 0.5f, 2.0f, {1, 2}, {1, 2}},
    };
    for (const Case& c : cases) {
        ArraySource source(c.in, c.channels, c.mask);
        TransformVolume volume;
        volume.SetSource(&source);
        volume.leftGain = c.left;
        volume.rightGain = c.right;
        EXPECT_EQ(ReadBlock(volume, 8), c.out) << c.mask << "/" << c.channels;
    }

    struct BalanceCase {
        float balance;
        std::vector<float> out;
    } balances[] = {{0.5f, {0.5f, 1}}, {-1.0f, {1, 0}}, {0.0f, {1, 1}}};
    for (const BalanceCase& c : balances) {
        ArraySource source({1, 1}, 2, Sfx::MaskLeft); // the mask does not matter to the balance
        TransformBalance balance;
        balance.SetSource(&source);
        balance.balance = c.balance;
        EXPECT_EQ(ReadBlock(balance, 8), c.out) << c.balance;
    }
}

// A source that shows its frames where they lie, as a document reader does, at most `piece` frames per view.
class ViewSource : public ArraySource, public FrameView {
public:
    using ArraySource::ArraySource;
    const float* View(int count, int& frames) override
    {
        frames = std::min({count, piece, static_cast<int>(data.size()) / channels - position});
        if (frames <= 0)
            return nullptr;
        const float* const at = data.data() + static_cast<ptrdiff_t>(position) * channels;
        position += frames;
        return at;
    }
    int piece = Sfx::BlockFrames;
};

// Made past the caches, the gain's frames are Read's bit for bit in every build of the vector routines: whole lines,
// the floats before and after them, a destination at any float of a line, gains per side and channel masks, special
// values; nothing outside the frames is written.
TEST(Transform, VolumeReadUncachedMakesReadsFrames)
{
    std::vector<float> samples(2 * 3000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(std::sin(0.01 * static_cast<double>(i)) * 3.0);
    samples[5] = std::numeric_limits<float>::quiet_NaN();
    samples[40] = -0.0f;
    samples[41] = std::numeric_limits<float>::denorm_min();
    samples[100] = std::numeric_limits<float>::infinity();
    struct Case {
        int mask, channels;
        float left, right;
        int count, piece;
    } cases[] = {
        {Sfx::MaskBoth, 2, 0.5f, 0.5f, 3000, Sfx::BlockFrames},
        {Sfx::MaskBoth, 2, 0.7f, 3.3f, 3000, 1000},
        {Sfx::MaskLeft, 2, 0.7f, 3.3f, 2999, 333},
        {Sfx::MaskRight, 2, 0.7f, 3.3f, 17, 5},
        {0, 2, 0.7f, 3.3f, 100, 100},
        {Sfx::MaskBoth, 1, 1.9f, 0.2f, 5999, 777},
        {Sfx::MaskRight, 1, 1.9f, 0.2f, 64, 64},
        {Sfx::MaskBoth, 2, 0.25f, 0.25f, 1, 1},
    };
    constexpr float kUntouched = -123.0f;
    for (const VectorMath::Build build : VectorMath::RunnableBuilds()) {
        const VectorMath::BuildPin pin(build);
        for (const Case& c : cases) {
            for (int shift = 0; shift < 16; ++shift) {
                SCOPED_TRACE(testing::Message() << VectorMath::BuildName(build) << " mask " << c.mask << " channels "
                                                << c.channels << " count " << c.count << " shift " << shift);
                std::vector<float> made[2];
                for (const bool uncached : {false, true}) {
                    ViewSource source(samples, c.channels, c.mask);
                    source.piece = c.piece;
                    TransformVolume volume;
                    volume.SetSource(&source);
                    volume.leftGain = c.left;
                    volume.rightGain = c.right;
                    // Lined up with a cache line, then moved on by `shift` floats.
                    std::vector<float> room(static_cast<size_t>(c.count * c.channels) + 64, kUntouched);
                    const auto misaligned = reinterpret_cast<uintptr_t>(room.data()) % 64;
                    float* const to = room.data() + (misaligned ? (64 - misaligned) / sizeof(float) : 0) + shift;
                    int done = 0;
                    while (done < c.count) {
                        float* const at = to + static_cast<ptrdiff_t>(done) * c.channels;
                        const int n =
                            uncached ? volume.ReadUncached(at, c.count - done) : volume.Read(at, c.count - done);
                        ASSERT_GT(n, 0);
                        done += n;
                    }
                    EXPECT_EQ(done, c.count);
                    EXPECT_TRUE(std::all_of(room.data(), to, [](float f) { return f == kUntouched; }));
                    float* const end = to + static_cast<ptrdiff_t>(c.count) * c.channels;
                    EXPECT_TRUE(std::all_of(end, room.data() + room.size(), [](float f) { return f == kUntouched; }));
                    for (const float* f = to; f < end; ++f)
                        made[uncached].push_back(*f);
                }
                ASSERT_EQ(made[0].size(), made[1].size());
                std::vector<uint32_t> bits[2];
                for (int k : {0, 1})
                    for (const float f : made[k])
                        bits[k].push_back(std::bit_cast<uint32_t>(f));
                EXPECT_EQ(bits[1], bits[0]);
            }
        }
    }
}

TEST(Transform, MixIntoTheTarget)
{
    // Target shorter than the mixed sound, only the left channel selected: after the target's end the
    // mixed sound alone on the left, the right silent.
    ArraySource mixed({1, 1, 1, 1, 1, 1}, 2);
    auto* target = new ArraySource({10, 20}, 2, Sfx::MaskLeft);
    TransformMix mix(target, 0.5);
    ASSERT_TRUE(mix.SetSource(&mixed));
    EXPECT_EQ(mix.ChannelMask(), Sfx::MaskLeft);
    EXPECT_EQ(ReadBlock(mix, 8), (std::vector<float>{10.5f, 20, 0.5f, 0, 0.5f, 0}));
    EXPECT_EQ(mix.Read(std::vector<float>(16).data(), 8), 0);
    // The position runs from the target's start.
    EXPECT_DOUBLE_EQ(static_cast<double>(mix.Position()), 2.0 + 3.0 / 44100);

    // Mixed sound shorter than the target: the mix ends with it.
    ArraySource shortMix({1, 1}, 2);
    TransformMix ending(new ArraySource({10, 20, 30, 40}, 2), 1.0);
    ending.SetSource(&shortMix);
    EXPECT_EQ(ReadBlock(ending, 8), (std::vector<float>{11, 21}));
    EXPECT_EQ(ending.Read(std::vector<float>(16).data(), 8), 0);

    // A mono sound cannot be mixed into a stereo target buffer.
    ArraySource mono({1}, 1);
    TransformMix refused(new ArraySource({1, 2}, 2), 1.0);
    EXPECT_FALSE(refused.SetSource(&mono));
}

} // namespace

namespace {

// An effect built on a stage, as the built-in effects are: one shared stage part for both sides.
class HalfVolumeEffect : public Sfx::Effect, public TransformVolume {
public:
    HalfVolumeEffect() { leftGain = rightGain = 0.5f; }
    const char* GetName() override { return "Half"; }
};

TEST(Transform, EffectAndStageShareOneStagePart)
{
    ArraySource source({1, 2, 3, 4}, 2, Sfx::MaskRight);
    auto* effect = new HalfVolumeEffect;
    Sfx::Transform* stageSide = effect;
    EXPECT_TRUE(stageSide->SetSource(&source));
    // The mask taken through the stage side is the one the volume stage applies.
    EXPECT_EQ(static_cast<TransformVolume*>(effect)->ChannelMask(), Sfx::MaskRight);
    EXPECT_EQ(ReadBlock(*stageSide, 8), (std::vector<float>{1, 1, 3, 2}));
    static_cast<Sbase::PluginObject*>(effect)->Release();
}

} // namespace
