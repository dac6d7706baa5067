// The codec family reads whatever bytes a file holds. Every input is decoded by one member over a data window of a
// real file or of memory, with reads and seeks the input chooses, and what comes out is encoded again. Nothing may
// crash, read or write out of bounds, hang, or cross the file-object interface as an exception; results must keep
// their contracts (at most the frames asked for, statuses within range, whole frames of plain data).
//
// Input: 16 header bytes, then the data.
//   0 member, 1 channels (bit 0) and source (bit 1: memory), 2-3 data offset, 4-5 data length (0 = to the end),
//   6-7 total frames of the sequential member, 8-15 one operation each (read, seek, read to the end).
#include "formats/AudioBase.h"
#include "formats/Codec.h"
#include "platform/system/ByteOrder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// The same data window over bytes in memory.
class MemoryReader : public CodecReader {
public:
    MemoryReader(const uint8_t* bytes, size_t size, int64_t offset, int64_t length) : data(bytes)
    {
        start = std::min<int64_t>(offset, static_cast<int64_t>(size));
        stop = length == 0 ? static_cast<int64_t>(size) : std::min<int64_t>(start + length, static_cast<int64_t>(size));
        at = start;
    }
    void Open() override { at = start; }
    void Close() override {}
    bool Seek(int64_t offset) override
    {
        if (offset < 0 || offset > stop - start)
            return false;
        at = start + offset;
        return true;
    }
    int Read(void* buffer, int bytes) override
    {
        const int n = static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(bytes, stop - at)));
        std::memcpy(buffer, data + at, static_cast<size_t>(n));
        at += n;
        return n;
    }
    void Rename(const char*, const char*) override {}

private:
    const uint8_t* data;
    int64_t start, stop, at;
};

class MemoryWriter : public CodecWriter {
public:
    void Open() override {}
    void Close() override {}
    void Write(const void*, int bytes) override
    {
        Check(bytes >= 0);
        total += bytes;
    }
    int64_t total = 0;
};

// A compressed-stream codec whose behaviour the data chooses, well-behaved or not: each step looks at its first
// input byte to decide what it consumes and produces, and claims impossible counts now and then.
class ChoosyDecoder : public SequentialDecoder {
public:
    ChoosyDecoder(CodecReader* r, int channels, int64_t total) : SequentialDecoder(r, channels, 16, 1, total) {}

protected:
    void Decode(const uint8_t* input, uint8_t* output, int* inBytes, int* outBytes, bool last) override
    {
        const int in = *inBytes;
        const int room = *outBytes;
        Check(in >= 0 && room >= 0);
        const int mode = in > 0 ? input[0] % 9 : (last ? 1 : 0);
        int consumed = 0, produced = 0;
        switch (mode) {
        case 0: // nothing left to do
            break;
        case 1: // a flushing codec at the end: a little output, then nothing
            produced = flushes++ < 3 ? std::min(room, 8 * channels) : 0;
            break;
        case 2:
            consumed = in;
            produced = std::min(room, in * 2 / (4 * channels) * 4 * channels);
            break;
        case 3:
            consumed = (in + 1) / 2;
            break;
        case 4:
            produced = std::min(room, 4 * channels);
            break;
        case 5:
            consumed = in + 1; // more than it was given
            break;
        case 6:
            consumed = 1;
            produced = room + 4; // more than there is room for (only claimed)
            break;
        case 7:
            consumed = std::min(in, 3);
            produced = std::min(room, 3); // part of a frame
            break;
        default:
            consumed = 1;
            produced = std::min(room, 4 * channels);
            break;
        }
        // Only ever write within the room given.
        const int writable = std::min(produced, room);
        for (int i = 0; i < writable; ++i)
            output[i] = in > 0 ? input[i % in] : static_cast<uint8_t>(i);
        *inBytes = consumed;
        *outBytes = produced;
    }

private:
    int flushes = 0;
};

// Blocks of 6 bytes giving 2 frames; the first byte of a pass chooses a misbehaviour now and then.
class ChoosyBlocks : public BlockDecoder {
public:
    ChoosyBlocks(CodecReader* r, int channels) : BlockDecoder(r, channels, 4096, 2, 6) {}

protected:
    void Decode(const uint8_t* input, uint8_t* output, int* inBytes, int* outBytes, bool) override
    {
        const int in = *inBytes;
        const int room = *outBytes;
        const int blocks = std::min(in / 6, room / (8 * channels));
        const int mode = in > 0 ? input[0] % 5 : 0;
        for (int i = 0; i < blocks * 8 * channels; ++i)
            output[i] = input[i % in];
        *inBytes = mode == 1 ? 0 : mode == 2 ? in + 6 : blocks * 6;
        *outBytes = mode == 1 ? 0 : mode == 3 ? room + 1 : blocks * 8 * channels;
    }
};

struct Member {
    int bytesPerSample; // 0: compressed, no fixed size
    AudioDecoder* (*decoder)(CodecReader*, int channels, int64_t total);
    AudioEncoder* (*encoder)(CodecWriter*, int channels);
};

template <class T> Member Plain()
{
    return {sizeof(T), [](CodecReader* r, int c, int64_t) -> AudioDecoder* { return new BasicDecoder<T>(r, c); },
            [](CodecWriter* w, int c) -> AudioEncoder* { return new BasicEncoder<T>(w, c); }};
}

template <class T> Member Swapped()
{
    return {sizeof(T), [](CodecReader* r, int c, int64_t) -> AudioDecoder* { return new BasicSwapDecoder<T>(r, c); },
            [](CodecWriter* w, int c) -> AudioEncoder* { return new BasicSwapEncoder<T>(w, c); }};
}

const Member Family[] = {
    Plain<char>(),
    Plain<unsigned char>(),
    Plain<short>(),
    Swapped<short>(),
    Plain<unsigned short>(),
    Swapped<unsigned short>(),
    Plain<pcm12>(),
    Swapped<pcm12>(),
    Plain<pcmu12>(),
    Swapped<pcmu12>(),
    Plain<pcm24>(),
    Swapped<pcm24>(),
    Plain<int>(),
    Swapped<int>(),
    Plain<float>(),
    Swapped<float>(),
    Plain<double>(),
    Swapped<double>(),
    {1,
     [](CodecReader* r, int c, int64_t) -> AudioDecoder* {
         return new BasicDecoderFn<unsigned char>(r, c, MuLawToFloat);
     },
     [](CodecWriter* w, int c) -> AudioEncoder* { return new BasicEncoderFn<unsigned char>(w, c, FloatToMuLaw); }},
    {1,
     [](CodecReader* r, int c, int64_t) -> AudioDecoder* {
         return new BasicDecoderFn<unsigned char>(r, c, ALawToFloat);
     },
     [](CodecWriter* w, int c) -> AudioEncoder* { return new BasicEncoderFn<unsigned char>(w, c, FloatToALaw); }},
    {1,
     [](CodecReader* r, int c, int64_t) -> AudioDecoder* {
         return new BasicDecoderFn<unsigned char>(r, c, IsdnALawToFloat);
     },
     [](CodecWriter* w, int c) -> AudioEncoder* { return new BasicEncoderFn<unsigned char>(w, c, FloatToIsdnALaw); }},
    {4, [](CodecReader* r, int c, int64_t) -> AudioDecoder* { return new BasicDecoder<float>(r, c); },
     [](CodecWriter* w, int c) -> AudioEncoder* { return new PassthroughEncoder(w, c); }},
    {0, [](CodecReader* r, int c, int64_t total) -> AudioDecoder* { return new ChoosyDecoder(r, c, total); },
     [](CodecWriter* w, int c) -> AudioEncoder* { return new PassthroughEncoder(w, c); }},
    {0, [](CodecReader* r, int c, int64_t) -> AudioDecoder* { return new ChoosyBlocks(r, c); },
     [](CodecWriter* w, int c) -> AudioEncoder* { return new BasicEncoder<short>(w, c); }},
};
constexpr int FamilySize = sizeof(Family) / sizeof(Family[0]);

// The file type under test: no header of its own, the member and window come from the fuzz input.
class FuzzFile : public AudioBase {
public:
    std::unique_ptr<CodecReader> source;
    const Member* member = nullptr;
    int channels = 1;
    int64_t total = 0;

    const char* GetName() noexcept override { return "Fuzz"; }
    // The byte source is the test's own, whatever the name.
    int OpenRead(const char*, Sap::Format*) noexcept override
    {
        return Status([&] {
            StartDecoder(std::unique_ptr<AudioDecoder>(member->decoder(source.release(), channels, total)), 0);
        });
    }
    int ReadHeader(const SourceRef&, Sap::Format* format) override { return OpenRead(nullptr, format); }
    int OpenWrite(const char*, Sap::Format*) noexcept override
    {
        return Status(
            [&] { StartEncoder(std::unique_ptr<AudioEncoder>(member->encoder(new MemoryWriter, channels))); });
    }
    Sap::FormatList* CreateFormatList() noexcept override { return nullptr; }
    Sap::Format* GetFormat() noexcept override { return nullptr; }
};

const std::string& ScratchFile()
{
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("sxcodecfuzz-" + std::to_string(getpid()) + ".bin")).string();
    return path;
}

bool IsStatus(int s)
{
    return s >= 0 && s <= 23;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 16)
        return 0;
    const uint8_t* const header = data;
    const uint8_t* const body = data + 16;
    const size_t bodySize = size - 16;

    FuzzFile file;
    file.member = &Family[header[0] % FamilySize];
    file.channels = 1 + (header[1] & 1);
    const bool memory = (header[1] & 2) != 0;
    const int64_t offset = SxSys::GetLe16(header + 2);
    const int64_t length = SxSys::GetLe16(header + 4);
    file.total = SxSys::GetLe16(header + 6);

    if (memory) {
        file.source = std::make_unique<MemoryReader>(body, bodySize, offset, length);
    } else {
        FILE* f = std::fopen(ScratchFile().c_str(), "wb");
        if (f == nullptr)
            return 0;
        std::fwrite(body, 1, bodySize, f);
        std::fclose(f);
        file.source = std::make_unique<CodecFileReader>(ScratchFile().c_str(), offset, length);
    }
    if (file.OpenRead(nullptr, nullptr) != 0)
        return 0;

    // What a plain member must deliver from frame 0 to the end of its window.
    int64_t windowBytes = std::max<int64_t>(0, static_cast<int64_t>(bodySize) - offset);
    if (length != 0)
        windowBytes = std::min(windowBytes, length);
    const int bytes = file.member->bytesPerSample;
    const int64_t plainFrames = bytes > 0 ? windowBytes / (bytes * file.channels) : -1;

    std::vector<float> decoded;
    std::vector<float> buffer(2 * 5000 + 2);
    bool fromStart = true; // delivered frames are counted from frame 0 in order
    int64_t delivered = 0;
    for (int op = 8; op < 16; ++op) {
        const uint8_t code = header[op];
        if (code < 0x80) {
            const int frames = code * 37 % 5000 + 1;
            const int n = file.Read(buffer.data(), frames);
            Check(n >= -23 && n <= frames);
            if (n < 0)
                Check(IsStatus(-n));
            if (n > 0) {
                decoded.insert(decoded.end(), buffer.begin(),
                               buffer.begin() + static_cast<ptrdiff_t>(n) * file.channels);
                delivered += n;
            }
            if (bytes > 0 && fromStart)
                Check(n == std::min<int64_t>(frames, plainFrames - (delivered - std::max(n, 0))));
        } else if (code < 0xC0) {
            const int64_t frame = (code & 0x3F) * 97 - 50;
            const int s = file.Seek(frame);
            Check(IsStatus(s));
            fromStart = s == 0 && frame == 0;
            delivered = 0;
        } else {
            int n = 0;
            for (int guard = 0; guard < 100000; ++guard) {
                n = file.Read(buffer.data(), 4999);
                Check(n >= -23 && n <= 4999);
                if (n <= 0)
                    break;
                delivered += n;
                if (decoded.size() < 200000)
                    decoded.insert(decoded.end(), buffer.begin(),
                                   buffer.begin() + static_cast<ptrdiff_t>(n) * file.channels);
            }
            Check(n <= 0); // the stream ended (or failed) long before the guard
            if (bytes > 0 && fromStart && n == 0)
                Check(delivered == plainFrames);
        }
    }
    Check(file.CloseRead() >= 0);
    Check(file.Read(buffer.data(), 1) == -Serr::StatusNotAvailable);
    Check(file.GetLength() == 0);

    // Whatever came out goes back through the member's encoder, NaNs and all.
    if (file.OpenWrite(nullptr, nullptr) == 0) {
        const size_t frames = decoded.size() / static_cast<size_t>(file.channels);
        if (frames > 0)
            Check(IsStatus(file.Write(decoded.data(), static_cast<int>(frames))));
        Check(IsStatus(file.CloseWrite()));
    }
    return 0;
}
