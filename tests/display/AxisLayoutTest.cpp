// Ruler arithmetic checked against fixed font figures: step choice, tick walk, labels and the
// logarithmic ruler's placing, without painting anything.
#include "display/AxisLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// One callback of the tick walk, kept so that a test can check the value and the kind together.
struct Tick {
    double value;
    TickKind kind;
};

// Records the walk in the order ForEachTick reports it, so an index into the result is a position
// along the ruler. The axis needs its steps first, from a layout call or set by hand.
std::vector<Tick> Ticks(const AxisScale& axis, bool vertical)
{
    std::vector<Tick> ticks;
    axis.ForEachTick(vertical, [&](double v, TickKind k) { ticks.push_back({v, k}); });
    return ticks;
}

// Keeps the major ticks and turns them into text through NumberLabel, which uses the scale and
// decimals the layout chose. Run LayoutNumbers before this.
std::vector<std::string> MajorLabels(const AxisScale& axis, bool vertical)
{
    std::vector<std::string> labels;
    for (const Tick& t : Ticks(axis, vertical))
        if (t.kind == TickKind::Major)
            labels.push_back(axis.NumberLabel(t.value));
    return labels;
}

} // namespace

TEST(AxisLayout, WholeNumberRangeGetsUnitStepsWithTenSubdivisions)
{
    AxisScale axis(0, 10, 500, 2);
    axis.LayoutNumbers(false, 5, 13);
    EXPECT_DOUBLE_EQ(axis.MajorStep, 1);
    EXPECT_EQ(axis.Decimals, 0);
    EXPECT_EQ(axis.Point, 0);
    EXPECT_EQ(axis.Subdivisions, 10);
    // The major step of 1 split into 10 subdivisions gives 0.1.
    EXPECT_DOUBLE_EQ(axis.MinorStep, 0.1);
    EXPECT_EQ(MajorLabels(axis, false),
              (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));

    // Every tenth tick is labelled, the fifth between is a middle tick.
    std::vector<Tick> ticks = Ticks(axis, false);
    // Stops the test here if the walk is too short, because the checks below index up to
    // ticks[10].
    ASSERT_GE(ticks.size(), 11u);
    EXPECT_EQ(ticks[0].kind, TickKind::Major);
    EXPECT_EQ(ticks[1].kind, TickKind::Minor);
    EXPECT_EQ(ticks[5].kind, TickKind::Middle);
    EXPECT_EQ(ticks[10].kind, TickKind::Major);
    // The range ends fall on the first and last pixel, so 500 pixels map 10 to 499. The middle
    // value 5 lies at 249.5 and is rounded up to 250.
    EXPECT_EQ(axis.OffsetOf(10), 499);
    EXPECT_EQ(axis.OffsetOf(5), 250);
}

TEST(AxisLayout, VerticalSignedRangeTakesHalfStepsWithOneDecimal)
{
    AxisScale axis(-1, 1, 100, 2);
    axis.LayoutNumbers(true, 7, 13); // need = 13 * 3 / 2 = 19 pixels
    // Half a unit takes about 25 of the 100 pixels, above the 19 needed; a step of 0.2 would get
    // only about 10.
    EXPECT_DOUBLE_EQ(axis.MajorStep, 0.5);
    EXPECT_EQ(axis.Decimals, 1);
    EXPECT_EQ(axis.Point, 1);
    EXPECT_EQ(axis.Subdivisions, 5);
    EXPECT_EQ(axis.Digits, 2); // one digit and the sign
    // The decimals are the same on every label, and zero comes out without a sign even though the
    // walk reaches it from below.
    EXPECT_EQ(MajorLabels(axis, true), (std::vector<std::string>{"-1.0", "-0.5", "0.0", "0.5", "1.0"}));
}

TEST(AxisLayout, ThousandsAreShownWithSuffix)
{
    AxisScale axis(0, 20000, 200, 2);
    axis.Thousands = 1;
    axis.LayoutNumbers(false, 7, 13);
    // Labels show the value divided by Scale with the suffix added: 5000 / 1000 gives "5k", and
    // zero becomes "0k". Digits matches the three characters of "20k".
    EXPECT_DOUBLE_EQ(axis.Scale, 1000);
    EXPECT_EQ(axis.Digits, 3);
    EXPECT_DOUBLE_EQ(axis.MajorStep, 5000);
    EXPECT_EQ(MajorLabels(axis, false), (std::vector<std::string>{"0k", "5k", "10k", "15k", "20k"}));
}

TEST(AxisLayout, LayoutStaysUntilRangeChanges)
{
    AxisScale axis(0, 10, 500, 2);
    axis.LayoutNumbers(false, 5, 13);
    axis.Length = 20; // a later draw with other figures keeps the layout
    // Characters ten times as wide on a ruler of 20 pixels would call for a coarser step, so an
    // unchanged step of 1 shows that the second call kept the first layout.
    axis.LayoutNumbers(false, 50, 13);
    EXPECT_DOUBLE_EQ(axis.MajorStep, 1);

    // SetRange drops the old layout, seen in the zeroed Subdivisions and Digits, even though the
    // ends are again 0 and 10. The next LayoutNumbers then chooses afresh: on 50 pixels a step of
    // 5 leaves 25 pixels per label.
    axis.SetRange(0, 10, 50, 2);
    EXPECT_EQ(axis.Subdivisions, 0);
    EXPECT_EQ(axis.Digits, 0);
    axis.LayoutNumbers(false, 5, 13);
    EXPECT_DOUBLE_EQ(axis.MajorStep, 5);
    EXPECT_EQ(axis.Subdivisions, 5);
}

TEST(AxisLayout, FirstTickIsMultipleAtOrBelowMin)
{
    AxisScale axis;
    axis.MajorStep = 5;
    // The quotient is rounded towards minus infinity, not towards zero: 7 / 5 = 1.4 gives 1 and so
    // 5, while -7 / 5 = -1.4 gives -2 and so -10. Exact multiples stay where they are.
    const std::pair<double, double> cases[] = {{7, 5}, {-7, -10}, {10, 10}, {-10, -10}, {0, 0}};
    for (auto [min, first] : cases) {
        axis.Min = min;
        EXPECT_DOUBLE_EQ(axis.FirstTick(), first) << min;
    }
}

TEST(AxisLayout, ClipSkipsTicksBelowMinButKeepsCounting)
{
    AxisScale axis(0.5, 3, 100, 2);
    // The steps are set by hand, without a layout call, so that the tick count is known exactly.
    axis.MajorStep = 1;
    axis.Subdivisions = 2;
    axis.MinorStep = 0.5;
    std::vector<Tick> ticks = Ticks(axis, false);
    // The walk starts at 0, the multiple of 1 below Min. That tick is skipped but still counted,
    // so 0.5 is the second of its pair and stays minor; counting from 0.5 would make it major and
    // shift the labels. Left are 0.5, 1, 1.5, 2, 2.5 and 3.
    ASSERT_EQ(ticks.size(), 6u);
    EXPECT_DOUBLE_EQ(ticks[0].value, 0.5);
    EXPECT_EQ(ticks[0].kind, TickKind::Minor);
    EXPECT_EQ(ticks[1].kind, TickKind::Major);
    EXPECT_DOUBLE_EQ(ticks[5].value, 3);

    // With Clip off, the tick at 0 is reported as well, which makes seven.
    axis.Clip = 0;
    ticks = Ticks(axis, true);
    ASSERT_EQ(ticks.size(), 7u);
    EXPECT_DOUBLE_EQ(ticks[0].value, 0);
}

TEST(AxisLayout, TickWalkEndsWhereTheStepIsLostInRounding)
{
    // At 1e17 one unit is below the spacing of doubles: the walk must still end.
    AxisScale axis(1e17, 1e17 + 100, 100, 2);
    axis.LayoutNumbers(false, 5, 13);
    int count = 0;
    axis.ForEachTick(false, [&](double, TickKind) { ++count; });
    // The bound is deliberately loose; what matters is that the walk returns. One that kept adding
    // a step too small to change the value would hang here, not fail.
    EXPECT_LT(count, 1000);
}

TEST(AxisLayout, LabelsOfAnyMagnitudeAreWholeTexts)
{
    AxisScale axis(0, 1e300, 100, 2);
    axis.LayoutNumbers(false, 5, 13);
    std::string label = axis.NumberLabel(1e300);
    // Written out in full, 1e300 is a 1 followed by 300 more digits. Just the leading four are
    // compared, since a double holds 1e300 inexactly and later digits are not all zero.
    EXPECT_EQ(label.size(), 301u);
    EXPECT_EQ(label.substr(0, 4), "1000");
    EXPECT_EQ(FormatFixed(-2.5, 3), "-2.500");
}

TEST(AxisLayout, TimeStepsFollowTheClockSeries)
{
    // 3600 s on 600 pixels with 7-pixel characters: 9 labels fit, so every 10 minutes.
    AxisScale axis(0, 3600, 600, 2);
    axis.LayoutTime(1, 7);
    EXPECT_EQ(axis.Digits, 8);
    // 3600 s over 9 labels is 400 s each, and the next step of the clock series is 600.
    EXPECT_DOUBLE_EQ(axis.MajorStep, 600);
    EXPECT_EQ(axis.Subdivisions, 10);
    EXPECT_EQ(axis.Decimals, 0);

    // Expected layout for a time format and a span in seconds on the same 600 pixels. The span of
    // 100000 appears with three formats because the format decides which step series applies.
    struct Case {
        int format;
        double span;
        double step;
        int subdivisions;
    } cases[] = {
        {1, 100000, 18000, 5},  // 5 hours
        {0, 100000, 12000, 10}, // the plain decimal series past 30 minutes
        {2, 100000, 12000, 10}, // 200 minutes
        {1, 200, 30, 3},        // thirds of half a minute
        {2, 100, 10, 10},
    };
    for (const Case& c : cases) {
        AxisScale time(0, c.span, 600, 2);
        time.LayoutTime(c.format, 7);
        EXPECT_DOUBLE_EQ(time.MajorStep, c.step) << c.format << " " << c.span;
        EXPECT_EQ(time.Subdivisions, c.subdivisions) << c.format << " " << c.span;
    }
}

TEST(AxisLayout, ShortTimeSpansUseDecimalSeconds)
{
    AxisScale axis(0, 2, 600, 2);
    axis.LayoutTime(2, 7);
    EXPECT_EQ(axis.Digits, 4);
    // Ten steps of 0.2 s cover the span, 60 pixels apart, and need one decimal.
    EXPECT_DOUBLE_EQ(axis.MajorStep, 0.2);
    EXPECT_EQ(axis.Decimals, 1);
    EXPECT_EQ(axis.Point, 1);
}

TEST(AxisLayout, DecibelStepSeries)
{
    // Steps are negative here, and both functions update step, phase and decimals in place. The
    // three must be carried from call to call, because the next step depends on them.
    double step = -3;
    int phase = 0;
    int decimals = 0;
    std::vector<std::pair<double, int>> down;
    for (int i = 0; i < 6; ++i) {
        DecibelStepDown(step, phase, decimals);
        down.emplace_back(step, decimals);
    }
    // Going down shrinks the magnitude, and decimals rises whenever the new step needs another
    // place: -0.1 needs one, -0.05 needs two.
    const std::pair<double, int> expectDown[] = {{-1, 0}, {-0.5, 1}, {-0.2, 1}, {-0.1, 1}, {-0.05, 2}, {-0.02, 2}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(down[i].first, expectDown[i].first, 1e-12) << i;
        EXPECT_EQ(down[i].second, expectDown[i].second) << i;
    }

    // The phase starts again at 0 when the direction changes.
    step = -0.1;
    phase = 0;
    decimals = 1;
    // The repeated -3 is the coarsest step: a further call leaves it unchanged.
    const double expectUp[] = {-0.2, -0.5, -1, -3, -3};
    for (double expected : expectUp) {
        DecibelStepUp(step, phase, decimals);
        EXPECT_NEAR(step, expected, 1e-12);
    }
    EXPECT_EQ(decimals, 0);
}

TEST(LogAxisLayout, PositionsAreLogarithmic)
{
    // The text measure returns 0 because this test looks at PositionOf alone. Three decades on 300
    // pixels give 100 pixels per decade.
    LogAxisLayout axis(300, 10, 10000, true, [](const std::string&) { return 0; });
    EXPECT_EQ(axis.PositionOf(10), 0);
    EXPECT_EQ(axis.PositionOf(100), 100);
    EXPECT_EQ(axis.PositionOf(10000), 300);
    // Zero and negative values have no logarithm and are put at the low end.
    EXPECT_EQ(axis.PositionOf(0), 0);
    EXPECT_EQ(axis.PositionOf(-5), 0);
}

TEST(LogAxisLayout, AudioRangeFillsDecadesFromTheTopWithoutOverlap)
{
    // A fixed 6 pixels per character keeps the expected places independent of installed fonts;
    // "10k" measures 18.
    auto width = [](const std::string& text) { return 6 * static_cast<int>(text.size()); };
    LogAxisLayout axis(400, 20, 20000, true, width);
    const auto& labels = axis.Labels();
    ASSERT_GE(labels.size(), 6u);
    EXPECT_EQ(labels[0].text, "10k");
    EXPECT_EQ(labels[0].x, axis.PositionOf(10000));

    bool has20k = false;
    // Starts above any decade in the range, so the first label passes the order check.
    int previousDecade = 99;
    for (size_t i = 0; i < labels.size(); ++i) {
        const auto& label = labels[i];
        EXPECT_GE(label.value, 20) << label.text;
        EXPECT_LE(label.value, 20000) << label.text;
        has20k |= label.text == "20k";
        // Upper decades are placed first.
        int decade = static_cast<int>(std::floor(std::log10(label.value) + 1e-9));
        // Equal decades are allowed, since one decade can hold several labels. The small amount
        // added before rounding down keeps exact powers of ten from slipping into the decade
        // below.
        EXPECT_LE(decade, previousDecade) << label.text;
        previousDecade = decade;
        // The marked spans (text width + 4 pixels) of two labels never meet.
        int w = width(label.text);
        for (size_t j = 0; j < i; ++j) {
            const auto& other = labels[j];
            int wo = width(other.text);
            // The span includes its last pixel, hence + 3 for a margin of 4. "10k" starting at 100
            // covers 100 to 121, so a neighbour on its right may start at 122.
            bool apart = label.textLeft + w + 3 < other.textLeft || other.textLeft + wo + 3 < label.textLeft;
            EXPECT_TRUE(apart) << label.text << " overlaps " << other.text;
        }
    }
    EXPECT_TRUE(has20k);
    // Frequencies under the low end are never drawn: nothing at 10.
    for (const auto& label : labels)
        EXPECT_NE(label.text, "10");
    // Hundreds and tens of hertz are reached too.
    bool hasHundreds = false;
    for (const auto& label : labels)
        hasHundreds |= label.value >= 100 && label.value < 1000;
    EXPECT_TRUE(hasHundreds);
}

TEST(LogAxisLayout, EqualOrUnusableEndsPlaceNothing)
{
    auto width = [](const std::string& text) { return 6 * static_cast<int>(text.size()); };
    // Equal ends span no logarithmic distance to divide by, and a NaN end has no position, so the
    // label list stays empty.
    EXPECT_TRUE(LogAxisLayout(400, 100, 100, true, width).Labels().empty());
    EXPECT_TRUE(LogAxisLayout(400, NAN, 100, true, width).Labels().empty());
    // A narrow range inside one decade still gets labels of a finer step.
    LogAxisLayout narrow(400, 50, 80, true, width);
    ASSERT_FALSE(narrow.Labels().empty());
    for (const auto& label : narrow.Labels()) {
        EXPECT_GE(label.value, 50);
        EXPECT_LE(label.value, 80);
    }
}

// One label of a row: its tick, where it would start and its ink past the start; where it went (none: left out).
struct RowLabel {
    int tick;
    int start;
    // The ink range is relative to start and excludes its end: start 90 with ink 0 to 10 covers
    // pixels 90 to 99.
    int inkFrom;
    int inkTo;
    std::optional<int> placed;
};

TEST(LabelRow, EachLabelGoesWholeInsideApartFromThePlacedOnesOrIsLeftOut)
{
    // An empty optional, the result expected for a label that is left out.
    const std::optional<int> out;
    struct Case {
        const char* name;
        int from, to;
        std::vector<RowLabel> labels;
    } const cases[] = {
        {"inside stays", 0, 100, {{50, 45, 0, 10, 45}}},
        {"first moved in", 0, 100, {{0, -5, 0, 10, 0}}},
        {"ink past the start", 0, 100, {{0, -5, 1, 9, -1}}},
        {"last moved in", 0, 100, {{100, 95, 0, 10, 90}}},
        {"room not at zero", 20, 80, {{20, 15, 0, 10, 20}, {79, 75, 0, 10, 70}}},
        {"tick before the room", 0, 100, {{-3, -1, 0, 20, out}, {20, 22, 0, 20, 22}}},
        {"tick past the room", 0, 100, {{101, 103, 0, 8, out}}},
        {"longer than the room", 0, 10, {{5, 0, 0, 12, out}}},
        {"as long as the room", 0, 12, {{6, 0, 0, 12, 0}}},
        {"moved in onto the one before", 0, 100, {{90, 85, 0, 10, 85}, {100, 95, 0, 10, out}}},
        {"gap kept", 0, 100, {{10, 10, 0, 10, 10}, {30, 23, 0, 10, out}, {40, 24, 0, 10, 24}}},
        {"any order", 0, 100, {{65, 60, 0, 10, 60}, {45, 40, 0, 10, 40}, {55, 52, 0, 6, out}, {95, 90, 0, 10, 90}}},
    };
    for (const Case& c : cases) {
        // One row serves the whole case, since each result depends on the labels placed before it.
        // In "gap kept" the first label ends at 20, so a start of 23 is refused and 24 accepted.
        // In "tick before the room" the refused label takes no space, so the next one can stand at
        // 22.
        LabelRow row(c.from, c.to);
        for (size_t i = 0; i < c.labels.size(); ++i) {
            const RowLabel& l = c.labels[i];
            // Comparing optionals checks both whether the label was placed and where. It is the
            // ink that must fit, so a start may be negative: with ink from 1, start -1 puts the
            // first inked pixel at 0.
            EXPECT_EQ(row.Place(l.tick, l.start, l.inkFrom, l.inkTo), l.placed) << c.name << ", label " << i;
        }
    }
}

// The labels at the ends of the ruler stand whole inside its width, and none comes within four pixels of another.
TEST(LogAxisLayout, EveryLabelLiesWholeInsideTheRuler)
{
    auto width = [](const std::string& text) { return 6 * static_cast<int>(text.size()); };
    struct Case {
        int width;
        double low, high;
    } const cases[] = {{400, 20, 20000}, {300, 10, 100000}, {120, 20, 20000}, {640, 1, 22050}, {400, 50, 80}};
    for (const Case& c : cases) {
        LogAxisLayout axis(c.width, c.low, c.high, true, width);
        // Without any labels the loops below would pass without checking a thing.
        ASSERT_FALSE(axis.Labels().empty()) << c.width << " " << c.low << ".." << c.high;
        for (const LogAxisLayout::Label& label : axis.Labels()) {
            EXPECT_GE(label.textLeft, 0) << label.text << " on " << c.width << " " << c.low << ".." << c.high;
            // A label at the right end has to be shifted left: "20k" is 18 pixels wide, so on 400
            // pixels it starts at 382 at the latest.
            EXPECT_LE(label.textLeft + width(label.text), c.width)
                << label.text << " on " << c.width << " " << c.low << ".." << c.high;
            for (const LogAxisLayout::Label& other : axis.Labels()) {
                // Skips the label itself by address, which relies on Labels() handing out the same
                // stored list on both calls.
                if (&other == &label)
                    continue;
                EXPECT_TRUE(label.textLeft + width(label.text) + 4 <= other.textLeft ||
                            other.textLeft + width(other.text) + 4 <= label.textLeft)
                    << label.text << " and " << other.text;
            }
        }
    }
}
