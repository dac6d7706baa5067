// Sample conversion and file reading throughput, in MB/s of input, beside the machine's limits for the same bytes:
// 16-bit -> float and float -> 16-bit over one engine block (16384 samples, hot in cache) beside memcpy of the
// input bytes, and AudioBase::Read of a 256 MB raw 16-bit stereo file in 8192-frame blocks (hot in the page cache)
// beside plain File::Read of the same file in blocks of the same byte count.
#include "formats/Codec.h"
#include "formats/AudioBase.h"
#include "formats/SampleConvert.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int Samples = 16384;

void Int16ToFloatBlock(benchmark::State& state)
{
    std::vector<float> buffer(Samples);
    auto* stored = reinterpret_cast<int16_t*>(buffer.data());
    for (int i = 0; i < Samples; ++i)
        stored[i] = static_cast<int16_t>(i * 7);
    for (auto _ : state) {
        // The result read back as 16-bit samples is as good an input as any: no refill needed.
        Int16ToFloat(buffer.data(), Samples);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * Samples * int64_t{sizeof(int16_t)});
}
BENCHMARK(Int16ToFloatBlock);

void FloatToInt16Block(benchmark::State& state)
{
    std::vector<float> source(Samples);
    for (int i = 0; i < Samples; ++i)
        source[i] = static_cast<float>(i % 2000) / 1000.0f - 1.0f;
    std::vector<float> buffer = source;
    for (auto _ : state) {
        // The conversion overwrote the first half of the floats; put them back (a quarter of the bytes moved).
        std::memcpy(buffer.data(), source.data(), Samples / 2 * sizeof(float));
        FloatToInt16(buffer.data(), Samples);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * Samples * int64_t{sizeof(float)});
}
BENCHMARK(FloatToInt16Block);

void MemcpyBlock(benchmark::State& state)
{
    const size_t bytes = static_cast<size_t>(state.range(0));
    std::vector<char> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}
// The input bytes of the two conversions: 16384 16-bit samples and 16384 floats.
BENCHMARK(MemcpyBlock)->Arg(Samples * 2)->Arg(Samples * 4);

// ---- reading a raw file ----

constexpr int64_t FileBytes = 256LL << 20;
constexpr int BlockFrames = 8192;

// A temporary folder with the test file, made on first use and removed when the program ends.
class RawFile {
public:
    const std::string& Path()
    {
        if (path.empty()) {
            std::string pattern = (std::filesystem::temp_directory_path() / "sxbench-XXXXXX").string();
            if (mkdtemp(pattern.data()) == nullptr)
                std::abort();
            folder = pattern;
            path = folder + "/sound.raw";
            File file;
            if (!file.Create(path.c_str()))
                std::abort();
            std::vector<int16_t> block(1 << 20);
            for (size_t i = 0; i < block.size(); ++i)
                block[i] = static_cast<int16_t>(i * 31);
            for (int64_t done = 0; done < FileBytes; done += static_cast<int64_t>(block.size() * 2))
                if (file.Write(block.data(), static_cast<int>(block.size() * 2)) < 0)
                    std::abort();
        }
        return path;
    }
    ~RawFile()
    {
        if (!folder.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    }

private:
    std::string folder, path;
};
RawFile Raw;

// The raw type's reading side: no header, stereo 16-bit.
class RawReader : public AudioBase {
public:
    const char* GetName() noexcept override { return "Raw"; }
    int ReadHeader(const SourceRef& source, Sap::Format*) override
    {
        StartDecoder(std::make_unique<BasicDecoder<short>>(new CodecFileReader(source, 0, 0), 2), FileBytes / 4);
        return 0;
    }
    int OpenWrite(const char*, Sap::Format*) noexcept override { return Serr::StatusNotSupported; }
    Sap::FormatList* CreateFormatList() noexcept override { return nullptr; }
    Sap::Format* GetFormat() noexcept override { return nullptr; }
};

void AudioBaseReadRaw16(benchmark::State& state)
{
    RawReader file;
    if (file.OpenRead(Raw.Path().c_str(), nullptr) != 0) {
        state.SkipWithError("cannot open the raw file");
        return;
    }
    std::vector<float> block(2 * BlockFrames);
    for (auto _ : state) {
        file.Seek(0);
        int64_t frames = 0;
        for (int n; (n = file.Read(block.data(), BlockFrames)) > 0;)
            frames += n;
        if (frames != FileBytes / 4)
            state.SkipWithError("short read");
        benchmark::DoNotOptimize(block.data());
    }
    state.SetBytesProcessed(state.iterations() * FileBytes);
}
BENCHMARK(AudioBaseReadRaw16)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The limit of that path: the same bytes read from the same file in blocks of the same byte count.
void FileReadRaw16(benchmark::State& state)
{
    File file;
    if (!file.Open(Raw.Path().c_str(), File::OpenRead | File::ShareDenyNone)) {
        state.SkipWithError("cannot open the raw file");
        return;
    }
    std::vector<char> block(BlockFrames * 4);
    for (auto _ : state) {
        file.Seek(0, File::Begin);
        while (file.Read(block.data(), static_cast<int>(block.size())) > 0) {
        }
        benchmark::DoNotOptimize(block.data());
    }
    state.SetBytesProcessed(state.iterations() * FileBytes);
}
BENCHMARK(FileReadRaw16)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
