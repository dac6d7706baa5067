// Recording: how long a captured frame takes from entering the device's ring to being readable in the document
// (p50 and p99 over every frame of 5 s on the loopback device in real time: a ramp is played, and each recorded
// frame's value tells when it entered the ring), beside the service period and the pump's block, which bound it;
// and the CPU time the recording device thread and the pump spend per recorded second at 44.1 kHz with 16-bit and
// at 192 kHz with 32-bit samples, beside memcpy of a second of those bytes and of a second of the floats the
// recorder stores into fresh memory (first touches of a growing storage dominate the pump's time).
#include "tests/playback/RecordFixtures.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <sys/mman.h>
#include <thread>
#include <vector>

using namespace RecordTest;

namespace {

constexpr int64_t kLoopbackDelayNs = 100000000;

double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return -1.0;
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())));
    return values[at];
}

// Milliseconds of one memcpy of `bytes`.
double MemcpyMs(size_t bytes)
{
    std::vector<uint8_t> from(bytes, 1), to(bytes);
    const auto start = std::chrono::steady_clock::now();
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Milliseconds of one memcpy of `bytes` into memory never touched before, as a growing recording's storage is: the
// page faults of the first touch count.
double FreshMemcpyMs(size_t bytes)
{
    std::vector<uint8_t> from(bytes, 1);
    // A mapping of its own: memory the allocator kept from earlier would already be touched.
    void* to = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (to == MAP_FAILED)
        return -1.0;
    const auto start = std::chrono::steady_clock::now();
    std::memcpy(to, from.data(), bytes);
    benchmark::DoNotOptimize(to);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    munmap(to, bytes);
    return ms;
}

class WholeWindow : public RecorderWindow {
public:
    explicit WholeWindow(AudioEditor& sound) : sound_(sound) {}
    AudioEditor& Document() override { return sound_; }
    void DeferUpdate(int) override {}

private:
    AudioEditor& sound_;
};

ControlSet Unbounded()
{
    ControlSet settings;
    settings.recordMode = ControlSet::RecordUnbounded;
    return settings;
}

void CaptureToDocument(benchmark::State& state)
{
    constexpr int rate = 44100;
    auto source = PlaybackTest::RampDocument(20 * rate, 2, rate);
    PlaybackTest::TestWindow playWindow(*source);
    auto target = std::make_unique<AudioEditor>(0.0, rate, 2, AudioEditor::StorageMemory);
    WholeWindow window(*target);
    SxAudio::ClockedOptions options;
    options.loopback = true;
    options.delayNs = kLoopbackDelayNs;
    SxAudio::ClockedBackend backend(SxAudio::SteadyClock(), options);
    DevicePlay play(backend, SxAudio::MakeTimerTicker());
    play.SetSampleBits(32);
    DeviceRecord record(backend, SxAudio::MakeTimerTicker());
    record.SetSampleBits(32);
    std::vector<double> latencies;
    for (auto _ : state) {
        if (!play.StartTrain(PlaybackTest::PlayChain(playWindow, &play))) {
            state.SkipWithError("the loopback device did not play");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (!record.StartTrain(new DeviceRecordTrain(new DeviceRecorder(window, Unbounded()), &record))) {
            state.SkipWithError("the loopback device did not record");
            return;
        }
        const int64_t heardFrom = backend.LastPlayNs() + kLoopbackDelayNs;
        const RegionRef storage = target->GetRecordRegion();
        std::vector<float> frame(2);
        int64_t seen = 0;
        const int64_t until = SxAudio::SteadyClock().NowNs() + 5000000000;
        while (SxAudio::SteadyClock().NowNs() < until) {
            const int64_t length = storage->Length();
            const int64_t now = SxAudio::SteadyClock().NowNs();
            if (length > seen && storage->Read(frame.data(), length - 1, 1) == 1) {
                // The newest frame's ramp index tells when it entered the ring; the frames before it are consecutive.
                const int64_t newest = std::llround(static_cast<double>(frame[0]) * 131072.0);
                for (int64_t k = seen; k < length; ++k) {
                    const int64_t index = newest - (length - 1 - k);
                    if (index < 1)
                        continue;
                    const double entered = static_cast<double>(heardFrom) + (index + 1) * 1e9 / rate;
                    latencies.push_back((static_cast<double>(now) - entered) * 1e-6);
                }
                seen = length;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        record.RequestStop();
        play.RequestStop();
        CommitFinished(record);
    }
    state.counters["latency_p50_ms"] = Percentile(latencies, 0.5);
    state.counters["latency_p99_ms"] = Percentile(latencies, 0.99);
    state.counters["period_ms"] = Device::kTimerPeriodMs;
    state.counters["pump_block_ms"] = 4096 * 1000.0 / rate;
    state.counters["memcpy_block_ms"] = MemcpyMs(4096 * 8);
}
BENCHMARK(CaptureToDocument)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// CPU of the device thread and the pump per second recorded on virtual time from the null device into a memory
// document: 20 s measured after 5 s of warming up, the least of three runs (the machine is shared).
void CpuPerRecordedSecond(benchmark::State& state)
{
    const int rate = static_cast<int>(state.range(0));
    const int bits = static_cast<int>(state.range(1));
    constexpr int measured = 20;
    double deviceMs = 1e9;
    double pumpMs = 1e9;
    for (auto _ : state) {
        for (int run = 0; run < 3; ++run) {
            auto target = std::make_unique<AudioEditor>(0.0, rate, 2, AudioEditor::StorageMemory);
            WholeWindow window(*target);
            SxAudio::ManualAudioClock clock;
            SxAudio::ClockedBackend backend(clock, {});
            auto* ticker = new SxAudio::SteppedTicker;
            DeviceRecord record(backend, std::unique_ptr<SxAudio::ServiceTicker>(ticker));
            record.SetSampleBits(bits);
            if (!record.StartTrain(new DeviceRecordTrain(new DeviceRecorder(window, Unbounded()), &record))) {
                state.SkipWithError("the null device did not record");
                return;
            }
            auto step = [&](int ms) {
                for (int t = 0; t < ms; t += Device::kTimerPeriodMs) {
                    clock.AdvanceMs(Device::kTimerPeriodMs);
                    ticker->Step();
                    WaitForPump(record);
                }
            };
            step(5000);
            const double device0 = record.ThreadCpuSeconds();
            const double pump0 = record.PumpCpuSeconds();
            step(measured * 1000);
            deviceMs = std::min(deviceMs, (record.ThreadCpuSeconds() - device0) * 1000 / measured);
            pumpMs = std::min(pumpMs, (record.PumpCpuSeconds() - pump0) * 1000 / measured);
            record.RequestStop();
            CommitFinished(record);
        }
    }
    state.counters["device_ms_per_s"] = deviceMs;
    state.counters["pump_ms_per_s"] = pumpMs;
    state.counters["memcpy_ms_per_s"] = MemcpyMs(static_cast<size_t>(rate) * 2 * bits / 8);
    // The recorder stores floats: a second of them into fresh memory.
    state.counters["memcpy_fresh_ms_per_s"] = FreshMemcpyMs(static_cast<size_t>(rate) * 2 * sizeof(float));
}
BENCHMARK(CpuPerRecordedSecond)->Args({44100, 16})->Args({192000, 32})->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
