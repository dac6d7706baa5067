// Batch processing beside its peers on the same files, all as wall time in the same run: twenty-four stereo 30 s WAV
// files (44.1 kHz, 16 bits) converted to 16-bit AIFF at 48 kHz through one effect (a chain holding a volume of
// -6 dB), beside sox doing the same conversions (volume, then rate) one process per file with as many processes at a
// time as processors (xargs -P), and beside one ffmpeg process given every file as an input with its own output.
// Goal: the batch takes at most 1.0 x sox's time.
//
// The batch runs as the program runs it: its files on worker threads, one file to a thread and as many threads as
// processors. Each iteration runs the three one after another, in turn starting with each, and the figures are the
// medians over the iterations, printed side by side with their ratios. The files are written once, in a temporary
// folder removed when the program ends, and read hot from the page cache on every side.
#include "effects/BuiltinEffects.h"
#include "effects/EffectRunner.h"
#include "effects/EffectVolume.h"
#include "engine/AudioEditor.h"
#include "engine/DocumentTrain.h"
#include "engine/LevelConversion.h"
#include "engine/Texts.h"
#include "formats/AudioManager.h"
#include "formats/SaveFormatList.h"
#include "platform/system/SystemHelpers.h"
#include "plugins/PluginManager.h"
#include "tools/batch/BatchReport.h"
#include "tools/batch/BatchRun.h"
#include "tools/chains/ChainPreset.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kFiles = 24;

class QuietReport : public BatchReport {
public:
    void AddMessage(const std::string& text, int level) override
    {
        if (level == BatchError)
            errors.push_back(text);
    }
    void SetFile(const std::string&, bool) override {}
    void SetCaptionSuffix(const std::string&) override {}
    void SetStep(int) override {}
    Sfx::Progress* Progress() override { return nullptr; }
    bool Cancelled() override { return false; }
    void CancelRun() override {}
    std::vector<std::string> errors;
};

class Setup {
public:
    Setup() : manager(false), opener(manager), effects(BuiltinModuleName, &BuiltinEffectRecord(), false)
    {
        AudioEditor::SetFileOpener(&opener);
        std::string pattern = (std::filesystem::temp_directory_path() / "sxbench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        folder = pattern;
        std::filesystem::create_directories(folder + "/ours");
        std::filesystem::create_directories(folder + "/ffmpeg");
        std::filesystem::create_directories(folder + "/sox");
        for (int i = 0; i < kFiles; ++i) {
            const std::string name = folder + "/in" + std::to_string(i) + ".wav";
            const std::string command = "sox -n -r 44100 -c 2 -b 16 '" + name + "' synth 30 sine " +
                                        std::to_string(200 + 10 * i) + " sine 660 vol 0.7 >/dev/null 2>&1";
            if (std::system(command.c_str()) != 0)
                std::abort();
            files.push_back(name);
        }
        SaveChain();
        formats = std::make_unique<SaveFormatList>(&manager);
    }
    ~Setup()
    {
        formats.reset();
        AudioEditor::SetFileOpener(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    void SaveChain()
    {
        AudioEditor sound;
        TrainEffect train(&sound, nullptr);
        Sfx::Effect* volume = nullptr;
        if (AddEffectToTrain(effects, MakePluginLocation(BuiltinModuleName, InterfaceText(Text::ChangeVolume)), train,
                             volume, {}, nullptr))
            std::abort();
        dynamic_cast<VolumeEffect*>(volume)->SetGain(DbToGain(-6));
        ChainPreset chain(train, effects);
        if (!chain.Save("Bench volume", 1))
            std::abort();
    }

    Sap::Format* AiffFormat()
    {
        for (int type = 0; type < formats->Count(); ++type) {
            if (formats->GetExtension(type) != "aiff")
                continue;
            const std::vector<std::string>& attributes = formats->GetAttributes(type);
            for (size_t a = 0; a < attributes.size(); ++a)
                if (attributes[a].find("16 bit") != std::string::npos &&
                    attributes[a].find("立体声") != std::string::npos)
                    return formats->GetFormat(type, static_cast<int>(a));
        }
        return nullptr;
    }

    AudioManager manager;
    ManagerFileOpener opener;
    EffectManager effects;
    std::unique_ptr<SaveFormatList> formats;
    std::string folder;
    std::vector<std::string> files;
};

Setup& Shared()
{
    static Setup setup;
    return setup;
}

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The batch over every file; false with the first error line when a file failed.
bool RunBatch(Setup& setup, std::string& error)
{
    BatchSettings settings;
    settings.steps.push_back({BatchStep::EffectChain, "Bench volume", "", nullptr});
    settings.convertAll = true;
    settings.format = setup.AiffFormat();
    settings.rateBox = true;
    settings.rate = 48000;
    settings.naming = {true, setup.folder + "/ours", false, "aiff"};
    settings.overwrite = true;
    if (!settings.format) {
        error = "no 16-bit stereo AIFF format";
        return false;
    }
    QuietReport report;
    BatchRun run(settings, report, &setup.effects);
    if (run.ProcessFiles(setup.files, true) == kFiles)
        return true;
    error = report.errors.empty() ? "files failed" : report.errors[0];
    return false;
}

// sox, one process per file, as many at a time as processors.
bool RunSox(Setup& setup)
{
    std::string pairs;
    for (int i = 0; i < kFiles; ++i)
        pairs += "'" + setup.files[i] + "' '" + setup.folder + "/sox/in" + std::to_string(i) + ".aiff' ";
    const std::string command = "echo " + pairs + "| xargs -n 2 -P " + std::to_string(GetProcessorCount()) +
                                " sh -c 'sox \"$0\" -b 16 \"$1\" vol -6dB rate 48000'";
    return std::system(command.c_str()) == 0;
}

// One ffmpeg process: every file an input, each with its own output.
bool RunFfmpeg(Setup& setup)
{
    std::string command = "ffmpeg -v error -y";
    for (int i = 0; i < kFiles; ++i)
        command += " -i '" + setup.files[i] + "'";
    for (int i = 0; i < kFiles; ++i)
        command += " -map " + std::to_string(i) + ":a -af volume=-6dB -ar 48000 -c:a pcm_s16be '" + setup.folder +
                   "/ffmpeg/in" + std::to_string(i) + ".aiff'";
    return std::system(command.c_str()) == 0;
}

void BatchBesidePeers(benchmark::State& state)
{
    Setup& setup = Shared();
    std::vector<double> ours, sox, ffmpeg;
    int turn = 0;
    for (auto _ : state) {
        double batchTime = 0;
        for (int k = 0; k < 3; ++k) {
            const int which = (turn + k) % 3;
            const auto start = std::chrono::steady_clock::now();
            std::string error;
            if (which == 0) {
                if (!RunBatch(setup, error)) {
                    state.SkipWithError(error.c_str());
                    return;
                }
                batchTime = Seconds(start);
                ours.push_back(batchTime);
            } else if (which == 1) {
                if (!RunSox(setup)) {
                    state.SkipWithError("sox failed");
                    return;
                }
                sox.push_back(Seconds(start));
            } else {
                if (!RunFfmpeg(setup)) {
                    state.SkipWithError("ffmpeg failed");
                    return;
                }
                ffmpeg.push_back(Seconds(start));
            }
        }
        ++turn;
        state.SetIterationTime(batchTime);
    }
    const double batch = Median(ours);
    state.counters["batch_ms"] = batch * 1000;
    state.counters["sox_xargs_ms"] = Median(sox) * 1000;
    state.counters["ffmpeg_one_ms"] = Median(ffmpeg) * 1000;
    state.counters["x_sox"] = batch / Median(sox);
    state.counters["x_ffmpeg"] = batch / Median(ffmpeg);
    std::printf("\n%d files, %d processors: batch %.0f ms | sox xargs -P%d %.0f ms (batch %.2fx, goal 1.0x) | one "
                "ffmpeg process %.0f ms (batch %.2fx)\n",
                kFiles, GetProcessorCount(), batch * 1000, GetProcessorCount(), Median(sox) * 1000, batch / Median(sox),
                Median(ffmpeg) * 1000, batch / Median(ffmpeg));
}

} // namespace

BENCHMARK(BatchBesidePeers)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

int main(int argc, char** argv)
{
    // The chain lives in a settings file of the benchmark's own.
    const std::string registry = (std::filesystem::temp_directory_path() / "sxbench-batch-registry.db").string();
    std::filesystem::remove(registry);
    setenv("SONATRIX_REGISTRY", registry.c_str(), 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove(registry);
    return 0;
}
