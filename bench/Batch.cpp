// Batch processing beside its peers on the same files, all as wall time in the same run: twenty-four stereo 30 s WAV
// files (44.1 kHz, 16 bits) converted to 16-bit AIFF at 48 kHz through one effect (a chain holding a volume of
// -6 dB), beside sox doing the same conversions (volume, then rate) one process per file with as many processes at a
// time as processors (xargs -P, which starts each sox itself), and beside one ffmpeg process given every file as an
// input with its own output. Goal: the batch takes at most 0.8 x sox's time. Beyond sox's work the batch flushes each
// result to the disk before it takes its place; sox's rate conversion (its default, high quality) is finer and costs
// more than the program's (linear interpolation and a fourth-order low-pass).
//
// The batch runs as the program runs it: its files on worker threads, one file to a thread and as many threads as
// processors; but it runs inside this benchmark's process, already started, without the program's start, its settings
// store or its plug-in managers, against peers that each start their processes: the row holds the batch's own work
// against the peers' whole runs. The batch a user meets, the program's command line started as a process of its own,
// is bench_Shell's BatchManyFiles beside the same sox peer. Each iteration runs the three one after another, in turn
// starting with each, and the figures are the medians over the iterations, printed side by side with their ratios. The
// files are written once, in a temporary folder removed when the program ends, and read hot from the page cache on
// every side. Each side starts on a settled disk: what the sides before it wrote is flushed off the clock, so that the
// batch's flushes never wait for the writing back of the peers' outputs, which sox and ffmpeg leave in the page cache.
//
// Then the cost of a long run: a command-line run (the batch window's unattended run with its progress window and
// its lines on the standard error stream) of 1000 and of 6000 one-second files through one effect, and the batch
// list's addition of 1000 and of 8000 entries, each figure beside the one six or eight times smaller (medians over
// the iterations). Goal: the long run takes at most 7 x the short one, so a file costs the same however many came
// before it.
#include "bench/BenchChains.h"
#include "components/Bitton.h"
#include "components/FrameFolder.h"
#include "effects/BuiltinEffects.h"
#include "engine/AudioEditor.h"
#include "engine/Texts.h"
#include "formats/AudioManager.h"
#include "formats/SaveFormatList.h"
#include "platform/system/SystemHelpers.h"
#include "plugins/PluginManager.h"
#include "tools/batch/BatchReport.h"
#include "tools/batch/BatchRun.h"
#include "tools/batch/FormBatch.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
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
        // The short files of the long runs live in memory where the system offers a memory file system, so that the
        // figures are the program's own and not the disk's (whose cost of making a file varies with what others on
        // the machine just deleted).
        std::string shortPattern =
            std::filesystem::is_directory("/dev/shm") ? "/dev/shm/sxbench-XXXXXX" : folder + "/short-XXXXXX";
        if (mkdtemp(shortPattern.data()) == nullptr)
            std::abort();
        shortFolder = shortPattern;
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
        BenchChains::SaveVolumeChain(effects, "Bench volume", -6);
        formats = std::make_unique<SaveFormatList>(&manager);
    }
    ~Setup()
    {
        formats.reset();
        AudioEditor::SetFileOpener(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        std::filesystem::remove_all(shortFolder, ignored);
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
    std::string shortFolder;
    std::vector<std::string> files;
};

Setup& Shared()
{
    static Setup setup;
    return setup;
}

// Flushes what was written to the folder's file system, so that the next side's time holds its own writing only.
void SettleDisk(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::syncfs(fd);
    ::close(fd);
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

// sox, one process per file, as many at a time as processors, without the dither the program does not add. xargs
// starts each sox with its nine arguments itself: a shell between them would be a process per file the batch does
// not have.
bool RunSox(Setup& setup)
{
    std::string arguments;
    for (int i = 0; i < kFiles; ++i)
        arguments += "-D '" + setup.files[i] + "' -b 16 '" + setup.folder + "/sox/in" + std::to_string(i) +
                     ".aiff' vol -6dB rate 48000 ";
    const std::string command = "echo " + arguments + "| xargs -n 9 -P " + std::to_string(GetProcessorCount()) + " sox";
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
            SettleDisk(setup.folder);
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
    std::printf(
        "\n%d files, %d processors, the batch inside this process without the program's start, settings store "
        "or plug-ins (bench_Shell BatchManyFiles is the command line's): batch %.0f ms | sox xargs -P%d %.0f ms "
        "(batch %.2fx, goal 0.8x) | one "
        "ffmpeg process %.0f ms (batch %.2fx)\n",
        kFiles, GetProcessorCount(), batch * 1000, GetProcessorCount(), Median(sox) * 1000, batch / Median(sox),
        Median(ffmpeg) * 1000, batch / Median(ffmpeg));
}

// One-second files (mono, 8 kHz, 16 bits: the line of each costs as much as its sound), made once by sox and
// copied.
const std::vector<std::string>& ShortFiles(Setup& setup, size_t count)
{
    static std::vector<std::string> files;
    if (files.size() >= count)
        return files;
    const std::string folder = setup.shortFolder + "/in";
    std::filesystem::create_directories(folder);
    const std::string first = folder + "/s0.wav";
    if (files.empty() &&
        std::system(("sox -n -r 8000 -c 1 -b 16 '" + first + "' synth 1 sine 440 >/dev/null 2>&1").c_str()) != 0)
        std::abort();
    if (files.empty())
        files.push_back(first);
    while (files.size() < count) {
        files.push_back(folder + "/s" + std::to_string(files.size()) + ".wav");
        std::filesystem::copy_file(first, files.back());
    }
    return files;
}

// The standard error stream goes nowhere while it lives (the run writes every line there).
class QuietStandardError {
public:
    QuietStandardError() : saved(dup(2))
    {
        const int nothing = open("/dev/null", O_WRONLY | O_CLOEXEC);
        dup2(nothing, 2);
        close(nothing);
    }
    ~QuietStandardError()
    {
        dup2(saved, 2);
        close(saved);
    }
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

private:
    int saved;
};

// The batch window's unattended run over the first `count` short files through the effect "反相" into a folder of
// their own; seconds, or a negative number when a file failed.
double CommandLineRun(Setup& setup, size_t count)
{
    const std::vector<std::string>& all = ShortFiles(setup, count);
    const std::string out = setup.shortFolder + "/out";
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    TBatchForm form(nullptr, &setup.effects, nullptr);
    form.AddEffectItem(BuiltinModuleName, InterfaceText(Text::Invert), "");
    form.CommonFolder->setChecked(true);
    form.FolderFrame->Folder->setText(QString::fromStdString(out));
    form.Overwrite->setChecked(true);
    const auto start = std::chrono::steady_clock::now();
    bool clean = false;
    {
        QuietStandardError quiet;
        for (size_t i = 0; i < count; ++i)
            form.AddFileOrPlaylist(all[i]);
        clean = form.BeginExecute(true);
    }
    return clean ? Seconds(start) : -1;
}

void CommandLineRunOf1000And6000Files(benchmark::State& state)
{
    Setup& setup = Shared();
    ShortFiles(setup, 6000);
    // The first run pays for what is made once (fonts, icons, the settings file).
    CommandLineRun(setup, 100);
    std::vector<double> shortRuns, longRuns;
    bool shortFirst = true;
    for (auto _ : state) {
        // In turn the short run first and the long one first, so that a machine growing busier weighs on both.
        const double first = CommandLineRun(setup, shortFirst ? 1000 : 6000);
        const double second = CommandLineRun(setup, shortFirst ? 6000 : 1000);
        const double one = shortFirst ? first : second;
        const double six = shortFirst ? second : first;
        shortFirst = !shortFirst;
        if (one < 0 || six < 0) {
            state.SkipWithError("a file failed");
            return;
        }
        shortRuns.push_back(one);
        longRuns.push_back(six);
        state.SetIterationTime(six);
    }
    const double one = Median(shortRuns), six = Median(longRuns);
    state.counters["files_1000_s"] = one;
    state.counters["files_6000_s"] = six;
    state.counters["x_6000"] = six / one;
    std::printf("\ncommand-line run: 1000 files %.2f s, 6000 files %.2f s: %.2fx (goal at most 7x)\n", one, six,
                six / one);
}

// The batch list's addition of `count` entries, one by one as the command line adds them; seconds.
double ListAddition(const std::vector<std::string>& names, size_t count)
{
    TBatchForm form(nullptr, nullptr, nullptr);
    const auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < count; ++i)
        form.AddFileOrPlaylist(names[i]);
    const double seconds = Seconds(start);
    if (form.FileList->count() != static_cast<int>(count))
        std::abort();
    return seconds;
}

void ListAdditionOf1000And8000Entries(benchmark::State& state)
{
    std::vector<std::string> names;
    for (int i = 0; i < 8000; ++i)
        names.push_back("/music/album " + std::to_string(i % 97) + "/take " + std::to_string(i) + ".wav");
    std::vector<double> shortLists, longLists;
    for (auto _ : state) {
        shortLists.push_back(ListAddition(names, 1000));
        longLists.push_back(ListAddition(names, 8000));
        state.SetIterationTime(longLists.back());
    }
    const double one = Median(shortLists), eight = Median(longLists);
    state.counters["entries_1000_ms"] = one * 1000;
    state.counters["entries_8000_ms"] = eight * 1000;
    state.counters["x_8000"] = eight / one;
    std::printf("\nbatch list: 1000 entries %.1f ms, 8000 entries %.1f ms: %.2fx (linear: 8x)\n", one * 1000,
                eight * 1000, eight / one);
}

} // namespace

BENCHMARK(BatchBesidePeers)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(CommandLineRunOf1000And6000Files)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(3);
BENCHMARK(ListAdditionOf1000And8000Entries)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The chain and the batch window's presets live in a settings file of the benchmark's own.
    const std::string registry = (std::filesystem::temp_directory_path() / "sxbench-batch-registry.db").string();
    std::filesystem::remove(registry);
    setenv("SONATRIX_REGISTRY", registry.c_str(), 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove(registry);
    return 0;
}
