// Rate conversion speed, 44.1 <-> 48 kHz stereo, beside memcpy of the same bytes, and the converter's
// measured pass-band and alias levels, printed first so that a change that makes them worse shows.

#include "engine/Resample.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

namespace {

constexpr double Pi = std::numbers::pi;

// An endless stereo source: one block of noise handed out again and again.
class LoopSource : public Sfx::Transform {
public:
    explicit LoopSource(int sampleRate) : block(Sfx::BlockFloats)
    {
        rate = sampleRate;
        std::mt19937 random(1);
        std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
        for (float& v : block)
            v = noise(random);
    }
    int Read(float* frames, int count) override
    {
        std::memcpy(frames, block.data(), sizeof(float) * 2 * count);
        delivered += count;
        return count;
    }
    long double Position() override { return static_cast<long double>(delivered) / rate; }

    std::vector<float> block;
    int64_t delivered = 0;
};

// A finite mono tone of amplitude 0.5.
class ToneSource : public Sfx::Transform {
public:
    ToneSource(int sampleRate, double hertz, int frames) : frames(frames), hertz(hertz)
    {
        rate = sampleRate;
        channels = 1;
    }
    int Read(float* out, int count) override
    {
        const int n = std::min<int64_t>(count, frames - position);
        for (int i = 0; i < n; ++i, ++position)
            out[i] = static_cast<float>(0.5 * std::sin(2 * Pi * hertz * position / rate));
        return n;
    }
    long double Position() override { return static_cast<long double>(position) / rate; }

    int64_t frames;
    int64_t position = 0;
    double hertz;
};

// Level in dB (relative to the input's amplitude) of one frequency in the converted tone, by a
// Hann-windowed single-bin transform over all but the first 4000 frames.
double LevelDb(const std::vector<float>& x, double rate, double hertz)
{
    const size_t skip = 4000;
    const size_t n = x.size() - skip;
    std::complex<double> sum = 0.0;
    double weight = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2 * Pi * i / (n - 1));
        sum += w * x[skip + i] * std::polar(1.0, -2 * Pi * hertz * i / rate);
        weight += w;
    }
    return 20.0 * std::log10(std::max(2.0 * std::abs(sum) / weight / 0.5, 1e-12));
}

std::vector<float> Convert(int in, int out, double hertz)
{
    ToneSource tone(in, hertz, in); // one second
    TransformResample resample(in, out);
    resample.SetSource(&tone);
    std::vector<float> result;
    std::vector<float> block(Sfx::BlockFloats);
    int n;
    while ((n = resample.Read(block.data(), Sfx::BlockFrames)) > 0)
        result.insert(result.end(), block.begin(), block.begin() + n);
    return result;
}

// Where a tone of the input rate lands in the output: itself when the output can hold it, else folded
// about the output's Nyquist frequency; up-sampling's first image (in - f) folds likewise.
double Folded(double hertz, int out)
{
    const double nyquist = out / 2.0;
    return hertz <= nyquist ? hertz : out - hertz;
}

void PrintQuality()
{
    std::printf("Rate conversion quality (dB; tone of amplitude 0.5, one second, first 4000 frames skipped)\n");
    std::printf("%-16s %10s %12s %10s\n", "conversion", "tone Hz", "measured Hz", "level dB");
    struct Row {
        int in, out;
        double hertz;
        bool image;
    };
    const Row rows[] = {
        // pass band
        {44100, 48000, 1000, false},
        {44100, 48000, 10000, false},
        {44100, 48000, 18000, false},
        {44100, 48000, 20000, false},
        {48000, 44100, 1000, false},
        {48000, 44100, 10000, false},
        {48000, 44100, 18000, false},
        {48000, 44100, 20000, false},
        // what the anti-alias filter leaves: images of up-sampling, aliases of down-sampling
        {44100, 48000, 15000, true},
        {44100, 48000, 20000, true},
        {48000, 44100, 22500, false},
        {48000, 44100, 23000, false},
        {48000, 44100, 23500, false},
    };
    for (const Row& r : rows) {
        const std::vector<float> x = Convert(r.in, r.out, r.hertz);
        const double at = r.image ? Folded(r.in - r.hertz, r.out) : Folded(r.hertz, r.out);
        char name[32];
        std::snprintf(name, sizeof name, "%d->%d%s", r.in, r.out, r.image ? " img" : (at != r.hertz ? " alias" : ""));
        std::printf("%-16s %10.0f %12.0f %10.2f\n", name, r.hertz, at, LevelDb(x, r.out, at));
    }
    std::printf("\n");
}

void BM_Resample(benchmark::State& state)
{
    const int in = static_cast<int>(state.range(0));
    const int out = static_cast<int>(state.range(1));
    LoopSource source(in);
    TransformResample resample(in, out);
    resample.SetSource(&source);
    std::vector<float> block(Sfx::BlockFloats);
    int64_t frames = 0;
    for (auto _ : state) {
        const int n = resample.Read(block.data(), Sfx::BlockFrames);
        benchmark::DoNotOptimize(block.data());
        frames += n;
    }
    state.SetItemsProcessed(frames);
    state.SetBytesProcessed(frames * 2 * static_cast<int64_t>(sizeof(float)));
    state.SetLabel("stereo frames out");
}
BENCHMARK(BM_Resample)->Args({44100, 48000})->Args({48000, 44100});

// The machine's limit for the same output: one stereo block copied.
void BM_Memcpy(benchmark::State& state)
{
    std::vector<float> from(Sfx::BlockFloats, 0.25f), to(Sfx::BlockFloats);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), sizeof(float) * Sfx::BlockFloats);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * Sfx::BlockFrames);
    state.SetBytesProcessed(state.iterations() * Sfx::BlockFloats * static_cast<int64_t>(sizeof(float)));
    state.SetLabel("stereo frames copied");
}
BENCHMARK(BM_Memcpy);

} // namespace

int main(int argc, char** argv)
{
    PrintQuality();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
