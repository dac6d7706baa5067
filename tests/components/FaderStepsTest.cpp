#include "components/FaderSteps.h"

#include <clocale>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

struct StepCase {
    double value, step, up, down;
};

TEST(FaderSteps, StepsToTheNextMultipleAndSkipsNearOnes)
{
    const StepCase cases[] = {
        {2.95, 1, 4, 2},      // 3 is less than a tenth away upward
        {3, 1, 4, 2},         // on a multiple: one whole step
        {-2, 1, -1, -3},      // zero and negatives step the same way
        {0, 1, 1, -1},        //
        {2.5, 1, 3, 2},       //
        {-2.5, 1, -2, -3},    //
        {3.05, 1, 4, 2},      // 3 is less than a tenth away downward
        {-3.05, 1, -2, -4},   //
        {0.3, 0.1, 0.4, 0.2}, // inexact binary steps still land on the next multiple
        {47, 10, 50, 40},     //
        {-79.95, 0.1, -79.9, -80.0},
        {5, 0, 5, 5},  // a zero step stays put instead of making a NaN
        {5, -1, 5, 5}, //
    };
    for (const StepCase& c : cases) {
        EXPECT_NEAR(GoUp(c.value, c.step), c.up, 1e-9) << c.value << " step " << c.step;
        EXPECT_NEAR(GoDown(c.value, c.step), c.down, 1e-9) << c.value << " step " << c.step;
    }
}

TEST(FaderSteps, AcceptsOnlyOneFloatingPointConversion)
{
    for (const char* good : {"%f", "%.1f dB", "%+08.3e", "%-5g%%", "%% %G %%", "x=%lf", "%#.2a", "%5.1F Hz"})
        EXPECT_TRUE(IsFloatHintFormat(good)) << good;
    for (const char* bad : {"", "plain", "%%", "%d", "%s", "%n", "%f %f", "%*f", "%.*f", "%Lf", "%", "%5", "%.1",
                            "%123f", "%.100f", "%1$f", "%hf", "%c", "%p %f"})
        EXPECT_FALSE(IsFloatHintFormat(bad)) << bad;
}

TEST(FaderSteps, FormatsHintValuesSafelyInTheCLocale)
{
    // The user's locale may use a decimal comma; the hint never does.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    std::string saved = previous ? previous : "C";
    bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    if (comma) {
        char probe[16];
        std::snprintf(probe, sizeof probe, "%.1f", 0.5);
        EXPECT_STREQ(probe, "0,5"); // the locale really took effect
    }

    EXPECT_EQ(FormatHintValue("", 42.9), "42%");
    EXPECT_EQ(FormatHintValue("", -42.9), "-42%");
    EXPECT_EQ(FormatHintValue("", 1e300), "2147483647%");
    EXPECT_EQ(FormatHintValue("%.1f dB", -3.25), "-3.2 dB");
    EXPECT_EQ(FormatHintValue("%5.2f%%", 7.5), " 7.50%");
    // Anything that is not a single floating-point conversion shows the plain number.
    EXPECT_EQ(FormatHintValue("%s", 2.5), "2.5");
    EXPECT_EQ(FormatHintValue("%d Hz", 2.5), "2.5");
    EXPECT_EQ(FormatHintValue("%f %n", 2.5), "2.5");
    EXPECT_EQ(FormatHintValue("no conversion", 0.125), "0.125");

    std::setlocale(LC_NUMERIC, saved.c_str());
}

} // namespace
