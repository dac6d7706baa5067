// Number and time texts, checked under a German locale whose decimal comma must not leak into them.
#include "engine/NumText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <string>

namespace {

// The locale belongs to the whole process, so every test here puts back the one it found.
class NumText : public testing::Test {
protected:
    void SetUp() override
    {
        // setlocale returns a pointer into storage that a later call may overwrite, so the name is
        // copied before the locale changes.
        saved_ = std::setlocale(LC_ALL, nullptr);
        if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
            // A skip in SetUp passes over the test body but TearDown still runs, so saved_ has to
            // be set before this point.
            GTEST_SKIP() << "de_DE.UTF-8 is not generated on this machine";
        }
    }
    void TearDown() override { std::setlocale(LC_ALL, saved_.c_str()); }

    std::string saved_;
    char buffer_[kNumTextSize] = {};
};

TEST_F(NumText, GroupedNumbers)
{
    const struct {
        int64_t value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1,000"},
        {1234567, "1,234,567"},
        {-1234, "-1,234"},
        {INT64_MAX, "9,223,372,036,854,775,807"},
        {INT64_MIN, "-9,223,372,036,854,775,808"},
    };
    for (const auto& c : cases) {
        // The returned pointer must be the caller's own buffer.
        EXPECT_EQ(FormatGroupedNumber(c.value, buffer_), buffer_);
        EXPECT_STREQ(buffer_, c.text) << c.value;
    }
}

TEST_F(NumText, SecondsWithMilliseconds)
{
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0.0, "0.000"}, {0.9996, "1.000"}, {3723.4567, "3,723.457"}, {1.5, "1.500"}, {-2.25, "-2.250"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(FormatSecondsText(c.seconds, buffer_), c.text) << c.seconds;
    }
}

TEST_F(NumText, TimeTexts)
{
    // A negative fraction asks for that many decimals: -2 gives 05.25. A positive one counts parts
    // of a second: 75.5 at 30 ends in 15/30, and 0.04 at 25 is one part. With 0 the seconds are
    // rounded and must carry, so 59.9999 reads 1:00.
    const struct {
        double seconds;
        int fraction;
        int style;
        const char* text;
    } cases[] = {
        {3725.25, -2, 0, "01:02:05.25"},
        {75.5, 0, 0, "1:16"},
        {75.5, 30, 2, "1:15.15/30"},
        {12.0, -3, 4, "12"},
        {12.5, -3, 4, "12.500"},
        {12.0, -3, 0, "12.000"},
        {59.9999, 0, 0, "1:00"},
        {3600, 0, 0, "01:00:00"},
        {3600, 0, 3, "3600"},
        {5, 0, 1, "00:00:05"},
        {-75, 0, 3, "-75"},
        {-75, 0, 2, "-1:15"},
        {-30, 0, 2, "-0:30"},
        {-0.2, 0, 0, "0"},
        {0.04, 25, 0, "0.01/25"},
        {360000, -1, 0, "100:00:00.0"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(FormatTimeText(c.seconds, buffer_, c.fraction, c.style), c.text)
            << c.seconds << " " << c.fraction << " " << c.style;
    }
}

TEST_F(NumText, OutOfRangeInputsStayInTheBuffer)
{
    // Eight marker bytes lie past the size the formatter may use, so an overrun shows up as a
    // changed mark. Plain digits for 1e300 would run to 301.
    char guarded[kNumTextSize + 8];
    std::fill(std::begin(guarded), std::end(guarded), '#');
    FormatTimeText(1e300, guarded, -20, 3);
    EXPECT_LT(std::string(guarded).size(), static_cast<size_t>(kNumTextSize));
    EXPECT_EQ(guarded[kNumTextSize], '#');
    FormatSecondsText(-1e300, guarded);
    EXPECT_LT(std::string(guarded).size(), static_cast<size_t>(kNumTextSize));
    FormatTimeText(std::nan(""), guarded, 0, 0);
    EXPECT_STREQ(guarded, "0");
}

} // namespace
