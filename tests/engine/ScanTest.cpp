#include "engine/Scan.h"
#include "engine/ProgressFactory.h"
#include "engine/Serr.h"

#include "StageSources.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

using SxTest::RangeSource;
using SxTest::ReadAll;

namespace {

TEST(ScanLevels, MonoMirrorsAndStereoFindsPeakTimes)
{
    RangeSource mono(std::vector<float>(20000, -0.5f), 1);
    TransformScanLevels scan;
    ASSERT_TRUE(scan.SetSource(&mono));
    EXPECT_EQ(ReadAll(scan, 3000).size(), 20000u);
    EXPECT_EQ(scan.counted, 20000);
    EXPECT_DOUBLE_EQ(scan.leftMean, -0.5);
    EXPECT_DOUBLE_EQ(scan.rightMean, -0.5);
    EXPECT_DOUBLE_EQ(scan.leftPeak, 0.5);
    EXPECT_DOUBLE_EQ(scan.rightPeak, 0.5);
    EXPECT_DOUBLE_EQ(scan.leftPeakTime, 0.0);
    EXPECT_DOUBLE_EQ(scan.rightPeakTime, 0.0);

    // Stereo: left 0.25 with a dip to -0.75 at frame 441 (10 ms), right 0 with 0.5 at frame 8820 (200 ms,
    // in the second block); the first of two equal peaks keeps its time.
    std::vector<float> samples(2 * 10000);
    for (int i = 0; i < 10000; ++i)
        samples[2 * i] = 0.25f;
    samples[2 * 441] = -0.75f;
    samples[2 * 8820 + 1] = 0.5f;
    samples[2 * 9000 + 1] = -0.5f;
    RangeSource stereo(samples, 2);
    ASSERT_TRUE(scan.SetSource(&stereo));
    scan.Rewind();
    EXPECT_EQ(scan.counted, 0);
    EXPECT_EQ(scan.leftPeak, 0.0);
    ReadAll(scan);
    EXPECT_DOUBLE_EQ(scan.leftPeak, 0.75);
    EXPECT_DOUBLE_EQ(scan.leftPeakTime, 0.01);
    EXPECT_DOUBLE_EQ(scan.rightPeak, 0.5);
    EXPECT_DOUBLE_EQ(scan.rightPeakTime, 0.2);
    EXPECT_NEAR(scan.leftMean, (9999 * 0.25 - 0.75) / 10000.0, 1e-12);
    EXPECT_NEAR(scan.rightMean, 0.0, 1e-12);

    // A failure is handed on and leaves the results alone.
    stereo.Rewind();
    stereo.failure = Serr::StatusCorrupt;
    float block[2 * 8];
    EXPECT_EQ(scan.Read(block, 8), -Serr::StatusCorrupt);
    EXPECT_EQ(scan.counted, 10000);
}

TEST(ShortPeakLevel, SlidingMaximum)
{
    ShortPeakLevel three(3);
    std::vector<float> got;
    for (float s : {0.9f, -0.1f, 0.1f, 0.1f})
        got.push_back(three.Add(s));
    EXPECT_EQ(got, (std::vector<float>{0.9f, 0.9f, 0.9f, 0.1f}));

    ShortPeakLevel empty(0);
    EXPECT_EQ(empty.Add(0.7f), 0.0f);
    empty.Resize(0);
    EXPECT_EQ(empty.Add(0.7f), 0.0f);

    // Against a brute-force window over random samples, with ties and a ring that is resized and reset.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> level(-8, 8);
    for (int n : {1, 2, 5, 221}) {
        ShortPeakLevel peak(3);
        peak.Add(1.0f);
        peak.Resize(n);
        std::vector<float> history;
        for (int i = 0; i < 3000; ++i) {
            const float s = level(random) / 8.0f;
            history.push_back(std::fabs(s));
            float expected = 0.0f;
            for (int k = std::max(0, static_cast<int>(history.size()) - n); k < static_cast<int>(history.size()); ++k)
                expected = std::max(expected, history[k]);
            ASSERT_EQ(peak.Add(s), expected) << "n " << n << " sample " << i;
        }
    }
}

// One second of silence, one second of a 0.5 sine, one second of silence: the gated RMS is the tone's.
TEST(ScanAverage, PausesDoNotLowerTheLevel)
{
    const int rate = 44100;
    for (int channels : {1, 2}) {
        std::vector<float> samples(static_cast<size_t>(3 * rate) * channels, 0.0f);
        for (int i = rate; i < 2 * rate; ++i) {
            const float v = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 441.0 * i / rate));
            samples[static_cast<size_t>(i) * channels] = v;
            if (channels == 2)
                samples[static_cast<size_t>(i) * channels + 1] = 0.25f * v;
        }
        RangeSource source(samples, channels);
        TransformScanAverage scan;
        ASSERT_TRUE(scan.SetSource(&source));
        EXPECT_EQ(scan.leftDetector.count, 221);
        EXPECT_EQ(scan.rightDetector.count, channels == 2 ? 221 : 0);
        for (int pass = 0; pass < 2; ++pass) {
            ReadAll(scan, 4000);
            EXPECT_NEAR(scan.leftRms, 0.5 / std::sqrt(2.0), 0.003) << channels;
            EXPECT_NEAR(scan.leftPeak, 0.5, 1e-3);
            // Only the tone and its 5 ms tail pass the gate.
            EXPECT_GT(scan.leftCount, rate - 200);
            EXPECT_LT(scan.leftCount, rate + rate / 100);
            if (channels == 1) {
                EXPECT_EQ(scan.rightRms, scan.leftRms);
                EXPECT_EQ(scan.rightPeak, scan.leftPeak);
            } else {
                EXPECT_NEAR(scan.rightRms, 0.125 / std::sqrt(2.0), 0.001);
            }
            scan.Rewind(); // results start again from nothing
            EXPECT_EQ(scan.leftCount, 0);
            EXPECT_EQ(scan.leftRms, 0.0);
        }
    }
}

// A mono document of `frames` frames whose listed frames are loud (0.5); everything else is at 0.01.
std::vector<float> Bursts(int frames, std::initializer_list<std::pair<int, int>> loud)
{
    std::vector<float> samples(frames, 0.01f);
    for (auto [from, to] : loud)
        for (int i = from; i < to; ++i)
            samples[i] = (i % 2) ? 0.5f : -0.5f;
    return samples;
}

// Keeps a copy of its counts when the scan releases it.
struct WatchedProgress : HeadlessProgress {
    explicit WatchedProgress(HeadlessProgress* copy) : copy(copy) {}
    void Release() override
    {
        *copy = *this;
        delete this;
    }
    HeadlessProgress* copy;
};

TEST(TrimSilence, FindsTheLoudPartAcrossBlocks)
{
    struct Case {
        const char* what;
        std::vector<float> samples;
        int64_t first, last; // the range read of the document
        int64_t keepFrom, keepTo;
    } cases[] = {
        {"quiet", Bursts(1000, {}), 0, 1000, 0, 1},
        {"four loud frames are no run", Bursts(1000, {{300, 304}}), 0, 1000, 0, 1},
        {"one burst", Bursts(1000, {{100, 200}}), 0, 1000, 105, 195},
        {"range in the middle", Bursts(1000, {{100, 200}, {700, 800}}), 150, 750, 155, 745},
        {"two bursts blocks apart", Bursts(40000, {{20, 30}, {9000, 9005}, {30000, 30020}}), 0, 40000, 25, 30015},
        {"loud to the very end", Bursts(20000, {{0, 20000}}), 0, 20000, 5, 19995},
        // One burst shorter than the backward block: the backward pass finds the same run the forward pass found.
        {"one short burst", Bursts(1000, {{500, 510}}), 0, 1000, 505, 505},
        {"a burst of exactly one run", Bursts(1000, {{500, 505}}), 0, 1000, 505, 500},
        {"a short burst in a range", Bursts(1000, {{500, 507}}), 200, 900, 505, 502},
        // A quiet range keeps its own first frame, wherever it starts.
        {"quiet range in the middle", Bursts(1000, {{100, 200}}), 300, 800, 300, 301},
    };
    for (const Case& c : cases) {
        RangeSource source(c.samples, 1, c.first, c.last);
        source.block = 3000; // a source that hands out less than asked
        TransformTrimSilence trim(0.1);
        ASSERT_TRUE(trim.SetSource(&source));
        HeadlessProgress seen;
        auto* watch = new WatchedProgress(&seen);
        const bool done = trim.Scan(watch);
        EXPECT_TRUE(done) << c.what;
        EXPECT_EQ(trim.keepFrom, c.keepFrom) << c.what;
        EXPECT_EQ(trim.keepTo, c.keepTo) << c.what;
        EXPECT_EQ(seen.shows, 1) << c.what;
        EXPECT_EQ(seen.finishes, 1) << c.what;
        EXPECT_GE(seen.updates, 1) << c.what;
        EXPECT_LE(seen.position, 2.0 * (c.last - c.first)) << c.what;
        EXPECT_EQ(source.position, c.first) << c.what << ": rewound after the scan";
    }
}

TEST(TrimSilence, ReadsOnlyTheKeptFramesAndStopsOnCancelOrRefusal)
{
    std::vector<float> samples(2 * 30000, 0.0f);
    for (int i = 0; i < 30000; ++i)
        samples[2 * i] = static_cast<float>(i);
    RangeSource source(samples, 2, 10000, 30000);
    TransformTrimSilence trim(0.5);
    ASSERT_TRUE(trim.SetSource(&source));
    // Before a scan everything passes.
    EXPECT_EQ(ReadAll(trim, 5000).size(), 2u * 20000);
    trim.Rewind();
    trim.keepFrom = 12000;
    trim.keepTo = 25001;
    const std::vector<float> kept = ReadAll(trim, 4096);
    ASSERT_EQ(kept.size(), 2u * 13001);
    EXPECT_EQ(kept[0], 12000.0f);
    EXPECT_EQ(kept[kept.size() - 2], 25000.0f);

    // Only the right channel is looked at when the mask says so: it is silent, so nothing is loud.
    source.mask = Sfx::MaskRight;
    ASSERT_TRUE(trim.SetSource(&source));
    EXPECT_TRUE(trim.Scan(new HeadlessProgress));
    EXPECT_EQ(trim.keepFrom, 10000);
    EXPECT_EQ(trim.keepTo, 10001);

    source.mask = Sfx::MaskBoth;
    ASSERT_TRUE(trim.SetSource(&source));
    auto* cancelling = new HeadlessProgress;
    cancelling->cancelAfterUpdates = 0;
    EXPECT_FALSE(trim.Scan(cancelling));

    source.refuseSeek = true;
    EXPECT_FALSE(trim.Scan(new HeadlessProgress));
    source.refuseSeek = false;
    source.failure = Serr::StatusCannotRead;
    EXPECT_FALSE(trim.Scan(new HeadlessProgress));
    source.failure = 0;
    EXPECT_TRUE(trim.Scan(nullptr));
    EXPECT_EQ(trim.keepFrom, 10005);
    EXPECT_EQ(trim.keepTo, 29995);
}

} // namespace
