// The codec manager the WAV and MPEG types convert compressed audio through: format tags of the RIFF WAVE world
// mapped onto libavcodec's decoders and encoders, conversion streams between a compressed format block and 16-bit
// or 32-bit float PCM, size queries, and the enumeration of format tags and of the formats an encoder offers.
// Results are the manager's result codes (0 = success); nothing here throws.
//
// A conversion stream takes source bytes and fills a destination buffer described by a StreamHeader. A stream may
// hold converted bytes that did not fit the destination; they come out first on the next conversion, so a caller
// that keeps converting (with an empty source at the end) loses nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace SxAcm {

#pragma pack(push, 1)
// The RIFF WAVE format record; `extraSize` extra bytes follow it in memory. A block of tag 1 (PCM) may be only
// 16 bytes long: its extra-size field is never read.
struct WaveFormatEx {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraSize;
};
#pragma pack(pop)
static_assert(sizeof(WaveFormatEx) == 18);

constexpr uint16_t kTagPcm = 1;
constexpr uint16_t kTagFloat = 3;

// Bytes a block occupies: 16 for tag 1, else 18 + its extra size.
size_t FormatSize(const WaveFormatEx* format);

using Result = uint32_t;
enum : Result {
    kOk = 0,
    kError = 1,
    kBadHandle = 5,
    kNoMemory = 7,
    kNotSupported = 8,
    kInvalidFlag = 10,
    kInvalidParam = 11,
    kNotPossible = 512,
    kBusy = 513,
    kUnprepared = 514,
};

// StreamOpen flags.
enum : uint32_t { kOpenQuery = 0x1, kOpenNonRealtime = 0x4 };
// StreamSize flags: which side the given count describes.
enum : uint32_t { kSizeSource = 0x0, kSizeDestination = 0x1 };
// StreamConvert flags. Block-align converts whole source blocks only; end also converts a partial last block and
// drains what the codec still holds.
enum : uint32_t { kConvertBlockAlign = 0x4, kConvertStart = 0x10, kConvertEnd = 0x20 };
// StreamHeader status bits.
enum : uint32_t { kHeaderDone = 0x10000, kHeaderPrepared = 0x20000 };
// Support flags of a format tag.
enum : uint32_t { kSupportCodec = 0x1 };
// Detail queries.
enum : uint32_t { kDetailsIndex = 0x0, kDetailsFormatTag = 0x1, kDetailsFormat = 0x1 };
// FormatEnum flags: only formats of the details' format tag.
enum : uint32_t { kEnumFormatTag = 0x10000 };

// A driver handle; null lets the manager choose. The manager has one driver of its own (libavcodec), so the only
// handle it accepts is null.
struct Driver;
// An open conversion stream.
struct Stream;

// One conversion. The caller fills the buffers and lengths, prepares the header for them, and reads the used
// lengths after each conversion. A prepared header converts only with the buffers it was prepared for and with
// lengths no larger than the prepared ones.
struct StreamHeader {
    uint32_t size = sizeof(StreamHeader);
    uint32_t status = 0;
    uint8_t* source = nullptr;
    uint32_t sourceLength = 0;
    uint32_t sourceLengthUsed = 0;
    uint8_t* destination = nullptr;
    uint32_t destinationLength = 0;
    uint32_t destinationLengthUsed = 0;
    // Recorded by PrepareHeader.
    uint8_t* preparedSource = nullptr;
    uint32_t preparedSourceLength = 0;
    uint8_t* preparedDestination = nullptr;
    uint32_t preparedDestinationLength = 0;
};

struct FormatTagDetails {
    uint32_t size = sizeof(FormatTagDetails);
    uint32_t formatTagIndex = 0;
    uint32_t formatTag = 0;
    uint32_t formatSize = 0; // largest block of the tag
    uint32_t support = 0;    // kSupportCodec
    uint32_t standardFormats = 0;
    char name[48] = {};
};

struct FormatDetails {
    uint32_t size = sizeof(FormatDetails);
    uint32_t formatIndex = 0;
    uint32_t formatTag = 0;
    uint32_t support = 0;
    WaveFormatEx* format = nullptr; // the caller's buffer
    uint32_t formatSize = 0;        // its size in bytes
    char text[128] = {};
};

// The largest format block any tag offers.
uint32_t MaxFormatSize();

// Calls `callback` for every format tag in turn until it answers false. Flags must be 0.
Result FormatTagEnum(Driver* driver, FormatTagDetails& details,
                     const std::function<bool(const FormatTagDetails&)>& callback, uint32_t flags);
// Fills the details of the tag named by details.formatTag (kDetailsFormatTag) or of the tag at
// details.formatTagIndex (kDetailsIndex); kNotSupported for an unknown tag or an index past the end.
Result GetFormatTagDetails(Driver* driver, FormatTagDetails& details, uint32_t flags);
// Calls `callback` for every standard format of details.formatTag (flag kEnumFormatTag), the block copied into
// details.format (which must hold details.formatSize bytes, at least the tag's largest block). The standard formats
// of a tag are the ones its encoder accepts, so every one of them can be saved.
Result FormatEnum(Driver* driver, FormatDetails& details, const std::function<bool(const FormatDetails&)>& callback,
                  uint32_t flags);
// Describes the block at details.format (kDetailsFormat): its text and support. kNotSupported when no codec knows
// its tag.
Result GetFormatDetails(Driver* driver, FormatDetails& details, uint32_t flags);

// Opens a stream that converts `source` blocks into `destination` ones. One side is 16-bit PCM (tag 1) or 32-bit
// float PCM (tag 3) with the other side's channels and rate; the other is a compressed format: decoding when it
// is the source, encoding when it is the destination. kNotPossible when no codec converts the pair. With
// kOpenQuery nothing stays open and `stream` may be null.
Result StreamOpen(Stream** stream, Driver* driver, const WaveFormatEx* source, const WaveFormatEx* destination,
                  uint32_t flags);
Result StreamClose(Stream* stream, uint32_t flags);
// Forgets everything the stream holds, so the next conversion starts afresh (after a seek).
Result StreamReset(Stream* stream, uint32_t flags);
// The destination bytes `bytes` source bytes give (kSizeSource), or the source bytes that fill `bytes`
// destination bytes (kSizeDestination; never less than one block).
Result StreamSize(Stream* stream, uint32_t bytes, uint32_t* outBytes, uint32_t flags);
Result StreamPrepareHeader(Stream* stream, StreamHeader* header, uint32_t flags);
Result StreamUnprepareHeader(Stream* stream, StreamHeader* header, uint32_t flags);
// Converts from header->source into header->destination; kUnprepared unless the header is prepared for these
// buffers. Sets the used lengths and the done bit.
Result StreamConvert(Stream* stream, StreamHeader* header, uint32_t flags);

} // namespace SxAcm
