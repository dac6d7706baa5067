#include "engine/Crossfade.h"
#include "engine/Serr.h"
#include "engine/VectorMath.h"

#include "StageSources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

using SxTest::RangeSource;
using SxTest::ReadAll;
using SxTest::ShownRangeSource;

namespace {

std::vector<float> Constant(int frames, int channels, float value)
{
    return std::vector<float>(static_cast<size_t>(frames) * channels, value);
}

TEST(Crossfade, Curves)
{
    struct Case {
        int curve;
        double x, expected;
    } cases[] = {{1, 0.0, 0.0}, {1, 0.5, 0.5}, {1, 1.0, 1.0},
                 {2, 0.0, 0.0}, {2, 1.0, 1.0}, {2, 0.5, (std::sqrt(10.0) - 1.0) / 9.0},
                 {0, 0.3, 1.0}, {3, 0.3, 1.0}, {-1, 0.0, 1.0}};
    for (const Case& c : cases)
        EXPECT_NEAR(FadeCurve(c.curve, c.x), c.expected, 1e-12) << c.curve << " at " << c.x;
    EXPECT_NEAR(FadeCurve(2, 0.5), 0.2403, 1e-4);
}

// At finish: the document's last 100 frames (second source) fade out while the clipboard fades in; the
// clipboard is longer, so the stream ends with the document's range, and the clipboard is read no further.
TEST(Crossfade, AtFinishLinearOverDocumentRange)
{
    RangeSource clipboard(Constant(300, 2, 2.0f), 2);
    auto* document = new RangeSource(Constant(1000, 2, 1.0f), 2, 900, 1000);
    TransformCrossfade fade(document, 1, 1, true);
    ASSERT_TRUE(fade.SetSource(&clipboard));
    EXPECT_EQ(fade.fadeLength, 100);

    for (int pass = 0; pass < 2; ++pass) {
        const std::vector<float> out = ReadAll(fade, 33);
        ASSERT_EQ(out.size(), 200u) << "pass " << pass;
        EXPECT_FLOAT_EQ(out[0], 1.0f); // all document
        EXPECT_FLOAT_EQ(out[1], 1.0f);
        EXPECT_FLOAT_EQ(out[2 * 50], 1.5f); // half and half: 0.5 x 2 + 0.5 x 1
        EXPECT_FLOAT_EQ(out[2 * 99], 2.0f * 0.99f + 1.0f * 0.01f);
        EXPECT_DOUBLE_EQ(static_cast<double>(fade.Position()), 100.0 / 44100.0);
        EXPECT_EQ(clipboard.position, 100);
        fade.Rewind();
        EXPECT_EQ(fade.produced, 0);
        EXPECT_EQ(document->position, 900);
        EXPECT_EQ(clipboard.position, 0);
    }
}

// Not at finish: the clipboard's last frames fade out (out curve) while the document's selection fades in
// (in curve); the fade length is measured on the clipboard chain.
TEST(Crossfade, ClipboardFadesOutIntoDocument)
{
    RangeSource clipboard(Constant(400, 1, 1.0f), 1, 200, 400);
    auto* document = new RangeSource(Constant(1000, 1, 4.0f), 1);
    TransformCrossfade fade(document, 1, 2, false);
    ASSERT_TRUE(fade.SetSource(&clipboard));
    EXPECT_EQ(fade.fadeLength, 200);
    const std::vector<float> out = ReadAll(fade);
    ASSERT_EQ(out.size(), 200u);
    for (int k : {0, 50, 100, 199}) {
        const double d = k / 200.0;
        EXPECT_NEAR(out[k], 1.0 * (1.0 - d) + 4.0 * (std::pow(10.0, d) - 1.0) / 9.0, 1e-5) << k;
    }
}

// A one-channel selection of the document: only that channel is blended, the other keeps the document.
TEST(Crossfade, SelectedChannelOnlyAndFailures)
{
    RangeSource clipboard(Constant(100, 2, 3.0f), 2);
    auto* document = new RangeSource(Constant(100, 2, 1.0f), 2);
    document->mask = Sfx::MaskRight;
    TransformCrossfade fade(document, 1, 1, true);
    ASSERT_TRUE(fade.SetSource(&clipboard));
    EXPECT_EQ(fade.ChannelMask(), Sfx::MaskRight);
    const std::vector<float> out = ReadAll(fade);
    ASSERT_EQ(out.size(), 200u);
    EXPECT_FLOAT_EQ(out[2 * 50], 1.0f);
    EXPECT_FLOAT_EQ(out[2 * 50 + 1], 0.5f * 3.0f + 0.5f * 1.0f);

    // Layouts that differ are refused rather than misread.
    RangeSource mono(Constant(100, 1, 3.0f), 1);
    EXPECT_FALSE(TransformCrossfade(new RangeSource(Constant(100, 2, 1.0f), 2), 1, 1, true).SetSource(&mono));

    // A failing source or second source is reported as it came, and nothing counts as produced.
    fade.Rewind();
    clipboard.failure = Serr::StatusCannotRead;
    float block[2 * 16];
    EXPECT_EQ(fade.Read(block, 16), -Serr::StatusCannotRead);
    clipboard.failure = 0;
    document->failure = Serr::StatusCannotSeek;
    EXPECT_EQ(fade.Read(block, 16), -Serr::StatusCannotSeek);
    EXPECT_EQ(fade.produced, 0);
}

// The stage works a block at a time; every sample stays what the fade's rule makes of it one frame after another:
// d = produced / length (at most 1), e = 1 - d, the stream fading in weighted by its curve at d and the one fading
// out by its curve at e, each product and sum in single precision. Also far into a stream, where the frame count
// no longer fits 32 bits, and across the end of the 32-bit frame numbers, in every build of the vector routines the
// program holds, with reads of lengths that end inside the linear fade's vector loops, and with either stream, both
// or neither showing its frames in memory (in pieces of another length) rather than reading them into buffers.
TEST(Crossfade, EverySampleFollowsTheRuleFrameByFrame)
{
    struct Case {
        int readFrames;
        int laidShown, documentShown; // frames a view of the stream shows; 0: it is read
        int channels, mask;
        bool atFinish;
        int inCurve, outCurve;
        int64_t start;
    };
    std::vector<Case> cases;
    for (const auto& [laidShown, documentShown] :
         {std::pair{0, 0}, std::pair{0, 1001}, std::pair{1001, 0}, std::pair{777, 2049}})
        for (const int readFrames : {3000, 1, 17, Sfx::BlockFrames})
            for (const int channels : {1, 2})
                for (const int mask : {Sfx::MaskBoth, Sfx::MaskLeft, Sfx::MaskRight})
                    for (const bool atFinish : {true, false})
                        for (const auto& [inCurve, outCurve] :
                             {std::pair{1, 1}, std::pair{2, 1}, std::pair{1, 2}, std::pair{0, 2}})
                            for (const int64_t start : {int64_t{0}, (int64_t{1} << 31) - 5000}) {
                                // The odd read lengths matter to the linear fade's vector road alone; a frame a read
                                // is no piece of a view.
                                if (readFrames != 3000 && (start != 0 || inCurve != 1 || outCurve != 1))
                                    continue;
                                if (laidShown + documentShown > 0 && readFrames == 1)
                                    continue;
                                cases.push_back({readFrames, laidShown, documentShown, channels, mask, atFinish,
                                                 inCurve, outCurve, start});
                            }
    for (const VectorMath::Build build : VectorMath::RunnableBuilds())
        for (const Case& c : cases) {
            const VectorMath::BuildPin pin(build);
            SCOPED_TRACE(testing::Message()
                         << VectorMath::BuildName(build) << ", reads of " << c.readFrames << ", shown " << c.laidShown
                         << "/" << c.documentShown << ", " << c.channels << " channels, mask " << c.mask << ", curves "
                         << c.inCurve << "/" << c.outCurve << ", from " << c.start);
            constexpr int kFrames = 20000;
            std::vector<float> laid(static_cast<size_t>(kFrames * c.channels));
            std::vector<float> document(laid.size());
            for (size_t i = 0; i < laid.size(); ++i) {
                laid[i] = std::sin(0.37f * static_cast<float>(i)) * 0.9f;
                document[i] = std::cos(0.11f * static_cast<float>(i)) * 0.7f;
            }
            ShownRangeSource source(laid, c.channels);
            source.shown = c.laidShown;
            auto* second = new ShownRangeSource(document, c.channels);
            second->shown = c.documentShown;
            second->mask = c.mask;
            TransformCrossfade fade(second, c.outCurve, c.inCurve, c.atFinish);
            ASSERT_TRUE(fade.SetSource(&source));
            fade.fadeLength = 15000;
            fade.produced = c.start;
            const std::vector<float> out = ReadAll(fade, c.readFrames);
            ASSERT_EQ(out.size(), laid.size());
            const bool enabled[2] = {fade.leftFlag != 0, fade.rightFlag != 0};
            for (int i = 0; i < kFrames; ++i) {
                const float d = std::min(1.0f, static_cast<float>(c.start + i) / 15000.0f);
                const float e = 1.0f - d;
                const auto in = static_cast<float>(FadeCurve(c.inCurve, d));
                const auto outGain = static_cast<float>(FadeCurve(c.outCurve, e));
                const float laidGain = c.atFinish ? in : outGain;
                const float documentGain = c.atFinish ? outGain : in;
                for (int k = 0; k < c.channels; ++k) {
                    const size_t at = static_cast<size_t>(i * c.channels + k);
                    const float expected =
                        enabled[k] ? laid[at] * laidGain + document[at] * documentGain : document[at];
                    ASSERT_EQ(out[at], expected) << "frame " << i << ", channel " << k;
                }
            }
        }
}

} // namespace
