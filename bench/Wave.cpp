// Wave file throughput, in MB/s of file data (hot in the page cache), on the processor's clock throughout:
// - a 1 GiB 16-bit stereo WAV read to floats through the sound document (the format manager's Wave reader under the
//   document's file storage) in 8192-frame blocks, beside its limit, a plain loop that reads the same file's data
//   with pread in blocks of the same size and converts them with the reader's own conversion, beside memcpy of the
//   same bytes, and beside ffmpeg decoding the same file to raw floats (its start-up, timed on a file of one block,
//   taken off each run). After the table the decode is printed beside the loop and beside ffmpeg, from the medians
//   of this run (goals: at least 80 % of the loop, at least 3x ffmpeg). Run with --benchmark_repetitions=5
//   --benchmark_enable_random_interleaving=true so that a figure and its limits are taken interleaved;
// - decoding IMA ADPCM through the codec manager;
// - saving a 256 MB (16-bit stereo) sound as a 16-bit WAV, temporary file, flush and rename included.
#include "formats/Wave.h"
#include "bench/Medians.h"
#include "engine/AudioEditor.h"
#include "engine/SaveSound.h"
#include "formats/AudioManager.h"
#include "formats/ManagerSaveTypes.h"
#include "formats/SampleConvert.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int64_t kDataBytes = 256LL << 20;
constexpr int64_t kLargeBytes = 1LL << 30;
constexpr int kBlockFrames = 8192;

// A stereo Wave format of the list (16-bit, or the first IMA ADPCM entry) at 44100 Hz.
std::unique_ptr<WaveFormat> ListFormat(bool ima)
{
    Wave wave;
    PluginPtr<Sap::FormatList> list(wave.CreateFormatList());
    for (int i = 0; i < list->count; ++i) {
        auto* f = dynamic_cast<WaveFormat*>(list->Get(i));
        const bool wanted = ima ? f->block.Tag() == 0x11 && f->block.Channels() == 2 && f->block.Rate() == 44100
                                : f->block.Tag() == 1 && f->block.Bits() == 16 && f->block.Channels() == 2;
        if (wanted) {
            auto copy = std::make_unique<WaveFormat>(*f);
            if (!ima)
                copy->SetRate(44100);
            return copy;
        }
    }
    return nullptr;
}

// A temporary folder with the test files, made on first use and removed when the program ends.
class Files {
public:
    const std::string& Folder()
    {
        if (folder.empty()) {
            std::string pattern = (std::filesystem::temp_directory_path() / "sxbench-XXXXXX").string();
            if (mkdtemp(pattern.data()) == nullptr)
                std::abort();
            folder = pattern;
        }
        return folder;
    }
    // `bytes` of 16-bit stereo data (or its IMA ADPCM encoding) in a WAV file written here.
    const std::string& Make(std::string& path, const char* name, bool ima, int64_t bytes)
    {
        if (!path.empty())
            return path;
        path = Folder() + "/" + name;
        std::unique_ptr<WaveFormat> format = ListFormat(ima);
        Wave wave;
        if (!format || wave.OpenWrite(path.c_str(), format.get()) != 0)
            std::abort();
        std::vector<float> block(2 * kBlockFrames);
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<float>((i * 7919) % 20000) / 20000.0f - 0.5f;
        for (int64_t done = 0; done < bytes / 4; done += kBlockFrames)
            if (wave.Write(block.data(), kBlockFrames) != 0)
                std::abort();
        if (wave.CloseWrite() != 0)
            std::abort();
        return path;
    }
    const std::string& Large16() { return Make(large, "large16.wav", false, kLargeBytes); }
    const std::string& Tiny16() { return Make(tiny, "tiny16.wav", false, 4 * kBlockFrames); }
    const std::string& Ima() { return Make(ima, "ima.wav", true, kDataBytes / 8); }
    ~Files()
    {
        if (!folder.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    }

private:
    std::string folder, large, tiny, ima;
};
Files TestFiles;

// Decodes the whole file through the Wave reader; the bytes of its data.
void DecodeAll(benchmark::State& state, const std::string& path, int64_t dataBytes)
{
    Wave wave;
    if (wave.OpenRead(path.c_str(), nullptr) != 0) {
        state.SkipWithError("cannot open the file");
        return;
    }
    std::vector<float> block(2 * kBlockFrames);
    for (auto _ : state) {
        wave.Seek(0);
        int64_t frames = 0;
        for (int n; (n = wave.Read(block.data(), kBlockFrames)) > 0;)
            frames += n;
        if (frames != wave.GetLength())
            state.SkipWithError("short read");
        benchmark::DoNotOptimize(block.data());
    }
    state.SetBytesProcessed(state.iterations() * dataBytes);
}

// Reads the sound from its first frame to its last in blocks, as a reader of the document does; false when it
// delivers less.
bool ReadThrough(AudioEditor& sound, std::vector<float>& block)
{
    AudioEditor::Reader reader(sound);
    const int64_t length = sound.TotalLength();
    for (int64_t at = 0; at < length;) {
        const int n = reader.Read(block.data(), at, kBlockFrames);
        if (n <= 0)
            return false;
        at += n;
        benchmark::DoNotOptimize(block.data());
    }
    return true;
}

// The 1 GiB file opened as a sound and read from start to end, as the display's first pass or an effect reads it.
void WaveDecode16(benchmark::State& state)
{
    const std::string& path = TestFiles.Large16();
    AudioManager manager(false);
    ManagerFileOpener opener(manager);
    AudioEditor::SetFileOpener(&opener);
    std::unique_ptr<AudioEditor> sound;
    try {
        sound = std::make_unique<AudioEditor>(path, AudioEditor::StorageFile, nullptr, true);
    } catch (...) {
    }
    AudioEditor::SetFileOpener(nullptr);
    std::vector<float> block(2 * kBlockFrames);
    // One pass before timing, so that the file's pages are hot, as for the loop and ffmpeg below.
    if (!sound || sound->TotalLength() != kLargeBytes / 4 || !ReadThrough(*sound, block)) {
        state.SkipWithError("cannot read the file as a sound");
        return;
    }
    for (auto _ : state)
        if (!ReadThrough(*sound, block))
            state.SkipWithError("short read");
    state.SetBytesProcessed(state.iterations() * kLargeBytes);
}
BENCHMARK(WaveDecode16)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The limit of that decode: a plain loop that reads the same file's data with pread in blocks of the same size and
// converts them to floats with the conversion the reader calls (its AVX2 build where the processor has AVX2), so that
// both sides convert at the same vector width.
void ReadConvert16(benchmark::State& state)
{
    const std::string& path = TestFiles.Large16();
    const int fd = open(path.c_str(), O_RDONLY);
    std::vector<char> head(4096);
    const ssize_t got = pread(fd, head.data(), head.size(), 0);
    int64_t offset = -1;
    for (ssize_t at = 12; at + 8 <= got && offset < 0; ++at)
        if (std::memcmp(&head[at], "data", 4) == 0)
            offset = at + 8;
    if (offset < 0) {
        close(fd);
        state.SkipWithError("no data chunk");
        return;
    }
    constexpr int kSamples = 2 * kBlockFrames;
    std::vector<int16_t> stored(kSamples);
    std::vector<float> samples(kSamples);
    for (auto _ : state) {
        for (int64_t at = 0; at < kLargeBytes; at += 2 * kSamples) {
            const auto bytes = static_cast<ssize_t>(std::min<int64_t>(2 * kSamples, kLargeBytes - at));
            if (pread(fd, stored.data(), static_cast<size_t>(bytes), offset + at) != bytes) {
                state.SkipWithError("short read");
                break;
            }
            Int16ToFloatCopy(stored.data(), samples.data(), static_cast<int>(bytes / 2));
            benchmark::DoNotOptimize(samples.data());
            benchmark::ClobberMemory();
        }
    }
    close(fd);
    state.SetBytesProcessed(state.iterations() * kLargeBytes);
}
BENCHMARK(ReadConvert16)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The machine's limit for moving the bytes: the same bytes copied in memory, block by block.
void MemcpyData(benchmark::State& state)
{
    std::vector<char> from(kDataBytes, 1);
    std::vector<char> to(kBlockFrames * 4);
    for (auto _ : state) {
        for (int64_t at = 0; at < kDataBytes; at += static_cast<int64_t>(to.size()))
            std::memcpy(to.data(), from.data() + at, to.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kDataBytes);
}
BENCHMARK(MemcpyData)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The processor time (user and system) ffmpeg takes to decode the file to raw floats thrown away: the clock the
// benchmark library times the loops above by, so that work of other programs on a shared machine counts on
// neither side.
double FfmpegSeconds(const std::string& path)
{
    const auto childSeconds = [] {
        rusage usage{};
        getrusage(RUSAGE_CHILDREN, &usage);
        return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    };
    const std::string command = "ffmpeg -v error -y -i '" + path + "' -f f32le - > /dev/null";
    const double before = childSeconds();
    const int status = std::system(command.c_str());
    return status == 0 ? childSeconds() - before : -1.0;
}

// The peer: ffmpeg decoding the 1 GiB file, less the time the same command takes on a file of one block (its
// start-up: loading, probing, opening the output).
void FfmpegDecode16(benchmark::State& state)
{
    const std::string& large = TestFiles.Large16();
    const std::string& tiny = TestFiles.Tiny16();
    FfmpegSeconds(large); // into the page cache, like the file read above
    for (auto _ : state) {
        const double startUp = FfmpegSeconds(tiny);
        const double whole = FfmpegSeconds(large);
        if (startUp < 0 || whole < 0) {
            state.SkipWithError("ffmpeg failed");
            break;
        }
        state.SetIterationTime(std::max(whole - startUp, 1e-6));
    }
    state.SetBytesProcessed(state.iterations() * kLargeBytes);
}
BENCHMARK(FfmpegDecode16)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void WaveDecodeIma(benchmark::State& state)
{
    const std::string& path = TestFiles.Ima();
    DecodeAll(state, path, static_cast<int64_t>(std::filesystem::file_size(path)));
}
BENCHMARK(WaveDecodeIma)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Saving a silent 256 MB sound: the document chain, the 16-bit conversion, the writes, the flush and the rename.
void SaveSound16(benchmark::State& state)
{
    AudioManager manager(false);
    ManagerSaveTypes types;
    SetSaveFileTypes(&types);
    const double seconds = static_cast<double>(kDataBytes / 4) / 44100.0;
    AudioEditor sound(seconds, 44100, 2, AudioEditor::StorageSilence);
    std::unique_ptr<WaveFormat> format = ListFormat(false);
    format->moduleName = "Sonatrix*";
    const std::string target = TestFiles.Folder() + "/saved.wav";
    for (auto _ : state)
        if (SaveSoundAs(sound, target.c_str(), format.get(), false) != 0)
            state.SkipWithError("save failed");
    SetSaveFileTypes(nullptr);
    state.SetBytesProcessed(state.iterations() * kDataBytes);
}
BENCHMARK(SaveSound16)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The decode beside its limit and beside ffmpeg, from the medians of this run.
void CompareDecode(const BenchMedians::Reporter& figures)
{
    const double decode = figures.Seconds("WaveDecode16");
    const double loop = figures.Seconds("ReadConvert16");
    const double ffmpeg = figures.Seconds("FfmpegDecode16");
    if (decode <= 0 || loop <= 0)
        return;
    const auto rate = [](double seconds) { return static_cast<double>(kLargeBytes) / seconds / 1e6; };
    std::printf("16-bit WAV to floats through the sound document, %d-frame blocks: %.0f MB/s, %.0f %% of pread and "
                "convert at the same block size (%.0f MB/s; goal >= 80 %%)",
                kBlockFrames, rate(decode), 100.0 * loop / decode, rate(loop));
    if (ffmpeg > 0)
        std::printf(", %.2fx ffmpeg (%.0f MB/s; goal >= 3x)", ffmpeg / decode, rate(ffmpeg));
    std::printf(" (processor time, medians of %zu, %zu and %zu runs)\n", figures.Repetitions("WaveDecode16"),
                figures.Repetitions("ReadConvert16"), figures.Repetitions("FfmpegDecode16"));
}

} // namespace

int main(int argc, char** argv)
{
    return BenchMedians::Main(argc, argv, CompareDecode);
}
