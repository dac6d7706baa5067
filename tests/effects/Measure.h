// What the effect tests measure in sound, computed here rather than taken from the code under test: the discrete
// Fourier transform of a channel at one frequency, the response of a filter from its impulse response, the
// amplitude of a tone, levels in decibels, and signals to measure with.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

namespace Measure {

inline double Db(double gain)
{
    return 20.0 * std::log10(gain);
}

// The sum over frames from..to of channel c of x[n] e^(-j 2 pi f n / rate), n counted from `from`.
inline std::complex<double> Dft(const std::vector<float>& samples, int channels, int c, double hz, int rate,
                                size_t from = 0, size_t to = SIZE_MAX)
{
    const size_t frames = samples.size() / static_cast<size_t>(channels);
    to = std::min(to, frames);
    const double w = 2.0 * std::numbers::pi * hz / rate;
    std::complex<double> sum = 0.0;
    // The rotation is renewed every 1024 frames so that its rounding does not pile up.
    std::complex<double> turn = 1.0;
    const std::complex<double> step = std::polar(1.0, -w);
    for (size_t n = from; n < to; ++n) {
        if ((n - from) % 1024 == 0)
            turn = std::polar(1.0, -w * static_cast<double>(n - from));
        sum += static_cast<double>(samples[n * channels + c]) * turn;
        turn *= step;
    }
    return sum;
}

// |H(f)| in dB of a stage whose output to a unit impulse at frame 0 is `response` (long enough to have died away).
inline double ResponseDb(const std::vector<float>& response, int channels, int c, double hz, int rate)
{
    return Db(std::abs(Dft(response, channels, c, hz, rate)));
}

// The amplitude of a sine of frequency hz in frames from..to (a whole number of its periods gives it exactly).
inline double ToneAmplitude(const std::vector<float>& samples, int channels, int c, double hz, int rate, size_t from,
                            size_t to)
{
    return 2.0 * std::abs(Dft(samples, channels, c, hz, rate, from, to)) / static_cast<double>(to - from);
}

// The largest magnitude of channel c in frames from..to.
inline double Peak(const std::vector<float>& samples, int channels, int c, size_t from, size_t to)
{
    double peak = 0.0;
    for (size_t n = from; n < to && n * channels + c < samples.size(); ++n)
        peak = std::max(peak, std::fabs(static_cast<double>(samples[n * channels + c])));
    return peak;
}

// A unit impulse at frame 0 of `frames` frames, on every channel.
inline std::vector<float> Impulse(int64_t frames, int channels)
{
    std::vector<float> samples(static_cast<size_t>(frames * channels), 0.0f);
    for (int c = 0; c < channels; ++c)
        samples[static_cast<size_t>(c)] = 1.0f;
    return samples;
}

} // namespace Measure
