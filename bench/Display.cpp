// The wave display's speed: columns of a one-hour stereo 16-bit WAV read in place (first pass with a hot and a
// cold page cache, second pass after a zoom through the storage's min/max summary), a repaint of a 2000 x 600
// wave box, the latency of cancelling a running column job, and opening a 4 GiB WAV to the first painted frame
// of its window. The box has a column per device pixel: the first pass, its limit, the second pass and the repaint
// are measured at a device pixel ratio of 1 and of 2 (the argument), the box at 2 on an offscreen screen of that
// ratio, four times the pixels and twice the columns. Each figure stands beside the machine's limit for the same work:
// for the first pass a plain loop that reads the file and takes each column's min/max of its 16-bit samples as they are
// stored (run by turns with the pass, the ratio of their medians printed), on as many threads as the pass and with the
// fold the pass runs; min/max and memcpy over the same samples in memory; a cold read of the same file. The first pass
// and its loop are timed alike: from asking for the columns to having them all, each side's file opened and its threads
// started before the clock (the pass's: the editor, its boxer and the boxer's thread; the loop's: the file, its data
// chunk found, and its threads waiting at a gate); what the pass does beyond the loop is printed beside their ratio.
// The files live in a folder beside the program; the 4 GiB one is sparse.
#include "bench/BenchFiles.h"
#include "display/WaveBox.h"
#include "display/WaveBoxer.h"
#include "display/WaveSummary.h"
#include "display/WaveView.h"
#include "engine/AudioEditor.h"
#include "formats/AudioManager.h"
#include "formats/Wave.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int64_t kHourFrames = int64_t(kRate) * 3600;
constexpr int kPointColumns = 2000; // the box's width in points

// The columns of the box at a device pixel ratio.
int ColumnsAt(int ratio)
{
    return kPointColumns * ratio;
}
constexpr int kBlockFrames = 65536;

std::filesystem::path Folder()
{
    static const std::filesystem::path folder = [] {
        std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "display-bench";
        std::filesystem::create_directories(p);
        return p;
    }();
    return folder;
}

std::unique_ptr<WaveFormat> Pcm16Stereo()
{
    auto format = std::make_unique<WaveFormat>();
    format->block.Make(WaveFormatBlock::TagPcm);
    format->block.SetChannels(2);
    format->block.SetRate(kRate);
    format->block.SetBytesPerSecond(kRate * 4);
    format->block.SetBlockAlign(4);
    format->block.SetBits(16);
    return format;
}

// Writes frames of a slow sweep through the file type's own writer and syncs the file, so that the page cache
// may drop it for the cold runs.
void WriteWave(const std::string& path, int64_t frames)
{
    Wave wave;
    std::unique_ptr<WaveFormat> format = Pcm16Stereo();
    if (wave.OpenWrite(path.c_str(), format.get()) != 0)
        std::abort();
    std::vector<float> block(2 * kBlockFrames);
    for (int64_t done = 0; done < frames;) {
        const int n = static_cast<int>(std::min<int64_t>(kBlockFrames, frames - done));
        for (int i = 0; i < n; ++i) {
            const double t = static_cast<double>(done + i) / kRate;
            block[2 * i] = static_cast<float>(0.8 * std::sin(t * 0.01) * std::sin(2 * M_PI * 440 * t));
            block[2 * i + 1] = static_cast<float>(0.5 * std::sin(2 * M_PI * 220 * t));
        }
        if (wave.Write(block.data(), n) != 0)
            std::abort();
        done += n;
    }
    if (wave.CloseWrite() != 0)
        std::abort();
    const int fd = open(path.c_str(), O_RDONLY);
    fsync(fd);
    close(fd);
}

const std::string& HourWave()
{
    static const std::string path = [] {
        const std::string p = (Folder() / "hour.wav").string();
        if (!std::filesystem::exists(p) || std::filesystem::file_size(p) < uint64_t(kHourFrames) * 4)
            WriteWave(p, kHourFrames);
        return p;
    }();
    return path;
}

// A WAV of 4 GiB less a little: a short file from the writer whose data chunk is then declared that long and
// the file extended without writing (sparse, reading as silence).
const std::string& BigWave()
{
    static const std::string path = [] {
        const std::string p = (Folder() / "big.wav").string();
        WriteWave(p, 16);
        BenchFiles::StretchWave(p);
        return p;
    }();
    return path;
}

void DropCache(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
}

void WarmCache(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY);
    std::vector<char> buffer(1 << 20);
    while (read(fd, buffer.data(), buffer.size()) > 0) {
    }
    close(fd);
}

std::unique_ptr<AudioEditor> Open(const std::string& path)
{
    return std::make_unique<AudioEditor>(path, AudioEditor::StorageFile, nullptr, true);
}

// One column pass over the range into that many columns.
void Pass(TWaveBoxer& boxer, int64_t from, int64_t to, int columns)
{
    boxer.SetRange(from, to, columns);
    boxer.Recompute(0, columns);
    boxer.IsIdle(true);
}

// A first pass from a fresh opening (its summary made by the pass): the seconds from asking for the columns to
// having them all. The opening of the editor and the making of its boxer, whose thread starts there, stay before
// the clock, as the limit's own setup does (see ReadMinMax).
double FirstPassSeconds(const std::string& path, int columns)
{
    std::unique_ptr<AudioEditor> sound = Open(path);
    TWaveBoxer boxer(*sound, {});
    boxer.Resume();
    const auto start = std::chrono::steady_clock::now();
    Pass(boxer, 0, sound->TotalLength(), columns);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (boxer.ValidCount() != columns)
        std::abort();
    return seconds;
}

void ColumnsFirstPass(benchmark::State& state, bool cold)
{
    const std::string& path = HourWave();
    const int columns = ColumnsAt(static_cast<int>(state.range(0)));
    if (!cold)
        WarmCache(path);
    for (auto _ : state) {
        // Dropped before the opening: the editor reads the file's header cold, the pass its samples.
        if (cold)
            DropCache(path);
        state.SetIterationTime(FirstPassSeconds(path, columns));
    }
    state.SetBytesProcessed(state.iterations() * kHourFrames * 4);
}

void ColumnsFirstPassHot(benchmark::State& state)
{
    ColumnsFirstPass(state, false);
}
BENCHMARK(ColumnsFirstPassHot)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void ColumnsFirstPassCold(benchmark::State& state)
{
    ColumnsFirstPass(state, true);
}
BENCHMARK(ColumnsFirstPassCold)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// Where the file's samples lie: the offset and size of its data chunk.
void DataChunk(const std::string& path, int64_t& offset, int64_t& bytes)
{
    const int fd = open(path.c_str(), O_RDONLY);
    std::vector<char> head(4096);
    const ssize_t got = pread(fd, head.data(), head.size(), 0);
    close(fd);
    for (ssize_t at = 12; at + 8 <= got; ++at) {
        if (std::memcmp(&head[at], "data", 4) == 0) {
            uint32_t size = 0;
            std::memcpy(&size, &head[at + 4], 4);
            offset = at + 8;
            bytes = size;
            return;
        }
    }
    std::abort();
}

// The threads a first pass builds the summary on: as many as the limit below runs on.
int PassThreads()
{
    return static_cast<int>(
        std::min<unsigned>(WaveSummary::kThreads, std::max(std::thread::hardware_concurrency(), 1u)));
}

// One thread's share of the limit: the columns first..last-1 of `count` equal parts of the hour's `frames`, read from
// the file's data in blocks of 64 Ki frames (what each thread of the pass reads at once, so that a block stays in the
// core's cache) and folded column by column as 16-bit samples, each run by the fold the pass itself runs on the stored
// samples, into `columns` (minimum and maximum of each channel per column).
void ReadFoldColumns(int fd, int64_t offset, int64_t frames, int count, int first, int last, int16_t* columns)
{
    constexpr int kBlockSamples = 1 << 17;
    std::vector<int16_t> stored(kBlockSamples);
    int column = first;
    int64_t columnEnd = frames * (column + 1) / count;
    const int64_t end = frames * last / count;
    for (int64_t frame = frames * first / count; frame < end;) {
        const int n = static_cast<int>(std::min<int64_t>(kBlockSamples / 2, end - frame));
        if (pread(fd, stored.data(), size_t(n) * 4, offset + frame * 4) != ssize_t(n) * 4)
            std::abort();
        for (int i = 0; i < n;) {
            if (frame == columnEnd) {
                ++column;
                columnEnd = frames * (column + 1) / count;
            }
            const int run = static_cast<int>(std::min<int64_t>(n - i, columnEnd - frame));
            int16_t* pair = columns + 4 * column;
            int16_t minimum[2] = {0, 0}, maximum[2] = {0, 0};
            FoldPcm16(stored.data() + 2 * i, run, 2, minimum, maximum);
            pair[0] = std::min(pair[0], minimum[0]), pair[1] = std::max(pair[1], maximum[0]);
            pair[2] = std::min(pair[2], minimum[1]), pair[3] = std::max(pair[3], maximum[1]);
            i += run;
            frame += run;
        }
    }
}

// The limit of a first pass: a plain loop that reads the file and takes each column's minimum and maximum per channel
// of its 16-bit samples, unconverted, as the pass folds them, the columns being the pass's `count` equal parts of the
// hour, on as many threads as the pass (each a stretch of whole columns, this thread one of them). Answers the
// seconds from opening the gate to the last stretch folded: the file opened, its data chunk found and the helper
// threads started (waiting at the gate) stay before the clock, as the pass's opening and boxer do.
double ReadMinMax(const std::string& path, std::vector<int16_t>& columns, int count)
{
    int64_t offset = 0, bytes = 0;
    DataChunk(path, offset, bytes);
    const int fd = open(path.c_str(), O_RDONLY);
    columns.resize(size_t(4) * count);
    for (size_t i = 0; i < columns.size(); i += 2) {
        columns[i] = INT16_MAX;
        columns[i + 1] = INT16_MIN;
    }
    const int64_t frames = bytes / 4;
    const int threads = PassThreads();
    std::latch gate(1), folded(threads);
    const auto sweep = [&](int t) {
        gate.wait();
        ReadFoldColumns(fd, offset, frames, count, count * t / threads, count * (t + 1) / threads, columns.data());
        folded.count_down();
    };
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads; ++t)
        helpers.emplace_back(sweep, t);
    const auto start = std::chrono::steady_clock::now();
    gate.count_down();
    sweep(0);
    folded.wait();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (std::thread& helper : helpers)
        helper.join();
    close(fd);
    benchmark::DoNotOptimize(columns.data());
    return seconds;
}

void ReadMinMaxHot(benchmark::State& state)
{
    const std::string& path = HourWave();
    const int count = ColumnsAt(static_cast<int>(state.range(0)));
    WarmCache(path);
    std::vector<int16_t> columns;
    for (auto _ : state)
        state.SetIterationTime(ReadMinMax(path, columns, count));
    state.SetBytesProcessed(state.iterations() * kHourFrames * 4);
}
BENCHMARK(ReadMinMaxHot)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The first pass (hot) and its limit, the plain loop, run by turns in one iteration (which goes first alternates);
// the iteration's time is the pass's, and the medians of both and their ratio are printed at the end.
void FirstPassBesideLimit(benchmark::State& state)
{
    const std::string& path = HourWave();
    const int ratio = static_cast<int>(state.range(0)), count = ColumnsAt(ratio);
    WarmCache(path);
    std::vector<double> pass, loop;
    std::vector<int16_t> columns;
    for (auto _ : state) {
        double a = 0, b = 0;
        if (pass.size() % 2 == 0) {
            a = FirstPassSeconds(path, count);
            b = ReadMinMax(path, columns, count);
        } else {
            b = ReadMinMax(path, columns, count);
            a = FirstPassSeconds(path, count);
        }
        pass.push_back(a);
        loop.push_back(b);
        state.SetIterationTime(a);
    }
    const double p = Median(pass), l = Median(loop);
    state.counters["pass_ms"] = p * 1e3;
    state.counters["limit_ms"] = l * 1e3;
    state.counters["ratio"] = p / l;
    std::printf(
        "first pass (hot) at ratio %d (%d columns), both sides from asking for the columns to having them, their "
        "files opened and threads started before: %.0f ms beside the read-min/max loop of 16-bit samples into "
        "as many columns on %d threads %.0f ms: %.2fx (goal <= 1.2x); beyond the loop the pass hands its job "
        "to the boxer's thread and back, keeps a min/max pair of floats per %d frames in the summary and folds "
        "the columns from those, and joins its threads after %lld blocks of %d frames, then after twice and up "
        "to %lld blocks, where the loop sweeps one stretch per thread\n",
        ratio, count, p * 1e3, PassThreads(), l * 1e3, p / l, WaveSummary::kStep,
        static_cast<long long>(WaveSummary::kAheadBlocks), WaveSummary::kStep,
        static_cast<long long>(WaveSummary::kMostAheadBlocks));
}
BENCHMARK(FirstPassBesideLimit)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(11);

// The disk's own speed: the file read cold in blocks of 1 MiB.
void DiskReadCold(benchmark::State& state)
{
    const std::string& path = HourWave();
    std::vector<char> buffer(1 << 20);
    for (auto _ : state) {
        state.PauseTiming();
        DropCache(path);
        state.ResumeTiming();
        const int fd = open(path.c_str(), O_RDONLY);
        while (read(fd, buffer.data(), buffer.size()) > 0) {
        }
        close(fd);
    }
    state.SetBytesProcessed(state.iterations() * kHourFrames * 4);
}
BENCHMARK(DiskReadCold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The machine's limit on one core: min/max of the same number of samples already in memory as floats (a buffer
// of 32 Mi samples walked again and again), and memcpy of the file's bytes.
void MinMaxLimit(benchmark::State& state)
{
    std::vector<float> samples(size_t(32) << 20);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(std::sin(i * 0.001));
    const int64_t total = kHourFrames * 2;
    for (auto _ : state) {
        float minimum[2] = {0, 0}, maximum[2] = {0, 0};
        for (int64_t done = 0; done < total; done += int64_t(samples.size())) {
            const int frames = static_cast<int>(std::min<int64_t>(samples.size(), total - done) / 2);
            FoldFrames(samples.data(), frames, 2, minimum, maximum);
        }
        benchmark::DoNotOptimize(minimum);
        benchmark::DoNotOptimize(maximum);
    }
    state.SetBytesProcessed(state.iterations() * kHourFrames * 4);
}
BENCHMARK(MinMaxLimit)->Unit(benchmark::kMillisecond)->Iterations(5);

void MemcpyOfTheFile(benchmark::State& state)
{
    const size_t chunk = size_t(64) << 20;
    std::vector<char> from(chunk, 1), to(chunk);
    const int64_t total = kHourFrames * 4;
    for (auto _ : state) {
        for (int64_t done = 0; done < total; done += int64_t(chunk))
            std::memcpy(to.data(), from.data(), static_cast<size_t>(std::min<int64_t>(chunk, total - done)));
        benchmark::DoNotOptimize(to.data());
    }
    state.SetBytesProcessed(state.iterations() * total);
}
BENCHMARK(MemcpyOfTheFile)->Unit(benchmark::kMillisecond)->Iterations(5);

// After the first pass every zoom and scroll folds the summary: here the view alternates between two halves.
void ColumnsSecondPassAfterZoom(benchmark::State& state)
{
    const std::string& path = HourWave();
    WarmCache(path);
    const int columns = ColumnsAt(static_cast<int>(state.range(0)));
    std::unique_ptr<AudioEditor> sound = Open(path);
    TWaveBoxer boxer(*sound, {});
    boxer.Resume();
    const int64_t length = sound->TotalLength();
    Pass(boxer, 0, length, columns);
    int64_t i = 0;
    for (auto _ : state) {
        const int64_t from = (i++ % 2) ? length / 4 : length / 3;
        Pass(boxer, from, from + length / 2, columns);
    }
}
BENCHMARK(ColumnsSecondPassAfterZoom)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// A column job is cancelled while it reads: the time CancelJob takes to see the thread idle.
void CancelLatency(benchmark::State& state)
{
    const std::string& path = HourWave();
    WarmCache(path);
    for (auto _ : state) {
        std::unique_ptr<AudioEditor> sound = Open(path);
        TWaveBoxer boxer(*sound, {});
        boxer.Resume();
        boxer.SetRange(0, sound->TotalLength(), ColumnsAt(1));
        boxer.Recompute(0, ColumnsAt(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const auto start = std::chrono::steady_clock::now();
        boxer.CancelJob();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        if (boxer.ValidCount() == ColumnsAt(1))
            state.SkipWithError("the job ended before the cancel");
    }
}
BENCHMARK(CancelLatency)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
public:
    int painted = 0;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++painted;
        return false;
    }
};

// The offscreen screen of a device pixel ratio (null without one).
QScreen* ScreenOf(int ratio)
{
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->devicePixelRatio() == ratio)
            return screen;
    return nullptr;
}

// A sound window whose main box is 2000 x 600 points (the window's margins: 36 wide, 80 high), on a screen of the
// ratio.
void RepaintWaveBox(benchmark::State& state)
{
    const std::string& path = HourWave();
    const int ratio = static_cast<int>(state.range(0));
    QScreen* screen = ScreenOf(ratio);
    if (!screen) {
        state.SkipWithError("no offscreen screen of that ratio (the bench sets the platform up when it is not set)");
        return;
    }
    WarmCache(path);
    auto* view = new TWaveView(nullptr, Open(path));
    view->setScreen(screen);
    view->move(screen->geometry().topLeft());
    view->resize(2036, 680);
    view->show();
    TWaveBox* box = view->MainBox();
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        box->Boxer().IsIdle(true);
    }
    if (box->width() != 2000 || box->height() != 600 || box->Boxer().ColumnCount() != ColumnsAt(ratio) ||
        box->Boxer().ValidCount() != box->Boxer().ColumnCount())
        state.SkipWithError("the box is not 2000 x 600 points with valid columns, one per device pixel");
    for (auto _ : state) {
        box->Invalidate();
        box->Repaint();
    }
    delete view;
}
BENCHMARK(RepaintWaveBox)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// From opening the file to the first paint of the window's main box; the columns fill in afterwards.
void OpenBigWaveToFirstPaint(benchmark::State& state)
{
    const std::string& path = BigWave();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto* view = new TWaveView(nullptr, Open(path));
        PaintCounter counter;
        view->MainBox()->installEventFilter(&counter);
        view->resize(1000, 500);
        view->show();
        QElapsedTimer limit;
        limit.start();
        while (counter.painted == 0 && limit.elapsed() < 10000)
            QCoreApplication::processEvents();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        if (counter.painted == 0 || view->Sound().TotalLength() < 1000000000) {
            const std::string why = "painted " + std::to_string(counter.painted) + " times, " +
                                    std::to_string(view->Sound().TotalLength()) + " frames";
            state.SkipWithError(why.c_str());
        }
        view->MainBox()->removeEventFilter(&counter);
        delete view;
    }
}
BENCHMARK(OpenBigWaveToFirstPaint)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    // Two offscreen screens side by side, of ratios 1 and 2, for the boxes of both ratios.
    const std::string screens = (Folder() / "screens.json").string();
    if (FILE* f = std::fopen(screens.c_str(), "w")) {
        std::fputs("{\"screens\": [{\"name\": \"ratio1\", \"x\": 0, \"y\": 0, \"width\": 4000, \"height\": 3000, "
                   "\"dpr\": 1.0}, {\"name\": \"ratio2\", \"x\": 4000, \"y\": 0, \"width\": 4000, \"height\": 3000, "
                   "\"dpr\": 2.0}]}\n",
                   f);
        std::fclose(f);
    }
    setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens).c_str(), 0);
    QApplication app(argc, argv);
    AudioManager manager(false);
    ManagerFileOpener opener(manager);
    AudioEditor::SetFileOpener(&opener);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    AudioEditor::SetFileOpener(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(Folder(), ignored);
    return 0;
}
