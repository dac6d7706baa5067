// The arithmetic the built-in visuals share: values of a frame that become rows, columns or palette indexes,
// the channel rule for spectrum bins, and the sample window a rate gives.
//
// Float sounds carry NaN and values far beyond full scale, and a spectrum of them carries NaN too; every value
// that a visual turns into an index passes through here first, so a damaged frame draws as clamped values and
// never reaches past a surface, a strip or a table. No Qt; any thread.
#pragma once

#include "platform/ui/Color.h"
#include "sdk/Svp.h"
#include "visuals/VisualSurface.h"

#include <algorithm>
#include <cmath>

// Pi as the visuals' drawings take it, to six figures: a closer value would move some of their pixels.
constexpr double kVisualPi = 3.14159;

// The surface's 5-6-5 pixel of a colour, system colours resolved first.
inline uint16_t SurfacePixel(TColor colour)
{
    return Pixel565(ColorToRGB(colour));
}

// trunc(value) kept inside lo..hi; NaN gives lo.
inline int ClampTrunc(double value, int lo, int hi)
{
    if (!(value >= lo))
        return lo;
    if (value >= hi)
        return hi;
    return static_cast<int>(value);
}

// round(value) kept inside lo..hi; NaN gives lo.
inline int ClampRound(double value, int lo, int hi)
{
    return ClampTrunc(std::floor(value + 0.5), lo, hi);
}

// A level in dB as the visuals read it: NaN and values below the floor are the floor, +inf is kept finite.
inline double SafeDb(double value)
{
    if (!(value >= -100.0))
        return -100.0;
    return std::min(value, 1000.0);
}

// The magnitude of a sample as the meters read it: NaN counts as silence, infinities as a large finite value.
inline double SafeMagnitude(float sample)
{
    const double x = std::fabs(static_cast<double>(sample));
    return x >= 0.0 ? std::min(x, 1000.0) : 0.0;
}

// A sample kept inside -limit..limit; NaN gives 0.
inline double SafeSample(float sample, double limit)
{
    const double x = static_cast<double>(sample);
    return x >= -limit ? std::min(x, limit) : (x < -limit ? -limit : 0.0);
}

// Bin i of the frame's spectrum for a channel selector: the mean of both channels for 3, else the left (1) or
// right (2) one; -100 beyond the last bin.
inline double BinValue(const float* spectrum, int bin, int selector)
{
    if (!spectrum || bin < 0 || bin >= Svp::SpectrumBins)
        return -100.0;
    const double left = SafeDb(spectrum[2 * bin]);
    const double right = SafeDb(spectrum[2 * bin + 1]);
    if (selector == 3)
        return (left + right) / 2;
    return selector == 2 ? right : left;
}

// Frames of the sample block that cover as much time as 2048 frames at 44100 Hz, at most 2048.
inline int ScanFrames(int rate)
{
    const long long n = static_cast<long long>(std::max(rate, 0)) * Svp::SampleFrames / 44100;
    return static_cast<int>(std::min<long long>(n, Svp::SampleFrames));
}

// The frame rate as a divisor: at least 1.
inline int SafeFrameRate(int framesPerSecond)
{
    return std::max(framesPerSecond, 1);
}
