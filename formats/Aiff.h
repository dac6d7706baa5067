// The IFF-based sound types: AIFF ("Apple"), AIFF-C ("Apple-C") and Amiga 8SVX ("Amiga"), one file object for all
// three. The registrations differ only in the kind they give the object; a file given by path is probed by the
// Apple registration and read as the kind its form type names. Cue points travel in MARK and COMT chunks, the
// information fields in text chunks. Numbers are big-endian.
#pragma once

#include "formats/AudioBase.h"
#include "formats/AudioRegister.h"
#include "formats/FormatList.h"
#include "platform/system/ByteOrder.h"
#include "sdk/Sap.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The kinds of IFF sound file.
enum class AiffKind : int { Amiga = 0, Apple = 1, AppleC = 2 };

class AiffFormat : public Sap::Format {
public:
    AiffFormat() = default;
    // Bits, flags, rate, channels, kind and compression; the description starts empty.
    AiffFormat(const AiffFormat& other);
    AiffFormat& operator=(const AiffFormat& other);

    int SetChannels(int count) noexcept override; // 1 or 2
    int SetRate(int hz) noexcept override;        // 1..192000, 1..65535 for 8SVX
    int SetBitRate(int bitsPerSecond) noexcept override;
    uint32_t GetFlags() noexcept override { return flags; }
    int GetChannels() noexcept override { return channels; }
    int GetRate() noexcept override { return rate; }
    int GetBitRate() noexcept override;
    bool Equals(const Sap::Format* other) noexcept override;
    Sap::Format* Clone() noexcept override;
    const char* GetTypeName() noexcept override;
    const char* GetDescription() noexcept override;
    const char* GetExtension() noexcept override;

    // The compression id as four characters ("NONE", "sowt", ...).
    std::string Compression() const { return std::string(compression, 4); }
    void SetCompression(const char* id) noexcept;

    char description[120] = {};
    int bits = 16;
    int channels = 2;
    int rate = 0; // 0 = any
    AiffKind kind = AiffKind::Apple;
    uint32_t flags = Sap::FormatAnyRate;
    char compression[4] = {'N', 'O', 'N', 'E'};
};

// The formats of a kind: PCM of 8 to 32 bits (Apple, Apple-C), the AIFF-C compressions, or 8-bit 8SVX.
class AiffFormatList : public OwnedFormatList<AiffFormat> {
public:
    explicit AiffFormatList(AiffKind kind);
};

class Aiff : public AudioBase {
public:
    explicit Aiff(AiffKind kind = AiffKind::Apple) : kind(kind) {}
    ~Aiff() override;

    // The type name of the kind (after reading: of the kind the file holds).
    const char* GetName() noexcept override;
    uint32_t GetAbilities() noexcept override { return kAbilities; }

    int OpenWrite(const char* path, Sap::Format* format) noexcept override;
    int CloseWrite() noexcept override;
    Sap::FormatList* CreateFormatList() noexcept override;
    Sap::Format* GetFormat() noexcept override;

    static constexpr uint32_t kAbilities = 0x3C0;

    AiffKind kind;
    AiffFormat readFormat;
    AiffFormat writeFormat;

private:
    struct Walk;
    // Reading, phase by phase; each answers 0 to go on or the status to stop with.
    // Reads the kind the form type names; the format argument is ignored.
    int ReadHeader(const SourceRef& source, Sap::Format* format) override;
    int ReadFormHeader(SourceCursor& file, int64_t fileSize, int64_t& formEnd);
    int WalkChunks(SourceCursor& file, int64_t fileSize, int64_t formEnd, Walk& walk);
    int ReadComm(SourceCursor& file, int64_t size, int64_t fileSize, Walk& walk);
    int ReadSsnd(SourceCursor& file, int64_t start, int64_t size, Walk& walk);
    int Read8svxChunk(SourceCursor& file, const uint8_t* id, int64_t start, int64_t size, Walk& walk);
    void ReadMarkers(SourceCursor& file, int64_t size, Walk& walk);
    void ReadComments(SourceCursor& file, int64_t size, Walk& walk);
    void ReadInfoChunk(SourceCursor& file, const uint8_t* id, int64_t size);
    int CheckSamples(int walked, Walk& walk);
    int StartReading(const SourceRef& source, const Walk& walk);
    void AddCues(const Walk& walk);
    // Writing, phase by phase.
    void WriteHeader();
    void FinishWriting();
    void AppendCueChunks(SxSys::ByteWriter& tail) const;
    void AppendInfoChunks(SxSys::ByteWriter& tail) const;

    bool sizeAsked = false;   // the damaged-size question has been asked for this file
    int64_t frameCountAt = 0; // where the frame count of the file being written goes
};

// The 80-bit IEEE extended number of a sample rate, big-endian as the COMM chunk holds it; NaN for an infinity or
// NaN. And the other way, exact for every rate of up to 32 bits.
double ReadExtended(const uint8_t* bytes) noexcept;
void WriteExtended(uint8_t* bytes, uint32_t value) noexcept;

// The registrations: "Apple" (kind 1, "aiff, aif"), "Apple-C" (kind 2, "aifc, afc"), "Amiga" (kind 0, "iff",
// registered with 0x1C0); all three with the IFF header probe.
const AudioRegister* AppleRegister();
const AudioRegister* AppleCRegister();
const AudioRegister* AmigaRegister();
