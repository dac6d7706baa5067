// The program's transform at the sizes the effects and visuals use, each size timed in processes that made no other
// plan of it: FFTW's wisdom hands a later plan of a size the best one the process has seen, so a measured plan made
// first would hand the program's estimated plans the measured one. Per size the program re-runs itself twice, with a
// cache folder of its own:
// - the first run, as a first start on a machine: Fourier's plans are estimated (the cache is empty). Beside
//   Fourier::Forward (windowed) and the round trip a spectral effect makes per frame (Forward, then the inverse
//   Transform), bare FFTW plans of the size: the estimated ones (the same plans) and the measured ones that Fourier's
//   worker kept in the cache, both executed alone; at 2048 points also the spectra the visuals take and a plain
//   radix-2 loop written out below, checked first against Fourier;
// - the later run, as every start after: Fourier's plans come from the wisdom in the cache.
// After the runs a table gives each size's figures and how much faster the measured plans are. Run with
// --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true: every run is given the same options.
//
// Last, the wait of a first transform: in processes of their own, a first transform of 2^16 points and then the first
// transforms of the smaller sizes, each timed; once while the plans of 2^16 are measured for later runs (an empty
// cache), once without any measuring (no cache folder), five runs of each. The longest with the measuring is printed
// beside the longest without, and the middle runs' beside each other: within twice, and at most 50 ms, is the goal.

#include "engine/Fourier.h"

#include "bench/Medians.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// The size exponents: 2^5 the declicker's; 2^8 to 2^16 the spectral effects' (2^11 the default of pitch, time warp
// and noise reduction, 2^12 the spectrum filter's); 2^11 the visuals' spectra.
constexpr int kExponents[] = {5, 8, 10, 11, 12, 13, 14, 16};
constexpr int kVisualExponent = 11;

std::vector<float> Input(int n)
{
    std::mt19937 random(1);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::vector<float> x(n);
    for (int i = 0; i < n; ++i)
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

void PrintAgreement(int m)
{
    const int n = 1 << m;
    const std::vector<float> x = Input(n);
    Fourier fourier(m);
    Radix2 loop(m);
    const float* ours = fourier.Forward(x.data(), 1, true);
    const float* theirs = loop.Forward(x.data());
    double worst = 0.0, largest = 0.0;
    for (int i = 0; i < n + 2; ++i) {
        worst = std::max(worst, static_cast<double>(std::fabs(ours[i] - theirs[i])));
        largest = std::max(largest, static_cast<double>(std::fabs(theirs[i])));
    }
    std::printf("Radix-2 loop against Fourier::Forward, %d points: largest bin %.3g, largest difference %.3g\n\n", n,
                largest, worst);
}

void SetCounters(benchmark::State& state, int n)
{
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("transforms of " + std::to_string(n) + " samples");
}

void FourierForward(benchmark::State& state, int m)
{
    const std::vector<float> x = Input(1 << m);
    Fourier fourier(m);
    for (auto _ : state)
        benchmark::DoNotOptimize(fourier.Forward(x.data(), 1, true));
    SetCounters(state, 1 << m);
}

// A spectral effect's frame: the windowed forward transform, then the inverse of the bins.
void FourierRoundTrip(benchmark::State& state, int m)
{
    const std::vector<float> x = Input(1 << m);
    Fourier fourier(m);
    for (auto _ : state) {
        fourier.Forward(x.data(), 1, true);
        fourier.Transform(true);
        benchmark::DoNotOptimize(fourier.Work());
    }
    SetCounters(state, 1 << m);
}

void FourierSpectrum(benchmark::State& state, int m, int floorDb)
{
    const std::vector<float> x = Input(1 << m);
    Fourier fourier(m);
    for (auto _ : state)
        benchmark::DoNotOptimize(fourier.Spectrum(x.data(), floorDb, 1));
    SetCounters(state, 1 << m);
}

void Radix2Spectrum(benchmark::State& state, int m)
{
    const std::vector<float> x = Input(1 << m);
    Radix2 loop(m);
    for (auto _ : state)
        benchmark::DoNotOptimize(loop.Spectrum(x.data()));
    SetCounters(state, 1 << m);
}

void Radix2Forward(benchmark::State& state, int m)
{
    const std::vector<float> x = Input(1 << m);
    Radix2 loop(m);
    for (auto _ : state)
        benchmark::DoNotOptimize(loop.Forward(x.data()));
    SetCounters(state, 1 << m);
}

// A bare FFTW plan of one direction, out of place on arrays of FFTW's allocator, as Fourier's plans are.
class BarePlan {
public:
    BarePlan(int m, bool inverse, unsigned flags)
        : n(1 << m), in(fftwf_alloc_real(n + 2)), out(fftwf_alloc_real(n + 2)), inverse(inverse)
    {
        auto* bins = reinterpret_cast<fftwf_complex*>(out);
        plan = inverse ? fftwf_plan_dft_c2r_1d(n, bins, in, flags) : fftwf_plan_dft_r2c_1d(n, in, bins, flags);
    }
    ~BarePlan()
    {
        if (plan)
            fftwf_destroy_plan(plan);
        fftwf_free(out);
        fftwf_free(in);
    }
    BarePlan(const BarePlan&) = delete;
    BarePlan& operator=(const BarePlan&) = delete;

    bool Made() const { return plan != nullptr; }
    // An inverse overwrites its bins (FFTW's c2r uses them as scratch), so each of its runs starts by copying them in
    // afresh, timed as the copies around Fourier's inverse are; a forward plan leaves its samples as they were.
    void Run(benchmark::State& state)
    {
        const std::vector<float> x = Input(n + 2);
        std::copy(x.begin(), x.end(), in);
        for (auto _ : state) {
            if (inverse)
                std::copy(x.begin(), x.end(), out);
            fftwf_execute(plan);
            benchmark::DoNotOptimize(inverse ? in : out);
            benchmark::ClobberMemory();
        }
        SetCounters(state, n);
    }

private:
    int n;
    float* in;
    float* out;
    bool inverse;
    fftwf_plan plan = nullptr;
};

// ---- one run of one size ----

// The rows of a run, as the child registers them and the table reads them.
std::vector<std::string> RowNames(bool first, int m)
{
    const std::string size = "/" + std::to_string(1 << m);
    std::vector<std::string> names = {"FourierForward" + size, "FourierRoundTrip" + size};
    if (m == kVisualExponent) {
        names.push_back("FourierSpectrumDecibels" + size);
        names.push_back("FourierSpectrumMagnitudes" + size);
    }
    if (first) {
        for (const char* bare : {"BareEstimatedR2c", "BareEstimatedC2r", "BareMeasuredR2c", "BareMeasuredC2r"})
            names.push_back(bare + size);
        if (m == kVisualExponent) {
            names.push_back("Radix2Forward" + size);
            names.push_back("Radix2Spectrum" + size);
        }
    }
    return names;
}

// In the child: Fourier's plans of the size made first, by its first transform; on the first run the worker's
// measurement waited for, then the bare plans made (the estimated ones before the kept wisdom is read, the measured
// ones from it); the rows registered and run, and their medians written to `figures`.
int RunSize(int m, bool first, const std::string& figures, int argc, char** argv)
{
    const int n = 1 << m;
    {
        Fourier fourier(m);
        const std::vector<float> x = Input(n);
        fourier.Forward(x.data(), 1, true);
        fourier.Transform(true);
    }
    Fourier::WaitForWisdom();
    std::vector<std::unique_ptr<BarePlan>> bare;
    if (first) {
        if (m == kVisualExponent)
            PrintAgreement(m);
        // Nothing plans meanwhile: the worker has measured the one size this process transforms.
        bare.push_back(std::make_unique<BarePlan>(m, false, FFTW_ESTIMATE));
        bare.push_back(std::make_unique<BarePlan>(m, true, FFTW_ESTIMATE));
        const char* cache = std::getenv("XDG_CACHE_HOME");
        const std::string wisdom = std::string(cache ? cache : "") + "/sonatrix/fftwf.wisdom";
        if (!fftwf_import_wisdom_from_filename(wisdom.c_str())) {
            std::fprintf(stderr, "no wisdom was kept in %s\n", wisdom.c_str());
            return 1;
        }
        bare.push_back(std::make_unique<BarePlan>(m, false, FFTW_MEASURE | FFTW_WISDOM_ONLY));
        bare.push_back(std::make_unique<BarePlan>(m, true, FFTW_MEASURE | FFTW_WISDOM_ONLY));
        for (const auto& plan : bare)
            if (!plan->Made()) {
                std::fprintf(stderr, "a bare plan of %d points could not be made\n", n);
                return 1;
            }
    }

    const std::vector<std::string> names = RowNames(first, m);
    std::vector<benchmark::internal::Benchmark*> rows;
    rows.push_back(benchmark::RegisterBenchmark(names[0].c_str(), FourierForward, m));
    rows.push_back(benchmark::RegisterBenchmark(names[1].c_str(), FourierRoundTrip, m));
    size_t next = 2;
    if (m == kVisualExponent) {
        rows.push_back(benchmark::RegisterBenchmark(names[next++].c_str(), FourierSpectrum, m, 100));
        rows.push_back(benchmark::RegisterBenchmark(names[next++].c_str(), FourierSpectrum, m, 0));
    }
    for (const auto& plan : bare)
        rows.push_back(benchmark::RegisterBenchmark(names[next++].c_str(),
                                                    [&plan](benchmark::State& state) { plan->Run(state); }));
    if (first && m == kVisualExponent) {
        rows.push_back(benchmark::RegisterBenchmark(names[next++].c_str(), Radix2Forward, m));
        rows.push_back(benchmark::RegisterBenchmark(names[next++].c_str(), Radix2Spectrum, m));
    }
    for (auto* row : rows)
        row->MinTime(0.2);

    return BenchMedians::Main(argc, argv, [&](const BenchMedians::Reporter& reporter) {
        std::ofstream out(figures);
        for (const std::string& name : names)
            out << name << ' ' << reporter.Seconds(name) << '\n';
    });
}

// ---- the first transforms while a measurement runs ----

// The size whose plans are measured while the first transforms of every other size of kExponents are timed.
constexpr int kMeasuredExponent = 16;

// In the child: a first transform of 2^16 points, whose plans are then measured for later runs when the process has a
// cache folder; a moment for that measurement to get under way (it takes seconds), then a first transform of each
// smaller size, timed on the clock on the wall. Writes the longest in seconds and whether the measurement of 2^16 was
// still running when the last ended (no plan measured yet), and waits for the measuring, which writes into the cache.
int RunFirstTransforms(const std::string& figures)
{
    {
        const std::vector<float> x = Input(1 << kMeasuredExponent);
        Fourier(kMeasuredExponent).Forward(x.data(), 1, true);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    double longest = 0;
    for (const int m : kExponents) {
        if (m == kMeasuredExponent)
            continue;
        const std::vector<float> x = Input(1 << m);
        const auto start = std::chrono::steady_clock::now();
        Fourier fourier(m);
        benchmark::DoNotOptimize(fourier.Forward(x.data(), 1, true));
        longest = std::max(longest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    const bool stillMeasuring = Fourier::PlansMeasured() == 0;
    Fourier::WaitForWisdom();
    std::ofstream(figures) << longest << ' ' << (stillMeasuring ? 1 : 0) << '\n';
    return 0;
}

// ---- the parent: the runs and the table ----

// Runs this program again with the extra arguments and XDG_CACHE_HOME set (empty: without a cache folder, neither
// XDG_CACHE_HOME nor HOME); whether it succeeded.
bool RunChild(const std::vector<std::string>& extra, int argc, char** argv, const std::string& cacheHome)
{
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        if (cacheHome.empty()) {
            unsetenv("XDG_CACHE_HOME");
            unsetenv("HOME");
        } else {
            setenv("XDG_CACHE_HOME", cacheHome.c_str(), 1);
        }
        std::vector<std::string> arguments = {"/proc/self/exe"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        for (int i = 1; i < argc; ++i)
            arguments.emplace_back(argv[i]);
        std::vector<char*> pointers;
        for (std::string& argument : arguments)
            pointers.push_back(argument.data());
        pointers.push_back(nullptr);
        execv("/proc/self/exe", pointers.data());
        _exit(127);
    }
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::map<std::string, double> ReadFigures(const std::string& path)
{
    std::map<std::string, double> figures;
    std::ifstream in(path);
    std::string name;
    double seconds = 0;
    while (in >> name >> seconds)
        figures[name] = seconds;
    return figures;
}

// The first transforms timed in runs of their own, alternately with and without the measuring of 2^16, each with a
// fresh cache; the longest of each run printed, and the longest and the middle one of each kind. A loaded machine
// delays a transform now and then whatever runs beside it, which the middle figures ride out.
void PrintFirstTransforms(const std::filesystem::path& folder, int argc, char** argv)
{
    constexpr int rounds = 5;
    std::vector<double> measuring, alone;
    bool overlapped = true;
    for (int round = 0; round < rounds; ++round) {
        for (const bool withWorker : {true, false}) {
            const std::string figures = (folder / ("first-transforms-" + std::to_string(round))).string();
            const std::string cache = withWorker ? (folder / ("first-cache-" + std::to_string(round))).string() : "";
            double seconds = 0;
            int stillMeasuring = 0;
            if (!RunChild({"--first-transforms", "--figures=" + figures}, argc, argv, cache) ||
                !(std::ifstream(figures) >> seconds >> stillMeasuring)) {
                std::printf("a run of first transforms failed\n");
                return;
            }
            (withWorker ? measuring : alone).push_back(seconds * 1e3);
            if (withWorker && !stillMeasuring)
                overlapped = false;
        }
    }
    const auto longest = [](const std::vector<double>& ms) { return *std::max_element(ms.begin(), ms.end()); };
    const auto middle = [](std::vector<double> ms) {
        std::nth_element(ms.begin(), ms.begin() + ms.size() / 2, ms.end());
        return ms[ms.size() / 2];
    };
    const auto print = [&](const char* what, const std::vector<double>& ms) {
        std::printf("  %-38s", what);
        for (const double v : ms)
            std::printf(" %7.2f", v);
        std::printf(" | %7.2f %7.2f\n", longest(ms), middle(ms));
    };
    std::printf(
        "\nLongest first transform of a new size (%d to %d points) after one of %d, milliseconds (wall clock):\n",
        1 << kExponents[0], 1 << kExponents[std::size(kExponents) - 2], 1 << kMeasuredExponent);
    std::printf("  %-38s %*s | %7s %7s\n", "", 8 * rounds - 1, "each run", "longest", "middle");
    print("while the plans of 2^16 are measured", measuring);
    print("without any measuring", alone);
    std::printf(
        "  with over without: longest %.2fx, middle %.2fx (goal: within 2x, and at most 50 ms)%s\n",
        longest(measuring) / longest(alone), middle(measuring) / middle(alone),
        overlapped ? "" : "; in some run the measuring of 2^16 ended before the transforms did: the figures are moot");
}

int RunAllSizes(int argc, char** argv)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "sxbench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        return 1;
    const std::filesystem::path folder = pattern;
    struct Figures {
        std::map<std::string, double> first, later;
    };
    std::map<int, Figures> sizes;
    for (const int m : kExponents) {
        const std::string cache = (folder / ("cache-" + std::to_string(m))).string();
        for (const bool first : {true, false}) {
            const std::string figures = (folder / ((first ? "first-" : "later-") + std::to_string(m))).string();
            std::printf("\n==== %d points, %s ====\n", 1 << m,
                        first ? "first run (estimated plans; the worker measures)"
                              : "later run (plans from the wisdom kept)");
            if (!RunChild(
                    {"--size=" + std::to_string(m), first ? "--run=first" : "--run=later", "--figures=" + figures},
                    argc, argv, cache)) {
                std::printf("the run failed\n");
                continue;
            }
            (first ? sizes[m].first : sizes[m].later) = ReadFigures(figures);
        }
    }
    std::error_code ignored;

    std::printf(
        "\nMicroseconds per transform (processor time, medians), each size in processes that made no other plan "
        "of it:\n");
    std::printf("%7s | %-19s | %-19s | %-19s | %-19s | %s\n", "", "first run: estimate", "later run: wisdom",
                "FFTW estimated", "FFTW measured", "measured faster");
    std::printf("%7s | %9s %9s | %9s %9s | %9s %9s | %9s %9s | %6s %6s %6s\n", "points", "forward", "fwd+inv",
                "forward", "fwd+inv", "r2c", "c2r", "r2c", "c2r", "r2c", "c2r", "pair");
    for (const auto& [m, figures] : sizes) {
        const std::string size = "/" + std::to_string(1 << m);
        const auto us = [&](const std::map<std::string, double>& run, const char* row) {
            const auto found = run.find(row + size);
            return found == run.end() ? 0.0 : found->second * 1e6;
        };
        const double er = us(figures.first, "BareEstimatedR2c"), ec = us(figures.first, "BareEstimatedC2r");
        const double mr = us(figures.first, "BareMeasuredR2c"), mc = us(figures.first, "BareMeasuredC2r");
        std::printf("%7d | %9.3f %9.3f | %9.3f %9.3f | %9.3f %9.3f | %9.3f %9.3f | %5.2fx %5.2fx %5.2fx\n", 1 << m,
                    us(figures.first, "FourierForward"), us(figures.first, "FourierRoundTrip"),
                    us(figures.later, "FourierForward"), us(figures.later, "FourierRoundTrip"), er, ec, mr, mc,
                    mr > 0 ? er / mr : 0.0, mc > 0 ? ec / mc : 0.0, mr + mc > 0 ? (er + ec) / (mr + mc) : 0.0);
    }
    std::printf("(\"faster\": the estimated plan's time over the measured one's; a spectral effect's frame takes the "
                "pair, the visuals' spectra the r2c at 2048)\n");
    PrintFirstTransforms(folder, argc, argv);
    std::filesystem::remove_all(folder, ignored);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Every run reads and keeps measured plans as the program does; a run started to measure them ends here.
    Fourier::KeepMeasuredPlans(argc, argv);
    // A run of one size, or of the first transforms, is told so by the arguments the parent adds in front of the
    // benchmark library's.
    int m = 0;
    bool first = true;
    bool firstTransforms = false;
    std::string figures;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--first-transforms")
            firstTransforms = true;
        else if (argument.rfind("--size=", 0) == 0)
            m = std::atoi(argument.c_str() + 7);
        else if (argument.rfind("--run=", 0) == 0)
            first = argument == "--run=first";
        else if (argument.rfind("--figures=", 0) == 0)
            figures = argument.substr(10);
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    if (firstTransforms)
        return RunFirstTransforms(figures);
    if (m == 0)
        return RunAllSizes(argc, argv);
    return RunSize(m, first, figures, argc, argv);
}
