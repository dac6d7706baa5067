// The expression evaluator's speed, each figure printed beside its peer from the same run (medians of interleaved
// repetitions, so that other work on the machine weighs on both sides alike):
// - the OK run of sin(2*pi*500*t) over ten minutes of stereo 44.1 kHz sound (prepare, evaluate into a new storage,
//   put it in place; the undo step is dropped again afterwards), once into the program's default storage (a
//   temporary file of 32-bit float samples) and once into memory, beside sox making the same ten minutes of a 500 Hz
//   sine into a 32-bit float stereo WAV file. Both sides are timed by processor time (user and system) of the
//   process doing the work. Goal: at most 0.3 of sox's time;
// - the stack machine alone over a ten-operator formula into a target that keeps nothing, in frames per second of
//   processor time, beside a hand-written loop computing the same formula with every value kept in registers.
//   Goal: at most twice the loop's time.
// Run from a Release build (the evaluator's block loops are the same vector code in the default build):
//   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
//   cmake --build build/release --target bench_Evaluator
//   build/release/bench/bench_Evaluator
#include "engine/AudioEditor.h"
#include "tools/expression/Expression.h"
#include "tools/expression/ExpressionRun.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int kRate = 44100;
constexpr int kSeconds = 600;
constexpr int64_t kFrames = int64_t{kSeconds} * kRate;

// Processor time, user and system, of this process or of its finished children.
double ProcessorSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void TenMinuteSine(benchmark::State& state, int storageMode)
{
    AudioEditor sound(kSeconds, kRate, 2, storageMode);
    for (auto _ : state) {
        const double before = ProcessorSeconds(RUSAGE_SELF);
        EvaluationRequest request;
        request.sounds = {&sound};
        request.text = "sin(2*pi*500*t)";
        int result = 0, offset = 0;
        result = ApplyEvaluation(PrepareEvaluation(request, result, offset), sound);
        state.SetIterationTime(ProcessorSeconds(RUSAGE_SELF) - before);
        if (result != ExprDone) {
            state.SkipWithError("the run failed");
            return;
        }
        sound.Undo(true);
    }
}
BENCHMARK_CAPTURE(TenMinuteSine, ToFile, AudioEditor::StorageFile)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();
BENCHMARK_CAPTURE(TenMinuteSine, InMemory, AudioEditor::StorageMemory)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();

void SoxTenMinuteSine(benchmark::State& state)
{
    if (std::system("command -v sox >/dev/null 2>&1") != 0) {
        state.SkipWithError("sox is not installed");
        return;
    }
    const std::string out =
        (std::filesystem::temp_directory_path() / ("sxv_bench_sine_" + std::to_string(getpid()) + ".wav")).string();
    const std::string command = "sox -V1 -D -n -r 44100 -c 2 -e floating-point -b 32 '" + out + "' synth " +
                                std::to_string(kSeconds) + " sine 500 2>/dev/null";
    for (auto _ : state) {
        const double before = ProcessorSeconds(RUSAGE_CHILDREN);
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("sox failed");
            break;
        }
        state.SetIterationTime(std::max(ProcessorSeconds(RUSAGE_CHILDREN) - before, 1e-6));
        std::filesystem::remove(out);
    }
}
BENCHMARK(SoxTenMinuteSine)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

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
    int64_t WriteFrames(int64_t, int frames, const double* values) override
    {
        last = values[frames - 1];
        return frames;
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
BENCHMARK(StackMachine)->Unit(benchmark::kMillisecond)->MinTime(0.5);

// Makes the compiler take the value as unknown and as used, without moving it out of its register: the loop below
// then keeps every value in registers and still computes each frame.
inline void KeepInRegister(double& value)
{
#if defined(__x86_64__)
    asm volatile("" : "+x"(value));
#else
    benchmark::DoNotOptimize(value);
#endif
}

void HandWrittenLoop(benchmark::State& state)
{
    double x = 0.5, y = 0.25, f = 500, T = 1.0 / kRate;
    for (auto _ : state) {
        KeepInRegister(x);
        KeepInRegister(y);
        KeepInRegister(f);
        KeepInRegister(T);
        double n = 0, t = 0, last = 0;
        for (int64_t i = 0; i < kMachineFrames; ++i) {
            last = x * n + y * n * n - f / (n + 1) + t * T - y;
            KeepInRegister(last);
            n += 1;
            t += T;
        }
        benchmark::DoNotOptimize(last);
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(kMachineFrames), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(HandWrittenLoop)->Unit(benchmark::kMillisecond)->MinTime(0.5);

// Keeps the medians of the repetitions while the console shows every line.
class MedianKeeper : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" && !run.error_occurred)
                medians[run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args)] = run;
        ConsoleReporter::ReportRuns(runs);
    }
    const Run* Find(const std::string& name) const
    {
        const auto it = medians.find(name);
        return it == medians.end() ? nullptr : &it->second;
    }

private:
    std::map<std::string, Run> medians;
};

void PrintSine(const MedianKeeper& keeper, const char* name, const char* label)
{
    const auto* ours = keeper.Find(name);
    const auto* sox = keeper.Find("SoxTenMinuteSine");
    if (!ours || !sox)
        return;
    const double a = ours->GetAdjustedRealTime(), b = sox->GetAdjustedRealTime();
    std::printf("ten minutes of stereo sine, %-33s %8.0f ms   sox synth %8.0f ms   %.2fx (goal at most 0.3x)\n", label,
                a, b, a / b);
}

void PrintSummary(const MedianKeeper& keeper)
{
    std::printf("\nMedians of interleaved repetitions, processor time on both sides:\n");
    PrintSine(keeper, "TenMinuteSine/ToFile", "evaluated into a temporary file:");
    PrintSine(keeper, "TenMinuteSine/InMemory", "evaluated into memory:");
    const auto* machine = keeper.Find("StackMachine");
    const auto* loop = keeper.Find("HandWrittenLoop");
    if (machine && loop) {
        const double a = machine->counters.at("frames/s"), b = loop->counters.at("frames/s");
        std::printf("ten-operator formula, stack machine %6.1f M frames/s   hand-written loop %6.1f M frames/s   %.2fx "
                    "(goal at most 2x)\n",
                    a / 1e6, b / 1e6, b / a);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Five repetitions of each, shuffled among each other, reported as medians, unless the command line says
    // otherwise.
    std::vector<char*> args(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=5", shuffle = "--benchmark_enable_random_interleaving=true",
                aggregates = "--benchmark_report_aggregates_only=true";
    args.insert(args.begin() + 1, {repetitions.data(), shuffle.data(), aggregates.data()});
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    MedianKeeper keeper;
    benchmark::RunSpecifiedBenchmarks(&keeper);
    PrintSummary(keeper);
    benchmark::Shutdown();
    return 0;
}
