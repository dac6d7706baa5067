// Batch processing against ffmpeg on the same files, both as wall time in the same run: twenty stereo 30 s WAV files
// (44.1 kHz, 16 bits) converted to 16-bit AIFF at 48 kHz through one effect (a chain holding a volume of -6 dB),
// beside ffmpeg doing the same conversions (resample and volume), one process per file, one after the other.
// Goal: the batch takes at most 1.5 x ffmpeg's time.
//
// The batch runs its files one after another on the main thread, as the program does: documents, effects, the
// clipboard sound and the progress window are the main thread's. The files are written once, in a temporary folder
// removed when the program ends, and read hot from the page cache on both sides.
#include "effects/BuiltinEffects.h"
#include "effects/EffectRunner.h"
#include "effects/EffectVolume.h"
#include "engine/AudioEditor.h"
#include "engine/DocumentTrain.h"
#include "engine/LevelConversion.h"
#include "engine/Texts.h"
#include "formats/AudioManager.h"
#include "formats/SaveFormatList.h"
#include "plugins/PluginManager.h"
#include "tools/BatchReport.h"
#include "tools/BatchRun.h"
#include "tools/ChainPreset.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kFiles = 20;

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

void BatchToAiff(benchmark::State& state)
{
    Setup& setup = Shared();
    BatchSettings settings;
    settings.steps.push_back({BatchStep::EffectChain, "Bench volume", "", nullptr});
    settings.convertAll = true;
    settings.format = setup.AiffFormat();
    settings.rateBox = true;
    settings.rate = 48000;
    settings.naming = {true, setup.folder + "/ours", false, "aiff"};
    settings.overwrite = true;
    if (!settings.format)
        std::abort();
    for (auto _ : state) {
        QuietReport report;
        BatchRun run(settings, report, &setup.effects);
        const int done = run.ProcessFiles(setup.files, true);
        if (done != kFiles) {
            state.SkipWithError(report.errors.empty() ? "files failed" : report.errors[0].c_str());
            break;
        }
    }
}

void FfmpegToAiff(benchmark::State& state)
{
    Setup& setup = Shared();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kFiles; ++i) {
            const std::string command = "ffmpeg -v error -y -i '" + setup.files[i] +
                                        "' -af volume=-6dB -ar 48000 -c:a pcm_s16be '" + setup.folder + "/ffmpeg/in" +
                                        std::to_string(i) + ".aiff'";
            if (std::system(command.c_str()) != 0) {
                state.SkipWithError("ffmpeg failed");
                return;
            }
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

} // namespace

BENCHMARK(BatchToAiff)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(FfmpegToAiff)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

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
