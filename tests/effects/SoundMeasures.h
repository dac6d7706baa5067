// The tests' own measures of what an effect did to a sound, computed here from the samples and never from the
// effects' code: a tone's level at a known frequency, a tone's frequency, one channel out of interleaved frames.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

namespace SoundMeasure {

constexpr double Pi = std::numbers::pi;

// Channel c of interleaved frames.
inline std::vector<double> Channel(const std::vector<float>& frames, int channels, int c)
{
    std::vector<double> out(frames.size() / static_cast<size_t>(channels));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = frames[i * static_cast<size_t>(channels) + static_cast<size_t>(c)];
    return out;
}

// The amplitude of the tone of that frequency in x[from, from + length): its projection onto a sine and a cosine,
// over a whole number of cycles when the length allows.
inline double ToneLevel(const std::vector<double>& x, int64_t from, int64_t length, double hertz, int rate)
{
    const double cycles = std::floor(length * hertz / rate);
    if (cycles >= 1)
        length = static_cast<int64_t>(cycles * rate / hertz);
    double s = 0.0, c = 0.0;
    for (int64_t i = 0; i < length; ++i) {
        const double phase = 2 * Pi * hertz * static_cast<double>(i) / rate;
        s += x[static_cast<size_t>(from + i)] * std::sin(phase);
        c += x[static_cast<size_t>(from + i)] * std::cos(phase);
    }
    return 2.0 * std::hypot(s, c) / static_cast<double>(length);
}

inline double Db(double gain)
{
    return 20.0 * std::log10(gain);
}

// The frequency of the strongest tone in x[from, from + length) between low and high: the peak of the Hann-windowed
// DFT, scanned in steps of 1 Hz and then of a hundredth around the best.
inline double PeakHertz(const std::vector<double>& x, int64_t from, int64_t length, double low, double high, int rate)
{
    length = std::min<int64_t>(length, 32768);
    std::vector<double> windowed(static_cast<size_t>(length));
    for (int64_t i = 0; i < length; ++i)
        windowed[static_cast<size_t>(i)] =
            (0.5 - 0.5 * std::cos(2 * Pi * static_cast<double>(i) / static_cast<double>(length - 1))) *
            x[static_cast<size_t>(from + i)];
    auto level = [&](double hertz) {
        const std::complex<double> turn = std::polar(1.0, -2 * Pi * hertz / rate);
        std::complex<double> sum = 0.0, z = 1.0;
        for (double v : windowed) {
            sum += v * z;
            z *= turn;
        }
        return std::abs(sum);
    };
    auto best = [&](double lo, double hi, double step) {
        double found = lo, peak = -1.0;
        for (double f = lo; f <= hi; f += step) {
            const double l = level(f);
            if (l > peak) {
                peak = l;
                found = f;
            }
        }
        return found;
    };
    const double coarse = best(low, high, 1.0);
    return best(coarse - 1.0, coarse + 1.0, 0.01);
}

// The root mean square of x[from, from + length).
inline double Rms(const std::vector<double>& x, int64_t from, int64_t length)
{
    double sum = 0.0;
    for (int64_t i = 0; i < length; ++i)
        sum += x[static_cast<size_t>(from + i)] * x[static_cast<size_t>(from + i)];
    return std::sqrt(sum / static_cast<double>(length));
}

} // namespace SoundMeasure
