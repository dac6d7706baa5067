/*
 * Works out where rulers put their ticks and labels, from numbers and measured font figures alone.
 * For linear rulers SetRange forgets the layout, LayoutNumbers or LayoutTime then picks a labelled
 * step and its subdivisions, and ForEachTick walks the result while OffsetOf turns values into
 * pixels. Logarithmic rulers are laid out whole in the LogAxisLayout constructor, which recurses
 * into ever finer steps. Their labels go through a LabelRow, which refuses overlaps, so whatever
 * is placed first wins.
 */
#include "display/AxisLayout.h"

#include <algorithm>
#include <charconv>
#include <cmath>

std::string FormatFixed(double value, int decimals)
{
    if (!std::isfinite(value))
        return std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf");
    // A double in fixed notation needs at most 309 digits before the point.
    std::string text(330 + std::max(decimals, 0), '\0');
    auto result =
        std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, std::max(decimals, 0));
    text.resize(result.ec == std::errc() ? static_cast<size_t>(result.ptr - text.data()) : 0);
    return text;
}

// Subdivisions at 0 is what makes the layout functions run again. Scale must return to 1 here,
// because LayoutNumbers only ever raises it.
void AxisScale::SetRange(double min, double max, int length, int style)
{
    Min = min;
    Max = max;
    Span = max - min;
    Length = length;
    Style = style;
    MinorStep = 0;
    MajorStep = 0;
    Digits = 0;
    Decimals = 0;
    Point = 0;
    Subdivisions = 0;
    TickCount = 0;
    Scale = 1;
}

double AxisScale::FirstTick() const
{
    // fmod takes the sign of Min, so a negative remainder needs one more step down: with Min -7
    // and a step of 5 it is -2, giving -5 and then -10.
    double remainder = std::fmod(Min, MajorStep);
    double first = Min - remainder;
    if (remainder < 0)
        first -= MajorStep;
    return first;
}

void AxisScale::LayoutNumbers(bool vertical, int charWidth, int textHeight)
{
    if (Subdivisions != 0)
        return;
    if (vertical || Digits == 0) {
        double m = std::max({std::fabs(std::trunc(Min)), std::fabs(std::trunc(Max)), 1.0});
        Digits = static_cast<int>(std::trunc(std::log10(m))) + 1;
        // Division by 1000 drops three digits and the "k" takes one back: 20000 goes from five
        // characters to three ("20k").
        if (Digits >= 4 && Thousands) {
            Scale = 1000;
            Digits -= 2;
        }
        if (Min < 0 || Max < 0)
            Digits += 1;
    }
    ChooseNumberStep(vertical, charWidth, textHeight);
}

// Tries steps of 1, 2 and 5 times a power of ten, finest first, until the labels have room. With
// Length 505, Span 100, Digits 3 and charWidth 6, a label without decimals needs 25 pixels; a step
// of 5 gives 25, which is not more, so 10 is taken with 50.
void AxisScale::ChooseNumberStep(bool vertical, int charWidth, int textHeight)
{
    Decimals = kAxisMostDecimals;
    MajorStep = kAxisSmallestStep;
    Subdivisions = 1;
    Point = 1;
    if (Thousands && Scale > 1)
        Decimals += 3;

    int mantissa = 1;
    double base = kAxisSmallestStep;
    int candidateDecimals = Decimals;
    int candidatePoint = 1;
    double spacing = 0;
    const double limit = vertical ? 1e6 : 1e7;
    while (base < limit) {
        int need = vertical ? textHeight * 3 / 2 : charWidth * (Digits + Decimals + Point + 1) + 1;
        spacing = std::trunc(Length * MajorStep / Span);
        if (spacing > need)
            break;
        // The candidate is accepted now and measured in the next pass.
        Subdivisions = mantissa;
        Decimals = candidateDecimals;
        Point = candidatePoint;
        MajorStep = mantissa * base;
        if (mantissa == 1) {
            mantissa = 2;
        } else if (mantissa == 2) {
            mantissa = 5;
        } else {
            mantissa = 1;
            base *= 10;
            candidateDecimals -= candidatePoint;
            // From a step of one displayed unit upwards no decimals are needed, so the point goes
            // and the count stops falling. The 0.9 absorbs the rounding of the repeated
            // multiplication.
            if (candidatePoint == 1 && base / Scale >= 0.9)
                candidatePoint = 0;
        }
    }
    // The accepted mantissa is held in Subdivisions; a step of 5 splits into five.
    if (Subdivisions != 5)
        Subdivisions = spacing < 20 ? 2 : 10;
    // Under 20 pixels a split into ten would set the minor ticks less than two pixels apart, hence
    // the halves there.
    MinorStep = MajorStep / Subdivisions;
}

void AxisScale::LayoutTime(int labelFormat, int charWidth)
{
    if (Subdivisions != 0)
        return;
    double whole = std::fabs(std::trunc(Max));
    if (labelFormat == 2) {
        Digits = 4;
        if (whole >= 60)
            Digits += static_cast<int>(std::trunc(std::log10(std::floor(whole / 60))));
    } else {
        Digits = whole > 356400 ? 9 : 8;
    }
    // Short spans may need fractions of a second, so the number steps serve here, with Digits
    // already set to the width of the time text.
    if (Span < 60) {
        ChooseNumberStep(false, charWidth, 0);
        return;
    }

    Decimals = 0;
    Point = 0;
    // One spare character separates neighbours. With Length 600, charWidth 6 and Digits 5, 16
    // labels fit: a Span of 600 seconds would need 20 at a step of 30, so 60 is chosen.
    const int maxLabels = Length / (charWidth * (Digits + 1) + 1);
    static constexpr int sequence[] = {1, 2, 5, 10, 20, 30};
    int active = 6;
    double multiplier = 1;
    int index = 0;
    int value = sequence[0];
    double n = 0;
    while (multiplier < 1000000) {
        value = sequence[index];
        MajorStep = multiplier * value;
        n = std::trunc(Span / MajorStep + 0.5);
        if (n <= maxLabels)
            break;
        // After 30 seconds the sequence restarts in minutes. Style 2 then goes on decimally (1, 2,
        // 5, 10 minutes), while style 1 keeps 10, 20 and 30 and changes to hours after 1800
        // seconds.
        if (MajorStep == 30) {
            multiplier *= 60;
            if (labelFormat == 2)
                active = 3;
        } else if (MajorStep == 1800 && labelFormat == 1) {
            multiplier *= 60;
            active = 3;
        } else if (index == active - 1) {
            multiplier *= 10;
        }
        if (++index >= active)
            index = 0;
    }
    // On a ruler too narrow for one label the loop runs until n is 0, which would divide by zero
    // below.
    n = std::max(n, 1.0);
    if (value == 30)
        Subdivisions = 3;
    else if (value == 5)
        Subdivisions = 5;
    else
        Subdivisions = Length / n < 20 ? 2 : 10;
    MinorStep = MajorStep / Subdivisions;
}

void AxisScale::ForEachTick(bool vertical, const std::function<void(double, TickKind)>& visit) const
{
    if (Subdivisions <= 0 || !(MinorStep > 0))
        return;
    const double first = FirstTick();
    const double last = Max + kAxisEpsilon;
    int counter = Subdivisions;
    double value = first;
    for (long long n = 0; value <= last; ++n) {
        // The count starts at a major tick, so 5 means the middle only in a split into ten; in a
        // split into five it is the major tick itself. It also runs on for ticks that Clip hides,
        // which keeps the kinds of the visible ones right.
        TickKind kind = counter == Subdivisions ? TickKind::Major : counter == 5 ? TickKind::Middle : TickKind::Minor;
        if (--counter == 0)
            counter = Subdivisions;
        if (!(Clip && value < Min))
            visit(value, kind);
        double next = vertical ? first + (n + 1) * MinorStep : value + MinorStep;
        // At magnitudes where the step is lost in rounding the walk would never end.
        if (!(next > value))
            break;
        value = next;
    }
}

int AxisScale::OffsetOf(double value) const
{
    // Length - 1 puts Max on the last pixel: for 0 to 100 over 101 pixels, 100 lands at 100.
    double offset = std::trunc((value - Min) * (Length - 1) / Span + 0.5);
    // Far-off values only need to land outside any rectangle, without overflowing an int.
    return static_cast<int>(std::clamp(offset, -1e9, 1e9));
}

std::string AxisScale::NumberLabel(double value) const
{
    // The epsilon also keeps a zero tick that rounding left at -1e-17 from being printed with a
    // minus sign.
    std::string text = FormatFixed((value + kAxisEpsilon) / Scale, Decimals);
    if (Thousands && Scale > 1)
        text += 'k';
    return text;
}

// Steps run -3, -1, -0.5, -0.2, -0.1, -0.05 and so on. The phase says which factor comes next (0
// for a one, 2 for a five, 1 for a two), and a decimal is added on leaving a one.
void DecibelStepDown(double& step, int& phase, int& decimals)
{
    if (step <= -3) {
        step = -1;
        phase = 0;
        return;
    }
    switch (phase) {
    case 0:
        decimals += 1;
        phase = 2;
        step *= 0.5;
        break;
    case 2:
        phase = 1;
        step *= 0.4;
        break;
    default:
        phase = 0;
        step *= 0.5;
        break;
    }
}

// Undoes DecibelStepDown, dropping the decimal when a five becomes a one. It stops at -3.
void DecibelStepUp(double& step, int& phase, int& decimals)
{
    if (step <= -1) {
        step = -3;
        phase = 0;
        return;
    }
    switch (phase) {
    case 0:
        phase = 1;
        step *= 2;
        break;
    case 1:
        phase = 2;
        step *= 2.5;
        break;
    default:
        phase = 0;
        decimals -= 1;
        step *= 2;
        break;
    }
}

LogAxisLayout::LogAxisLayout(int width, double low, double high, bool thousands,
                             std::function<int(const std::string&)> textWidth)
    : width_(width), thousands_(thousands), low_(low), high_(high), row_(0, std::max(width, 0)),
      textWidth_(std::move(textWidth))
{
    if (low == high || !std::isfinite(low) || !std::isfinite(high))
        return;
    double lowLog = low == 0 ? 0 : std::log10(low);
    double highLog = std::ceil(std::log10(high));
    if (!std::isfinite(lowLog) || !std::isfinite(highLog))
        return;
    // Low is rounded down to its decade and high up: 20 to 22050 gives 1 and 5, so the decades
    // from 10 to 100000 are walked, and PlaceLabel keeps values outside the range from being
    // drawn.
    int lo = static_cast<int>(std::trunc(lowLog));
    int hi = static_cast<int>(highLog);
    if (hi - lo < 2) {
        LabelRange(low, high, 0);
        return;
    }
    // Higher decades claim their room first.
    for (int i = hi; i >= lo + 1; --i)
        LabelRange(std::pow(10.0, i - 1), std::pow(10.0, i), 0);
}

int LogAxisLayout::PositionOf(double value) const
{
    if (value <= 0)
        return 0;
    // A low end of 0 has no logarithm and is treated as 1, as in the constructor.
    double lowLog = low_ == 0 ? 0 : std::log10(low_);
    double position = std::trunc((std::log10(value) - lowLog) * width_ / (std::log10(high_) - lowLog) + 0.5);
    if (!std::isfinite(position))
        return 0;
    return static_cast<int>(std::clamp(position, -1e9, 1e9));
}

// Labels ten multiples of one power of ten, then recurses into the gaps beside those placed. For
// 1000 to 10000 the step and base are both 1000; the gap after 2000 becomes 2100 to 2900 with a
// step of 100.
void LogAxisLayout::LabelRange(double from, double to, int depth)
{
    // Every level divides the step by ten; below about twenty levels no two labels could be told apart,
    // so deeper calls only come from unusable ranges.
    if (from == to || !(to > from) || depth > 40)
        return;
    double size = to - from;
    int k = static_cast<int>(std::trunc(std::log10(size)));
    if (size < 1)
        k -= 1;
    double step = std::pow(10.0, k);
    double base = (std::trunc(std::trunc(from / step + 0.5) / 10) * 10 + 1) * step;

    // Roundest values first, as early labels claim the room: in the decade from 1000 that is
    // 10000, 1000, 5000, then 2000.
    static constexpr int order[] = {9, 0, 4, 1, 2, 3, 6, 5, 7, 8};
    bool placed[10] = {};
    for (int i = 0; i < 10; ++i) {
        int d = order[i];
        double value = base + d * step;
        placed[d] = PlaceLabel(value, k);
        // When the five finds no room the remaining digits are not tried. A five outside the
        // ruler's range says nothing about room, so the loop goes on.
        if (i == 2 && !placed[d] && value > low_ && value < high_)
            break;
    }
    for (int d : order) {
        if (!placed[d])
            continue;
        double m = base + d * step;
        if (m + 0.1 * step < to && m + 0.9 * step >= low_) {
            LabelRange(m + 0.1 * step, m + 0.9 * step, depth + 1);
            int nextDigit = d == 9 ? 8 : d + 1;
            if (placed[nextDigit]) {
                // The strips next to both neighbours, such as 2010 to 2090 and 2910 to 2990, are
                // left out by the range above.
                LabelRange(m + 0.01 * step, m + 0.09 * step, depth + 1);
                LabelRange(m + 0.91 * step, m + 0.99 * step, depth + 1);
            }
        }
    }
    // Covers what lies under the first multiple: 0.5 to 8 has base 1, so 0.4 to 0.9 follows in
    // tenths.
    if (from < base)
        LabelRange(from - 0.1 * step, base - 0.1 * step, depth + 1);
}

bool LogAxisLayout::PlaceLabel(double value, int k)
{
    int x = PositionOf(value);
    std::string text;
    // k is the step's power of ten and sets the decimals; in thousands it drops by three, so 1500
    // at k 2 reads "1.5k".
    if (k >= 2 && value >= 1000 && thousands_) {
        k -= 3;
        text = FormatFixed(value / 1000, k < 0 ? -k : 0) + "k";
    } else {
        text = FormatFixed(value, k < 0 ? -k : 0);
    }
    const int w = textWidth_(text);
    if (value > high_)
        return false;
    // A value under the low end is drawn nowhere, but where its label would overlap one placed, the finer steps of its
    // decade are not tried either.
    if (value < low_)
        return row_.Free(x - w / 2, x - w / 2 + w);
    const std::optional<int> left = row_.Place(x, x - w / 2, 0, w);
    if (!left)
        return false;
    labels_.push_back({value, x, *left, std::move(text)});
    return true;
}

std::optional<int> LabelStartInside(int start, int inkFrom, int inkTo, int from, int to)
{
    if (inkTo - inkFrom > to - from)
        return std::nullopt;
    // Ink 30 wide in a room 0 to 100 that would start at 85 moves to 70, and one at -15 moves to
    // 0.
    return std::max(from - inkFrom, std::min(start, to - inkTo));
}

std::optional<int> LabelRow::Place(int tick, int start, int inkFrom, int inkTo)
{
    if (tick < from_ || tick > to_)
        return std::nullopt;
    const std::optional<int> inside = LabelStartInside(start, inkFrom, inkTo, from_, to_);
    if (!inside || !Free(*inside + inkFrom, *inside + inkTo))
        return std::nullopt;
    // Recorded only on success, so a refused label takes no room from later ones.
    taken_.emplace_back(*inside + inkFrom, *inside + inkTo);
    return inside;
}

bool LabelRow::Free(int inkFrom, int inkTo) const
{
    // Spans exclude their end: after one of 0 to 30 with a gap of 4, the next may start at 34.
    for (const auto& [from, to] : taken_)
        if (inkFrom < to + gap_ && from < inkTo + gap_)
            return false;
    return true;
}
