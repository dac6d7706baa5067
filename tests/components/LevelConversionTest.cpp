// Decibel and gain conversions and the level colour scales of the volume faders.
#include "engine/LevelConversion.h"
#include "components/LevelColours.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

TEST(LevelConversion, DecibelsAndGain)
{
    // The logarithm of zero has no finite value, so silence is pinned to a floor of -200 dB.
    EXPECT_EQ(GainToDb(0), -200);
    EXPECT_DOUBLE_EQ(DbToGain(-200), 1e-10); // never 0: only MinIsOff makes a frame report silence
    EXPECT_DOUBLE_EQ(DbToGain(0), 1);
    const std::pair<double, double> pairs[] = {{2, 6.0206}, {0.5, -6.0206}, {0.1, -20}, {1.5, 3.5218}, {0.75, -2.4988}};
    for (auto [gain, dB] : pairs) {
        EXPECT_NEAR(GainToDb(gain), dB, 1e-4) << gain;
        EXPECT_NEAR(DbToGain(dB), gain, 1e-4) << dB;
        EXPECT_NEAR(DbToGain(GainToDb(gain)), gain, 1e-12) << gain;
    }
    // A negative gain gives NaN, not the -200 dB floor that zero gets.
    EXPECT_TRUE(std::isnan(GainToDb(-1)));
}

TEST(LevelConversion, ColourScalePositions)
{
    EXPECT_EQ(LevelColourPosition(-100), 0);
    // Two linear halves meet at 0 dB: -80 to 0 dB fills 0 to 0.5, and 0 to 18 dB fills 0.5 to 1.
    // So -20 dB is 60/80 * 0.5 = 0.375, and 0.375 * 32768 = 12288.
    EXPECT_EQ(std::trunc(LevelColourPosition(-20) * 32768), 12288);
    EXPECT_EQ(std::trunc(LevelColourPosition(0) * 32768), 16384);
    EXPECT_DOUBLE_EQ(LevelColourPosition(9), 0.75);
    EXPECT_EQ(LevelColourPosition(18), 1);
    EXPECT_EQ(LevelColourPosition(40), 1);
}

namespace {

std::vector<std::pair<TColor, int>> StopsOf(const GradientX& g)
{
    std::vector<std::pair<TColor, int>> stops;
    for (int i = 0; i < g.Count; ++i)
        stops.emplace_back(g.Stops[i].colour, g.Stops[i].position);
    return stops;
}

using Stops = std::vector<std::pair<TColor, int>>;

} // namespace

TEST(LevelColours, SlotScaleFitsTheFaderRange)
{
    GradientX g(clBlack, clBlack);
    BuildLevelGradient(g, -80, 0);
    EXPECT_EQ(StopsOf(g), (Stops{{RGB(0, 128, 0), 0}, {RGB(0, 224, 0), 24576}, {RGB(255, 255, 0), 32768}}));

    // The range spans 180 dB, so the -80 dB stop sits at 80/180 * 32768 = 14563.6, cut to 14563,
    // and 18 dB at 178/180, cut to 32403. Outside the reference scale the end colours simply
    // continue.
    BuildLevelGradient(g, -160, 20);
    EXPECT_EQ(StopsOf(g), (Stops{{RGB(0, 128, 0), 0},
                                 {RGB(0, 128, 0), 14563},
                                 {RGB(0, 224, 0), 25486},
                                 {RGB(255, 255, 0), 29127},
                                 {RGB(255, 0, 0), 32403},
                                 {RGB(255, 0, 0), 32768}}));

    // Ends inside the reference scale take its colours there.
    BuildLevelGradient(g, -40, 6);
    // -40 dB lies two thirds of the way from -80 to -20 dB, which sets the first green. 6 dB lies
    // a third of the way from yellow to red, so green falls from 255 to 170.
    EXPECT_EQ(
        StopsOf(g),
        (Stops{{RGB(0, 191, 0), 0}, {RGB(0, 224, 0), 14246}, {RGB(255, 255, 0), 28493}, {RGB(255, 170, 0), 32768}}));

    BuildLevelGradient(g, -6, -6); // no range: one colour
    ASSERT_EQ(g.Count, 2);
    EXPECT_EQ(g.Stops[0].colour, g.Stops[1].colour);
}

TEST(LevelColours, VolumeBoxScaleHasYellowAtZeroDecibels)
{
    GradientX g(clBlack, clBlack);
    // Here red belongs to the end of the range, not to 18 dB; yellow stays at 160/180 of the
    // length.
    BuildVolumeBoxGradient(g, -160, 20);
    EXPECT_EQ(StopsOf(g), (Stops{{RGB(0, 192, 0), 0}, {RGB(255, 255, 0), 29127}, {RGB(255, 0, 0), 32768}}));
}
