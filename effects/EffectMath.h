// Conversions the effects make from floating-point values to integers (frame counts and positions) and checks
// of the values a stored settings record may hold. A float that is not a number or lies beyond the integer's
// range has no defined conversion, so every such conversion goes through here.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

// trunc(x) as a 64-bit integer: NaN gives 0, values beyond the range its nearest end.
inline int64_t TruncToInt64(long double x)
{
    if (std::isnan(x))
        return 0;
    // 2^63 is exact in every floating type; the largest int64 is not.
    constexpr long double limit = 9223372036854775808.0L;
    if (x >= limit)
        return std::numeric_limits<int64_t>::max();
    if (x <= -limit)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(x);
}

// trunc(seconds x rate + 0.5): the frame of a time, or the frames of a length, as the effects count them.
inline int64_t FramesOf(long double seconds, int rate)
{
    return TruncToInt64(seconds * rate + 0.5L);
}

// Whether a stored value is a number within lo..hi (both included).
inline bool InRange(double value, double lo, double hi)
{
    return std::isfinite(value) && value >= lo && value <= hi;
}
