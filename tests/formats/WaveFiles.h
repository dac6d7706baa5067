// Helpers of the Wave tests: RIFF files assembled chunk by chunk, an asker that answers as told and counts, and
// reading a whole file through a file object.
#pragma once

#include "formats/Wave.h"
#include "platform/system/ByteOrder.h"
#include "sdk/Sap.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

namespace WaveFiles {

using Bytes = std::vector<uint8_t>;

// Little-endian values appended to a byte vector, and read back from it.
inline void Put16(Bytes& b, uint32_t v)
{
    b.resize(b.size() + 2);
    SxSys::PutLe16(b.data() + b.size() - 2, static_cast<uint16_t>(v));
}
inline void Put32(Bytes& b, uint32_t v)
{
    b.resize(b.size() + 4);
    SxSys::PutLe32(b.data() + b.size() - 4, v);
}
inline void PutId(Bytes& b, const char* id)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(id[i]));
}
// Two byte runs one after the other.
inline Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
inline uint32_t Get32(const Bytes& b, size_t at)
{
    return SxSys::GetLe32(b.data() + at);
}
inline uint16_t Get16(const Bytes& b, size_t at)
{
    return SxSys::GetLe16(b.data() + at);
}

// A chunk with its header; `declared` overrides the size field; a pad byte follows an odd payload unless told not
// to.
inline Bytes Chunk(const char* id, const Bytes& payload, int64_t declared = -1, bool pad = true)
{
    Bytes b;
    PutId(b, id);
    Put32(b, declared >= 0 ? static_cast<uint32_t>(declared) : static_cast<uint32_t>(payload.size()));
    b.insert(b.end(), payload.begin(), payload.end());
    if (pad && (payload.size() & 1))
        b.push_back(0);
    return b;
}

// The record of a "fmt " chunk; `extra` bytes follow an extra-size field unless `withExtraField` is false.
inline Bytes Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t blockAlign, uint16_t bits,
                 const Bytes& extra = {}, bool withExtraField = false, int extraSizeField = -1)
{
    Bytes b;
    Put16(b, tag);
    Put16(b, channels);
    Put32(b, rate);
    Put32(b, rate * blockAlign);
    Put16(b, blockAlign);
    Put16(b, bits);
    if (withExtraField || !extra.empty()) {
        Put16(b, extraSizeField >= 0 ? static_cast<uint32_t>(extraSizeField) : static_cast<uint32_t>(extra.size()));
        b.insert(b.end(), extra.begin(), extra.end());
    }
    return b;
}

// The 22 extensible bytes with a sub-format on the base GUID.
inline Bytes Extensible(uint16_t validBits, uint16_t subTag, bool baseGuid = true)
{
    Bytes b;
    Put16(b, validBits);
    Put32(b, 0);
    Put16(b, subTag);
    const uint8_t rest[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    b.insert(b.end(), rest, rest + 14);
    if (!baseGuid)
        b.back() ^= 0xFF;
    return b;
}

// "RIFF", size, "WAVE" and the chunks; `riffSize` overrides the size field.
inline Bytes Riff(std::initializer_list<Bytes> chunks, int64_t riffSize = -1)
{
    Bytes body;
    for (const Bytes& c : chunks)
        body.insert(body.end(), c.begin(), c.end());
    Bytes b;
    PutId(b, "RIFF");
    Put32(b, riffSize >= 0 ? static_cast<uint32_t>(riffSize) : static_cast<uint32_t>(body.size() + 4));
    PutId(b, "WAVE");
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

inline void WriteFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// 16-bit samples as bytes.
inline Bytes Samples16(std::initializer_list<int> values)
{
    Bytes b;
    for (int v : values)
        Put16(b, static_cast<uint16_t>(static_cast<int16_t>(v)));
    return b;
}

class CountingAsker : public Sap::Asker {
public:
    explicit CountingAsker(int answer) : answer(answer) {}
    int Ask(const char* question, int, int) noexcept override
    {
        ++asked;
        last = question ? question : "";
        return answer;
    }
    void Release() noexcept override {}

    int answer;
    int asked = 0;
    std::string last;
};

// Every frame the open file object delivers, in blocks of `block` frames.
inline std::vector<float> ReadAll(Sap::AudioFile& file, int channels, int block = 4096)
{
    std::vector<float> all;
    std::vector<float> buffer(static_cast<size_t>(block) * channels);
    for (;;) {
        const int got = file.Read(buffer.data(), block);
        if (got <= 0)
            break;
        all.insert(all.end(), buffer.begin(), buffer.begin() + static_cast<long>(got) * channels);
    }
    return all;
}

} // namespace WaveFiles
