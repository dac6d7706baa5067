#include "engine/Fourier.h"
#include "engine/Serr.h"
#include "engine/VectorMath.h"

#include "StatusOf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

using SxTest::StatusOf;

namespace {

constexpr double Pi = std::numbers::pi;
using Complex = std::complex<double>;

// The oracle: a plain DFT in double precision with the transform's conventions, bin k of x as
// (1/N) sum x(n) e^(+2 pi i k n / N). The twiddles come from one table indexed by k n mod N, so each bin
// costs N multiplications and stays exact to double rounding.
class Dft {
public:
    explicit Dft(int n) : n(n), turn(n)
    {
        for (int j = 0; j < n; ++j)
            turn[j] = std::polar(1.0, 2 * Pi * j / n);
    }
    Complex Bin(const std::vector<float>& x, int k) const
    {
        Complex sum = 0.0;
        for (int j = 0; j < n; ++j)
            sum += static_cast<double>(x[j]) * turn[(static_cast<int64_t>(k) * j) % n];
        return sum / static_cast<double>(n);
    }
    // The real signal whose bins 0..N/2 are X (their conjugates fill the rest; the imaginary parts of
    // bins 0 and N/2 have no place in a real signal).
    double Sample(const std::vector<Complex>& bins, int j) const
    {
        const int h = n / 2;
        double sum = bins[0].real() + bins[h].real() * (j % 2 ? -1.0 : 1.0);
        for (int k = 1; k < h; ++k)
            sum += 2.0 * (bins[k] * std::conj(turn[(static_cast<int64_t>(k) * j) % n])).real();
        return sum;
    }

    int n;
    std::vector<Complex> turn;
};

std::vector<float> Noise(int n, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> x(n);
    for (float& v : x)
        v = uniform(random);
    return x;
}

double Norm(const std::vector<float>& x)
{
    double sum = 0.0;
    for (float v : x)
        sum += static_cast<double>(v) * v;
    return std::sqrt(sum);
}

Complex BinOf(const float* work, int k)
{
    return {work[2 * k], work[2 * k + 1]};
}

// Bins compared with the oracle: all of them for small sizes, else the edges and a random sample.
std::vector<int> BinsToCheck(int n, unsigned seed)
{
    const int h = n / 2;
    std::vector<int> bins;
    if (n <= 4096) {
        for (int k = 0; k <= h; ++k)
            bins.push_back(k);
        return bins;
    }
    bins = {0, 1, 2, h / 2, h - 1, h};
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> any(0, h);
    for (int i = 0; i < 40; ++i)
        bins.push_back(any(random));
    return bins;
}

TEST(Fourier, ForwardAndInverseMatchThePlainDftAtEverySize)
{
    for (int m = 3; m <= 16; ++m) {
        const int n = 1 << m;
        const int h = n / 2;
        const Dft dft(n);
        Fourier fourier(m);
        ASSERT_EQ(fourier.Size(), n);
        ASSERT_EQ(fourier.Half(), h);

        const std::vector<float> x = Noise(n, 100 + m);
        // Rounding of a float FFT grows with log N and the size of the input; a wrong sign, scale or bin
        // is of the order of the norm over N.
        const double tolerance = 2e-7 * m * Norm(x) / n;
        const float* work = fourier.Forward(x.data(), 1, false);
        for (int k : BinsToCheck(n, m)) {
            const Complex expected = dft.Bin(x, k);
            EXPECT_LT(std::abs(BinOf(work, k) - expected), tolerance) << "N " << n << " bin " << k;
        }
        EXPECT_EQ(work[1], 0.0f);
        EXPECT_EQ(work[n + 1], 0.0f);

        // Forward then inverse gives the samples back.
        fourier.Transform(true);
        double worst = 0.0;
        for (int j = 0; j < n; ++j)
            worst = std::max(worst, std::fabs(work[j] - static_cast<double>(x[j])));
        EXPECT_LT(worst, 2e-6 * m) << "N " << n;

        // The inverse of an arbitrary spectrum against the oracle's synthesis; the imaginary parts of bins
        // 0 and N/2 change nothing.
        if (n <= 4096) {
            const std::vector<float> noise = Noise(n + 2, 300 + m);
            std::vector<Complex> bins(h + 1);
            float* data = fourier.Work();
            for (int k = 0; k <= h; ++k) {
                bins[k] = {noise[2 * k] / n, noise[2 * k + 1] / n};
                data[2 * k] = noise[2 * k] / n;
                data[2 * k + 1] = noise[2 * k + 1] / n;
            }
            fourier.Transform(true);
            for (int j = 0; j < n; ++j)
                EXPECT_NEAR(data[j], dft.Sample(bins, j), 1e-6 * m) << "N " << n << " sample " << j;
        }
    }
}

TEST(Fourier, SmallestSizesAndTheirReordering)
{
    // N = 8: an impulse at each position p gives e^(+2 pi i k p / 8) / 8 in every bin, so a sample put in
    // the wrong place by the reordering shows at once.
    Fourier fourier(3);
    for (int p = 0; p < 8; ++p) {
        std::vector<float> x(8, 0.0f);
        x[p] = 1.0f;
        const float* work = fourier.Forward(x.data(), 1, false);
        for (int k = 0; k <= 4; ++k) {
            const Complex expected = std::polar(1.0 / 8, 2 * Pi * k * p / 8);
            EXPECT_NEAR(work[2 * k], expected.real(), 1e-7) << p << " " << k;
            EXPECT_NEAR(work[2 * k + 1], expected.imag(), 1e-7) << p << " " << k;
        }
    }
    // N = 2 and N = 4 still transform.
    for (int m : {1, 2}) {
        const int n = 1 << m;
        Fourier small(m);
        const std::vector<float> x = Noise(n, m);
        const float* work = small.Forward(x.data(), 1, false);
        const Dft dft(n);
        for (int k = 0; k <= n / 2; ++k)
            EXPECT_LT(std::abs(BinOf(work, k) - dft.Bin(x, k)), 1e-7) << n << " " << k;
    }
}

TEST(Fourier, ConstantAndCosineInputs)
{
    const int m = 10;
    const int n = 1 << m;
    Fourier fourier(m);
    const std::vector<float> ones(n, 1.0f);
    const float* work = fourier.Forward(ones.data(), 1, false);
    EXPECT_NEAR(work[0], 1.0, 1e-7);
    for (int k = 1; k <= n / 2; ++k)
        EXPECT_LT(std::abs(BinOf(work, k)), 1e-7) << k;

    // cos(2 pi 3 n / N): bin 3 and only bin 3, magnitude 0.5 (the 1/N scaling).
    std::vector<float> cosine(n);
    for (int j = 0; j < n; ++j)
        cosine[j] = static_cast<float>(std::cos(2 * Pi * 3 * j / n));
    work = fourier.Forward(cosine.data(), 1, false);
    for (int k = 0; k <= n / 2; ++k)
        EXPECT_NEAR(std::abs(BinOf(work, k)), k == 3 ? 0.5 : 0.0, 1e-6) << k;
    // A sine a quarter turn later shows the sign of the exponent: sin = (e^(+ix) - e^(-ix)) / 2i puts
    // -i/2 at bin 3 for the usual kernel and +i/2 for ours.
    std::vector<float> sine(n);
    for (int j = 0; j < n; ++j)
        sine[j] = static_cast<float>(std::sin(2 * Pi * 3 * j / n));
    work = fourier.Forward(sine.data(), 1, false);
    EXPECT_NEAR(work[6], 0.0, 1e-6);
    EXPECT_NEAR(work[7], 0.5, 1e-6);
}

TEST(Fourier, WindowsAndTheirGain)
{
    Fourier fourier(3);
    EXPECT_EQ(fourier.Window(), Fourier::WindowHann);
    const float* w = fourier.WindowTable();
    const struct {
        int type;
        double values[8];
    } cases[] = {
        {Fourier::WindowRectangular, {1, 1, 1, 1, 1, 1, 1, 1}},
        {Fourier::WindowHann, {0, 0.1883, 0.6113, 0.9505, 0.9505, 0.6113, 0.1883, 0}},
        {Fourier::WindowTriangle, {0.5, 0.625, 0.75, 0.875, 1.0, 0.875, 0.75, 0.625}},
    };
    for (const auto& c : cases) {
        fourier.SetWindow(c.type);
        double sum = 0.0;
        for (int i = 0; i < 8; ++i) {
            EXPECT_NEAR(w[i], c.values[i], 5e-5) << c.type << " " << i;
            sum += w[i];
        }
        EXPECT_NEAR(fourier.WindowGain(), 1.0 / sum, 1e-6) << c.type;
    }

    // Kaiser, beta 7, against the standard library's Bessel function, at a size where the series of I0
    // runs long.
    fourier.SetSize(10);
    fourier.SetWindow(Fourier::WindowKaiser);
    const int n = fourier.Size();
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        const double x = 7.0 * std::sqrt(static_cast<double>(i) * (n - i)) / (n / 2);
        EXPECT_NEAR(fourier.WindowTable()[i], std::cyl_bessel_i(0.0, x) / std::cyl_bessel_i(0.0, 7.0), 1e-6) << i;
        sum += fourier.WindowTable()[i];
    }
    EXPECT_NEAR(fourier.WindowGain(), 1.0 / sum, 1e-9);
    EXPECT_NEAR(fourier.WindowTable()[n / 2], 1.0, 1e-7);

    // A windowed forward transform is the transform of the windowed samples.
    const std::vector<float> x = Noise(n, 7);
    std::vector<float> windowed(n);
    for (int i = 0; i < n; ++i)
        windowed[i] = x[i] * fourier.WindowTable()[i];
    const Dft dft(n);
    const float* work = fourier.Forward(x.data(), 1, true);
    for (int k : {0, 1, 100, 511, 512})
        EXPECT_LT(std::abs(BinOf(work, k) - dft.Bin(windowed, k)), 1e-6) << k;
}

TEST(Fourier, SpectrumInMagnitudesAndDecibels)
{
    const int m = 11;
    const int n = 1 << m;
    Fourier fourier(m);
    const std::vector<float> silence(n, 0.0f);
    const float* levels = fourier.Spectrum(silence.data(), 100, 1);
    for (int k = 0; k < n / 2; ++k)
        ASSERT_NEAR(levels[k], -99.998, 1e-3) << k;
    EXPECT_NEAR(levels[0], 6.0204697 * std::log2(1e-5), 1e-4);

    // Interleaved stereo: stride 2 reads the left channel, stride 2 from the second float the right one.
    std::vector<float> stereo(2 * n);
    std::vector<float> left(n), right(n);
    for (int j = 0; j < n; ++j) {
        left[j] = static_cast<float>(0.8 * std::sin(2 * Pi * 100.3 * j / n));
        right[j] = static_cast<float>(0.01 * std::cos(2 * Pi * 700 * j / n) + 1e-4 * ((j * 7919) % 13 - 6));
        stereo[2 * j] = left[j];
        stereo[2 * j + 1] = right[j];
    }
    const Dft dft(n);
    for (const auto& [offset, samples] : {std::pair{0, &left}, std::pair{1, &right}}) {
        std::vector<float> windowed(n);
        for (int i = 0; i < n; ++i)
            windowed[i] = (*samples)[i] * fourier.WindowTable()[i];
        const float* magnitudes = fourier.Spectrum(stereo.data() + offset, 0, 2);
        std::vector<float> copy(magnitudes, magnitudes + n / 2);
        levels = fourier.Spectrum(stereo.data() + offset, 100, 2);
        for (int k = 0; k < n / 2; k += 3) {
            const double expected = std::abs(dft.Bin(windowed, k));
            EXPECT_NEAR(copy[k], expected, 1e-7 + 1e-5 * expected) << offset << " " << k;
            // The level of the magnitude just checked, to a thousandth of a decibel, and within a hundredth of
            // the decibels of the test's own magnitude.
            EXPECT_NEAR(levels[k], 6.0204697 * std::log2(std::max<double>(copy[k], 1e-5)), 1e-3) << offset << " " << k;
            EXPECT_NEAR(levels[k], 20 * std::log10(std::max(expected, 1e-5)), 0.01) << offset << " " << k;
        }
    }
}

TEST(Fourier, LevelsFollowLog10OverTheirWholeRange)
{
    // The fast logarithm of the level pass, over every 61st float from the floor of a -360 dB spectrum to
    // +120 dB, against the library's log10: the level of a power p is 10 log10 p.
    double worst = 0.0;
    for (uint32_t bits = std::bit_cast<uint32_t>(1e-36f); bits <= std::bit_cast<uint32_t>(1e12f); bits += 61) {
        const float p = std::bit_cast<float>(bits);
        const double level = 6.0204697 / 2 * VectorMath::Log2(p);
        worst = std::max(worst, std::fabs(level - 10 * std::log10(static_cast<double>(p))));
    }
    EXPECT_LT(worst, 0.01);

    // Through the spectrum: sines from 0 dB down to -100 dB in 10 dB steps, each on its own bin of a
    // rectangular window, measure their levels.
    const int m = 12;
    const int n = 1 << m;
    Fourier fourier(m);
    fourier.SetWindow(Fourier::WindowRectangular);
    std::vector<float> x(n, 0.0f);
    for (int step = 0; step <= 10; ++step)
        for (int j = 0; j < n; ++j)
            x[j] += static_cast<float>(2 * std::pow(10.0, -step / 2.0) * std::cos(2 * Pi * (100 + 50 * step) * j / n));
    const float* levels = fourier.Spectrum(x.data(), 100, 1);
    for (int step = 0; step <= 10; ++step)
        EXPECT_NEAR(levels[100 + 50 * step], -10.0 * step, 0.01) << step;
}

// A Fourier that is made, sized and windowed but never transforms costs no plan; the first transform of a size
// makes the size's plan, once for the whole process; every later object of that size, on any thread, uses it.
TEST(Fourier, APlanIsMadeByTheFirstTransformOfItsSizeAndOnlyOnce)
{
    constexpr int m = 17; // a size no other test here transforms
    const int before = Fourier::PlansMade();
    Fourier idle(m);
    idle.SetWindow(Fourier::WindowKaiser);
    idle.SetSize(m - 1);
    idle.SetSize(m);
    EXPECT_EQ(Fourier::PlansMade(), before);

    const int n = 1 << m;
    const std::vector<float> x = Noise(n, 17);
    Fourier first(m);
    EXPECT_EQ(Fourier::PlansMade(), before);
    const float* work = first.Forward(x.data(), 1, false);
    EXPECT_EQ(Fourier::PlansMade(), before + 1);
    const Dft dft(n);
    for (int k : {0, 1, 1000, n / 2})
        EXPECT_LT(std::abs(BinOf(work, k) - dft.Bin(x, k)), 2e-7 * m * Norm(x) / n) << k;
    first.Transform(true);
    EXPECT_NEAR(first.Work()[12345], x[12345], 2e-6 * m);
    EXPECT_EQ(Fourier::PlansMade(), before + 1);

    // Other objects of the size, on threads of their own at once, plan nothing more and get the same bins.
    std::vector<std::vector<float>> spectra(4);
    std::vector<std::thread> threads;
    for (auto& spectrum : spectra)
        threads.emplace_back([&x, &spectrum] {
            Fourier own(m);
            const float* bins = own.Forward(x.data(), 1, false);
            spectrum.assign(bins, bins + n + 2);
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(Fourier::PlansMade(), before + 1);
    const float* reference = first.Forward(x.data(), 1, false);
    for (const auto& spectrum : spectra)
        EXPECT_TRUE(std::equal(spectrum.begin(), spectrum.end(), reference));
}

TEST(Fourier, SizesSwitchAndBadSizesAreRefused)
{
    Fourier fourier;
    EXPECT_EQ(fourier.Work(), nullptr);
    EXPECT_EQ(fourier.WindowGain(), 1.0f);
    for (int m : {0, -1, Fourier::MaxExponent + 1})
        EXPECT_EQ(StatusOf([&] { fourier.SetSize(m); }), Serr::StatusInvalidParameter) << m;
    EXPECT_EQ(fourier.Work(), nullptr);

    // Going smaller keeps the buffers (the capacity); going back up to it too; each size transforms right.
    fourier.SetSize(12);
    float* const buffer = fourier.Work();
    for (int m : {5, 12, 8, 3, 12}) {
        fourier.SetSize(m);
        EXPECT_EQ(fourier.Work(), buffer) << m;
        const int n = 1 << m;
        const std::vector<float> x = Noise(n, m);
        const Dft dft(n);
        const float* work = fourier.Forward(x.data(), 1, true);
        std::vector<float> windowed(n);
        for (int i = 0; i < n; ++i)
            windowed[i] = x[i] * fourier.WindowTable()[i];
        for (int k : {0, 1, n / 4, n / 2})
            EXPECT_LT(std::abs(BinOf(work, k) - dft.Bin(windowed, k)), 1e-6) << m << " " << k;
    }
    fourier.FreeTables();
    EXPECT_EQ(fourier.Work(), nullptr);
    EXPECT_EQ(fourier.Exponent(), 0);
    fourier.SetWindow(Fourier::WindowKaiser); // no tables: only remembered
    fourier.SetSize(4);
    EXPECT_NEAR(fourier.WindowTable()[8], 1.0, 1e-7);
    EXPECT_NEAR(fourier.WindowTable()[0], 1.0 / std::cyl_bessel_i(0.0, 7.0), 1e-9);
}

} // namespace

// The build the resolver picked for the vector routines is the widest one this processor runs of those built; a
// bench's figures are labelled with it.
TEST(VectorBuilds, TheNamedBuildIsTheWidestTheProcessorRuns)
{
    std::string widest = "default";
#if defined(SX_VECTOR_CLONING)
    if (__builtin_cpu_supports("x86-64-v3"))
        widest = "x86-64-v3";
#if !defined(SX_VECTOR_ONLY_V3)
    if (__builtin_cpu_supports("x86-64-v4"))
        widest = "x86-64-v4";
#endif
#endif
    EXPECT_EQ(VectorMath::CloneName(), widest);
}

// The builds a test may pin are the ones the program holds that the processor runs, the chosen one first and the
// baseline last; a pin holds the build the SX_VECTOR_BUILDS routines run until it ends, pins nest, and the name the
// loader's choice goes by stays.
TEST(VectorBuilds, APinHoldsTheBuildTheRoutinesRunUntilItEnds)
{
    const std::vector<VectorMath::Build> builds = VectorMath::RunnableBuilds();
    ASSERT_FALSE(builds.empty());
    EXPECT_EQ(builds.front(), VectorMath::ChosenBuild());
    EXPECT_EQ(builds.back(), VectorMath::Build::Baseline);
    EXPECT_STREQ(VectorMath::BuildName(builds.front()), VectorMath::CloneName());
    EXPECT_EQ(VectorMath::RunningBuild(), VectorMath::ChosenBuild());
    {
        const VectorMath::BuildPin baseline(VectorMath::Build::Baseline);
        EXPECT_EQ(VectorMath::RunningBuild(), VectorMath::Build::Baseline);
        {
            const VectorMath::BuildPin widest(builds.front());
            EXPECT_EQ(VectorMath::RunningBuild(), builds.front());
        }
        EXPECT_EQ(VectorMath::RunningBuild(), VectorMath::Build::Baseline);
        EXPECT_STREQ(VectorMath::CloneName(), VectorMath::BuildName(builds.front()));
    }
    EXPECT_EQ(VectorMath::RunningBuild(), VectorMath::ChosenBuild());
}
