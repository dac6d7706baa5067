// The built-in effects without settings: interpolate, invert, reverse, maximum match and auto trim, each over
// small sources whose expected output is worked out independently here.
#include "EffectFixtures.h"

#include "effects/EffectAutoTrim.h"
#include "effects/EffectInterpolate.h"
#include "effects/EffectMaxMatch.h"
#include "effects/EffectReverse.h"
#include "engine/ProgressFactory.h"
#include "engine/Texts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace EffectTest;

namespace {

// ---- interpolate ----

TEST(Interpolate, StraightLineFromTheFirstToTheLastFrameEndingOneStepShort)
{
    struct Case {
        std::vector<float> in;
        std::vector<float> out;
    } cases[] = {
        {{0.0f, 0.9f, -0.3f, 1.0f}, {0.0f, 0.25f, 0.5f, 0.75f}},
        {{0.3f}, {0.3f}}, // one frame: count 1, the first frame itself
        {{-1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f}, {-1.0f, -2.0f / 3, -1.0f / 3, 0.0f, 1.0f / 3, 2.0f / 3}},
    };
    for (const Case& c : cases) {
        EffectPtr effect = Make(Text::Interpolate);
        auto source = Source(c.in, 1);
        const std::vector<float> out = Through(*effect, *source, 2);
        ASSERT_EQ(out.size(), c.out.size());
        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_NEAR(out[i], c.out[i], 1e-7) << i;
    }
}

TEST(Interpolate, TakesTheEndsOfTheSourcesRangeAndKeepsAnUnprocessedChannel)
{
    // A stereo document of 8 frames; the selection is frames 2..6 of the left channel.
    auto source = std::make_unique<SxTest::RangeSource>(
        Frames(8, 2, [](int64_t i, int c) { return c == 0 ? 0.1 * i : -0.05 * i; }), 2, 2, 6);
    source->mask = Sfx::MaskLeft;
    EffectPtr effect = Make(Text::Interpolate);
    const std::vector<float> out = Through(*effect, *source);
    ASSERT_EQ(out.size(), 8u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(out[2 * i], 0.2 + i * (0.5 - 0.2) / 4, 1e-6) << i;
        EXPECT_FLOAT_EQ(out[2 * i + 1], static_cast<float>(-0.05 * (i + 2))) << i;
    }
}

TEST(Interpolate, RefusesASourceThatCannotSeek)
{
    for (Text name : {Text::Interpolate, Text::Reverse}) {
        EffectPtr effect = Make(name);
        auto source = Source({0.1f, 0.2f, 0.3f}, 1);
        source->refuseSeek = true;
        EXPECT_FALSE(effect->SetSource(source.get())) << effect->GetName();
    }
}

// ---- invert ----

TEST(Invert, TwiceRestoresEverySampleExactly)
{
    const std::vector<float> in = Frames(1000, 2, [](int64_t i, int c) { return std::sin(0.01 * i + c) * 0.9; });
    EffectPtr first = Make(Text::Invert);
    EffectPtr second = Make(Text::Invert);
    auto source = Source(in, 2);
    ASSERT_TRUE(first->SetSource(source.get()));
    ASSERT_TRUE(second->SetSource(first.get()));
    second->Rewind();
    EXPECT_EQ(SxTest::ReadAll(*second, 300), in);
}

// ---- reverse ----

TEST(Reverse, BlocksComeFromTheEndEachReversed)
{
    // Every processed sample ends up in fully reversed order, whatever the block size.
    for (int block : {1, 3, 4, 8192}) {
        EffectPtr effect = Make(Text::Reverse);
        auto source = Source({1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f}, 1);
        EXPECT_EQ(Through(*effect, *source, block), (std::vector<float>{7, 6, 5, 4, 3, 2, 1})) << block;
    }
    EffectPtr effect = Make(Text::Reverse);
    auto three = Source({1.0f, 2.0f, 3.0f}, 1);
    EXPECT_EQ(Through(*effect, *three), (std::vector<float>{3, 2, 1}));
}

TEST(Reverse, AnUnprocessedChannelLeavesInBlockReversedOrder)
{
    // Left selected: the left channel is reversed; the right one comes block by block from the end, each block in
    // its own order (the runner puts it back from the document, flag 0x8000).
    auto source = Source(Frames(6, 2, [](int64_t i, int c) { return c == 0 ? i : 10 + i; }), 2, Sfx::MaskLeft);
    EffectPtr effect = Make(Text::Reverse);
    const std::vector<float> out = Through(*effect, *source, 4);
    const std::vector<float> left = {5, 4, 3, 2, 1, 0};
    const std::vector<float> right = {12, 13, 14, 15, 10, 11};
    ASSERT_EQ(out.size(), 12u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(out[2 * i], left[i]) << i;
        EXPECT_EQ(out[2 * i + 1], right[i]) << i;
    }
}

TEST(Reverse, ReversesTheSourcesRangeAndReportsItsPosition)
{
    auto source = std::make_unique<SxTest::RangeSource>(Frames(10, 1, [](int64_t i, int) { return i; }), 1, 2, 8);
    source->rate = 10;
    EffectPtr effect = Make(Text::Reverse);
    ASSERT_TRUE(effect->SetSource(source.get()));
    effect->Rewind();
    EXPECT_DOUBLE_EQ(static_cast<double>(effect->Position()), 0.2);
    float block[4];
    ASSERT_EQ(effect->Read(block, 4), 4);
    EXPECT_EQ(std::vector<float>(block, block + 4), (std::vector<float>{7, 6, 5, 4}));
    EXPECT_DOUBLE_EQ(static_cast<double>(effect->Position()), 0.6);
    ASSERT_EQ(effect->Read(block, 4), 2);
    EXPECT_EQ(std::vector<float>(block, block + 2), (std::vector<float>{3, 2}));
    EXPECT_EQ(effect->Read(block, 4), 0);
    EXPECT_DOUBLE_EQ(static_cast<double>(effect->Position()), 0.8);
}

TEST(Reverse, ASourceThatStopsSeekingFailsTheRead)
{
    auto source = Source({1.0f, 2.0f, 3.0f, 4.0f}, 1);
    EffectPtr effect = Make(Text::Reverse);
    ASSERT_TRUE(effect->SetSource(source.get()));
    effect->Rewind();
    source->refuseSeek = true;
    float block[4];
    EXPECT_EQ(effect->Read(block, 2), -Serr::StatusCannotSeek);
}

// ---- maximum match ----

double FormlessRms(const std::vector<float>& samples, int channel)
{
    double sum = 0;
    size_t n = 0;
    for (size_t i = channel; i < samples.size(); i += 2, ++n)
        sum += static_cast<double>(samples[i]) * samples[i];
    return std::sqrt(sum / static_cast<double>(n));
}

double Peak(const std::vector<float>& samples, int channel)
{
    double peak = 0;
    for (size_t i = channel; i < samples.size(); i += 2)
        peak = std::max(peak, std::fabs(static_cast<double>(samples[i])));
    return peak;
}

TEST(MaximumMatch, TheChannelWithTheLargerCrestReachesFullScaleAndTheOtherItsRms)
{
    // Left: a sine of peak 0.5 (crest 1.41); right: a square wave of 0.25 (crest 1). Both loud throughout, so
    // the gated RMS is the plain one.
    const std::vector<float> in = Frames(44100, 2, [](int64_t i, int c) {
        return c == 0 ? 0.5 * std::sin(2 * M_PI * 1000 * i / 44100.0 + 0.1) : ((i / 22) % 2 ? 0.25 : -0.25);
    });
    EffectPtr effect = Make(Text::BestMatch);
    auto source = Source(in, 2, Sfx::MaskLeft); // the selection does not matter: both channels change
    ASSERT_TRUE(effect->SetSource(source.get()));
    EXPECT_EQ(effect->ChannelMask(), Sfx::MaskBoth);
    ASSERT_TRUE(effect->Analyze(new HeadlessProgress));
    const std::vector<float> out = SxTest::ReadAll(*effect);
    EXPECT_NEAR(Peak(out, 0), 1.0, 1e-6);
    EXPECT_NEAR(FormlessRms(out, 1), FormlessRms(out, 0), 2e-3);
    auto& match = As<MaxMatchEffect>(effect);
    EXPECT_NEAR(match.volume.leftGain, 1.0 / Peak(in, 0), 1e-4);
}

TEST(MaximumMatch, GainsFromLevels)
{
    struct Case {
        double peaks[2];
        double rms[2];
        float gains[2];
    } cases[] = {
        {{0.8, 0.5}, {0.2, 0.5}, {1.25f, 0.5f}},  // left crest 4 > 1: left to a peak of 1, right to the same RMS
        {{0.5, 0.8}, {0.25, 0.1}, {0.5f, 1.25f}}, // right crest 8 > 2
        {{0.5, 0.0}, {0.2, 0.0}, {1.0f, 1.0f}},   // a silent right channel: both unchanged
        {{0.5, 0.5}, {5e-8, 0.2}, {1.0f, 1.0f}},  // a level below 1e-7 counts as silence
    };
    for (const Case& c : cases) {
        MaxMatchEffect effect;
        effect.SetLevels(c.peaks[0], c.peaks[1], c.rms[0], c.rms[1]);
        EXPECT_NEAR(effect.volume.leftGain, c.gains[0], 1e-6);
        EXPECT_NEAR(effect.volume.rightGain, c.gains[1], 1e-6);
    }
}

TEST(MaximumMatch, ACancelledScanLeavesBothGainsAtOne)
{
    EffectPtr effect = Make(Text::BestMatch);
    auto source = Source(Frames(44100, 2, [](int64_t i, int c) { return c ? 0.1 : 0.4 * std::sin(0.1 * i); }), 2);
    ASSERT_TRUE(effect->SetSource(source.get()));
    auto* progress = new HeadlessProgress;
    progress->cancelAfterUpdates = 0;
    EXPECT_FALSE(effect->Analyze(progress));
    auto& match = As<MaxMatchEffect>(effect);
    EXPECT_EQ(match.volume.leftGain, 1.0f);
    EXPECT_EQ(match.volume.rightGain, 1.0f);
}

// ---- auto trim ----

// The kept span an independent reading of the rule gives: from the frame after the fifth frame of the first run of
// five loud frames (a processed channel at 0.005 or more in magnitude) less rate / 8, to the fifth-last frame of the
// last run plus rate / 8; a selection without a run keeps its first frame.
std::pair<int64_t, int64_t> ExpectedSpan(const std::vector<float>& samples, int channels, int rate)
{
    const int64_t n = static_cast<int64_t>(samples.size()) / channels;
    auto loud = [&](int64_t i) {
        for (int c = 0; c < channels; ++c)
            if (std::fabs(samples[static_cast<size_t>(i * channels + c)]) >= 0.005)
                return true;
        return false;
    };
    int64_t firstRunEnd = -1;
    for (int64_t i = 0, run = 0; i < n && firstRunEnd < 0; ++i)
        if ((run = loud(i) ? run + 1 : 0) == 5)
            firstRunEnd = i + 1;
    if (firstRunEnd < 0)
        return {0, 1};
    int64_t lastRunStart = -1;
    for (int64_t i = n - 1, run = 0; i >= 0 && lastRunStart < 0; --i)
        if ((run = loud(i) ? run + 1 : 0) == 5)
            lastRunStart = i;
    return {std::max<int64_t>(firstRunEnd - rate / 8, 0), std::min<int64_t>(lastRunStart + rate / 8, n)};
}

std::vector<float> Trimmed(const std::vector<float>& in, int channels, int mask = -1, Sfx::Progress* progress = nullptr,
                           bool* analysed = nullptr)
{
    EffectPtr effect = Make(Text::AutoTrimEffect);
    auto source = Source(in, channels, mask);
    EXPECT_TRUE(effect->SetSource(source.get()));
    const bool done = effect->Analyze(progress ? progress : new HeadlessProgress);
    if (analysed)
        *analysed = done;
    return SxTest::ReadAll(*effect);
}

TEST(AutoTrim, AHighToneWithSilenceAroundItKeepsTheWholeTone)
{
    // 6 kHz at 44.1 kHz: no five samples in a row are positive, so only magnitudes find it loud.
    const int64_t toneStart = 44100;
    const int64_t toneEnd = toneStart + 22050;
    const std::vector<float> in = Frames(toneEnd + 44100, 2, [&](int64_t i, int) {
        return i >= toneStart && i < toneEnd ? 0.5 * std::sin(2 * M_PI * 6000 * (i - toneStart) / 44100.0) : 0.0;
    });
    const std::vector<float> out = Trimmed(in, 2);
    const auto [from, to] = ExpectedSpan(in, 2, 44100);
    ASSERT_EQ(static_cast<int64_t>(out.size()), (to - from) * 2);
    ASSERT_LE(from, toneStart);
    ASSERT_GE(to, toneEnd);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), in.begin() + from * 2));
    // About an eighth of a second of silence stays on each side.
    EXPECT_NEAR(static_cast<double>(toneStart - from), 5512.0, 10.0);
    EXPECT_NEAR(static_cast<double>(to - toneEnd), 5512.0, 10.0);
}

TEST(AutoTrim, KeptSpans)
{
    struct Case {
        const char* what;
        int64_t frames;
        std::vector<std::pair<int64_t, int64_t>> bursts; // loud frames [from, to)
        int mask;
        int64_t keptFrom;
        int64_t keptTo;
    } cases[] = {
        {"quiet, longer than rate / 4", 30000, {}, -1, 0, 1},
        {"quiet, shorter than rate / 4", 5000, {}, -1, 0, 1},
        {"four loud frames are no run", 30000, {{15000, 15004}}, -1, 0, 1},
        {"five are, found from both ends", 30000, {{15000, 15005}}, -1, 15005 - 5512, 15000 + 5512},
        {"two bursts: the span between them", 60000, {{10000, 10010}, {50000, 50010}}, -1, 10005 - 5512, 50005 + 5512},
        {"near the start and end: cut at the start", 30000, {{100, 200}, {29800, 29900}}, -1, 0, 29895 + 5512},
        {"loud only on the unprocessed channel", 30000, {{15000, 16000}}, Sfx::MaskLeft, 0, 1},
    };
    for (const Case& c : cases) {
        const std::vector<float> in = Frames(c.frames, 2, [&](int64_t i, int ch) {
            for (auto [a, b] : c.bursts)
                if (i >= a && i < b)
                    return c.mask == Sfx::MaskLeft && ch == 0 ? 0.0 : -0.3; // negative: magnitudes count
            return 0.001 * (ch ? -1 : 1);
        });
        const std::vector<float> out = Trimmed(in, 2, c.mask);
        const int64_t to = std::min(c.keptTo, c.frames);
        ASSERT_EQ(static_cast<int64_t>(out.size()), (to - c.keptFrom) * 2) << c.what;
        EXPECT_TRUE(std::equal(out.begin(), out.end(), in.begin() + c.keptFrom * 2)) << c.what;
        if (c.mask == -1) {
            const auto expected = ExpectedSpan(in, 2, 44100);
            EXPECT_EQ(expected.first, c.keptFrom) << c.what;
            EXPECT_EQ(expected.second, to) << c.what;
        }
    }
}

TEST(AutoTrim, ACancelledScanFailsTheAnalysis)
{
    const std::vector<float> in = Frames(100000, 1, [](int64_t i, int) { return i > 50000 ? 0.5 : 0.0; });
    auto* progress = new HeadlessProgress;
    progress->cancelAfterUpdates = 0;
    bool analysed = true;
    Trimmed(in, 1, -1, progress, &analysed);
    EXPECT_FALSE(analysed);
}

} // namespace
