// Gradient stop arithmetic: insertion, interpolation with 15-bit fractions, the stripe plan.
#include "display/GradientStops.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kWhite = 0xFFFFFF;

} // namespace

TEST(GradientStops, InsertKeepsOrderReplacesEqualPositionsAndStopsAtFifteen)
{
    GradientStop stops[kGradientMaxStops];
    int count = 0;
    auto add = [&](uint32_t colour, int position) {
        if (InsertGradientStop(stops, count, {colour, position}))
            ++count;
    };
    add(1, 0);
    add(2, 32768);
    add(3, 100);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(stops[1].position, 100);
    EXPECT_EQ(stops[2].colour, 2u);

    add(9, 100); // same position: colour replaced, count unchanged
    EXPECT_EQ(count, 3);
    EXPECT_EQ(stops[1].colour, 9u);

    for (int i = 0; count < kGradientMaxStops; ++i)
        add(100 + i, 200 + i);
    ASSERT_EQ(count, 15);
    EXPECT_FALSE(InsertGradientStop(stops, count, {7, 5}));
    EXPECT_EQ(stops[1].position, 100); // nothing moved
    EXPECT_FALSE(InsertGradientStop(stops, count, {7, 100}));
}

TEST(GradientStops, ColourAtUsesFifteenBitFractionsAndKeepsTheSignOfFallingChannels)
{
    GradientStop rising[] = {{kBlack, 0}, {kWhite, 32768}};
    EXPECT_EQ(GradientColourAt(rising, 2, 0.5), 0x7F7F7Fu); // (255 * 16384) >> 15 = 127
    EXPECT_EQ(GradientColourAt(rising, 2, 1.0), kWhite);
    EXPECT_EQ(GradientColourAt(rising, 2, 0.0), kBlack);

    // Falling: 255 + ((-255 * 16384) >> 15) = 255 - 128 with an arithmetic shift.
    GradientStop falling[] = {{kWhite, 0}, {kBlack, 32768}};
    EXPECT_EQ(GradientColourAt(falling, 2, 0.5), 0x7F7F7Fu);

    // Channels apart: red rises, blue falls, green stays.
    GradientStop mixed[] = {{0xFF4000, 0}, {0x0040FF, 16384}, {0x000000, 32768}};
    EXPECT_EQ(GradientColourAt(mixed, 3, 0.25), 0x7F407Fu);
    EXPECT_EQ(GradientColourAt(mixed, 3, 0.5), 0x0040FFu);
}

TEST(GradientStops, StripePlanOverThreeHundredPixels)
{
    GradientStop stops[] = {{kBlack, 0}, {kWhite, 32768}};
    auto stripes = PlanGradientStripes(stops, 2, 3, 300);
    ASSERT_EQ(stripes.size(), 100u);
    EXPECT_EQ(stripes[0].colour, kBlack);
    EXPECT_EQ(stripes[0].end, 3);
    EXPECT_EQ(stripes[99].begin, 297);
    EXPECT_EQ(stripes[99].end, 300);
    // x = 297 sits at 32440 of 32768 and does not reach the end stop: 255 * 32440 >> 15 = 252.
    EXPECT_EQ(stripes[99].colour, 0xFCFCFCu);
}

TEST(GradientStops, StripesClipAndStopAfterTheLastStop)
{
    GradientStop stops[] = {{kBlack, 0}, {kWhite, 32768}};
    auto narrow = PlanGradientStripes(stops, 2, 3, 2);
    ASSERT_EQ(narrow.size(), 1u);
    EXPECT_EQ(narrow[0].end, 2);
    // A stripe that reaches the next stop takes its colour outright.
    EXPECT_EQ(narrow[0].colour, kWhite);

    EXPECT_TRUE(PlanGradientStripes(stops, 2, 3, 0).empty());

    // Stops ending at the middle: the plan ends once the last stop is passed, leaving the rest unpainted.
    GradientStop half[] = {{kBlack, 0}, {kWhite, 16384}};
    auto stripes = PlanGradientStripes(half, 2, 10, 100);
    ASSERT_EQ(stripes.size(), 5u);
    EXPECT_EQ(stripes[4].begin, 40);
    EXPECT_EQ(stripes[4].colour, 0xCBCBCBu); // 13107 of 16384: 255 * 26214 >> 15 = 203
}
