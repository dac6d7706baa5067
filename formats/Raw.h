// The headerless and near-headerless types: "Raw" (sample data in one of seven encodings behind a header area of a
// chosen size), "Numerical Text" (one sample per text line after an 80-byte header line) and the temporary-file type
// (the program's own "SXTM" sample files, read-only). RawFormat describes their samples and is the base of the format
// classes of the Matlab and Extended Audio types; it chooses the codec of an encoding and width. The text codecs live
// here too.
//
// Everything runs on the thread that uses the file object (the main thread, or a reader thread through the
// storage that serialises its calls).
#pragma once

#include "formats/AudioBase.h"
#include "formats/AudioRegister.h"
#include "formats/Codec.h"
#include "formats/FormatList.h"
#include "sdk/Sap.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

class RawFormat : public Sap::Format {
public:
    enum Encoding : int {
        Pcm = 0,
        MuLaw = 1,
        ALaw = 2,
        IsdnALaw = 3,
        AsciiFloat = 4,
        AsciiInteger = 5,
        IeeeFloat = 6,
        // Codes from here on are other types' private codes, with an empty description.
        PrivateCodes = 1000,
    };

    RawFormat() = default;
    // Every field but the module name; the description starts empty.
    RawFormat(const RawFormat& other);
    RawFormat& operator=(const RawFormat& other);

    int SetChannels(int count) noexcept override; // 1 or 2, else 18
    int SetRate(int hz) noexcept override;        // 1..192000, else 18
    int SetBitRate(int bitsPerSecond) noexcept override;
    uint32_t GetFlags() noexcept override { return flags; }
    int GetChannels() noexcept override { return channels; }
    int GetRate() noexcept override { return rate; }
    int GetBitRate() noexcept override;
    // Same type name and class, encoding and channels; for PCM and float also bits, signedness and (above 8 bits)
    // byte order; and equal rates unless either side stands for any rate. The header is not compared.
    bool Equals(const Sap::Format* other) noexcept override;
    Sap::Format* Clone() noexcept override;
    const char* GetTypeName() noexcept override;
    const char* GetDescription() noexcept override;
    const char* GetExtension() noexcept override;

    // Stored bytes of one sample: (bits + 7) / 8 for PCM and float, 12 for text, 1 for G.711 and private codes;
    // 0 for PCM or float without bits.
    int BytesPerSample() const noexcept;
    // The decoder or encoder of the encoding and width over the reader or writer (which they take over); null
    // when there is none (PCM above 32 bits, float other than 32 or 64 bits, an unknown encoding). The channel
    // count must be valid (AudioCodec refuses others).
    std::unique_ptr<AudioDecoder> CreateDecoder(std::unique_ptr<CodecReader> reader) const;
    std::unique_ptr<AudioEncoder> CreateEncoder(std::unique_ptr<CodecWriter> writer) const;

    int encoding = Pcm;
    int rate = 0; // 0 = any rate
    int channels = 1;
    int bits = 0;
    uint8_t isSigned = 1;
    uint8_t byteOrder = 0; // 0 little-endian, 1 big-endian
    uint8_t showByteOrder = 1;
    uint32_t flags = Sap::FormatAnyRate | Sap::FormatNo4GbCheck;
    char description[120] = {};
    int headerSize = 0;
    std::vector<uint8_t> headerBytes; // empty: none
};

// "Numerical Text" formats: text samples behind the 80-byte header line.
class TextFormat : public RawFormat {
public:
    TextFormat();
    explicit TextFormat(const RawFormat& other) : RawFormat(other) {}
    Sap::Format* Clone() noexcept override;
    const char* GetTypeName() noexcept override;
    const char* GetExtension() noexcept override { return "txt"; }
};

// The temporary-file type's format: float frames behind the 12-byte "SXTM" header.
class TmpFormat : public RawFormat {
public:
    TmpFormat();
    explicit TmpFormat(const RawFormat& other) : RawFormat(other) {}
    Sap::Format* Clone() noexcept override;
    const char* GetTypeName() noexcept override;
    const char* GetExtension() noexcept override { return "tmp"; }
};

// The 46 prepared raw formats and the 4 text formats, in their fixed order.
class RawFormatList : public OwnedFormatList<RawFormat> {
public:
    RawFormatList();
};
class TextFormatList : public OwnedFormatList<TextFormat> {
public:
    TextFormatList();
};

class Raw : public SXAudio {
public:
    Raw() = default;

    const char* GetName() noexcept override;
    uint32_t GetAbilities() noexcept override { return kAbilities; }
    // The settings record: version 1, encoding, rate, channels, bits, signed and byte order (a byte each), flags,
    // header size; little-endian. Reading a record of another version answers false and changes nothing; a short
    // stream raises Sbase::ConfigException out of both.
    bool WriteConfig(Sbase::ConfigWrite* stream) override;
    bool ReadConfig(Sbase::ConfigRead* stream) override;

    int OpenWrite(const char* path, Sap::Format* format) noexcept override;
    Sap::FormatList* CreateFormatList() noexcept override;
    Sap::Format* GetFormat() noexcept override;

    static constexpr uint32_t kAbilities = 0x4C1;

    // The format of the file open for reading, the type's stored settings and the default of the next save; it
    // keeps the header bytes read last.
    RawFormat current;
    RawFormat writeFormat;

protected:
    // Reads the file as the given raw format (16 without one, or for a foreign or rate-0 format).
    int ReadHeader(const SourceRef& source, Sap::Format* format) override;
    // Reads the file as `format`: 0 or a status (11 without a whole frame, 16 for a format without a codec).
    int ReadAs(const SourceRef& source, const RawFormat& format);
    // Starts writing `format` (already checked to be of this type): the header area, then the encoder.
    void StartWriting(const char* path, const RawFormat& format);
    // The most frames a file of the type can count.
    virtual int64_t FrameLimit() const noexcept { return std::numeric_limits<int64_t>::max(); }
    // Whether a format given to this type describes samples it can read or write: a rate, one or two channels,
    // stored samples of at least one byte and a header size that is not negative.
    static bool Usable(const RawFormat& format) noexcept;
};

class Text : public Raw {
public:
    Text() = default;
    ~Text() override;
    const char* GetName() noexcept override;
    uint32_t GetAbilities() noexcept override { return kTextAbilities; }
    // Writes the header line over the 80 bytes the write left for it.
    int CloseWrite() noexcept override;
    Sap::FormatList* CreateFormatList() noexcept override;
    Sap::Format* GetFormat() noexcept override;

    static constexpr uint32_t kTextAbilities = 0xC0;
    static constexpr int kHeaderBytes = 80;

protected:
    // The header line counts frames in 32 bits.
    int64_t FrameLimit() const noexcept override { return 0xFFFFFFFF; }

private:
    // Reads the header line; the format argument is ignored.
    int ReadHeader(const SourceRef& source, Sap::Format* format) override;
};

class Tmp : public Raw {
public:
    const char* GetName() noexcept override;
    uint32_t GetAbilities() noexcept override { return kTmpAbilities; }
    // The type is read-only: 18.
    int OpenWrite(const char* path, Sap::Format* format) noexcept override;
    int Write(const float* buffer, int frames) noexcept override;
    int CloseWrite() noexcept override;
    Sap::FormatList* CreateFormatList() noexcept override { return nullptr; }
    Sap::Format* GetFormat() noexcept override;

    static constexpr uint32_t kTmpAbilities = 0x40;

private:
    // The format argument is ignored: the header describes the samples.
    int ReadHeader(const SourceRef& source, Sap::Format* format) override;
};

// ---- text codecs ----

// Numbers as text, one after another: the float decoder reads decimal numbers, the integer decoder decimal, "0x"
// hexadecimal or leading-0 octal integers scaled by 1/32768; both in the C locale, every value clipped to
// -10..+10 (NaN reads as 0). A number the block end may have cut is held back for the next step; at the end of the
// text a last number without a blank after it is dropped. A character where no number starts is skipped.
class AsciiDecoder : public SequentialDecoder {
public:
    AsciiDecoder(CodecReader* reader, int channels, bool integers);

protected:
    void Decode(const uint8_t* input, uint8_t* output, int* inBytes, int* outBytes, bool last) override;

private:
    // One number from [at, end): true with the value and the end of its text, false when none starts at `at`.
    bool ParseNumber(const char* at, const char* end, double& value, const char*& after) const;
    bool integers;
};
class AsciiFDecoder : public AsciiDecoder {
public:
    AsciiFDecoder(CodecReader* reader, int channels) : AsciiDecoder(reader, channels, false) {}
};
class AsciiIDecoder : public AsciiDecoder {
public:
    AsciiIDecoder(CodecReader* reader, int channels) : AsciiDecoder(reader, channels, true) {}
};

// One sample per line, clipped to -10..+10: floats with six decimals ("%1.6lf \r\n"), integers as the sample times
// 32768 truncated ("%d \r\n"); in the C locale.
class AsciiEncoder : public SequentialEncoder {
public:
    AsciiEncoder(CodecWriter* writer, int channels, bool integers)
        : SequentialEncoder(writer, channels), integers(integers)
    {
    }

protected:
    void Encode(const uint8_t* input, uint8_t* output, int* inBytes, int* outBytes, bool last) override;

private:
    bool integers;
};
class AsciiFEncoder : public AsciiEncoder {
public:
    AsciiFEncoder(CodecWriter* writer, int channels) : AsciiEncoder(writer, channels, false) {}
};
class AsciiIEncoder : public AsciiEncoder {
public:
    AsciiIEncoder(CodecWriter* writer, int channels) : AsciiEncoder(writer, channels, true) {}
};

// The registrations: "Raw" (0x4C1, "snd, raw", no probe), "Numerical Text" (0xC0, "txt") and the temporary-file type
// (0x40, "tmp").
const AudioRegister* RawRegister();
const AudioRegister* TextRegister();
const AudioRegister* TmpRegister();
