// The RIFF WAVE file type: integer PCM of 8 to 32 bits (also in the extensible form), IEEE float of 32 and 64
// bits, A-law and µ-law, and every compressed format the codec manager converts. Cue points travel in a "cue "
// chunk with labels and notes in a LIST "adtl"; the twelve information fields in a LIST "INFO".
#pragma once

#include "formats/AudioBase.h"
#include "formats/AudioRegister.h"
#include "platform/system/ByteOrder.h"
#include "sdk/Sap.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One owned copy of a RIFF WAVE format record (the published little-endian layout: tag, channels, rate, bytes per
// second, block align, bits per sample, extra size, extra bytes). The bytes are always at least 18 long and
// zero-filled, so a short "fmt " chunk reads as zeros where it supplies nothing. A block may be absent.
class WaveFormatBlock {
public:
    static constexpr uint16_t TagPcm = 1;
    static constexpr uint16_t TagFloat = 3;
    static constexpr uint16_t TagALaw = 6;
    static constexpr uint16_t TagMuLaw = 7;
    static constexpr uint16_t TagExtensible = 0xFFFE;

    bool Present() const noexcept { return !bytes_.empty(); }
    void Clear() noexcept { bytes_.clear(); }
    // A block of `size` stored bytes from `data` (the rest up to 18 bytes zero). An extra size that reaches past
    // what was stored is cut down to what was stored.
    void Assign(const uint8_t* data, size_t size);
    // A zeroed block of a tag with `extra` extra bytes.
    void Make(uint16_t tag, uint16_t extra = 0);

    uint16_t Tag() const noexcept { return Get16(0); }
    uint16_t Channels() const noexcept { return Get16(2); }
    uint32_t Rate() const noexcept { return Get32(4); }
    uint32_t BytesPerSecond() const noexcept { return Get32(8); }
    uint16_t BlockAlign() const noexcept { return Get16(12); }
    uint16_t Bits() const noexcept { return Get16(14); }
    uint16_t ExtraSize() const noexcept { return Get16(16); }
    void SetTag(uint16_t v) noexcept { Put16(0, v); }
    void SetChannels(uint16_t v) noexcept { Put16(2, v); }
    void SetRate(uint32_t v) noexcept { Put32(4, v); }
    void SetBytesPerSecond(uint32_t v) noexcept { Put32(8, v); }
    void SetBlockAlign(uint16_t v) noexcept { Put16(12, v); }
    void SetBits(uint16_t v) noexcept { Put16(14, v); }

    // The bytes a block occupies when copied, compared or written: 16 for tag 1, else 18 + extra size; 0 when
    // absent.
    size_t Size() const noexcept;
    // The record itself (at least 18 bytes while present), or null.
    const uint8_t* Data() const noexcept { return bytes_.empty() ? nullptr : bytes_.data(); }
    uint8_t* Data() noexcept { return bytes_.empty() ? nullptr : bytes_.data(); }

    uint16_t Get16(size_t at) const noexcept;
    uint32_t Get32(size_t at) const noexcept;
    void Put16(size_t at, uint16_t v) noexcept;
    void Put32(size_t at, uint32_t v) noexcept;

private:
    std::vector<uint8_t> bytes_;
};

// The tag; for an extensible block the first 16 bits of a sub-format on the base GUID, 0 for an extensible block
// too short to hold one, 0xFFFE for any other sub-format; 0 for an absent block.
int FormatCode(const WaveFormatBlock& block) noexcept;
// "PCM" ("(obsolete) PCM" for tag 1 above 16 bits), "IEEE float", "A-Law" or "µ-Law"; null for a codec format.
const char* BuiltinEncodingName(const WaveFormatBlock& block) noexcept;

class WaveFormat : public Sap::Format {
public:
    WaveFormat() = default;
    // The block and the flags; the description starts empty and the module name is not copied.
    WaveFormat(const WaveFormat& other);
    WaveFormat& operator=(const WaveFormat& other);

    int SetChannels(int channels) noexcept override;
    int SetRate(int hz) noexcept override;
    int SetBitRate(int bitsPerSecond) noexcept override;
    uint32_t GetFlags() noexcept override { return flags; }
    int GetChannels() noexcept override { return block.Channels(); }
    int GetRate() noexcept override { return static_cast<int>(block.Rate()); }
    int GetBitRate() noexcept override;
    bool Equals(const Sap::Format* other) noexcept override;
    Sap::Format* Clone() noexcept override;
    const char* GetTypeName() noexcept override;
    const char* GetDescription() noexcept override;
    const char* GetExtension() noexcept override { return "wav"; }

    char description[130] = {};
    WaveFormatBlock block;
    uint32_t flags = 0;
};

class WaveFormatList : public Sap::FormatList {
public:
    ~WaveFormatList() override;
    Sap::Format* Get(int index) noexcept override;
    // Takes the format over.
    void Append(WaveFormat* format);

    std::vector<WaveFormat*> formats;
};

// One cue while a file is read: placed by the "cue " chunk, named by "labl" and "note".
struct WaveCue {
    double position = -1.0; // sample frames; -1 until a "cue " entry places it
    std::string label;
    std::string note;
    uint32_t id = 0;
    int unit = 1;
};

class Wave : public AudioBase {
public:
    Wave() = default;
    ~Wave() override;

    const char* GetName() noexcept override;
    uint32_t GetAbilities() noexcept override { return kAbilities; }

    int OpenWrite(const char* path, Sap::Format* format) noexcept override;
    int CloseWrite() noexcept override;
    Sap::FormatList* CreateFormatList() noexcept override;
    // The built-in encodings, which lead CreateFormatList's list; its codec formats are never defaults.
    Sap::FormatList* CreatePlainFormatList() noexcept override;
    Sap::Format* GetFormat() noexcept override;

    static constexpr uint32_t kAbilities = 0x3C0;

    WaveFormat readFormat;
    WaveFormat writeFormat;

private:
    struct Walk;
    // Reading a header, phase by phase (each answers 0 to go on, or the status to stop with).
    int ReadHeader(const SourceRef& source, Sap::Format* format) override;
    int ReadRiffHeader(SourceCursor& file, int64_t fileSize, int64_t& limit);
    int WalkChunks(SourceCursor& file, int64_t limit, Walk& walk);
    int AcceptDamagedData(int walked, const Walk& walk);
    int ChooseDecoder(const SourceRef& source, const Walk& walk, std::unique_ptr<AudioDecoder>& fresh, int64_t& frames);
    void AddCues(const Walk& walk);
    void ReadCueChunk(SourceCursor& file, int64_t start, uint32_t size, Walk& walk);
    void ReadAdtl(SourceCursor& file, int64_t start, uint32_t size, Walk& walk);
    void ReadInfo(SourceCursor& file, int64_t start, uint32_t size);
    // Starting and finishing a write, phase by phase.
    void StartWriting(const char* path);
    void WriteHeaderChunks();
    std::unique_ptr<AudioEncoder> ChooseEncoder();
    void FinishWriting();
    void AppendFactChunk(SxSys::ByteWriter& tail) const;
    void AppendCueChunks(SxSys::ByteWriter& tail) const;
    void AppendInfoChunk(SxSys::ByteWriter& tail) const;
    void PatchSizes(int64_t dataBytes);

    // The codec-manager side (WaveCodecs.cpp): the decoder of the read block's compressed data and its length in
    // frames (0 and a status when no codec converts it), the encoder for a compressed write block (null when
    // none), and the installed codecs' formats for the format list.
    int OpenCodecDecoder(int64_t dataSize, uint32_t factCount, std::unique_ptr<CodecFileReader>& reader,
                         std::unique_ptr<AudioDecoder>& fresh, int64_t& frames);
    std::unique_ptr<AudioEncoder> OpenCodecEncoder(std::unique_ptr<CodecFileWriter>& writer);
    static void AppendCodecFormats(WaveFormatList& list);
    // The formats of the built-in encodings; null when the list cannot be made.
    static std::unique_ptr<WaveFormatList> PlainFormats();
};

// The codec manager's name of a compressed block, with its format details appended (at most size - 1 bytes).
void DescribeCodecFormat(const WaveFormatBlock& block, char* text, size_t size);

// The registration of the type: name "Wave", abilities 0x3C0, extension "wav", the header probe and the factory.
const AudioRegister* WaveRegister();
