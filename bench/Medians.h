// The console's report, keeping every repetition's figures, so that a benchmark program can print its figure beside
// its limit from the medians of one run. Run with --benchmark_repetitions=N and
// --benchmark_enable_random_interleaving=true, a figure and its limit are taken interleaved, so that other work on
// a shared machine weighs on both alike.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace BenchMedians {

class Reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations <= 0)
                continue;
            Figures& figures = figures_[NameOf(run)];
            // On the clock the benchmark is timed by: the processor's unless it asks for the clock on the wall or
            // times itself.
            const double seconds =
                run.run_name.time_type.empty() ? run.cpu_accumulated_time : run.real_accumulated_time;
            figures.seconds.push_back(seconds / static_cast<double>(run.iterations));
            for (const auto& [counter, value] : run.counters)
                figures.counters[counter].push_back(value.value);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The median seconds per iteration of a benchmark named as the console shows it without its options
    // ("Mix/100000/0", "ChangeVolume"); 0 when it did not run.
    double Seconds(const std::string& name) const
    {
        const auto found = figures_.find(name);
        return found == figures_.end() ? 0.0 : Median(found->second.seconds);
    }
    // The median of one of its counters (a rate such as bytes_per_second); 0 when it did not run.
    double Counter(const std::string& name, const std::string& counter) const
    {
        const auto found = figures_.find(name);
        if (found == figures_.end())
            return 0.0;
        const auto values = found->second.counters.find(counter);
        return values == found->second.counters.end() ? 0.0 : Median(values->second);
    }
    // How many repetitions a median is taken over.
    size_t Repetitions(const std::string& name) const
    {
        const auto found = figures_.find(name);
        return found == figures_.end() ? 0 : found->second.seconds.size();
    }

private:
    struct Figures {
        std::vector<double> seconds;
        std::map<std::string, std::vector<double>> counters;
    };

    static std::string NameOf(const Run& run)
    {
        return run.run_name.args.empty() ? run.run_name.function_name
                                         : run.run_name.function_name + "/" + run.run_name.args;
    }
    static double Median(std::vector<double> values)
    {
        if (values.empty())
            return 0.0;
        std::sort(values.begin(), values.end());
        const size_t middle = values.size() / 2;
        return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    }

    std::map<std::string, Figures> figures_;
};

// Runs the benchmarks the command line selects, then hands the figures to `compare`, which prints its lines after
// the console's table.
template <class Compare> int Main(int argc, char** argv, Compare compare)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::cout.flush();
    compare(reporter);
    std::fflush(stdout);
    return 0;
}

} // namespace BenchMedians
