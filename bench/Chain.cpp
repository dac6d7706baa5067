// Frames per second of a chain reader -> volume -> writer over one minute of stereo 44.1 kHz held in
// memory, beside memcpy of the same bytes (the machine's limit for moving them).
#include "engine/MemoryStorage.h"
#include "engine/Train.h"
#include "engine/Transform.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// 60 * 44100 = 2,646,000 frames, which still fits the int arithmetic done before the widening.
constexpr int64_t Frames = 60 * 44100;

// The head of the chain: reads a region block by block from frame 0.
class RegionSource : public Sfx::Transform {
public:
    explicit RegionSource(Region* region) : region(RegionRef::Retain(region)) { channels = region->Channels(); }
    int Read(float* frames, int count) override
    {
        const int n = region->Read(frames, position, count);
        // Advances by the frames actually delivered, not by those asked for, so a short last block
        // leaves the position exactly at its end.
        position += n;
        return n;
    }
    void Rewind() override { position = 0; }
    // Seconds, not frames: at a rate of 44100, frame 66150 gives 1.5.
    long double Position() override { return static_cast<long double>(position) / rate; }

private:
    RegionRef region;
    int64_t position = 0;
};

RegionRef MakeSound()
{
    auto storage = MakeRegion<MemoryStorage>(Frames, 2, false);
    std::vector<float> block(2 * Sfx::BlockFrames);
    // A ramp from -0.5 to 0.495 over 200 interleaved samples, so each channel repeats every 100
    // frames: left takes the even steps, right the odd ones.
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<float>(i % 200) / 200.0f - 0.5f;
    for (int64_t at = 0; at < Frames; at += Sfx::BlockFrames) {
        // The last block is cut to what remains, so the write never passes the end when Frames is
        // no multiple of the block size.
        const int n = static_cast<int>(std::min<int64_t>(Sfx::BlockFrames, Frames - at));
        storage->Write(block.data(), at, n);
    }
    return storage;
}

void ReaderVolumeWriter(benchmark::State& state)
{
    RegionRef sound = MakeSound();
    auto target = MakeRegion<MemoryStorage>(Frames, 2, false);
    Train train(nullptr, new RegionSource(sound.Get()));
    auto* volume = new TransformVolume;
    volume->leftGain = volume->rightGain = 0.5f;
    train.Append(volume);
    train.Append(new TransformWriter(target.Get()));
    for (auto _ : state) {
        // Each run leaves the source at the end of the region; without going back to frame 0 later
        // iterations would have nothing to read.
        train.Rewind();
        benchmark::DoNotOptimize(train.Run());
        benchmark::ClobberMemory();
    }
    // This counter kind multiplies by the iterations and divides by the time, so it takes the
    // frames of one iteration.
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(Frames), benchmark::Counter::kIsIterationInvariantRate);
    state.SetBytesProcessed(state.iterations() * Frames * 2 * static_cast<int64_t>(sizeof(float)));
}

void Memcpy(benchmark::State& state)
{
    std::vector<float> from(2 * Frames, 0.25f), to(2 * Frames);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size() * sizeof(float));
        benchmark::DoNotOptimize(to.data());
        // Makes the copied bytes count as observed, so the compiler can't drop the memcpy.
        benchmark::ClobberMemory();
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(Frames), benchmark::Counter::kIsIterationInvariantRate);
    // Counts the payload once, 21,168,000 bytes per iteration, as the chain does, so both rates
    // compare directly.
    state.SetBytesProcessed(state.iterations() * Frames * 2 * static_cast<int64_t>(sizeof(float)));
}

} // namespace

BENCHMARK(ReaderVolumeWriter)->Unit(benchmark::kMillisecond);
BENCHMARK(Memcpy)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
