/*
 * Turns counts and times into text in a buffer of the caller's, building digits and separators by
 * hand or with integer formats so that no locale setting gets in. The two time formatters first
 * bound the value, then add half of the smallest shown unit and cut, so a carry reaches the
 * seconds before the digits are split up.
 */
#include "engine/NumText.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Whole seconds beyond this are not a time anybody edits; keeping them bounded keeps every text in its buffer.
constexpr double kMaxSeconds = 1e15;

double Bounded(double seconds)
{
    // A NaN fails both comparisons and becomes 0; the infinities become the bounds. The casts to
    // integers further down need a finite value in range.
    if (!std::isfinite(seconds)) {
        return seconds > 0 ? kMaxSeconds : seconds < 0 ? -kMaxSeconds : 0.0;
    }
    return seconds > kMaxSeconds ? kMaxSeconds : seconds < -kMaxSeconds ? -kMaxSeconds : seconds;
}

// Appends the grouped digits of a magnitude to `out` (room for 27 characters and the terminator assumed).
char* AppendGrouped(uint64_t magnitude, char* out)
{
    char reversed[32];
    int n = 0;
    int digits = 0;
    do {
        // The comma goes in ahead of the next digit, so 123 gets none and 1234567 is collected as
        // 765,432,1 before being turned round.
        if (digits > 0 && digits % 3 == 0) {
            reversed[n++] = ',';
        }
        reversed[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
        ++digits;
    } while (magnitude != 0);
    while (n > 0) {
        *out++ = reversed[--n];
    }
    *out = '\0';
    return out;
}

} // namespace

locale_t CLocale() noexcept
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

char* FormatGroupedNumber(int64_t value, char* buffer)
{
    char* out = buffer;
    uint64_t magnitude = static_cast<uint64_t>(value);
    if (value < 0) {
        *out++ = '-';
        // Negating in unsigned arithmetic also works for the smallest int64_t, whose magnitude of
        // 2^63 has no signed counterpart.
        magnitude = 0 - magnitude;
    }
    AppendGrouped(magnitude, out);
    return buffer;
}

char* FormatSecondsText(double seconds, char* buffer)
{
    seconds = Bounded(seconds);
    char* out = buffer;
    if (seconds < 0) {
        *out++ = '-';
        seconds = -seconds;
    }
    // 1.9996 becomes 2.0001 and prints as 2.000, not as 1 with 1000 milliseconds.
    const double x = seconds + 0.0005;
    const double whole = std::trunc(x);
    const long ms = static_cast<long>(std::trunc((x - whole) * 1000));
    out = AppendGrouped(static_cast<uint64_t>(whole), out);
    std::snprintf(out, static_cast<size_t>(kNumTextSize - (out - buffer)), ".%03ld", ms);
    return buffer;
}

char* FormatTimeText(double seconds, char* buffer, int fraction, int style)
{
    seconds = Bounded(seconds);
    if (fraction < -9) {
        fraction = -9;
    }
    int64_t unit = 0; // sub-second unit D
    if (fraction < 0) {
        unit = 1;
        for (int i = 0; i < -fraction; ++i) {
            unit *= 10;
        }
    } else if (fraction > 0) {
        unit = fraction;
    }
    // With two decimals the unit is 100 and the half is 0.005: 59.996 becomes 60.001, so whole is
    // 60 and sub 0. The form is chosen from these rounded values, giving 1:00.00.
    const double x = std::fabs(seconds) + (unit != 0 ? 0.5 / static_cast<double>(unit) : 0.5);
    const auto whole = static_cast<int64_t>(std::trunc(x));
    const int64_t sub = unit != 0 ? static_cast<int64_t>(std::trunc((x - static_cast<double>(whole)) * unit)) : 0;
    const int64_t minutes = whole / 60;
    const int64_t hours = whole / 3600;

    int form = style;
    if (style != 1 && style != 2 && style != 3) {
        form = minutes > 59 ? 1 : minutes >= 1 ? 2 : 3;
    }
    // The sign goes in front of the whole text, also when the leading number is 0 (-0:30), but never on a time
    // that rounds to zero.
    const char* sign = seconds < 0 && (whole != 0 || sub != 0) ? "-" : "";
    const auto size = static_cast<size_t>(kNumTextSize);
    int n = 0;
    switch (form) {
    case 1:
        // 3725 seconds are 1 hour and 62 minutes in all, so 62 - 60 and 3725 % 60 give 01:02:05.
        n = std::snprintf(buffer, size, "%s%02lld:%02lld:%02lld", sign, static_cast<long long>(hours),
                          static_cast<long long>(minutes - 60 * hours), static_cast<long long>(whole % 60));
        break;
    case 2:
        n = std::snprintf(buffer, size, "%s%lld:%02lld", sign, static_cast<long long>(minutes),
                          static_cast<long long>(whole % 60));
        break;
    default:
        n = std::snprintf(buffer, size, "%s%lld", sign, static_cast<long long>(whole));
        break;
    }
    if (n < 0 || n >= kNumTextSize || unit == 0) {
        return buffer;
    }
    char* out = buffer + n;
    const auto room = size - static_cast<size_t>(n);
    // 2.2 seconds at 25 frames print as 2.05/25. A zero frame count is kept even in style 4.
    if (fraction > 0) {
        std::snprintf(out, room, ".%02lld/%02lld", static_cast<long long>(sub), static_cast<long long>(unit));
    } else if (!(style == 4 && sub == 0)) {
        // The width pads with zeros: sub 5 at three decimals is .005. In style 4, 90 seconds stay
        // 1:30.
        std::snprintf(out, room, ".%0*lld", -fraction, static_cast<long long>(sub));
    }
    return buffer;
}
