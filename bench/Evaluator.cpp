// The expression evaluator's speed:
// - the OK run of sin(2*pi*500*t) over one minute of stereo 44.1 kHz sound held in memory (prepare, evaluate into a
//   new storage, put it in place; the undo step is dropped again afterwards), timed by the calling thread's
//   processor time, beside sox making the same minute of a 500 Hz sine into a float WAV file in the same run (its
//   whole process's processor time). Goal: at most three times sox's time;
// - the stack machine alone over a ten-operator formula into a target that keeps nothing, in frames per second,
//   beside a hand-written loop computing the same formula.
#include "engine/AudioEditor.h"
#include "tools/Expression.h"
#include "tools/ExpressionRun.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int kRate = 44100;
constexpr int64_t kFrames = 60LL * kRate;

void SineMinute(benchmark::State& state)
{
    AudioEditor sound(60.0, kRate, 2, AudioEditor::StorageMemory);
    for (auto _ : state) {
        EvaluationRequest request;
        request.sounds = {&sound};
        request.text = "sin(2*pi*500*t)";
        int result = 0, offset = 0;
        result = ApplyEvaluation(PrepareEvaluation(request, result, offset), sound);
        if (result != ExprDone) {
            state.SkipWithError("the run failed");
            return;
        }
        sound.Undo(true);
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(kFrames), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(SineMinute)->Unit(benchmark::kMillisecond)->MinTime(2.0)->MeasureProcessCPUTime();

double ChildSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void SoxSineMinute(benchmark::State& state)
{
    if (std::system("command -v sox >/dev/null 2>&1") != 0) {
        state.SkipWithError("sox is not installed");
        return;
    }
    const std::string out =
        (std::filesystem::temp_directory_path() / ("sxv_bench_sine_" + std::to_string(getpid()) + ".wav")).string();
    const std::string command =
        "sox -V1 -D -n -r 44100 -c 2 -e floating-point -b 32 '" + out + "' synth 60 sine 500 2>/dev/null";
    for (auto _ : state) {
        const double before = ChildSeconds();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("sox failed");
            break;
        }
        state.SetIterationTime(std::max(ChildSeconds() - before, 1e-6));
    }
    std::filesystem::remove(out);
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(kFrames), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(SoxSineMinute)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseManualTime();

// A target that keeps nothing but the last value, so only the machine is timed.
class Sink : public ExpressionWave {
public:
    explicit Sink(int64_t frames) { end = frames; }
    double Read(int64_t, int) override { return 0.0; }
    bool Write(int64_t, int, double value) override
    {
        last = value;
        return true;
    }
    double last = 0;
};

constexpr int64_t kMachineFrames = 1 << 20;
constexpr const char* kTenOperators = "x*n+y*n*n-f/(n+1)+t*T-y"; // * + * * - / + + * -

void StackMachine(benchmark::State& state)
{
    Expression e;
    e.x = 0.5;
    e.y = 0.25;
    e.f = 500;
    e.T = 1.0 / kRate;
    if (CompileExpression(e, kTenOperators) != ExprDone) {
        state.SkipWithError("the formula does not compile");
        return;
    }
    Sink sink(kMachineFrames);
    for (auto _ : state) {
        BeginExpressionRun(e, &sink, nullptr, 0);
        RunExpression(e, static_cast<unsigned>(kMachineFrames));
        EndExpressionRun(e);
        benchmark::DoNotOptimize(sink.last);
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(kMachineFrames), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(StackMachine)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void HandWrittenLoop(benchmark::State& state)
{
    double x = 0.5, y = 0.25, f = 500, T = 1.0 / kRate;
    benchmark::DoNotOptimize(x);
    benchmark::DoNotOptimize(y);
    benchmark::DoNotOptimize(f);
    for (auto _ : state) {
        double n = 0, t = 0, last = 0;
        for (int64_t i = 0; i < kMachineFrames; ++i) {
            last = x * n + y * n * n - f / (n + 1) + t * T - y;
            benchmark::DoNotOptimize(last);
            n += 1;
            t += T;
        }
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(kMachineFrames), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(HandWrittenLoop)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

BENCHMARK_MAIN();
