#include "engine/Waveforms.h"

#include "engine/VectorMath.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <utility>

namespace {

// The sine of a block the way the oscillator's float samples need it: a vectorised sine whose error is far below
// a float's step settles nearly every sample, and the rare sample whose float it cannot settle is left to the
// library's sine, so that each sample is the float that the library's sine would give.

constexpr double TwoPi = 2.0 * std::numbers::pi;
constexpr double TwoOverPi = 0.63661977236758138;
// pi / 2 in three parts, the first two of 32 significant bits, so that their products with a quadrant count below
// 2^20 are exact.
constexpr double HalfPi1 = 0x1.921fb544p+0;
constexpr double HalfPi2 = 0x1.0b4611a6p-34;
constexpr double HalfPi3 = 0x1.3198a2e037073p-69;
// Turns beyond which the quadrant count could pass 2^20: such samples go to the library.
constexpr double MaxTurns = 131072.0;
// Adding 1.5 x 2^52 rounds a double below 2^51 to a whole number and leaves it in the low bits.
constexpr double Shifter = 0x1.8p52;
// How far the vectorised sine may lie from the library's: the reduction and the series stay within 1e-15 of the
// true sine, the library within an ulp of it (1.1e-16 at most); the margin leaves room for both many times over.
constexpr double Slack = 1e-14;

// The Taylor series of sin(r) / r and of cos(r) in powers of r^2, highest first, to terms below 1e-19 over an
// eighth of a turn.
constexpr double SineTerms[] = {1.0 / 355687428096000,
                                -1.0 / 1307674368000,
                                1.0 / 6227020800,
                                -1.0 / 39916800,
                                1.0 / 362880,
                                -1.0 / 5040,
                                1.0 / 120,
                                -1.0 / 6,
                                1.0};
constexpr double CosineTerms[] = {1.0 / 20922789888000,
                                  -1.0 / 87178291200,
                                  1.0 / 479001600,
                                  -1.0 / 3628800,
                                  1.0 / 40320,
                                  -1.0 / 720,
                                  1.0 / 24,
                                  -0.5,
                                  1.0};

// The polynomial of the given terms, highest power first, at x, written out term by term: a loop over the terms
// would keep the loop around it from becoming vector code at the default optimisation level.
template <size_t N, size_t... I>
[[gnu::always_inline]] inline double Polynomial(double x, const double (&terms)[N], std::index_sequence<I...>)
{
    double p = 0.0;
    ((p = p * x + terms[I]), ...);
    return p;
}

template <size_t N> [[gnu::always_inline]] inline double Polynomial(double x, const double (&terms)[N])
{
    return Polynomial(x, terms, std::make_index_sequence<N>{});
}

// sin(2 pi x) to within 1e-15: the angle less its nearest whole quarter turns, then the series of sine or cosine
// over the remaining eighth of a turn either way.
[[gnu::always_inline]] inline double Sine(double x)
{
    const double a = TwoPi * x;
    const double shifted = a * TwoOverPi + Shifter;
    const auto quadrant = std::bit_cast<uint64_t>(shifted);
    const double q = shifted - Shifter;
    const double r = ((a - q * HalfPi1) - q * HalfPi2) - q * HalfPi3;
    const double r2 = r * r;
    const double s = r * Polynomial(r2, SineTerms);
    const double c = Polynomial(r2, CosineTerms);
    // Quadrant q turns (s, c) by q quarter turns: 1 gives c, 2 -s, 3 -c. Chosen with the bits rather than a
    // branch, which the compiler would not turn into a vector selection.
    const uint64_t odd = 0 - (quadrant & 1);
    const uint64_t chosen = (std::bit_cast<uint64_t>(c) & odd) | (std::bit_cast<uint64_t>(s) & ~odd);
    return std::bit_cast<double>(chosen ^ ((quadrant & 2) << 62));
}

// The float the oscillator gives for a sine value s: s itself, or (s + 1) / 2 when unipolar.
template <bool Unipolar> [[gnu::always_inline]] inline float SampleOf(double s)
{
    return static_cast<float>(Unipolar ? (s + 1.0) * 0.5 : s);
}

// Samples are worked out in pieces of a fixed length: the compiler makes vector code of a loop of a known count
// even at the default optimisation level, where it leaves loops of unknown length scalar.
constexpr int SinePiece = 256;

// out[i] = the sample of turns[i]; a sample it cannot settle is NaN. Answers how many it left so.
template <bool Unipolar> [[gnu::always_inline]] inline int SineSamplesOf(const double* turns, float* out)
{
    int unsettled = 0;
    for (int i = 0; i < SinePiece; ++i) {
        const double s = Sine(turns[i]);
        // The sample is a rising function of the sine: where both ends of the slack give the same float, so does
        // the library's sine, which lies between them.
        const float low = SampleOf<Unipolar>(s - Slack);
        const float high = SampleOf<Unipolar>(s + Slack);
        const bool sure = (low == high) & (std::fabs(turns[i]) <= MaxTurns);
        const uint32_t keep = 0 - static_cast<uint32_t>(sure);
        const uint32_t nan = std::bit_cast<uint32_t>(std::numeric_limits<float>::quiet_NaN());
        out[i] = std::bit_cast<float>((std::bit_cast<uint32_t>(low) & keep) | (nan & ~keep));
        unsettled += 1 - static_cast<int>(sure);
    }
    return unsettled;
}

SX_VECTOR_CLONES int SineSamples(const double* turns, float* out, bool unipolar)
{
    return unipolar ? SineSamplesOf<true>(turns, out) : SineSamplesOf<false>(turns, out);
}

} // namespace

double WaveSine(double x)
{
    return std::sin(2.0 * std::numbers::pi * x);
}

double WaveSineUnipolar(double x)
{
    return (WaveSine(x) + 1.0) * 0.5;
}

double WaveTriangle(double x)
{
    return 1.0 - 2.0 * std::fabs(1.0 - std::fmod(2.0 * x, 2.0));
}

double WaveSquareUnipolar(double x)
{
    return std::fmod(std::floor(2.0 * x), 2.0);
}

TransformWave::TransformWave(double frequency, int rate, int channelMask, int channelCount)
    : frequency(frequency), timeStep(rate > 0 ? 1.0f / static_cast<float>(rate) : 0.0f)
{
    this->rate = rate;
    mask = channelMask;
    channels = channelCount;
    TransformLeftRight::SetSource(nullptr);
}

int TransformWave::Read(float* frames, int count)
{
    if (waveform == WaveSine || waveform == WaveSineUnipolar)
        return ReadSine(frames, count);
    const int ch = channels;
    for (int i = 0; i < count; ++i) {
        const float v = static_cast<float>(waveform(frequency * time));
        float* frame = frames + static_cast<int64_t>(i) * ch;
        if (leftFlag)
            frame[0] = v;
        if (rightFlag)
            frame[1] = v;
        time += timeStep;
    }
    return count;
}

int TransformWave::ReadSine(float* frames, int count)
{
    double turns[SinePiece];
    float samples[SinePiece];
    const int ch = channels;
    const bool unipolar = waveform == WaveSineUnipolar;
    for (int done = 0; done < count; done += SinePiece) {
        const int n = std::min(SinePiece, count - done);
        for (int i = 0; i < n; ++i) {
            turns[i] = frequency * time;
            time += timeStep;
        }
        // The rest of a short piece: an eighth of a turn, whose sample is settled at once.
        std::fill(turns + n, turns + SinePiece, 0.125);
        if (SineSamples(turns, samples, unipolar) != 0)
            for (int i = 0; i < n; ++i)
                if (std::isnan(samples[i]))
                    samples[i] = static_cast<float>(waveform(turns[i]));
        float* frame = frames + static_cast<int64_t>(done) * ch;
        for (int i = 0; i < n; ++i, frame += ch) {
            if (leftFlag)
                frame[0] = samples[i];
            if (rightFlag)
                frame[1] = samples[i];
        }
    }
    return count;
}

void TransformWave::Rewind()
{
    time = 0.0;
}
