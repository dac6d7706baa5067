// Playback: how soon a play request is consumed and heard on the null device (p50 and p99 over 100 starts, goal:
// p99 heard within 50 ms, one service pass plus the fill), the CPU time the device thread and the prefetch worker
// spend per second of audio (goal: 5 ms at 44.1 kHz), and the jitter of the timerfd service beat. Each figure
// stands beside memcpy of the same bytes, the machine's limit for moving them.
#include "tests/playback/PlaybackFixtures.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

using namespace PlaybackTest;

namespace {

double Percentile(std::vector<double> values, double p)
{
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

void StartToSound(benchmark::State& state)
{
    auto sound = RampDocument(10 * 44100, 2, 44100);
    TestWindow window(*sound);
    SxAudio::ClockedBackend backend(SxAudio::SteadyClock(), {});
    DevicePlay device(backend, SxAudio::MakeTimerTicker());
    std::vector<double> consumed;
    std::vector<double> heard;
    for (auto _ : state) {
        for (int start = 0; start < 100; ++start) {
            auto* chain = PlayChain(window, &device);
            const int64_t asked = SxAudio::SteadyClock().NowNs();
            if (!device.StartTrain(chain)) {
                state.SkipWithError("the null device did not start");
                return;
            }
            // The first frame is consumed one frame after the device started playing.
            consumed.push_back((backend.LastPlayNs() - asked) * 1e-6 + 1000.0 / 44100);
            // Heard: the first pass that finds frames played, which moves the play position.
            while (device.GetCounters().played == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            heard.push_back((SxAudio::SteadyClock().NowNs() - asked) * 1e-6);
            device.RequestStop();
        }
    }
    state.counters["consumed_p50_ms"] = Percentile(consumed, 0.5);
    state.counters["consumed_p99_ms"] = Percentile(consumed, 0.99);
    state.counters["heard_p50_ms"] = Percentile(heard, 0.5);
    state.counters["heard_p99_ms"] = Percentile(heard, 0.99);
    state.counters["goal_heard_p99_ms"] = 50;
    state.counters["memcpy_fill_ms"] = MemcpyMs(static_cast<size_t>(device.FillTargetBytes()));
}
BENCHMARK(StartToSound)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// CPU of the device thread and the worker per second of audio played on virtual time: 20 s measured after 5 s of
// warming up, the least of three runs (the machine is shared).
void CpuPerAudioSecond(benchmark::State& state)
{
    const int rate = static_cast<int>(state.range(0));
    const int bits = static_cast<int>(state.range(1));
    constexpr int seconds = 30;
    constexpr int measured = 20;
    auto sound = RampDocument(static_cast<int64_t>(seconds) * rate, 2, rate);
    TestWindow window(*sound);
    double deviceMs = 1e9;
    double workerMs = 1e9;
    for (auto _ : state) {
        for (int run = 0; run < 3; ++run) {
            Rig rig(bits, SxAudio::ClockedOptions{});
            if (!rig.device.StartTrain(PlayChain(window, &rig.device))) {
                state.SkipWithError("the null device did not start");
                return;
            }
            rig.Run(5000);
            const double device0 = rig.device.ThreadCpuSeconds();
            const double worker0 = rig.device.WorkerCpuSeconds();
            rig.Run(measured * 1000);
            deviceMs = std::min(deviceMs, (rig.device.ThreadCpuSeconds() - device0) * 1000 / measured);
            workerMs = std::min(workerMs, (rig.device.WorkerCpuSeconds() - worker0) * 1000 / measured);
            rig.device.RequestStop();
        }
    }
    state.counters["device_ms_per_s"] = deviceMs;
    state.counters["worker_ms_per_s"] = workerMs;
    state.counters["goal_ms_per_s"] = 5;
    state.counters["memcpy_ms_per_s"] = MemcpyMs(static_cast<size_t>(rate) * 8);
}
BENCHMARK(CpuPerAudioSecond)->Args({44100, 16})->Args({192000, 32})->Iterations(1)->Unit(benchmark::kMillisecond);

// Lateness of each wake of the timerfd beat behind its grid point; a wake later than a whole period counts as
// missed ticks (the device thread then runs one pass for them, which measures the cursors anyway).
void TimerJitter(benchmark::State& state)
{
    std::vector<double> late;
    double missed = 0;
    for (auto _ : state) {
        SxAudio::TimerTicker ticker;
        ticker.Start(Device::kTimerPeriodMs);
        ticker.Wait();
        const int64_t start = SxAudio::SteadyClock().NowNs();
        constexpr int wakes = 400;
        for (int wake = 0; wake < wakes; ++wake) {
            ticker.Wait();
            const double since = (SxAudio::SteadyClock().NowNs() - start) * 1e-6;
            late.push_back(std::fmod(since, Device::kTimerPeriodMs));
        }
        const double elapsed = (SxAudio::SteadyClock().NowNs() - start) * 1e-6;
        missed = std::floor(elapsed / Device::kTimerPeriodMs) - wakes;
    }
    state.counters["late_p50_ms"] = Percentile(late, 0.5);
    state.counters["late_p99_ms"] = Percentile(late, 0.99);
    state.counters["missed_ticks"] = missed;
    state.counters["period_ms"] = Device::kTimerPeriodMs;
}
BENCHMARK(TimerJitter)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
