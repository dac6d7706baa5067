// Decoding throughput of the 16-bit PCM file types, in MB/s of file data (hot in the page
// cache): a 1 GiB 16-bit stereo file of each (AIFF big-endian, Sun big-endian, raw little-endian) decoded to
// floats in 8192-frame blocks, beside memcpy of the same bytes in the same run and beside sox converting the same
// file to 32-bit floats thrown away. Figures are processor time on both sides (the machine may be shared); sox's
// start-up is taken off each of its runs: the same command on a file of a few blocks.
#include "formats/Aiff.h"
#include "formats/Raw.h"
#include "formats/Sun.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr int64_t kLargeBytes = 1LL << 30;
constexpr int64_t kTinyBytes = 4LL << 15;
constexpr int kBlockFrames = 8192;
constexpr int kRate = 44100;

// The three types measured: how a file of each is written, opened and handed to sox.
enum class Type { Aiff, Sun, Raw };

std::unique_ptr<Sap::AudioFile> NewFile(Type type)
{
    switch (type) {
    case Type::Aiff:
        return std::make_unique<Aiff>(AiffKind::Apple);
    case Type::Sun:
        return std::make_unique<Sun>();
    case Type::Raw:
        return std::make_unique<Raw>();
    }
    return nullptr;
}

// 16-bit stereo at 44100 Hz in the type's own format class.
std::unique_ptr<Sap::Format> NewFormat(Type type)
{
    switch (type) {
    case Type::Aiff: {
        auto f = std::make_unique<AiffFormat>();
        f->rate = kRate;
        return f;
    }
    case Type::Sun: {
        auto f = std::make_unique<SunFormat>();
        f->encoding = SunFormat::Pcm16;
        f->rate = kRate;
        f->channels = 2;
        f->preset = 0;
        return f;
    }
    case Type::Raw: {
        auto f = std::make_unique<RawFormat>();
        f->bits = 16;
        f->channels = 2;
        f->rate = kRate;
        return f;
    }
    }
    return nullptr;
}

const char* Extension(Type type)
{
    return type == Type::Aiff ? "aiff" : type == Type::Sun ? "au" : "raw";
}

// How sox is told what the file holds: the headered types describe themselves.
std::string SoxInput(Type type, const std::string& path)
{
    const std::string quoted = "'" + path + "'";
    return type == Type::Raw ? "-t raw -r 44100 -e signed -b 16 -c 2 -L " + quoted : quoted;
}

// A temporary folder with the test files, made on first use and removed when the program ends.
class Files {
public:
    // `bytes` of 16-bit stereo data of the type, written by its own writer.
    const std::string& Get(Type type, bool large)
    {
        std::string& path = paths[static_cast<int>(type)][large ? 1 : 0];
        if (!path.empty())
            return path;
        path = Folder() + "/" + (large ? "large." : "tiny.") + Extension(type);
        std::unique_ptr<Sap::AudioFile> file = NewFile(type);
        std::unique_ptr<Sap::Format> format = NewFormat(type);
        if (file->OpenWrite(path.c_str(), format.get()) != 0)
            std::abort();
        std::vector<float> block(2 * kBlockFrames);
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<float>((i * 7919) % 20000) / 20000.0f - 0.5f;
        const int64_t bytes = large ? kLargeBytes : kTinyBytes;
        for (int64_t done = 0; done < bytes / 4; done += kBlockFrames)
            if (file->Write(block.data(), kBlockFrames) != 0)
                std::abort();
        if (file->CloseWrite() != 0)
            std::abort();
        return path;
    }
    ~Files()
    {
        if (!folder.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    }

private:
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

    std::string folder;
    std::string paths[3][2];
};
Files TestFiles;

// Decodes the whole 1 GiB file of the type each iteration.
void Decode(benchmark::State& state, Type type)
{
    const std::string& path = TestFiles.Get(type, true);
    std::unique_ptr<Sap::AudioFile> file = NewFile(type);
    std::unique_ptr<Sap::Format> format = NewFormat(type);
    if (file->OpenRead(path.c_str(), type == Type::Raw ? format.get() : nullptr) != 0) {
        state.SkipWithError("cannot open the file");
        return;
    }
    std::vector<float> block(2 * kBlockFrames);
    // One pass before timing, so that the file's pages are mapped, like the file sox reads.
    while (file->Read(block.data(), kBlockFrames) > 0) {
    }
    for (auto _ : state) {
        file->Seek(0);
        int64_t frames = 0;
        for (int n; (n = file->Read(block.data(), kBlockFrames)) > 0;)
            frames += n;
        if (frames != file->GetLength() || frames != kLargeBytes / 4)
            state.SkipWithError("short read");
        benchmark::DoNotOptimize(block.data());
    }
    state.SetBytesProcessed(state.iterations() * kLargeBytes);
}

// The limit: the same number of bytes copied in memory, block by block.
void MemcpyData(benchmark::State& state)
{
    std::vector<char> from(kLargeBytes, 1);
    std::vector<char> to(kBlockFrames * 4);
    for (auto _ : state) {
        for (int64_t at = 0; at < kLargeBytes; at += static_cast<int64_t>(to.size()))
            std::memcpy(to.data(), from.data() + at, to.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kLargeBytes);
}

// The processor time (user and system) sox takes for the command: on a machine shared with other work this is
// what compares with the processor time of the decoders above, which the benchmark library reports.
double SoxSeconds(Type type, const std::string& path)
{
    const auto childSeconds = [] {
        rusage usage{};
        getrusage(RUSAGE_CHILDREN, &usage);
        return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    };
    const std::string command = "sox -V1 -D " + SoxInput(type, path) + " -t f32 /dev/null";
    const double before = childSeconds();
    const int status = std::system(command.c_str());
    return status == 0 ? childSeconds() - before : -1.0;
}

// The peer: sox converting the same 1 GiB file to floats, less its start-up.
void SoxDecode(benchmark::State& state, Type type)
{
    const std::string& large = TestFiles.Get(type, true);
    const std::string& tiny = TestFiles.Get(type, false);
    SoxSeconds(type, large); // into the page cache, like the files read above
    for (auto _ : state) {
        const double startUp = SoxSeconds(type, tiny);
        const double whole = SoxSeconds(type, large);
        if (startUp < 0 || whole < 0) {
            state.SkipWithError("sox failed");
            break;
        }
        state.SetIterationTime(std::max(whole - startUp, 1e-6));
    }
    state.SetBytesProcessed(state.iterations() * kLargeBytes);
}

BENCHMARK_CAPTURE(Decode, Aiff16BigEndian, Type::Aiff)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(SoxDecode, Aiff16BigEndian, Type::Aiff)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(Decode, Sun16, Type::Sun)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(SoxDecode, Sun16, Type::Sun)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(Decode, Raw16, Type::Raw)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(SoxDecode, Raw16, Type::Raw)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(MemcpyData)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
