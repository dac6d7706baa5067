// The tests' own measures of what an effect or a processing stage did to a sound, computed here from the samples
// and never from the code under test: a tone's level at a known frequency, a tone's frequency, one channel out of
// interleaved frames, the discrete Fourier transform of a channel at one frequency, the response of a filter from
// its impulse response, levels in decibels, peaks, and signals to measure with. Every test that measures a sound
// takes them from here.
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

// The sum over frames from..to of channel c of x[n] e^(-j 2 pi f n / rate), n counted from `from`.
inline std::complex<double> Dft(const std::vector<float>& samples, int channels, int c, double hz, int rate,
                                size_t from = 0, size_t to = SIZE_MAX)
{
    const size_t frames = samples.size() / static_cast<size_t>(channels);
    to = std::min(to, frames);
    const double w = 2.0 * Pi * hz / rate;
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

} // namespace SoundMeasure
