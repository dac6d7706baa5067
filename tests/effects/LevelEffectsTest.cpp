// The level effects with settings: change volume, match volume, maximize, offset, fade in and fade out. Their
// processing over small sources, their analysis passes, and their stored settings blocks byte by byte, including
// the blocks they must refuse without changing anything.
#include "EffectFixtures.h"

#include "effects/EffectFade.h"
#include "effects/EffectMatch.h"
#include "effects/EffectMaximize.h"
#include "effects/EffectOffset.h"
#include "effects/EffectRunner.h"
#include "effects/EffectVolume.h"
#include "engine/AudioEditor.h"
#include "engine/DocumentTrain.h"
#include "engine/LevelConversion.h"
#include "engine/MemoryStorage.h"
#include "engine/ProgressFactory.h"
#include "engine/Texts.h"
#include "engine/Train.h"
#include "tests/engine/SoundFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

using namespace EffectTest;

namespace {

// Serves two purposes: a level that the stored blocks must refuse, and the mark in a MatchCase row
// for a read that must fail.
constexpr double LevelNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double LevelInf = std::numeric_limits<double>::infinity();

// Stored settings keep their levels as doubles of eight bytes laid end to end, so the same helper
// builds the blocks to read and the bytes expected back from Written.
Bytes LevelDoubles(std::initializer_list<double> values)
{
    Bytes b;
    for (double v : values)
        PutDouble(b, v);
    return b;
}

// A stereo ramp: frame i holds (0.01 i, -0.02 i).
std::vector<float> LevelRamp(int frames)
{
    // The two channels differ in sign and slope, so swapped channels or a shifted frame show up in
    // a comparison: frame 3 is (0.03, -0.06). Twenty frames reach only 0.19 and -0.38, well inside
    // full scale.
    return Frames(frames, 2, [](int64_t i, int c) { return c ? -0.02 * i : 0.01 * i; });
}

// ---- change volume ----

TEST(ChangeVolume, AFreshEffectLeavesTheSamples)
{
    // No gain is set and no block is read, so this pins the default gain at 1.
    EffectPtr effect = Make(Text::ChangeVolume);
    auto source = Source(LevelRamp(20), 2);
    EXPECT_EQ(Through(*effect, *source), LevelRamp(20));
}

TEST(ChangeVolume, StoredGainScalesBothChannels)
{
    EffectPtr effect = Make(Text::ChangeVolume);
    Stored block(LevelDoubles({0.5}));
    ASSERT_TRUE(effect->ReadConfig(block.get()));
    EXPECT_EQ(As<VolumeEffect>(effect).Gain(), 0.5);
    auto source = Source(LevelRamp(20), 2);
    const std::vector<float> out = Through(*effect, *source);
    const std::vector<float> in = LevelRamp(20);
    // The comparison can be exact because 0.5 is a power of two: multiplying by it changes a
    // float's exponent and rounds nothing.
    for (size_t k = 0; k < in.size(); ++k)
        EXPECT_EQ(out[k], in[k] * 0.5f) << k;
    // The block is the gain as one little-endian double.
    EXPECT_EQ(Written(*effect), LevelDoubles({0.5}));
}

// Applied from the menu to a selection long enough that the bulk of its result is made past the processor's caches,
// change volume makes every frame the gain times the frame, bit for bit, in every build of the vector routines, and
// leaves an unselected channel as it was.
TEST(ChangeVolume, ALongSelectionFromTheMenuIsEveryFrameTimesTheGain)
{
    // A stereo frame takes 8 bytes, so the division turns the byte count into frames; the 70000
    // frames on top put another 560000 bytes of result ahead of a tail of that size.
    const int64_t frames = TransformWriter::kCachedTailBytes / (2 * sizeof(float)) + 70000;
    // The ramp restarts every 9973 frames, an odd length, so two frames a power of two apart hold
    // different values and a block written to the wrong place is noticed. The left channel climbs
    // to about 29.9, so the result must also come through without being clipped at full scale.
    const std::vector<float> in = Frames(frames, 2, [](int64_t i, int c) { return (c ? -1e-3 : 3e-3) * (i % 9973); });
    // A float, not a double: the expected samples are then made by one single-precision
    // multiplication, which is what a bit for bit comparison needs.
    const float gain = 0.7f;
    InEveryBuild([&](const std::string& build) {
        for (const int selection : {Sfx::MaskBoth, Sfx::MaskLeft}) {
            SCOPED_TRACE(build + (selection == Sfx::MaskBoth ? ", both channels" : ", the left channel"));
            AudioEditor sound(0.0, 44100, 2, AudioEditor::StorageMemory);
            RegionRef storage = MakeRegion<MemoryStorage>(frames, 2, false);
            // The samples have to be written before the region is moved into the link below, since
            // storage no longer holds it afterwards.
            storage->Write(in.data(), 0, static_cast<int>(frames));
            sound.AppendLink(VirtualStorage::RegionLink(std::move(storage)));
            sound.SetStart(0);
            sound.SetFinish(frames);
            sound.SetChannelSelection(selection);
            EffectManager manager(BuiltinModuleName, &BuiltinEffectRecord(), false);
            TrainEffect train(&sound, nullptr);
            Sfx::Effect* effect = nullptr;
            // A null result means success here; the effect that was made comes back through the
            // reference argument, and the cast below relies on it being set.
            ASSERT_EQ(AddEffectToTrain(manager, LocationOf(Text::ChangeVolume), train, effect, "", nullptr), nullptr);
            // Casting to a reference makes a wrong effect type throw std::bad_cast at this point
            // instead of giving a null pointer to follow.
            ASSERT_TRUE(dynamic_cast<VolumeEffect&>(*effect).SetGain(gain));
            train.Rewind();
            ASSERT_TRUE(sound.ApplyEffect(effect->GetName(), train, 0.0, 1.0, nullptr));
            std::vector<float> expected = in;
            // Samples are interleaved, so even indexes are the left channel. With only the left
            // selected, odd indexes keep their input value.
            for (size_t k = 0; k < expected.size(); ++k)
                if (k % 2 == 0 || selection == Sfx::MaskBoth)
                    expected[k] *= gain;
            const std::vector<float> made = SoundFixtures::ReadAll(sound);
            EXPECT_EQ(made.size(), expected.size());
            // Comparing bits is stricter than comparing values: the right channel's ramp starts at
            // -0.0, which equals 0.0 as a number but not in its sign bit. A result of -1 means no
            // difference was found.
            EXPECT_EQ(FirstDifferentBits(made, expected), -1);
        }
    });
}

TEST(ChangeVolume, BadBlocksChangeNothing)
{
    EffectPtr effect = Make(Text::ChangeVolume);
    auto& volume = As<VolumeEffect>(effect);
    // A value that is neither the default nor one of the refused ones, and exact in a float, so
    // any change made by a refused block is visible.
    volume.SetGain(0.25);
    // Too short: the stream's exception leaves the effect, as callers of this effect expect.
    Stored shortBlock(Bytes{0, 0, 0, 0, 0, 0, 0xE0});
    // Seven bytes are one short of the double. The failure is an exception here, while a complete
    // block with a bad value makes ReadConfig return false.
    EXPECT_THROW(effect->ReadConfig(shortBlock.get()), Sbase::ConfigException);
    EXPECT_EQ(volume.Gain(), 0.25);
    // -0.5 and 10.5 lie just outside the range of 0 to 10. 1e300 is finite as a double but too
    // large for a float, so the range has to be checked before the value is narrowed.
    for (double bad : {LevelNaN, LevelInf, -LevelInf, -0.5, 10.5, 1e300}) {
        Stored block(LevelDoubles({bad}));
        EXPECT_FALSE(effect->ReadConfig(block.get())) << bad;
        EXPECT_EQ(volume.Gain(), 0.25) << bad;
    }
    // The ends of the range are settings.
    for (double good : {0.0, 10.0, 1e-8}) {
        Stored block(LevelDoubles({good}));
        EXPECT_TRUE(effect->ReadConfig(block.get())) << good;
        // The gain is compared at float precision because 1e-8 has no exact float; the double
        // itself would not match.
        EXPECT_EQ(volume.Gain(), static_cast<float>(good));
    }
}

// ---- match volume ----

struct MatchCase {
    // Printed with a failing check to tell which row it came from.
    const char* what;
    // -1 stands for both channels, 1 for the left alone and 2 for the right alone.
    int mask;
    // Left first, then right, as for the peaks below. They are linear levels, not dB.
    double averages[2];
    double peaks[2];
    // What to do when the gain would lift the peak above 1: 0 lets it clip, 1 lowers the gain to 1
    // / peak, 2 makes the read fail.
    int32_t mode;
    double target;
    // What SetTarget returns: target over average, before clipping is considered. It can therefore
    // differ from the gain below.
    double ratio;
    double gain; // NaN: the read fails with status 22
};

// The measured levels are written straight into the effect, so each row controls them without an
// analysis. With average 0.05 and target 0.1 the ratio is 2; a peak of 0.6 would become 1.2, so
// mode 1 settles for 1 / 0.6, about 1.67, and mode 2 refuses. With averages of 0 there is nothing
// to divide by and the ratio is 1.
TEST(MatchVolume, GainFromTheMeasuredLevels)
{
    const MatchCase cases[] = {
        {"no analysis", -1, {0, 0}, {0, 0}, 0, 0.5, 1.0, 1.0},
        {"average 0.05 to 0.1", -1, {0.05, 0.05}, {0.3, 0.3}, 0, 0.1, 2.0, 2.0},
        {"clipping allowed", -1, {0.05, 0.05}, {0.6, 0.6}, 0, 0.1, 2.0, 2.0},
        {"clipping avoided", -1, {0.05, 0.05}, {0.6, 0.6}, 1, 0.1, 2.0, 1.0 / 0.6},
        {"clipping refused", -1, {0.05, 0.05}, {0.6, 0.6}, 2, 0.1, 2.0, LevelNaN},
        {"left selected: left average", 1, {0.05, 0.2}, {0.1, 0.1}, 0, 0.1, 2.0, 2.0},
        {"right selected: right average", 2, {0.05, 0.2}, {0.1, 0.1}, 0, 0.1, 0.5, 0.5},
        {"both: the larger average", -1, {0.05, 0.2}, {0.1, 0.1}, 0, 0.1, 0.5, 0.5},
        // Only the processed channel's peak counts for clipping.
        {"left selected, loud right: no lowering", 1, {0.05, 0.05}, {0.4, 0.9}, 1, 0.1, 2.0, 2.0},
        {"left selected, loud right: no refusal", 1, {0.05, 0.05}, {0.4, 0.9}, 2, 0.1, 2.0, 2.0},
        {"right selected, loud right: lowered", 2, {0.05, 0.05}, {0.4, 0.9}, 1, 0.1, 2.0, 1.0 / 0.9},
    };
    for (const MatchCase& c : cases) {
        EffectPtr effect = Make(Text::MatchVolume);
        auto& match = As<MatchEffect>(effect);
        auto source = Source(Frames(16, 2, [](int64_t, int) { return 0.3; }), 2, c.mask);
        // The source carries the channel selection, and the ratio depends on it, so it is attached
        // before SetTarget is called.
        ASSERT_TRUE(effect->SetSource(source.get()));
        match.leftAverage = c.averages[0];
        match.rightAverage = c.averages[1];
        match.leftPeak = c.peaks[0];
        match.rightPeak = c.peaks[1];
        match.SetClipping(c.mode);
        EXPECT_DOUBLE_EQ(match.SetTarget(c.target), c.ratio) << c.what;
        effect->Rewind();
        float block[32];
        const int n = effect->Read(block, 16);
        // NaN is not equal even to itself, so the mark has to be tested with isnan. The row ends
        // here because a failed read leaves no samples in the block to compare.
        if (std::isnan(c.gain)) {
            EXPECT_EQ(n, -Serr::StatusBeyondRange) << c.what;
            continue;
        }
        ASSERT_EQ(n, 16) << c.what;
        EXPECT_FLOAT_EQ(match.Gain(), static_cast<float>(c.gain)) << c.what;
        // The first two floats are the left and right samples of frame 0. An unselected channel
        // must keep its 0.3 whatever the gain.
        EXPECT_FLOAT_EQ(block[0], c.mask == 2 ? 0.3f : 0.3f * static_cast<float>(c.gain)) << c.what;
        EXPECT_FLOAT_EQ(block[1], c.mask == 1 ? 0.3f : 0.3f * static_cast<float>(c.gain)) << c.what;
    }
}

TEST(MatchVolume, AnalysisMeasuresTheGatedLevelOfTheSound)
{
    // A second of silence and a second of a tone of peak 0.5: the silence does not lower the level.
    const std::vector<float> in = Frames(88200, 2, [](int64_t i, int c) {
        // 441 Hz at 44100 frames a second gives periods of exactly 100 frames. A frame therefore
        // falls on each crest, which lets the peak be checked closely, and the level over whole
        // periods is the peak divided by the square root of 2.
        return i < 44100 ? 0.0 : (c ? 0.25 : 0.5) * std::sin(2 * M_PI * 441 * i / 44100.0);
    });
    EffectPtr effect = Make(Text::MatchVolume);
    auto& match = As<MatchEffect>(effect);
    auto source = Source(in, 2);
    ASSERT_TRUE(effect->SetSource(source.get()));
    ASSERT_TRUE(effect->Analyze(new HeadlessProgress));
    EXPECT_NEAR(match.leftAverage, 0.5 / std::sqrt(2.0), 2e-3);
    EXPECT_NEAR(match.rightAverage, 0.25 / std::sqrt(2.0), 2e-3);
    EXPECT_NEAR(match.leftPeak, 0.5, 1e-4);
    EXPECT_NEAR(match.rightPeak, 0.25, 1e-4);
    // The default target, -18 dB, over the larger average.
    EXPECT_NEAR(match.SetTarget(match.Target()), DbToGain(-18) / match.leftAverage, 1e-9);

    auto* cancelling = new HeadlessProgress;
    cancelling->cancelAfterUpdates = 0;
    EXPECT_FALSE(effect->Analyze(cancelling));
}

TEST(MatchVolume, StoredBlocks)
{
    EffectPtr effect = Make(Text::MatchVolume);
    auto& match = As<MatchEffect>(effect);
    EXPECT_NEAR(match.Target(), 0.125893, 1e-6); // -18 dB
    EXPECT_EQ(match.ClippingMode(), 0);

    Bytes full = LevelDoubles({0.25});
    // The mode follows the target as a 32-bit integer. 2 differs from the default 0, so the check
    // below proves that it was really read.
    PutInt32(full, 2);
    Stored fullBlock(full);
    ASSERT_TRUE(effect->ReadConfig(fullBlock.get()));
    EXPECT_EQ(match.Target(), 0.25);
    EXPECT_EQ(match.ClippingMode(), 2);
    EXPECT_EQ(Written(*effect), full); // 12 bytes: target, then mode

    // The older block holds the target alone: the mode reads as 0.
    Stored older(LevelDoubles({0.5}));
    // The mode is still 2 from the block before, so a 0 afterwards shows that a missing mode is
    // reset and not kept.
    ASSERT_TRUE(effect->ReadConfig(older.get()));
    EXPECT_EQ(match.Target(), 0.5);
    EXPECT_EQ(match.ClippingMode(), 0);

    // Refused, with nothing changed: shorter than the target, targets outside -40..0 dB, unknown modes.
    std::vector<Bytes> bad = {Bytes{1, 2, 3, 4}, LevelDoubles({LevelNaN}), LevelDoubles({0.0}), LevelDoubles({1.5}),
                              LevelDoubles({0.005})};
    // The values on either side of the known modes 0 to 2. Their target of 0.2 is acceptable by
    // itself, so it must not be stored before the mode has been checked.
    for (int32_t mode : {3, -1}) {
        Bytes b = LevelDoubles({0.2});
        PutInt32(b, mode);
        bad.push_back(b);
    }
    for (const Bytes& b : bad) {
        Stored block(b);
        // A block too short for the target is refused with false here, where change volume and
        // maximize let the stream's exception out.
        EXPECT_FALSE(effect->ReadConfig(block.get())) << b.size();
        EXPECT_EQ(match.Target(), 0.5);
        EXPECT_EQ(match.ClippingMode(), 0);
    }
}

// ---- maximize ----

TEST(Maximize, GainIsTheTargetOverThePeakOfTheProcessedChannels)
{
    // The gain is the target over the larger peak among the selected channels: peaks 0.5 and 0.25
    // give 2 for both channels, but 1 / 0.25 = 4 for the right alone. A peak of 5e-8 counts as
    // silence; dividing by it would give a gain of twenty million.
    struct Case {
        int mask;
        double peaks[2];
        double target;
        float gain;
    } cases[] = {
        {-1, {0.5, 0.25}, 1.0, 2.0f},
        {1, {0.5, 0.25}, 1.0, 2.0f},
        {2, {0.5, 0.25}, 1.0, 4.0f},
        {-1, {5e-8, 0.0}, 1.0, 1.0f}, // silence: unchanged
        {-1, {1.0, 1.0}, DbToGain(-6.0206), 0.5f},
    };
    for (const Case& c : cases) {
        EffectPtr effect = Make(Text::MaximizeVolume);
        auto& maximize = As<MaximizeEffect>(effect);
        auto source = Source(LevelRamp(4), 2, c.mask);
        ASSERT_TRUE(effect->SetSource(source.get()));
        maximize.leftPeak = c.peaks[0];
        maximize.rightPeak = c.peaks[1];
        maximize.SetTarget(c.target);
        EXPECT_NEAR(maximize.Gain(), c.gain, 1e-5) << c.mask << " " << c.peaks[0];
    }
}

TEST(Maximize, AnalysisFindsEachPeakAndWhereItFirstOccurs)
{
    // A quiet wave of at most 0.1 lies under the planted peaks, so the analysis has to pick them
    // out of moving samples. The left one at frame 300 is negative, so peaks must be taken by
    // magnitude.
    std::vector<float> in = Frames(1000, 2, [](int64_t i, int c) { return 0.1 * std::sin(0.05 * i + c); });
    in[2 * 300] = -0.8f; // left: two equal peaks, the first one counts
    in[2 * 700] = 0.8f;
    in[2 * 500 + 1] = 0.6f;
    EffectPtr effect = Make(Text::MaximizeVolume);
    auto& maximize = As<MaximizeEffect>(effect);
    auto source = Source(in, 2);
    ASSERT_TRUE(effect->SetSource(source.get()));
    ASSERT_TRUE(effect->Analyze(new HeadlessProgress));
    EXPECT_FLOAT_EQ(static_cast<float>(maximize.leftPeak), 0.8f);
    EXPECT_FLOAT_EQ(static_cast<float>(maximize.rightPeak), 0.6f);
    // Peak times are in seconds from the start: the frame number over the sample rate.
    EXPECT_DOUBLE_EQ(maximize.leftPeakTime, 300 / 44100.0);
    EXPECT_DOUBLE_EQ(maximize.rightPeakTime, 500 / 44100.0);
    maximize.SetTarget(1.0);
    const std::vector<float> out = SxTest::ReadAll(*effect);
    // The larger peak, 0.8, sets a gain of 1.25 for both channels, which brings this sample
    // exactly to the target.
    EXPECT_FLOAT_EQ(out[2 * 700], 1.0f);

    auto* cancelling = new HeadlessProgress;
    cancelling->cancelAfterUpdates = 0;
    EXPECT_FALSE(effect->Analyze(cancelling));
}

TEST(Maximize, StoredBlocks)
{
    EffectPtr effect = Make(Text::MaximizeVolume);
    auto& maximize = As<MaximizeEffect>(effect);
    EXPECT_EQ(maximize.Target(), 1.0);
    Stored block(LevelDoubles({0.5}));
    ASSERT_TRUE(effect->ReadConfig(block.get()));
    EXPECT_EQ(maximize.Target(), 0.5);
    EXPECT_EQ(Written(*effect), LevelDoubles({0.5}));
    Stored shortBlock(Bytes{0, 0, 0, 0});
    EXPECT_THROW(effect->ReadConfig(shortBlock.get()), Sbase::ConfigException);
    // The list holds values that are not finite, zero, a negative, and one value beyond each end
    // of the accepted range. None equals the stored 0.5, so the single check after the loop would
    // reveal any that was taken.
    for (double bad : {LevelNaN, LevelInf, 0.0, -1.0, 5e-5, 10.01}) {
        Stored b(LevelDoubles({bad}));
        EXPECT_FALSE(effect->ReadConfig(b.get())) << bad;
    }
    EXPECT_EQ(maximize.Target(), 0.5);
}

// ---- offset ----

TEST(Offset, ScanFindsTheOffsetsThatCancelTheMean)
{
    // Left averages 0.01, right -0.02.
    const std::vector<float> in = Frames(4000, 2, [](int64_t i, int c) {
        // 4000 frames hold 40 whole periods of 100, so the wave adds up to zero and each channel's
        // mean is just its constant.
        const double wave = 0.3 * std::sin(2 * M_PI * i / 100.0);
        return c ? wave - 0.02 : wave + 0.01;
    });
    EffectPtr effect = Make(Text::Offset);
    auto& offset = As<OffsetEffect>(effect);
    auto source = Source(in, 2);
    ASSERT_TRUE(effect->SetSource(source.get()));
    EXPECT_FALSE(offset.CanScan()); // no progress object yet
    // For this effect Analyze hands over the progress object; the measuring itself is done by
    // Scan, which is why CanScan changes between the two checks.
    ASSERT_TRUE(effect->Analyze(new HeadlessProgress));
    ASSERT_TRUE(offset.CanScan());
    ASSERT_TRUE(offset.Scan());
    // The offset is the negated mean, since it will be added to each sample.
    EXPECT_NEAR(offset.LeftOffset(), -0.01, 1e-6);
    EXPECT_NEAR(offset.RightOffset(), 0.02, 1e-6);
    // The offsets cancel the mean.
    const std::vector<float> out = SxTest::ReadAll(*effect);
    double left = 0, right = 0;
    for (size_t i = 0; i < out.size(); i += 2)
        left += out[i], right += out[i + 1];
    EXPECT_NEAR(left / 4000, 0.0, 1e-6);
    EXPECT_NEAR(right / 4000, 0.0, 1e-6);
}

TEST(Offset, OnlyTheSelectedChannelChanges)
{
    EffectPtr effect = Make(Text::Offset);
    // The right offset is deliberately not zero: if the selection were ignored, the right channel
    // would move by 0.5.
    As<OffsetEffect>(effect).SetOffsets(0.25, 0.5);
    auto source = Source(LevelRamp(10), 2, Sfx::MaskLeft);
    const std::vector<float> out = Through(*effect, *source);
    const std::vector<float> in = LevelRamp(10);
    for (size_t i = 0; i < in.size(); i += 2) {
        EXPECT_FLOAT_EQ(out[i], in[i] + 0.25f);
        EXPECT_EQ(out[i + 1], in[i + 1]);
    }
}

TEST(Offset, TheScanWaitsForARewindAfterAReadAndNeedsARange)
{
    EffectPtr effect = Make(Text::Offset);
    auto& offset = As<OffsetEffect>(effect);
    auto source = Source(LevelRamp(10), 2);
    ASSERT_TRUE(effect->SetSource(source.get()));
    ASSERT_TRUE(effect->Analyze(new HeadlessProgress));
    float block[20];
    ASSERT_EQ(effect->Read(block, 5), 5); // a preview read through the effect
    // The read has moved the effect five frames on, and a scan has to begin at the start of the
    // range. Both calls refuse until Rewind.
    EXPECT_FALSE(offset.CanScan());
    EXPECT_FALSE(offset.Scan());
    effect->Rewind();
    EXPECT_TRUE(offset.CanScan());

    // A range that ends where it starts cannot be scanned.
    EffectPtr empty = Make(Text::Offset);
    auto nothing = std::make_unique<SxTest::RangeSource>(LevelRamp(10), 2, 4, 4);
    ASSERT_TRUE(empty->SetSource(nothing.get()));
    // With the progress object in place, the empty range is the one reason left for CanScan to
    // refuse.
    ASSERT_TRUE(empty->Analyze(new HeadlessProgress));
    EXPECT_FALSE(As<OffsetEffect>(empty).CanScan());

    // A cancelled scan leaves the offsets.
    offset.SetOffsets(0.125, -0.125);
    // Analyze accepts this progress and returns true although it is set to cancel; the
    // cancellation takes effect only in Scan. A completed scan of this ramp would have stored
    // -0.045 and 0.09, so the unchanged offsets show that nothing was written.
    ASSERT_TRUE(effect->Analyze([] {
        auto* p = new HeadlessProgress;
        p->cancelAfterUpdates = 0;
        return p;
    }()));
    EXPECT_FALSE(offset.Scan());
    EXPECT_EQ(offset.LeftOffset(), 0.125);
    EXPECT_EQ(offset.RightOffset(), -0.125);
}

TEST(Offset, StoredBlocks)
{
    EffectPtr effect = Make(Text::Offset);
    auto& offset = As<OffsetEffect>(effect);
    Stored block(LevelDoubles({-0.25, 0.75}));
    ASSERT_TRUE(effect->ReadConfig(block.get()));
    EXPECT_EQ(offset.LeftOffset(), -0.25);
    EXPECT_EQ(offset.RightOffset(), 0.75);
    EXPECT_EQ(Written(*effect), LevelDoubles({-0.25, 0.75}));
    // A block that ends after the left offset changes neither.
    Stored shortBlock(LevelDoubles({0.5}));
    // The 0.5 is a valid left offset, so it must be held back until the right one has been read
    // too.
    EXPECT_THROW(effect->ReadConfig(shortBlock.get()), Sbase::ConfigException);
    // Each pair joins one acceptable offset with one outside -1 to 1 or not finite, on either
    // side, so both have to be checked before either is stored.
    for (const Bytes& b : {LevelDoubles({1.5, 0.0}), LevelDoubles({0.0, -1.01}), LevelDoubles({LevelNaN, 0.0}),
                           LevelDoubles({0.0, LevelInf})}) {
        Stored bad(b);
        EXPECT_FALSE(effect->ReadConfig(bad.get()));
    }
    EXPECT_EQ(offset.LeftOffset(), -0.25);
    EXPECT_EQ(offset.RightOffset(), 0.75);
}

// ---- fades ----

std::vector<float> Gains(Sfx::Effect& effect, int frames, int block = Sfx::BlockFrames)
{
    // A mono source of ones makes every output sample equal to the gain applied to it. Its length
    // matters as well, because the ramp is spread over the whole source.
    auto source = Source(std::vector<float>(static_cast<size_t>(frames), 1.0f), 1);
    return Through(effect, *source, block);
}

// Frame i of n gets start + (end - start) * i / n, so the end value would fall on the frame after
// the last. In logarithmic mode the levels are in dB and the line runs in dB: 0 to -60 over three
// frames passes 0, -20 and -40 dB, which are gains of 1, 0.1 and 0.01.
TEST(Fade, RampsEndOneStepShortOfTheirEndValue)
{
    struct Case {
        const char* what;
        Text name;
        FadeEffect::Settings settings;
        std::vector<float> gains;
    } cases[] = {
        {"fade in, defaults", Text::FadeIn, {0.0, 1.0, 0}, {0.0f, 0.25f, 0.5f, 0.75f}},
        {"fade out, defaults", Text::FadeOut, {1.0, 0.0, 0}, {1.0f, 0.75f, 0.5f, 0.25f}},
        {"fade out, 0 to -60 dB", Text::FadeOut, {0.0, -60.0, 1}, {1.0f, 0.1f, 0.01f}},
        {"fade in from -40 dB", Text::FadeIn, {-40.0, 0.0, 1}, {0.01f, 0.1f}},
        {"one frame: the start value", Text::FadeIn, {0.25, 1.0, 0}, {0.25f}},
    };
    for (const Case& c : cases) {
        EffectPtr effect = Make(c.name);
        auto& fade = As<FadeEffect>(effect);
        // True for the first row only, and it has to come before SetSettings, which overwrites the
        // defaults being checked.
        if (c.name == Text::FadeIn && c.settings.start == 0.0 && !c.settings.logarithmic) {
            EXPECT_EQ(fade.Current().start, 0.0);
            EXPECT_EQ(fade.Current().end, 1.0); // the defaults are the case
        }
        fade.SetSettings(c.settings);
        // Reading one frame at a time makes the ramp carry on across reads; a gain restarted on
        // each read would repeat the start value.
        const std::vector<float> out = Gains(*effect, static_cast<int>(c.gains.size()), 1);
        ASSERT_EQ(out.size(), c.gains.size()) << c.what;
        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_NEAR(out[i], c.gains[i], 1e-6) << c.what << " frame " << i;
    }
    EffectPtr out = Make(Text::FadeOut);
    EXPECT_EQ(As<FadeEffect>(out).Current().start, 1.0);
    EXPECT_EQ(As<FadeEffect>(out).Current().end, 0.0);
    EXPECT_TRUE(As<FadeEffect>(out).FadesOut());
}

TEST(Fade, SeekContinuesTheRampFromThere)
{
    EffectPtr effect = Make(Text::FadeIn);
    auto source = Source(std::vector<float>(100, 1.0f), 1);
    ASSERT_TRUE(effect->SetSource(source.get()));
    effect->Rewind();
    // Seek takes seconds. Frame 40 of 100 on a ramp from 0 to 1 has gain 0.40, and the fourth
    // frame read, frame 43, has 0.43.
    ASSERT_TRUE(effect->Seek(40 / 44100.0));
    float block[4];
    ASSERT_EQ(effect->Read(block, 4), 4);
    EXPECT_NEAR(block[0], 0.4f, 1e-6);
    EXPECT_NEAR(block[3], 0.43f, 1e-6);
}

TEST(Fade, StoredBlocks)
{
    EffectPtr effect = Make(Text::FadeOut);
    auto& fade = As<FadeEffect>(effect);
    Bytes full = LevelDoubles({0.0, -24.0});
    // The logarithmic flag is a single byte after the two doubles.
    full.push_back(1);
    Stored block(full);
    ASSERT_TRUE(effect->ReadConfig(block.get()));
    EXPECT_EQ(fade.Current().end, -24.0);
    EXPECT_EQ(fade.Current().logarithmic, 1);
    EXPECT_EQ(Written(*effect), full); // 17 bytes

    // Ten bytes: the exception leaves ReadConfig and even the start, read whole, is not taken.
    Bytes ten = LevelDoubles({0.5});
    // Two bytes of the end value follow a complete and valid start of 0.5, so the stream runs out
    // in the middle of the second field.
    ten.push_back(0);
    ten.push_back(0);
    Stored shortBlock(ten);
    EXPECT_THROW(effect->ReadConfig(shortBlock.get()), Sbase::ConfigException);
    EXPECT_EQ(fade.Current().start, 0.0);

    auto record = [](double start, double end, uint8_t log) {
        Bytes b = LevelDoubles({start, end});
        b.push_back(log);
        return b;
    };
    // The first record has valid linear levels and fails on its flag alone. The accepted range
    // depends on the flag: 1.5 and -0.1 are refused as linear gains, -200 and 6 as dB.
    for (const Bytes& b : {record(0.0, 1.0, 2), record(1.5, 0.0, 0), record(-0.1, 1.0, 0), record(0.0, -200.0, 1),
                           record(0.0, 6.0, 1), record(LevelNaN, 0.0, 1), record(0.0, LevelInf, 0)}) {
        Stored bad(b);
        EXPECT_FALSE(effect->ReadConfig(bad.get()));
    }
    // All three settings are checked because they belong together: the end of -24 is a level only
    // while the flag says dB.
    EXPECT_EQ(fade.Current().start, 0.0);
    EXPECT_EQ(fade.Current().end, -24.0);
    EXPECT_EQ(fade.Current().logarithmic, 1);
}

} // namespace
