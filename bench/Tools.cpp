// The cue tools against sox on the same files, both as processor time of all their threads (the machine may be
// shared), the program's by its own process's clock and sox's by its child's:
// - the automatic cue placement over the silences of a one-hour stereo 16-bit file (10 s of tone, 2 s of silence,
//   over and over: 300 cues), read in place from the disk through the file type, beside `sox file -n stat`, which
//   reads the same file once and measures it; goal: the placement takes at most sox's time;
// - merging ten one-minute stereo files into one, beside sox concatenating them; goal: at most 1.5 x sox.
// The files are written once, in a temporary folder removed when the program ends, and read hot from the page
// cache on both sides.
#include "engine/AudioEditor.h"
#include "engine/SXLists.h"
#include "formats/AudioManager.h"
#include "tools/cues/AutoCue.h"
#include "tools/cues/MergeFiles.h"
#include "tools/cues/SplitFile.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kBlock = 8192;

double ChildSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// The processor time this process has taken so far, on all its threads: the program's side of each comparison is
// timed by the same clock as sox's.
double OwnSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// The processor time sox takes for the arguments, or a negative value when it fails.
double SoxSeconds(const std::string& arguments)
{
    const double before = ChildSeconds();
    const int status = std::system(("sox -V1 -D " + arguments + " >/dev/null 2>&1").c_str());
    return status == 0 ? ChildSeconds() - before : -1.0;
}

class Files {
public:
    Files() : manager_(false), opener_(manager_)
    {
        AudioEditor::SetFileOpener(&opener_);
        std::string pattern = (std::filesystem::temp_directory_path() / "sxbench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        folder_ = pattern + "/";
    }
    ~Files()
    {
        AudioEditor::SetFileOpener(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // One hour of 10 s tone and 2 s silence.
    const std::string& Hour()
    {
        if (hour_.empty())
            hour_ = Write("hour.wav", 3600.0, [](int64_t frame) { return (frame / kRate) % 12 < 10; });
        return hour_;
    }
    // Ten minutes, each a tone of its own.
    const std::vector<std::string>& Minutes()
    {
        for (int i = static_cast<int>(minutes_.size()); i < 10; ++i)
            minutes_.push_back(Write("minute" + std::to_string(i) + ".wav", 60.0, [](int64_t) { return true; }));
        return minutes_;
    }
    std::string Path(const std::string& name) const { return folder_ + name; }
    Sap::Format* CdFormat()
    {
        if (!format_)
            MakeCDWaveWriter(file_, format_);
        return format_.get();
    }

private:
    template <class Loud> std::string Write(const std::string& name, double seconds, Loud loud)
    {
        const std::string path = folder_ + name;
        PluginPtr<Sap::AudioFile> file;
        PluginPtr<Sap::Format> format;
        if (!MakeCDWaveWriter(file, format) || file->OpenWrite(path.c_str(), format.get()) != 0)
            std::abort();
        std::vector<float> block(2 * kBlock);
        const auto frames = static_cast<int64_t>(seconds * kRate);
        for (int64_t at = 0; at < frames; at += kBlock) {
            const int n = static_cast<int>(std::min<int64_t>(kBlock, frames - at));
            for (int i = 0; i < n; ++i) {
                const float v = loud(at + i) ? 0.4f * std::sin(static_cast<float>((at + i) % 100) * 0.0628f) : 0.0f;
                block[2 * i] = block[2 * i + 1] = v;
            }
            if (file->Write(block.data(), n) != 0)
                std::abort();
        }
        if (file->CloseWrite() != 0)
            std::abort();
        return path;
    }

    AudioManager manager_;
    ManagerFileOpener opener_;
    std::string folder_;
    std::string hour_;
    std::vector<std::string> minutes_;
    PluginPtr<Sap::AudioFile> file_;
    PluginPtr<Sap::Format> format_;
};

Files& TestFiles()
{
    static Files files;
    return files;
}

void PlaceAtSilences(benchmark::State& state)
{
    AudioEditor sound(TestFiles().Hour(), AudioEditor::StorageFile, nullptr, true);
    AutoCueSettings settings;
    for (auto _ : state) {
        sound.Cues().Clear();
        const double before = OwnSeconds();
        const AutoCueResult result = PlaceCuesAtSilences(sound, settings);
        state.SetIterationTime(std::max(OwnSeconds() - before, 1e-6));
        if (result.added != 299)
            state.SkipWithError("unexpected cue count");
    }
}

void SoxStat(benchmark::State& state)
{
    const std::string arguments = "'" + TestFiles().Hour() + "' -n stat";
    SoxSeconds(arguments); // into the page cache, like the file read above
    for (auto _ : state) {
        const double seconds = SoxSeconds(arguments);
        if (seconds < 0) {
            state.SkipWithError("sox failed");
            break;
        }
        state.SetIterationTime(std::max(seconds, 1e-6));
    }
}

void MergeTenMinutes(benchmark::State& state)
{
    MergeRequest request;
    request.files = TestFiles().Minutes();
    request.output = TestFiles().Path("merged.wav");
    request.format = TestFiles().CdFormat();
    for (auto _ : state) {
        SXCueList cues;
        const double before = OwnSeconds();
        const bool merged = MergeFiles(request, cues);
        state.SetIterationTime(std::max(OwnSeconds() - before, 1e-6));
        if (!merged)
            state.SkipWithError("merge failed");
    }
}

void SoxConcatenate(benchmark::State& state)
{
    std::string arguments;
    for (const std::string& file : TestFiles().Minutes())
        arguments += "'" + file + "' ";
    arguments += "'" + TestFiles().Path("sox.wav") + "'";
    for (auto _ : state) {
        const double seconds = SoxSeconds(arguments);
        if (seconds < 0) {
            state.SkipWithError("sox failed");
            break;
        }
        state.SetIterationTime(std::max(seconds, 1e-6));
    }
}

BENCHMARK(PlaceAtSilences)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(SoxStat)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(MergeTenMinutes)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(SoxConcatenate)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

} // namespace

BENCHMARK_MAIN();
