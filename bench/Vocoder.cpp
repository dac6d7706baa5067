// Phase vocoder throughput on one minute of stereo sound at 44.1 kHz, in input frames per second:
// - time stretch to 1.25 times the length (time ratio 0.8) beside `sox tempo 0.8` on the same input;
// - pitch shift by +3 semitones with the oscillator bank beside `sox pitch 300` on the same input;
// both timed in the same run, with the stage on its two worker threads and on one thread, at the time warp
// and pitch effects' default frame (2048) and overlap (88 %), and at 75 %.

#include "engine/Vocoder.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int Rate = 44100;
constexpr int64_t Frames = 60LL * Rate;

// One minute of something like music: a chord of harmonic tones with vibrato over quiet noise.
const std::vector<float>& Sound()
{
    static const std::vector<float> sound = [] {
        std::vector<float> x(2 * Frames);
        std::mt19937 random(1);
        std::uniform_real_distribution<float> noise(-0.02f, 0.02f);
        const double roots[] = {220.0, 277.18, 329.63};
        std::vector<double> phase(12, 0.0);
        for (int64_t i = 0; i < Frames; ++i) {
            const double t = static_cast<double>(i) / Rate;
            const double vibrato = 1.0 + 0.004 * std::sin(2 * std::numbers::pi * 5.0 * t);
            double sample = 0.0;
            for (int r = 0; r < 3; ++r)
                for (int k = 1; k <= 4; ++k) {
                    double& p = phase[r * 4 + k - 1];
                    p += 2 * std::numbers::pi * roots[r] * k * vibrato / Rate;
                    sample += 0.08 / k * std::sin(p);
                }
            x[2 * i] = static_cast<float>(sample) + noise(random);
            x[2 * i + 1] = static_cast<float>(0.8 * sample) + noise(random);
        }
        return x;
    }();
    return sound;
}

// The same minute as raw floats in a temporary file for sox; removed when the program ends.
class RawFile {
public:
    const std::string& Path()
    {
        if (path.empty()) {
            std::string pattern = (std::filesystem::temp_directory_path() / "sxbench-XXXXXX").string();
            if (mkdtemp(pattern.data()) == nullptr)
                std::abort();
            folder = pattern;
            path = folder + "/minute.f32";
            std::ofstream out(path, std::ios::binary);
            const std::vector<float>& x = Sound();
            out.write(reinterpret_cast<const char*>(x.data()), static_cast<std::streamsize>(x.size() * sizeof(float)));
            if (!out)
                std::abort();
        }
        return path;
    }
    ~RawFile()
    {
        if (!folder.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    }

private:
    std::string folder, path;
};
RawFile Minute;

// Reads the minute from memory.
class MemorySource : public Sfx::Transform {
public:
    MemorySource() : data(Sound()) { rate = 44100; }
    int Read(float* frames, int count) override
    {
        const int n = static_cast<int>(std::min<int64_t>(count, Frames - position));
        std::memcpy(frames, data.data() + 2 * position, sizeof(float) * 2 * n);
        position += n;
        return n;
    }
    void Rewind() override { position = 0; }
    long double EndTime() override { return static_cast<long double>(Frames) / 44100; }

    const std::vector<float>& data;
    int64_t position = 0;
};

void RunStage(benchmark::State& state, double ratio, double bank)
{
    const bool threaded = state.range(0) != 0;
    const int overlap = static_cast<int>(state.range(1));
    std::unique_ptr<TransformVocoder> stage = threaded
                                                  ? std::make_unique<TransformVocoderThreaded>(ratio, 11, overlap, bank)
                                                  : std::make_unique<TransformVocoder>(ratio, 11, overlap, bank);
    MemorySource source;
    stage->SetSource(&source);
    if (threaded && !static_cast<TransformVocoderThreaded&>(*stage).HasWorkers())
        state.SkipWithError("no worker threads on this machine");
    std::vector<float> block(Sfx::BlockFloats);
    const auto expected = static_cast<int64_t>(Frames * stage->Stretch() + 0.5);
    for (auto _ : state) {
        stage->Rewind();
        int64_t out = 0;
        for (int n; (n = stage->Read(block.data(), Sfx::BlockFrames)) > 0;)
            out += n;
        if (out != expected)
            state.SkipWithError("wrong length");
        benchmark::DoNotOptimize(block.data());
    }
    state.SetItemsProcessed(state.iterations() * Frames);
    state.SetLabel(threaded ? "input frames, two workers" : "input frames, one thread");
}

void RunSox(benchmark::State& state, const char* effect)
{
    const std::string command =
        "sox -D -t f32 -r 44100 -c 2 '" + Minute.Path() + "' -t f32 -r 44100 -c 2 /dev/null " + effect;
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("sox failed");
    state.SetItemsProcessed(state.iterations() * Frames);
    state.SetLabel(std::string("input frames, sox ") + effect);
}

void VocoderStretch(benchmark::State& state)
{
    RunStage(state, 0.8, 0.0);
}
BENCHMARK(VocoderStretch)
    ->Args({1, 88})
    ->Args({0, 88})
    ->Args({1, 75})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

void SoxTempo(benchmark::State& state)
{
    RunSox(state, "tempo 0.8");
}
BENCHMARK(SoxTempo)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void VocoderPitch(benchmark::State& state)
{
    RunStage(state, 1.0, std::pow(2.0, 3.0 / 12.0));
}
BENCHMARK(VocoderPitch)
    ->Args({1, 88})
    ->Args({0, 88})
    ->Args({1, 75})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

void SoxPitch(benchmark::State& state)
{
    RunSox(state, "pitch 300");
}
BENCHMARK(SoxPitch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

BENCHMARK_MAIN();
