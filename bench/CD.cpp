// Reading a ten-minute CD track into a WAV file, from the simulated drive with 26 sectors a read, an overlap of 3
// and re-reads that land up to 8 frames off (every block matched), beside the program's own save copying the same
// audio from a WAV file into another; goal: the CD read takes at most twice the save. Both write through the same
// wave type into the same folder and read their source hot from memory or the page cache. The two figures and
// their ratio are printed side by side at the end, as the medians of every run of every repetition.
#include "engine/AudioEditor.h"
#include "engine/SaveSound.h"
#include "engine/Train.h"
#include "formats/AudioManager.h"
#include "formats/ManagerSaveTypes.h"
#include "platform/scsi/SimulatedDrive.h"
#include "tools/cd/CDReaderTransform.h"
#include "tools/cd/ScsiFile.h"
#include "tools/cues/SplitFile.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kTrackSectors = 600 * 75;
constexpr int64_t kTrackFrames = int64_t{kTrackSectors} * 588;

// Every run's seconds, over all repetitions: the figures at the end are their medians.
std::vector<double> gCdRuns;
std::vector<double> gSaveRuns;

double Median(std::vector<double> runs)
{
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

class Fixture {
public:
    Fixture() : manager_(false), opener_(manager_)
    {
        AudioEditor::SetFileOpener(&opener_);
        SetSaveFileTypes(&types_);
        std::string pattern = (std::filesystem::temp_directory_path() / "sxbench-cd-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        folder_ = pattern + "/";
        disc_ = std::make_shared<Scsi::SimulatedDisc>(Scsi::MakeDisc({kTrackSectors}, false));
        drives_.State->Insert(disc_);
        drives_.State->Jitter = 8;
        drives_.State->Jitters = Scsi::JitterMode::Rereads;
        if (!MakeCDWaveWriter(file_, format_))
            std::abort();
        WriteSourceWave();
    }
    ~Fixture()
    {
        SetSaveFileTypes(nullptr);
        AudioEditor::SetFileOpener(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    Sap::AudioFile* File() { return file_.get(); }
    Sap::Format* Format() { return format_.get(); }
    std::string Path(const std::string& name) const { return folder_ + name; }

private:
    // The disc's audio as a 16-bit WAV file, the source of the save.
    void WriteSourceWave()
    {
        if (file_->OpenWrite(Path("source.wav").c_str(), format_.get()) != 0)
            std::abort();
        std::vector<float> block(2 * 8192);
        const uint8_t* audio = disc_->Audio.data();
        for (int64_t at = 0; at < kTrackFrames; at += 8192) {
            const int n = static_cast<int>(std::min<int64_t>(8192, kTrackFrames - at));
            for (int i = 0; i < 2 * n; ++i) {
                const uint8_t* p = audio + (at * 2 + i) * 2;
                block[i] = static_cast<float>(static_cast<int16_t>(p[0] | p[1] << 8)) / 32767.0f;
            }
            if (file_->Write(block.data(), n) != 0)
                std::abort();
        }
        if (file_->CloseWrite() != 0)
            std::abort();
    }

    AudioManager manager_;
    ManagerFileOpener opener_;
    ManagerSaveTypes types_;
    std::string folder_;
    std::shared_ptr<Scsi::SimulatedDisc> disc_;
    Scsi::SimulatedDrives drives_;
    PluginPtr<Sap::AudioFile> file_;
    PluginPtr<Sap::Format> format_;
};

Fixture& Files()
{
    static Fixture fixture;
    return fixture;
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void CdTrackToWave(benchmark::State& state)
{
    Fixture& files = Files();
    Scsi::ScsiFile reader;
    if (reader.SetInterface(Scsi::KindPassThrough) != 0 || reader.ScanDevices() != 1 || reader.SelectDevice(0) != 0 ||
        reader.SetSectorsPerRead(26) != 0 || reader.SetOverlap(3) != 0) {
        state.SkipWithError("no simulated drive");
        return;
    }
    const std::string target = files.Path("track.wav");
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        reader.SetSpeed(7056);
        Train train(nullptr, nullptr);
        auto* stage = new CDReaderTransform(&reader, 2.0, 2.0 + kTrackSectors / 75.0, CDReaderTransform::ReadFail);
        if (!train.Append(stage)) {
            delete stage;
            state.SkipWithError("stage refused");
            break;
        }
        if (!SaveTrainToFile(target, files.File(), files.Format(), train, kTrackFrames))
            state.SkipWithError("reading failed");
        gCdRuns.push_back(Seconds(start));
    }
    state.SetBytesProcessed(state.iterations() * kTrackFrames * 4);
}

void WaveSaveAs(benchmark::State& state)
{
    Fixture& files = Files();
    AudioEditor sound(files.Path("source.wav"), AudioEditor::StorageFile, nullptr, true);
    const std::string target = files.Path("saved.wav");
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (SaveSoundAs(sound, target.c_str(), files.Format(), false) != 0)
            state.SkipWithError("save failed");
        gSaveRuns.push_back(Seconds(start));
    }
    state.SetBytesProcessed(state.iterations() * kTrackFrames * 4);
}

BENCHMARK(CdTrackToWave)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(WaveSaveAs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!gCdRuns.empty() && !gSaveRuns.empty()) {
        const double cd = Median(gCdRuns), save = Median(gSaveRuns);
        std::printf("ten-minute track (medians of %zu and %zu runs): CD read %.0f ms, WAV save %.0f ms, ratio %.2f "
                    "(goal <= 2)\n",
                    gCdRuns.size(), gSaveRuns.size(), cd * 1e3, save * 1e3, cd / save);
    }
    return 0;
}
