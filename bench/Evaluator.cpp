// The expression evaluator's speed, each figure printed beside its peer from the same run (medians and ranges of
// interleaved repetitions, so that other work on the machine weighs on both sides alike):
// - the OK run of 0.5*sin(2*pi*440*t) over ten minutes of stereo 44.1 kHz sound (prepare, evaluate into a new
//   storage, put it in place; the undo step is dropped again afterwards), into the program's default storage (a
//   temporary file of 32-bit float samples) and into memory, beside sox making the same ten minutes of a 440 Hz sine
//   at half scale into a 32-bit float stereo WAV file (without dither, which the program does not add). Into memory
//   it is timed twice: as a later run, whose result takes the blocks an earlier result gave back to the pool, and as
//   the first run of a process, whose result goes into memory the process never had (the pool gives back what it
//   kept, and the memory is left with the system for a while, as it is before a process starts). The memory storage
//   has fresh memory provided on helper threads, so every side is timed by the clock on the wall; the processor time
//   of all threads (sox's process, this process) and the page faults are printed beside it. Goal: at most 0.3 of
//   sox's time. Beside the first run: the first touch of as many bytes of fresh memory, alone;
// - the stack machine alone over a ten-operator formula into a target that keeps nothing, in frames per second of
//   processor time, beside a hand-written loop computing the same formula with every value kept in registers.
//   Goal: at most twice the loop's time.
// Run from a Release build (the evaluator's block loops are the same vector code in the default build):
//   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
//   cmake --build build/release --target bench_Evaluator
//   build/release/bench/bench_Evaluator
#include "bench/FreshMemory.h"
#include "engine/AudioEditor.h"
#include "engine/BlockPool.h"
#include "tools/expression/Expression.h"
#include "tools/expression/ExpressionRun.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int kRate = 44100;
constexpr int kSeconds = 600;
constexpr int64_t kFrames = int64_t{kSeconds} * kRate;
constexpr size_t kResultBytes = static_cast<size_t>(2 * kFrames) * sizeof(float);
constexpr const char* kFormula = "0.5*sin(2*pi*440*t)";

// Memory a process gives back is in the system's free lists at once, but a virtual machine hands free memory back to
// its host a moment later (free page reporting waits about two seconds), and only memory that went back costs a first
// touch as dear as a new process's. The rows of a process's first touch wait this long, untimed, after letting go.
constexpr auto kSettle = std::chrono::seconds(3);

// The clock on the wall, the processor time (user and system) and the page faults of this process (all its threads)
// or of its finished children.
struct Clocks {
    double wall = 0;
    double processor = 0;
    double faults = 0;

    static Clocks Now(int who)
    {
        rusage usage{};
        getrusage(who, &usage);
        auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
        Clocks now;
        now.wall = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        now.processor = seconds(usage.ru_utime) + seconds(usage.ru_stime);
        now.faults = static_cast<double>(usage.ru_minflt + usage.ru_majflt);
        return now;
    }
};

// Times the wall clock of the stretch since `before` and keeps its processor time and page faults as counters.
void Record(benchmark::State& state, const Clocks& before, int who)
{
    const Clocks after = Clocks::Now(who);
    state.SetIterationTime(std::max(after.wall - before.wall, 1e-6));
    state.counters["processor"] = after.processor - before.processor;
    state.counters["faults"] = after.faults - before.faults;
}

// One OK run of the formula over the whole sound; false when it failed.
bool Evaluate(AudioEditor& sound)
{
    EvaluationRequest request;
    request.sounds = {&sound};
    request.text = kFormula;
    int result = 0, offset = 0;
    return ApplyEvaluation(PrepareEvaluation(request, result, offset), sound) == ExprDone;
}

// One OK run timed, its undo step dropped again (untimed); false, with the benchmark stopped, when it failed.
bool TimedEvaluation(benchmark::State& state, AudioEditor& sound)
{
    const Clocks before = Clocks::Now(RUSAGE_SELF);
    const bool done = Evaluate(sound);
    Record(state, before, RUSAGE_SELF);
    if (!done) {
        state.SkipWithError("the run failed");
        return false;
    }
    sound.Undo(true);
    return true;
}

void TenMinuteSine(benchmark::State& state, int storageMode)
{
    AudioEditor sound(kSeconds, kRate, 2, storageMode);
    for (auto _ : state)
        if (!TimedEvaluation(state, sound))
            return;
}
BENCHMARK_CAPTURE(TenMinuteSine, ToFile, AudioEditor::StorageFile)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();

// Into memory: a later run, its result in the blocks the run before it (untimed) gave back to the pool, whichever
// row ran last; or the first run of a process, before which the pool has let go of every block it kept.
void TenMinuteSineInMemory(benchmark::State& state, bool firstOfProcess)
{
    AudioEditor sound(kSeconds, kRate, 2, AudioEditor::StorageMemory);
    for (auto _ : state) {
        if (firstOfProcess) {
            BlockPool::Shared().GiveKeptBack();
            std::this_thread::sleep_for(kSettle);
        } else {
            if (!Evaluate(sound)) {
                state.SkipWithError("the run failed");
                return;
            }
            sound.Undo(true);
        }
        if (!TimedEvaluation(state, sound))
            return;
    }
}
BENCHMARK_CAPTURE(TenMinuteSineInMemory, LaterRun, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();
BENCHMARK_CAPTURE(TenMinuteSineInMemory, FirstOfProcess, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();

// The result's bytes written once into fresh memory, mapped as the pool maps it, on one thread, the pool having let go
// of every block it kept.
void FirstTouch(benchmark::State& state)
{
    for (auto _ : state) {
        BlockPool::Shared().GiveKeptBack();
        std::this_thread::sleep_for(kSettle);
        const Clocks before = Clocks::Now(RUSAGE_SELF);
        BenchFresh::TouchFreshMemory(kResultBytes);
        Record(state, before, RUSAGE_SELF);
    }
}
BENCHMARK(FirstTouch)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

void SoxTenMinuteSine(benchmark::State& state)
{
    if (std::system("command -v sox >/dev/null 2>&1") != 0) {
        state.SkipWithError("sox is not installed");
        return;
    }
    const std::string out =
        (std::filesystem::temp_directory_path() / ("sxv_bench_sine_" + std::to_string(getpid()) + ".wav")).string();
    const std::string command = "sox -V1 -D -n -r 44100 -c 2 -e floating-point -b 32 '" + out + "' synth " +
                                std::to_string(kSeconds) + " sine 440 vol 0.5 2>/dev/null";
    for (auto _ : state) {
        const Clocks before = Clocks::Now(RUSAGE_CHILDREN);
        const int status = std::system(command.c_str());
        Record(state, before, RUSAGE_CHILDREN);
        std::filesystem::remove(out);
        if (status != 0) {
            state.SkipWithError("sox failed");
            break;
        }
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

// Every repetition's figures of each benchmark while the console shows every line.
class FigureKeeper : public benchmark::ConsoleReporter {
public:
    struct Figures {
        std::vector<double> seconds; // per iteration: its own timing where it times itself, else the wall clock
        std::map<std::string, std::vector<double>> counters;
    };

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations <= 0)
                continue;
            const std::string& args = run.run_name.args;
            Figures& figures = kept[run.run_name.function_name + (args.empty() ? "" : "/" + args)];
            figures.seconds.push_back(run.real_accumulated_time / static_cast<double>(run.iterations));
            for (const auto& [name, counter] : run.counters)
                figures.counters[name].push_back(counter.value);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    const Figures* Find(const std::string& name) const
    {
        const auto it = kept.find(name);
        return it == kept.end() || it->second.seconds.empty() ? nullptr : &it->second;
    }

private:
    std::map<std::string, Figures> kept;
};

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// "median ms (lowest-highest)" of a row's wall clock.
std::string Spread(const std::vector<double>& seconds)
{
    char text[64];
    const auto [low, high] = std::minmax_element(seconds.begin(), seconds.end());
    std::snprintf(text, sizeof text, "%5.0f ms (%4.0f-%4.0f)", Median(seconds) * 1e3, *low * 1e3, *high * 1e3);
    return text;
}

void PrintSine(const FigureKeeper& keeper, const char* name, const char* label)
{
    const auto* ours = keeper.Find(name);
    const auto* sox = keeper.Find("SoxTenMinuteSine");
    if (!ours || !sox)
        return;
    const double a = Median(ours->seconds), b = Median(sox->seconds);
    const double pa = Median(ours->counters.at("processor")), pb = Median(sox->counters.at("processor"));
    std::printf("%-32s %s  %5.0f ms %6.0f faults | sox %s  %5.0f ms | %.2fx (processor %.2fx)\n", label,
                Spread(ours->seconds).c_str(), pa * 1e3, Median(ours->counters.at("faults")),
                Spread(sox->seconds).c_str(), pb * 1e3, a / b, pa / pb);
}

void PrintSummary(const FigureKeeper& keeper)
{
    std::printf("\nTen minutes of stereo %s beside sox synth (goal at most 0.3x), medians and ranges of interleaved\n"
                "repetitions on the wall clock, then the processor time of every thread and the page faults:\n",
                kFormula);
    PrintSine(keeper, "TenMinuteSine/ToFile", "into a temporary file:");
    PrintSine(keeper, "TenMinuteSineInMemory/LaterRun", "into memory, a later run:");
    PrintSine(keeper, "TenMinuteSineInMemory/FirstOfProcess", "into memory, first of a process:");
    if (const auto* touch = keeper.Find("FirstTouch"))
        std::printf("%-32s %s  %5.0f ms %6.0f faults (its %.1f MiB written once into fresh memory)\n",
                    "first touch of the result:", Spread(touch->seconds).c_str(),
                    Median(touch->counters.at("processor")) * 1e3, Median(touch->counters.at("faults")),
                    static_cast<double>(kResultBytes) / (1 << 20));
    const auto* machine = keeper.Find("StackMachine");
    const auto* loop = keeper.Find("HandWrittenLoop");
    if (machine && loop) {
        const double a = Median(machine->counters.at("frames/s")), b = Median(loop->counters.at("frames/s"));
        std::printf("ten-operator formula, stack machine %6.1f M frames/s   hand-written loop %6.1f M frames/s   %.2fx "
                    "(goal at most 2x; processor time)\n",
                    a / 1e6, b / 1e6, b / a);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Seven repetitions of each, shuffled among each other, unless the command line says otherwise; every
    // repetition's line is shown, as the spread is part of the figure.
    std::vector<char*> args(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=7", shuffle = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, {repetitions.data(), shuffle.data()});
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    FigureKeeper keeper;
    benchmark::RunSpecifiedBenchmarks(&keeper);
    PrintSummary(keeper);
    benchmark::Shutdown();
    return 0;
}
