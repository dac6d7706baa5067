// The host's settings streams. A plug-in object writes its settings as one opaque block of bytes; the host keeps
// the block as one binary value of the settings store (a preset, a chain member, a save format's attributes).
// The streams add nothing to the block: no header, length or type tag.
//
// Stream operations never throw: a failure, including running out of memory, answers false. Only the reading
// constructors throw Sbase::ConfigException, for a value that is absent or cannot be read as a block.
#pragma once

#include "engine/SXRegistry.h"
#include "sdk/Sbase.h"

#include <bit>
#include <cstdint>
#include <memory>
#include <string_view>
#include <type_traits>

class SXReadConfig final : public Sbase::ConfigRead {
public:
    // Reads the value of that name in the key (relative to the settings root; created when missing).
    SXReadConfig(std::string_view keyPath, std::string_view valueName);
    // Reads the value of that name in an open key.
    SXReadConfig(const SXRegistry& registry, std::string_view valueName);
    SXReadConfig(const SXReadConfig&) = delete;
    SXReadConfig& operator=(const SXReadConfig&) = delete;
    ~SXReadConfig() = default;

    // Copies bytes up to the next NUL, `max` bytes or the end of the block; the NUL stays in the stream and no
    // terminator is written. False only when no bytes are left.
    bool ReadString(char* buffer, int max) noexcept override;
    // Copies exactly n bytes; when fewer are left, false and nothing is consumed.
    bool Read(void* data, int n) noexcept override;

    int BytesLeft() const { return left_; }

private:
    void Load(const SXRegistry& registry, std::string_view valueName);

    const uint8_t* cursor_ = nullptr;
    std::unique_ptr<uint8_t[]> buffer_; // the whole value plus one spare byte
    int left_ = 0;
};

class SXWriteConfig final : public Sbase::ConfigWrite {
public:
    SXWriteConfig() = default;
    SXWriteConfig(const SXWriteConfig&) = delete;
    SXWriteConfig& operator=(const SXWriteConfig&) = delete;
    ~SXWriteConfig() = default;

    // Appends the text and its NUL; a null text counts as empty.
    bool WriteString(const char* text) noexcept override;
    // Appends n bytes; false for null data or a negative count.
    bool Write(const void* data, int n) noexcept override;

    // Stores the bytes written as one binary value (replacing an older one). Raises Registry::Error when the
    // store cannot be written.
    void SaveToKey(std::string_view keyPath, std::string_view valueName) const;
    void SaveToRegistry(SXRegistry& registry, std::string_view valueName) const;

    const uint8_t* Data() const { return buffer_.get(); }
    int Used() const { return used_; }
    int Capacity() const { return capacity_; }

private:
    bool Grow(int n) noexcept;

    std::unique_ptr<uint8_t[]> buffer_;
    int used_ = 0;
    int capacity_ = 0;
};

// Typed fields of a settings block: always little-endian, one field at a time, never a copied struct, so a block
// means the same on every build. A stream that answers false raises Sbase::ConfigException.
template <class T>
concept ConfigField = std::is_arithmetic_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, long double>;

template <ConfigField T> void WriteConfigField(Sbase::ConfigWrite* stream, T value)
{
    using Bits = std::conditional_t<
        sizeof(T) == 1, uint8_t,
        std::conditional_t<sizeof(T) == 2, uint16_t, std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;
    const Bits bits = std::bit_cast<Bits>(value);
    uint8_t bytes[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i)
        bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
    if (!stream || !stream->Write(bytes, static_cast<int>(sizeof(T))))
        throw Sbase::ConfigException();
}

template <ConfigField T> void ReadConfigField(Sbase::ConfigRead* stream, T& value)
{
    using Bits = std::conditional_t<
        sizeof(T) == 1, uint8_t,
        std::conditional_t<sizeof(T) == 2, uint16_t, std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;
    uint8_t bytes[sizeof(T)];
    if (!stream || !stream->Read(bytes, static_cast<int>(sizeof(T))))
        throw Sbase::ConfigException();
    Bits bits = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        bits |= static_cast<Bits>(static_cast<Bits>(bytes[i]) << (8 * i));
    value = std::bit_cast<T>(bits);
}
