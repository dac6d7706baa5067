// The stored record of an effect's settings, derived from its field table (EffectSettings.h): the fields in table
// order, each little-endian in its own width, nothing between them, so a record means the same on every build. A
// record may begin with a version word or end with fields older records lack: the effect writes and reads those
// itself around the table's fields.
#pragma once

#include "effects/EffectSettings.h"
#include "plugins/ConfigStream.h"

#include <bit>
#include <cstdint>
#include <type_traits>

namespace SettingsRecord {

// The record's length in bytes: of every field, or of the first n.
template <class S> constexpr int Bytes = Table<S>::Bytes;
template <class S> constexpr int BytesOf(int n)
{
    return Table<S>::BytesOf(n);
}
// The length of the version word that some effects' records begin with.
constexpr int VersionBytes = sizeof(int32_t);

// Writes the fields in table order; a stream that refuses raises Sbase::ConfigException.
template <class S> void Write(Sbase::ConfigWrite* stream, const S& settings)
{
    S::Fields().ForEach(Table<S>::Count, [&](const auto& field) {
        using T = std::remove_cvref_t<decltype(settings.*field.member)>;
        SettingValues<T>::ForEach(settings.*field.member, [&](const auto& value) { WriteConfigField(stream, value); });
    });
}

// Writes the record, after the version word when the effect's records begin with one: false, in place of the
// exception, when the stream refuses.
template <class S> bool TryWrite(Sbase::ConfigWrite* stream, const S& settings)
{
    try {
        Write(stream, settings);
        return true;
    } catch (const Sbase::ConfigException&) {
        return false;
    }
}
template <class S> bool TryWrite(Sbase::ConfigWrite* stream, int32_t version, const S& settings)
{
    try {
        WriteConfigField(stream, version);
        Write(stream, settings);
        return true;
    } catch (const Sbase::ConfigException&) {
        return false;
    }
}

// Sets the first n fields from the record's bytes (BytesOf(n) of them); the other fields stay as they are.
template <class S> void Decode(const uint8_t* bytes, S& settings, int n = Table<S>::Count)
{
    S::Fields().ForEach(n, [&](const auto& field) {
        using T = std::remove_cvref_t<decltype(settings.*field.member)>;
        SettingValues<T>::ForEach(settings.*field.member, [&](auto& value) {
            using V = std::remove_cvref_t<decltype(value)>;
            using Bits = std::conditional_t<
                sizeof(V) == 1, uint8_t,
                std::conditional_t<sizeof(V) == 2, uint16_t, std::conditional_t<sizeof(V) == 4, uint32_t, uint64_t>>>;
            Bits bits = 0;
            for (size_t i = 0; i < sizeof(V); ++i)
                bits |= static_cast<Bits>(static_cast<Bits>(bytes[i]) << (8 * i));
            value = std::bit_cast<V>(bits);
            bytes += sizeof(V);
        });
    });
}

// Reads the whole record, or nothing: false, the stream and the settings as they were, when fewer bytes are left.
// The range is not checked here.
template <class S> bool Read(Sbase::ConfigRead* stream, S& settings)
{
    uint8_t bytes[Bytes<S>];
    if (!stream || !stream->Read(bytes, Bytes<S>))
        return false;
    Decode(bytes, settings);
    return true;
}

// Reads the fields one after another, for a record whose fields follow a part the effect reads itself: a record
// that ends early raises Sbase::ConfigException, as every field read does. The range is not checked here.
template <class S> void ReadEach(Sbase::ConfigRead* stream, S& settings)
{
    S::Fields().ForEach(Table<S>::Count, [&](const auto& field) {
        using T = std::remove_cvref_t<decltype(settings.*field.member)>;
        SettingValues<T>::ForEach(settings.*field.member, [&](auto& value) { ReadConfigField(stream, value); });
    });
}

} // namespace SettingsRecord
