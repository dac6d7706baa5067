// What one run of the transform keeps for the next: the measured wisdom in the user's cache folder. Each run is a
// process of its own (FFTW's planner and wisdom are the process's), pointed at a cache folder of the test's own.
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

namespace {

// What a probe run did: the plans it measured (in all, and on the thread that transformed) and its bins and samples.
struct ProbeRun {
    int measured = -1;
    int measuredHere = -1;
    std::vector<float> result;
};

// Runs the probe at size 2^m with the environment changes given (as `env` takes them) and the probe's last argument.
ProbeRun RunProbe(const std::string& environment, int m, const std::string& mode = {})
{
    const std::string out = SxTest::ScratchPath("probe.f32");
    const std::string command =
        "env " + environment + " '" SX_FOURIER_PROBE "' " + std::to_string(m) + " '" + out + "' " + mode;
    ProbeRun run;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        if (std::fscanf(pipe, "%d %d", &run.measured, &run.measuredHere) != 2)
            run.measured = run.measuredHere = -1;
        if (pclose(pipe) != 0)
            run.measured = -1;
    }
    std::ifstream in(out, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    run.result.resize(bytes.size() / sizeof(float));
    std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(run.result.size() * sizeof(float)),
              reinterpret_cast<char*>(run.result.data()));
    return run;
}

ProbeRun RunWithCache(const std::string& cacheHome, int m)
{
    return RunProbe("XDG_CACHE_HOME='" + cacheHome + "'", m);
}

std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteWhole(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// The permission bits of a file, or -1 when it is missing.
int PermissionsOf(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

// The process's file-creation mask, read without changing it.
int CurrentUmask()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0)
            return std::stoi(line.substr(6), nullptr, 8);
    return -1;
}

// Two runs' bins and samples agree within the rounding of a float transform of 2^m points of unit noise: the bins
// are of the order of 1/sqrt(N), the samples of 1.
void ExpectSameWithinRounding(const std::vector<float>& a, const std::vector<float>& b, int m)
{
    const int n = 1 << m;
    ASSERT_EQ(a.size(), size_t(2 * n + 2));
    ASSERT_EQ(b.size(), a.size());
    double binError = 0, sampleError = 0;
    for (int i = 0; i < n + 2; ++i)
        binError = std::max(binError, double(std::fabs(a[i] - b[i])));
    for (int i = n + 2; i < 2 * n + 2; ++i)
        sampleError = std::max(sampleError, double(std::fabs(a[i] - b[i])));
    EXPECT_LT(binError, 2e-7 * m / std::sqrt(double(n)));
    EXPECT_LT(sampleError, 2e-6 * m);
}

bool LooksLikeWisdom(const std::string& text)
{
    return text.rfind("(fftw-3", 0) == 0 && text.find("fftwf_wisdom") != std::string::npos;
}

// The first run measures the size off the transforming thread and keeps the wisdom in its cache folder; the next run
// reads it and has nothing left to measure, and its results (from the measured plans) agree with the first's within
// rounding. A run of another size adds its wisdom to what the file held.
TEST(FourierWisdom, AFirstRunKeepsMeasuredWisdomThatTheNextRunPlansFrom)
{
    const std::string cache = SxTest::ScratchPath("cache");
    const std::string folder = cache + "/sonatrix";
    const std::string file = folder + "/fftwf.wisdom";
    constexpr int m = 11;

    const ProbeRun first = RunWithCache(cache, m);
    EXPECT_EQ(first.measured, 2); // both directions
    EXPECT_EQ(first.measuredHere, 0);
    const std::string kept = ReadWhole(file);
    EXPECT_TRUE(LooksLikeWisdom(kept)) << kept.substr(0, 100);
    EXPECT_EQ(PermissionsOf(folder), 0700);
    EXPECT_EQ(PermissionsOf(cache), 0700);
    EXPECT_EQ(PermissionsOf(file), 0666 & ~CurrentUmask());

    const ProbeRun next = RunWithCache(cache, m);
    EXPECT_EQ(next.measured, 0);
    EXPECT_EQ(ReadWhole(file), kept); // nothing learnt, nothing written
    ExpectSameWithinRounding(first.result, next.result, m);

    const ProbeRun other = RunWithCache(cache, m - 1);
    EXPECT_EQ(other.measured, 2);
    EXPECT_EQ(RunWithCache(cache, m).measured, 0);
    EXPECT_EQ(RunWithCache(cache, m - 1).measured, 0);
}

// A process that has not asked to keep measured plans (a test of the processing code, a tool built over it) neither
// reads the wisdom nor measures: it plans by estimate, bit for bit as a run without wisdom, and writes nothing.
TEST(FourierWisdom, AProcessThatDoesNotKeepMeasuredPlansReadsAndMeasuresNothing)
{
    constexpr int m = 10;
    const std::string clean = SxTest::ScratchPath("clean-cache");
    const ProbeRun quiet = RunProbe("XDG_CACHE_HOME='" + clean + "'", m, "estimate");
    EXPECT_EQ(quiet.measured, 0);
    EXPECT_FALSE(std::filesystem::exists(clean + "/sonatrix"));

    const std::string cache = SxTest::ScratchPath("cache");
    const ProbeRun first = RunWithCache(cache, m);
    ASSERT_EQ(first.measured, 2);
    EXPECT_EQ(first.result, quiet.result); // the first run plans by estimate too
    const std::string kept = ReadWhole(cache + "/sonatrix/fftwf.wisdom");
    const ProbeRun estimated = RunProbe("XDG_CACHE_HOME='" + cache + "'", m, "estimate");
    EXPECT_EQ(estimated.measured, 0);
    EXPECT_EQ(estimated.result, quiet.result);
    EXPECT_EQ(ReadWhole(cache + "/sonatrix/fftwf.wisdom"), kept);
}

// A wisdom file FFTW refuses (damaged, cut short, or of another precision) is ignored: the run plans as a run without
// wisdom does, bit for bit, measures again and replaces the file with wisdom the next run takes.
TEST(FourierWisdom, ARefusedWisdomFileIsIgnoredAndReplaced)
{
    constexpr int m = 10;
    const std::string clean = SxTest::ScratchPath("clean-cache");
    const ProbeRun fresh = RunWithCache(clean, m);
    ASSERT_EQ(fresh.measured, 2);
    const std::string good = ReadWhole(clean + "/sonatrix/fftwf.wisdom");
    ASSERT_TRUE(LooksLikeWisdom(good));
    std::string otherPrecision = good;
    otherPrecision.replace(otherPrecision.find("fftwf_wisdom"), 12, "fftw_wisdom");

    const std::string damaged[] = {"(fftw-3.3.10 fftwf_wisdom #x12 (no such codelet", good.substr(0, good.size() / 2),
                                   otherPrecision, std::string("\0\1\2", 3)};
    for (const std::string& text : damaged) {
        const std::string cache = SxTest::ScratchPath("cache");
        ASSERT_EQ(::mkdir(cache.c_str(), 0700), 0);
        ASSERT_EQ(::mkdir((cache + "/sonatrix").c_str(), 0700), 0);
        const std::string file = cache + "/sonatrix/fftwf.wisdom";
        WriteWhole(file, text);
        const ProbeRun run = RunWithCache(cache, m);
        EXPECT_EQ(run.measured, 2) << text.substr(0, 40);
        EXPECT_EQ(run.result, fresh.result) << text.substr(0, 40);
        EXPECT_TRUE(LooksLikeWisdom(ReadWhole(file))) << text.substr(0, 40);
        EXPECT_EQ(RunWithCache(cache, m).measured, 0) << text.substr(0, 40);
    }
}

// Without XDG_CACHE_HOME, or with a relative one (which does not count), the cache folder is ~/.cache/sonatrix; with
// neither that nor a home there is no cache: the run transforms and measures nothing.
TEST(FourierWisdom, TheCacheFolderFallsBackToTheHomeAndIsOptional)
{
    constexpr int m = 9;
    for (const char* cacheHome : {"-u XDG_CACHE_HOME", "XDG_CACHE_HOME=relative/cache"}) {
        const std::string home = SxTest::ScratchPath("home");
        ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
        const ProbeRun run = RunProbe(std::string(cacheHome) + " HOME='" + home + "'", m);
        EXPECT_EQ(run.measured, 2) << cacheHome;
        EXPECT_TRUE(LooksLikeWisdom(ReadWhole(home + "/.cache/sonatrix/fftwf.wisdom"))) << cacheHome;
        EXPECT_EQ(PermissionsOf(home + "/.cache"), 0700) << cacheHome;
    }
    const ProbeRun homeless = RunProbe("-u XDG_CACHE_HOME -u HOME", m);
    EXPECT_EQ(homeless.measured, 0);
    EXPECT_EQ(homeless.result.size(), size_t(2 * (1 << m) + 2));
}

} // namespace

namespace {

// What a measuring child started by hand printed and how it ended.
struct ChildRun {
    std::string printed;
    int status = -1;
};

// Runs the probe as the measuring child, with the arguments after the measuring argument and the cache folder given.
ChildRun RunMeasuringChild(const std::string& cacheHome, const std::string& arguments)
{
    const std::string command = "env -u SX_PROBE_GATE XDG_CACHE_HOME='" + cacheHome +
                                "' '" SX_FOURIER_PROBE "' --measure-fourier-plans " + arguments;
    ChildRun run;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[64];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            run.printed.append(buffer, n);
        const int status = pclose(pipe);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return run;
}

// What stands at a path: "fifo", "missing", or a file's mode and bytes.
std::string WhatStandsAt(const std::string& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return "missing";
    if (S_ISFIFO(info.st_mode))
        return "fifo";
    return std::to_string(info.st_mode & 07777) + ":" + ReadWhole(path);
}

// A cache folder whose plans file is prepared by `prepare` (given its path): nothing, a read-only file, a named pipe.
std::string PreparedCache(const std::string& prepare)
{
    const std::string cache = SxTest::ScratchPath("cache");
    const std::string file = cache + "/sonatrix/fftwf.wisdom";
    std::filesystem::create_directories(cache + "/sonatrix");
    if (prepare == "read-only") {
        WriteWhole(file, "(kept by hand)\n");
        ::chmod(file.c_str(), 0444);
    } else if (prepare == "named pipe") {
        ::mkfifo(file.c_str(), 0600);
    }
    return cache;
}

// The measuring child writes only the program's own plans file, and counts plans as kept only when it wrote them: a
// file named to it is left byte for byte (it takes no file), and a plans file that every writer refuses (read-only, a
// named pipe) is left as it was with nothing reported kept. A plans file it may write gets the wisdom.
TEST(FourierWisdom, TheMeasuringChildWritesOnlyThePlansFileAndCountsOnlyWhatItKept)
{
    const std::string notesText = "Notes of my own, not plans.\n";
    const std::string notes = SxTest::ScratchPath("notes.txt");
    const struct {
        const char* plansFile;
        std::string arguments;
        std::string printed;
        bool written;
    } cases[] = {
        {"none", "10 '" + notes + "'", "", false},
        {"none", "10 '" + notes + "' extra", "", false},
        {"read-only", "10", "0\n", false},
        {"named pipe", "10", "0\n", false},
        {"none", "10", "2\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.plansFile) + " / " + c.arguments);
        WriteWhole(notes, notesText);
        const std::string cache = PreparedCache(c.plansFile);
        const std::string plans = cache + "/sonatrix/fftwf.wisdom";
        const std::string before = WhatStandsAt(plans);
        const ChildRun run = RunMeasuringChild(cache, c.arguments);
        EXPECT_EQ(run.printed, c.printed);
        EXPECT_EQ(run.status == 0, c.written) << run.status;
        EXPECT_EQ(ReadWhole(notes), notesText);
        if (c.written)
            EXPECT_TRUE(LooksLikeWisdom(ReadWhole(plans)));
        else
            EXPECT_EQ(WhatStandsAt(plans), before);
    }
}

// A run whose plans file is one that no writer takes transforms all the same, reading nothing there (a named pipe is
// not waited on: the first transform returns) and reporting nothing measured; its results are the estimated plans'.
// The file stays as it was.
TEST(FourierWisdom, APlansFileThatCannotBeKeptIsNeitherWaitedOnNorReportedKept)
{
    constexpr int m = 10;
    const ProbeRun estimated = RunProbe("XDG_CACHE_HOME='" + SxTest::ScratchPath("clean") + "'", m, "estimate");
    for (const char* prepare : {"read-only", "named pipe"}) {
        SCOPED_TRACE(prepare);
        const std::string cache = PreparedCache(prepare);
        const std::string plans = cache + "/sonatrix/fftwf.wisdom";
        const std::string before = WhatStandsAt(plans);
        const ProbeRun run = RunWithCache(cache, m);
        EXPECT_EQ(run.measured, 0);
        EXPECT_EQ(run.result, estimated.result);
        EXPECT_EQ(WhatStandsAt(plans), before);
    }
}

} // namespace
