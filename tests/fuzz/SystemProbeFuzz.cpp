// System decoding opens whatever media file libavformat recognises: every input is written as a file under one of
// the System type's extensions, opened through the media decoder (the probe's road: the container must be
// recognised with confidence, only the file protocol may be used), given each PCM kind in turn, decoded, sought and
// decoded again. Nothing may crash, read out of bounds or hang; the decoder keeps its contracts (one or two
// channels, whole frames, an end).
//
// Input: byte 0 chooses the file's extension, the rest is the file.
#include "platform/media/MediaDecoder.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

constexpr const char* kExtensions[] = {".mp2", ".m4a", ".ac3", ".avi", ".aac", ".mpg", ".wav", ".bin"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const char* extension = kExtensions[data[0] % (sizeof kExtensions / sizeof kExtensions[0])];
    const std::string path =
        (std::filesystem::temp_directory_path() / ("sxsystemfuzz-" + std::to_string(getpid()) + extension)).string();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    const bool written = size == 1 || std::fwrite(data + 1, 1, size - 1, f) == size - 1;
    std::fclose(f);
    if (!written)
        return 0;

    SxMedia::MediaDecoder decoder;
    if (decoder.Open(path) == SxMedia::OpenResult::Ok) {
        Check(decoder.Channels() == 1 || decoder.Channels() == 2);
        Check(decoder.Rate() > 0);
        int64_t duration = 0;
        decoder.Duration(duration);
        const SxMedia::PcmKind kinds[] = {SxMedia::PcmKind::Float32, SxMedia::PcmKind::Int16, SxMedia::PcmKind::UInt8};
        const SxMedia::PcmKind kind = kinds[size % 3];
        Check(decoder.SetFormat(kind));
        int64_t bytes = 0;
        for (int pass = 0; pass < 2; ++pass) {
            for (int buffers = 0; buffers < 200 && bytes < (1 << 22); ++buffers) {
                const uint8_t* pcm = nullptr;
                const int got = decoder.NextBuffer(pcm);
                if (got <= 0)
                    break;
                Check(pcm != nullptr && got % decoder.FrameBytes() == 0);
                bytes += got;
            }
            decoder.Seek(pass == 0 ? 10000000 : 0);
        }
    }
    decoder.Close();
    std::remove(path.c_str());
    return 0;
}
