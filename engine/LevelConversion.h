// Decibels and gain factors. Header-only and free of any GUI type, so engine, effect and display code use the
// very same conversions as the level frames.
#pragma once

#include <cmath>

// 10^(dB / 20).
inline double DbToGain(double dB)
{
    return std::pow(10.0, dB * 0.05);
}

// 20 log10(gain); a gain of exactly 0 gives -200 rather than minus infinity.
inline double GainToDb(double gain)
{
    if (gain == 0)
        return -200;
    return 20 * std::log10(gain);
}

// Where a level sits on the level colour scale (0..1): -80 dB and below at the green end, 0 dB in the middle
// (yellow), 18 dB and above at the red end; the part above 0 dB is stretched.
inline double LevelColourPosition(double dB)
{
    if (dB < -80)
        return 0;
    if (dB < 0)
        return 0.5 + dB / 160;
    if (dB < 18)
        return 0.5 + dB / 36;
    return 1;
}
