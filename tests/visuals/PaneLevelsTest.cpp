// The spectrum handed to the visual panes: left and right levels in their slots, one channel in both, and the floor
// in every slot when the computation fails (a failure once left the buffer at 0 dB, full scale on every visual).
#include "visuals/PaneLevels.h"

#include "engine/Fourier.h"
#include "sdk/Svp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr int kFloorDb = 100;
constexpr int kLeftBin = 100;
constexpr int kRightBin = 300;

// 2048 stereo frames: a full-scale sine of bin kLeftBin on the left and of kRightBin on the right.
std::vector<float> TwoSines()
{
    std::vector<float> frames(2 * Svp::SampleFrames);
    for (int i = 0; i < Svp::SampleFrames; ++i) {
        frames[2 * i] = static_cast<float>(std::sin(2 * std::numbers::pi * kLeftBin * i / Svp::SampleFrames));
        frames[2 * i + 1] = static_cast<float>(std::sin(2 * std::numbers::pi * kRightBin * i / Svp::SampleFrames));
    }
    return frames;
}

// The slot (0-based) of the largest value among every second float from `first`.
int Peak(const std::vector<float>& pairs, int first)
{
    int best = 0;
    for (int i = 0; i < Svp::SpectrumBins; ++i)
        if (pairs[2 * i + first] > pairs[2 * best + first])
            best = i;
    return best;
}

TEST(PaneLevels, StereoFillsBothSlotsAndOneChannelRepeatsItself)
{
    Fourier fourier(11);
    const std::vector<float> frames = TwoSines();
    std::vector<float> pairs(2 * Svp::SpectrumBins, 1.0f);
    PaneLevels(fourier, frames.data(), 2, kFloorDb, pairs.data());
    EXPECT_EQ(Peak(pairs, 0), kLeftBin);
    EXPECT_EQ(Peak(pairs, 1), kRightBin);
    for (float level : pairs)
        EXPECT_GE(level, -kFloorDb);

    PaneLevels(fourier, frames.data(), 1, kFloorDb, pairs.data());
    for (int i = 0; i < Svp::SpectrumBins; ++i)
        ASSERT_EQ(pairs[2 * i + 1], pairs[2 * i]) << i;
}

TEST(PaneLevels, AFailedComputationLeavesTheFloorInEverySlot)
{
    const std::vector<float> frames = TwoSines();
    for (int exponent : {10, 12}) {
        Fourier wrongSize(exponent);
        std::vector<float> pairs(2 * Svp::SpectrumBins, 0.0f);
        PaneLevels(wrongSize, frames.data(), 2, kFloorDb, pairs.data());
        for (int i = 0; i < 2 * Svp::SpectrumBins; ++i)
            ASSERT_EQ(pairs[i], -100.0f) << exponent << " slot " << i;
    }
}

} // namespace
