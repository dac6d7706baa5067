// IMA ADPCM decoding speed through the codec manager, in MB/s of float output: the bare conversion stream over ten
// seconds of 44.1 kHz stereo data held in memory, and the codec-manager decoder reading the same data from a file
// (hot in the page cache) in 8192-frame blocks, beside memcpy of the same float bytes.
#include "formats/AcmCodec.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Prepares one set of IMA ADPCM test data and times two ways of decoding it, with a plain memory
// copy as the yardstick. The first call to Shared() builds the data: it picks a codec format,
// encodes a synthetic signal and writes the result to a temporary file. Each benchmark calls
// Shared() before its timed loop, so that preparation stays out of the figures. All three report
// bytes of float output, not of compressed input, which makes their rates comparable.
constexpr uint32_t Rate = 44100;
constexpr int Channels = 2;
constexpr double Seconds = 10.0;

struct Data {
    // Raw bytes of the chosen format structure, cut to its actual size; Format() returns a pointer
    // into them, so they must stay unchanged while a benchmark runs.
    std::vector<uint8_t> block;
    std::vector<uint8_t> encoded;
    int64_t frames = 0;
    std::string folder;
    std::string path;

    Data()
    {
        std::vector<uint8_t> buffer(SxAcm::MaxFormatSize());
        SxAcm::FormatDetails details;
        details.formatTag = 0x11;
        details.format = reinterpret_cast<SxAcm::WaveFormatEx*>(buffer.data());
        details.formatSize = static_cast<uint32_t>(buffer.size());
        // The callback returns true to go on to the next format and false to stop, so the first
        // one matching the rate and channel count is kept. If none matches, block stays empty and
        // the program aborts.
        SxAcm::FormatEnum(
            nullptr, details,
            [&](const SxAcm::FormatDetails& d) {
                if (d.format->samplesPerSec != Rate || d.format->channels != Channels)
                    return true;
                block.assign(buffer.begin(), buffer.begin() + static_cast<long>(SxAcm::FormatSize(d.format)));
                return false;
            },
            SxAcm::kEnumFormatTag);
        if (block.empty())
            std::abort();
        const auto* format = reinterpret_cast<const SxAcm::WaveFormatEx*>(block.data());

        // 44100 x 10 = 441000 frames, or 882000 floats and 3528000 bytes over both channels.
        frames = static_cast<int64_t>(Rate * Seconds);
        std::vector<float> pcm(static_cast<size_t>(frames) * Channels);
        for (int64_t i = 0; i < frames; ++i)
            for (int c = 0; c < Channels; ++c)
                pcm[static_cast<size_t>(i * Channels + c)] =
                    static_cast<float>(0.5 * std::sin(0.03 * static_cast<double>(i) * (c + 1)));
        SxAcm::WaveFormatEx floatSide{};
        floatSide.formatTag = SxAcm::kTagFloat;
        floatSide.channels = Channels;
        floatSide.samplesPerSec = Rate;
        floatSide.bitsPerSample = 32;
        floatSide.blockAlign = Channels * 4;
        floatSide.avgBytesPerSec = Rate * floatSide.blockAlign;
        SxAcm::Stream* stream = nullptr;
        if (SxAcm::StreamOpen(&stream, nullptr, &floatSide, format, 0) != SxAcm::kOk)
            std::abort();
        std::vector<uint8_t> out(1 << 20);
        size_t at = 0;
        const auto* bytes = reinterpret_cast<uint8_t*>(pcm.data());
        const size_t total = pcm.size() * sizeof(float);
        // Each pass offers at most 1 MiB, but the position moves by what the codec reports as
        // used, so bytes it leaves over are offered again. Reaching the end of the input is not
        // enough to stop: passes go on, with a source length of zero, until one yields no output,
        // which collects anything the codec still holds.
        for (;;) {
            SxAcm::StreamHeader h;
            h.source = const_cast<uint8_t*>(bytes + at);
            h.sourceLength = static_cast<uint32_t>(std::min<size_t>(total - at, 1 << 20));
            h.destination = out.data();
            h.destinationLength = static_cast<uint32_t>(out.size());
            SxAcm::StreamPrepareHeader(stream, &h, 0);
            SxAcm::StreamConvert(stream, &h,
                                 at + h.sourceLength == total ? SxAcm::kConvertEnd : SxAcm::kConvertBlockAlign);
            SxAcm::StreamUnprepareHeader(stream, &h, 0);
            encoded.insert(encoded.end(), out.begin(), out.begin() + h.destinationLengthUsed);
            at += h.sourceLengthUsed;
            if (at == total && h.destinationLengthUsed == 0)
                break;
        }
        SxAcm::StreamClose(stream, 0);

        std::string pattern = (std::filesystem::temp_directory_path() / "sxbench-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so pattern holds the real folder name
        // afterwards.
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        folder = pattern;
        path = folder + "/ima.data";
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before a benchmark opens it. It holds encoded data alone, without a header; the reader
        // gets the format separately.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(encoded.data()), static_cast<std::streamsize>(encoded.size()));
    }
    ~Data() { std::filesystem::remove_all(folder); }
    const SxAcm::WaveFormatEx* Format() const { return reinterpret_cast<const SxAcm::WaveFormatEx*>(block.data()); }
    int64_t FloatBytes() const { return frames * Channels * 4; }
};

Data& Shared()
{
    static Data data;
    return data;
}

void StreamDecodeIma(benchmark::State& state)
{
    Data& d = Shared();
    SxAcm::WaveFormatEx floatSide{};
    floatSide.formatTag = SxAcm::kTagFloat;
    floatSide.channels = Channels;
    floatSide.samplesPerSec = Rate;
    floatSide.bitsPerSample = 32;
    floatSide.blockAlign = Channels * 4;
    floatSide.avgBytesPerSec = Rate * floatSide.blockAlign;
    std::vector<uint8_t> out(32768);
    int64_t produced = 0;
    for (auto _ : state) {
        // Opened and closed in every iteration, so the time includes setting up the conversion.
        SxAcm::Stream* stream = nullptr;
        SxAcm::StreamOpen(&stream, nullptr, d.Format(), &floatSide, 0);
        size_t at = 0;
        for (;;) {
            SxAcm::StreamHeader h;
            h.source = d.encoded.data() + at;
            // The output buffer holds 32768 / 8 = 4096 stereo frames, while this much 4-bit input
            // can decode to more, so the source position must follow sourceLengthUsed.
            h.sourceLength = static_cast<uint32_t>(std::min<size_t>(d.encoded.size() - at, 32768));
            h.destination = out.data();
            h.destinationLength = static_cast<uint32_t>(out.size());
            SxAcm::StreamPrepareHeader(stream, &h, 0);
            SxAcm::StreamConvert(
                stream, &h, at + h.sourceLength == d.encoded.size() ? SxAcm::kConvertEnd : SxAcm::kConvertBlockAlign);
            SxAcm::StreamUnprepareHeader(stream, &h, 0);
            produced += h.destinationLengthUsed;
            at += h.sourceLengthUsed;
            if (at == d.encoded.size() && h.destinationLengthUsed == 0)
                break;
        }
        SxAcm::StreamClose(stream, 0);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(produced);
}
BENCHMARK(StreamDecodeIma)->Unit(benchmark::kMillisecond);

void DecoderReadIma(benchmark::State& state)
{
    Data& d = Shared();
    std::vector<float> block(8192 * Channels);
    int64_t produced = 0;
    for (auto _ : state) {
        std::unique_ptr<SequentialDecoder> decoder(
            CreateAcmDecoder(new CodecFileReader(d.path.c_str(), 0, 0), d.Format()));
        decoder->Open();
        // Read returns a count of frames, and zero ends the loop; a full block of 8192 frames adds
        // 8192 x 2 x 4 = 65536 bytes.
        while (const int got = decoder->Read(block.data(), 8192))
            produced += int64_t{got} * Channels * 4;
        decoder->Close();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(produced);
}
BENCHMARK(DecoderReadIma)->Unit(benchmark::kMillisecond);

void MemcpyDecoded(benchmark::State& state)
{
    const size_t bytes = static_cast<size_t>(Shared().FloatBytes());
    // Filling both buffers here touches their memory before timing starts.
    std::vector<char> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}
BENCHMARK(MemcpyDecoded)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
