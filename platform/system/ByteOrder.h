// Little-endian and big-endian numbers in byte buffers: reading and writing fixed-width unsigned values at a
// pointer, swapping the bytes of a value, and a growing byte buffer that file headers, settings records and test
// fixtures are assembled in. Every file format of the program goes through these, whatever the processor's own
// order. Header only, the C++ library alone; callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace SxSys {

// ---- values at a pointer ----

constexpr uint16_t GetLe16(const uint8_t* p) noexcept
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
constexpr uint32_t GetLe24(const uint8_t* p) noexcept
{
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
}
constexpr uint32_t GetLe32(const uint8_t* p) noexcept
{
    return uint32_t{GetLe16(p)} | uint32_t{GetLe16(p + 2)} << 16;
}
constexpr uint64_t GetLe64(const uint8_t* p) noexcept
{
    return uint64_t{GetLe32(p)} | uint64_t{GetLe32(p + 4)} << 32;
}
constexpr uint16_t GetBe16(const uint8_t* p) noexcept
{
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
constexpr uint32_t GetBe24(const uint8_t* p) noexcept
{
    return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | uint32_t{p[2]};
}
constexpr uint32_t GetBe32(const uint8_t* p) noexcept
{
    return uint32_t{GetBe16(p)} << 16 | uint32_t{GetBe16(p + 2)};
}
constexpr uint64_t GetBe64(const uint8_t* p) noexcept
{
    return uint64_t{GetBe32(p)} << 32 | uint64_t{GetBe32(p + 4)};
}

constexpr void PutLe16(uint8_t* p, uint16_t v) noexcept
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
constexpr void PutLe24(uint8_t* p, uint32_t v) noexcept
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
}
constexpr void PutLe32(uint8_t* p, uint32_t v) noexcept
{
    PutLe16(p, static_cast<uint16_t>(v));
    PutLe16(p + 2, static_cast<uint16_t>(v >> 16));
}
constexpr void PutLe64(uint8_t* p, uint64_t v) noexcept
{
    PutLe32(p, static_cast<uint32_t>(v));
    PutLe32(p + 4, static_cast<uint32_t>(v >> 32));
}
constexpr void PutBe16(uint8_t* p, uint16_t v) noexcept
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
constexpr void PutBe24(uint8_t* p, uint32_t v) noexcept
{
    p[0] = static_cast<uint8_t>(v >> 16);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v);
}
constexpr void PutBe32(uint8_t* p, uint32_t v) noexcept
{
    PutBe16(p, static_cast<uint16_t>(v >> 16));
    PutBe16(p + 2, static_cast<uint16_t>(v));
}
constexpr void PutBe64(uint8_t* p, uint64_t v) noexcept
{
    PutBe32(p, static_cast<uint32_t>(v >> 32));
    PutBe32(p + 4, static_cast<uint32_t>(v));
}

// ---- swapping ----

constexpr uint16_t Swap16(uint16_t v) noexcept
{
    return static_cast<uint16_t>(v << 8 | v >> 8);
}
constexpr uint32_t Swap32(uint32_t v) noexcept
{
    return __builtin_bswap32(v);
}
constexpr uint64_t Swap64(uint64_t v) noexcept
{
    return __builtin_bswap64(v);
}

// ---- a growing buffer ----

// Bytes appended at the end in either order, with room to fill in a size field once what it counts is known.
class ByteWriter {
public:
    std::vector<uint8_t> bytes;

    size_t Size() const noexcept { return bytes.size(); }
    const uint8_t* Data() const noexcept { return bytes.data(); }

    // A four-character chunk or record id, as written (no terminator).
    void Id(const char* id) { std::memcpy(Grow(4), id, 4); }
    void Raw(const void* data, size_t n)
    {
        if (n > 0)
            std::memcpy(Grow(n), data, n);
    }
    void Zeros(size_t n) { bytes.resize(bytes.size() + n); }
    void U8(uint8_t v) { *Grow(1) = v; }

    void Le16(uint16_t v) { PutLe16(Grow(2), v); }
    void Le24(uint32_t v) { PutLe24(Grow(3), v); }
    void Le32(uint32_t v) { PutLe32(Grow(4), v); }
    void Le64(uint64_t v) { PutLe64(Grow(8), v); }
    void Be16(uint16_t v) { PutBe16(Grow(2), v); }
    void Be24(uint32_t v) { PutBe24(Grow(3), v); }
    void Be32(uint32_t v) { PutBe32(Grow(4), v); }
    void Be64(uint64_t v) { PutBe64(Grow(8), v); }

    // Overwrites four bytes already written at `at` (a size field written as a placeholder).
    void PatchLe32(size_t at, uint32_t v) noexcept { PutLe32(bytes.data() + at, v); }
    void PatchBe32(size_t at, uint32_t v) noexcept { PutBe32(bytes.data() + at, v); }

private:
    uint8_t* Grow(size_t n)
    {
        bytes.resize(bytes.size() + n);
        return bytes.data() + bytes.size() - n;
    }
};

} // namespace SxSys
