// The program's start-up and its file command: the main window constructed (every start-up stage, managers, control
// window and menus) until it is shown and painted, and a 4 GiB WAV opened through the file command until the first
// paint of its sound window, beside the time to merely stat and map the same file. The settings store and the
// files live in a folder beside the program; the 4 GiB file is sparse.
#include "bench/BenchFiles.h"
#include "display/WaveBox.h"
#include "display/WaveView.h"
#include "engine/SXRegistry.h"
#include "engine/Version.h"
#include "formats/Wave.h"
#include "shell/MainForm.h"
#include "shell/startup/StartupRequest.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::filesystem::path Folder()
{
    static const std::filesystem::path folder = [] {
        std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "shell-bench";
        std::filesystem::create_directories(p);
        return p;
    }();
    return folder;
}

// A WAV of 4 GiB less a little: a few frames from the writer, then the data chunk declared that long and the file
// extended without writing (it reads as silence).
const std::string& BigWave()
{
    static const std::string path = [] {
        const std::string p = (Folder() / "big.wav").string();
        {
            Wave wave;
            WaveFormat format;
            format.block.Make(WaveFormatBlock::TagPcm);
            format.block.SetChannels(2);
            format.block.SetRate(44100);
            format.block.SetBytesPerSecond(44100 * 4);
            format.block.SetBlockAlign(4);
            format.block.SetBits(16);
            const std::vector<float> frames(32, 0.25f);
            if (wave.OpenWrite(p.c_str(), &format) != 0 || wave.Write(frames.data(), 16) != 0 || wave.CloseWrite() != 0)
                std::abort();
        }
        BenchFiles::StretchWave(p);
        return p;
    }();
    return path;
}

// Counts the paints of the widget it watches.
class PaintCounter : public QObject {
public:
    int painted = 0;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++painted;
        return QObject::eventFilter(watched, event);
    }
};

void RunUntilPainted(const PaintCounter& counter)
{
    QElapsedTimer limit;
    limit.start();
    while (counter.painted == 0 && limit.elapsed() < 10000)
        QCoreApplication::processEvents();
}

// The main window from the first line of its construction to its first paint.
void StartUpToShown(benchmark::State& state)
{
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        StartupRequest requests;
        auto form = std::make_unique<TMainForm>(requests);
        PaintCounter counter;
        form->installEventFilter(&counter);
        form->show();
        RunUntilPainted(counter);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        if (counter.painted == 0)
            state.SkipWithError("the main window was never painted");
        form->removeEventFilter(&counter);
        form.reset();
    }
}
BENCHMARK(StartUpToShown)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// The file command on a 4 GiB WAV, to the first paint of the new sound window's wave.
void OpenBigWaveFromTheFileCommand(benchmark::State& state)
{
    const std::string& path = BigWave();
    StartupRequest requests;
    TMainForm form(requests);
    form.resize(1000, 600);
    form.show();
    for (auto _ : state) {
        PaintCounter counter;
        const auto start = std::chrono::steady_clock::now();
        TWaveView* view = form.OpenFileWindow(path);
        if (view) {
            view->MainBox()->installEventFilter(&counter);
            RunUntilPainted(counter);
        }
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        if (!view || counter.painted == 0 || view->Sound().TotalLength() < 1000000000) {
            state.SkipWithError("the sound window did not open or was never painted");
            break;
        }
        view->MainBox()->removeEventFilter(&counter);
        form.DeleteSoundWindow(view);
    }
}
BENCHMARK(OpenBigWaveFromTheFileCommand)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// The floor: stat the same file and map it whole.
void StatAndMapTheFile(benchmark::State& state)
{
    const std::string& path = BigWave();
    for (auto _ : state) {
        struct stat info {};
        const int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0 || fstat(fd, &info) != 0) {
            state.SkipWithError("cannot open the file");
            break;
        }
        void* map = mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_SHARED, fd, 0);
        benchmark::DoNotOptimize(map);
        if (map != MAP_FAILED)
            munmap(map, static_cast<size_t>(info.st_size));
        close(fd);
    }
}
BENCHMARK(StatAndMapTheFile)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("SONATRIX_AUDIO", "null", 0);
    // A settings store of its own, as an installed program leaves it: no first-start question waits.
    const std::string registry = (Folder() / "registry.db").string();
    setenv("SONATRIX_REGISTRY", registry.c_str(), 1);
    QApplication app(argc, argv);
    {
        SXRegistry root;
        root.WriteString("Version", ProgramVersionText());
        SXRegistry presets("Presets");
        presets.WriteString("Installed", "1");
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(Folder(), ignored);
    return 0;
}
