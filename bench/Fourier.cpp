// Spectra of 2048 samples per second: Fourier::Spectrum (decibels and magnitudes) and its bare transform,
// beside a bare FFTW real-input plan of the same size (the machine's limit for this work) and beside the
// plain radix-2 loop written out below (bit reversal, sine table, butterflies, the split of the real
// transform), with the same windowing and spectrum pass. The loop's output is first checked against Fourier
// on the same input, so both sides do the same work.

#include "engine/Fourier.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <utility>
#include <vector>

namespace {

constexpr int Exponent = 11;
constexpr int Size = 1 << Exponent;

std::vector<float> Input()
{
    std::mt19937 random(1);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::vector<float> x(Size);
    for (int i = 0; i < Size; ++i)
        x[i] = static_cast<float>(0.3 * std::sin(0.05 * i)) + noise(random);
    return x;
}

// The real transform as a plain loop: a radix-2 decimation-in-time FFT of the N/2 complex points (even
// samples as real parts, odd ones as imaginary parts) with the positive exponent, scaled by 1/N, then split
// into the N/2 + 1 bins of the real transform. Single precision throughout.
class Radix2 {
public:
    explicit Radix2(int m) : n(1 << m), h(n / 2), reverse(h), sine(n), window(n), work(n + 2)
    {
        for (int i = 0; i < h; ++i) {
            int r = 0;
            for (int bit = 0; bit < m - 1; ++bit)
                if (i & (1 << bit))
                    r |= 1 << (m - 2 - bit);
            reverse[i] = r;
        }
        const double twoPi = 8.0 * std::atan(1.0);
        sine[0] = sine[n / 2] = 0.0f;
        sine[n / 4] = 1.0f;
        sine[3 * n / 4] = -1.0f;
        for (int i = 1; i < n / 4; ++i) {
            const auto s = static_cast<float>(std::sin(twoPi * i / n));
            sine[i] = sine[n / 2 - i] = s;
            sine[n / 2 + i] = sine[n - i] = -s;
        }
        for (int i = 0; i < n; ++i)
            window[i] = static_cast<float>(0.5 - 0.5 * std::cos(twoPi * i / (n - 1)));
    }

    float* Forward(const float* samples)
    {
        for (int i = 0; i < n; ++i)
            work[i] = samples[i] * window[i];
        ComplexTransform();
        const float scale = 1.0f / static_cast<float>(n);
        for (int i = 0; i < n; ++i)
            work[i] *= scale;
        work[n] = work[0];
        work[n + 1] = work[1];
        Split();
        return work.data();
    }

    float* Spectrum(const float* samples)
    {
        Forward(samples);
        const float lowest = 1e-5f;
        for (int k = 0; k < h; ++k) {
            const float magnitude = std::sqrt(work[2 * k] * work[2 * k] + work[2 * k + 1] * work[2 * k + 1]);
            work[k] = 6.0204697f * std::log2(std::max(magnitude, lowest));
        }
        return work.data();
    }

private:
    float Sin(int k) const { return sine[k & (n - 1)]; }
    float Cos(int k) const { return sine[(k + n / 4) & (n - 1)]; }

    void ComplexTransform()
    {
        float* w = work.data();
        for (int i = 0; i < h; ++i) {
            const int r = reverse[i];
            if (i < r) {
                std::swap(w[2 * i], w[2 * r]);
                std::swap(w[2 * i + 1], w[2 * r + 1]);
            }
        }
        for (int span = 1; span < h; span *= 2) {
            const int step = h / span;
            for (int group = 0; group < h; group += 2 * span) {
                for (int j = 0; j < span; ++j) {
                    const float c = Cos(j * step);
                    const float s = Sin(j * step);
                    float* a = w + 2 * (group + j);
                    float* b = w + 2 * (group + j + span);
                    const float tr = b[0] * c - b[1] * s;
                    const float ti = b[0] * s + b[1] * c;
                    b[0] = a[0] - tr;
                    b[1] = a[1] - ti;
                    a[0] += tr;
                    a[1] += ti;
                }
            }
        }
    }

    void Split()
    {
        float* w = work.data();
        for (int k = 0; k < h / 2; ++k) {
            const int q = h - k;
            const float c = Cos(k), s = Sin(k);
            const float pr = w[2 * k], pi = w[2 * k + 1], qr = w[2 * q], qi = w[2 * q + 1];
            const float sumRe = pr + qr, sumIm = pi + qi, difRe = qr - pr, difIm = pi - qi;
            const float g = c * sumIm - s * difRe;
            const float hh = c * difRe + s * sumIm;
            w[2 * k] = (sumRe + g) / 2;
            w[2 * k + 1] = (difIm + hh) / 2;
            w[2 * q] = (sumRe - g) / 2;
            w[2 * q + 1] = (hh - difIm) / 2;
        }
    }

    int n, h;
    std::vector<int> reverse;
    std::vector<float> sine, window, work;
};

void PrintAgreement()
{
    const std::vector<float> x = Input();
    Fourier fourier(Exponent);
    Radix2 loop(Exponent);
    const float* ours = fourier.Forward(x.data(), 1, true);
    const float* theirs = loop.Forward(x.data());
    double worst = 0.0, largest = 0.0;
    for (int i = 0; i < Size + 2; ++i) {
        worst = std::max(worst, static_cast<double>(std::fabs(ours[i] - theirs[i])));
        largest = std::max(largest, static_cast<double>(std::fabs(theirs[i])));
    }
    std::printf("Radix-2 loop against Fourier::Forward, %d points: largest bin %.3g, largest difference %.3g\n\n", Size,
                largest, worst);
}

void SetCounters(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("spectra of 2048 samples");
}

void FourierSpectrumDecibels(benchmark::State& state)
{
    const std::vector<float> x = Input();
    Fourier fourier(Exponent);
    for (auto _ : state)
        benchmark::DoNotOptimize(fourier.Spectrum(x.data(), 100, 1));
    SetCounters(state);
}
BENCHMARK(FourierSpectrumDecibels);

void FourierSpectrumMagnitudes(benchmark::State& state)
{
    const std::vector<float> x = Input();
    Fourier fourier(Exponent);
    for (auto _ : state)
        benchmark::DoNotOptimize(fourier.Spectrum(x.data(), 0, 1));
    SetCounters(state);
}
BENCHMARK(FourierSpectrumMagnitudes);

// The windowed forward transform alone, without the spectrum pass.
void FourierForward(benchmark::State& state)
{
    const std::vector<float> x = Input();
    Fourier fourier(Exponent);
    for (auto _ : state)
        benchmark::DoNotOptimize(fourier.Forward(x.data(), 1, true));
    SetCounters(state);
}
BENCHMARK(FourierForward);

// Bare FFTW: a measured out-of-place real-input plan, executed on the same arrays. It is made before any
// Fourier exists, so that the wisdom it leaves gives Fourier the same plan: FFTW's measured choice varies
// from one planning to the next on a busy machine, and the comparison is of what is done beyond the plan.
struct BarePlan {
    BarePlan()
        : in(fftwf_alloc_real(Size)), out(fftwf_alloc_complex(Size / 2 + 1)),
          plan(fftwf_plan_dft_r2c_1d(Size, in, out, FFTW_MEASURE))
    {
        const std::vector<float> x = Input();
        std::copy(x.begin(), x.end(), in);
    }
    ~BarePlan()
    {
        fftwf_destroy_plan(plan);
        fftwf_free(out);
        fftwf_free(in);
    }
    BarePlan(const BarePlan&) = delete;
    BarePlan& operator=(const BarePlan&) = delete;

    float* in;
    fftwf_complex* out;
    fftwf_plan plan;
};

BarePlan& Bare()
{
    static BarePlan bare;
    return bare;
}

void BareFftwR2c(benchmark::State& state)
{
    BarePlan& bare = Bare();
    for (auto _ : state) {
        fftwf_execute(bare.plan);
        benchmark::DoNotOptimize(bare.out);
    }
    SetCounters(state);
}
BENCHMARK(BareFftwR2c);

void Radix2Spectrum(benchmark::State& state)
{
    const std::vector<float> x = Input();
    Radix2 loop(Exponent);
    for (auto _ : state)
        benchmark::DoNotOptimize(loop.Spectrum(x.data()));
    SetCounters(state);
}
BENCHMARK(Radix2Spectrum);

void Radix2Forward(benchmark::State& state)
{
    const std::vector<float> x = Input();
    Radix2 loop(Exponent);
    for (auto _ : state)
        benchmark::DoNotOptimize(loop.Forward(x.data()));
    SetCounters(state);
}
BENCHMARK(Radix2Forward);

} // namespace

int main(int argc, char** argv)
{
    Bare();
    PrintAgreement();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
