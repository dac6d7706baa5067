// The "MIDI 乐器采样" type: one mono sample as a MIDI Sample Dump Standard transfer, the 21-byte dump header followed
// by 127-byte data packets of 7-bit bytes. Samples are unsigned words left-justified in 7 bits per byte, sent most
// significant first.
#pragma once

#include "formats/AudioBase.h"
#include "formats/AudioRegister.h"
#include "formats/Codec.h"
#include "formats/FormatList.h"
#include "sdk/Sap.h"

#include <cstdint>

class SdsFormat : public Sap::Format {
public:
    // A 16-bit dump of any rate, loop type 0x7F.
    SdsFormat();
    // Bits, rate, flags and the header bytes; the description starts empty.
    SdsFormat(const SdsFormat& other);
    SdsFormat& operator=(const SdsFormat& other);

    int SetChannels(int count) noexcept override; // 1 only
    // 1000..192000 Hz: the rates a dump of the type can be read back with.
    int SetRate(int hz) noexcept override;
    int SetBitRate(int bitsPerSecond) noexcept override;
    uint32_t GetFlags() noexcept override { return flags; }
    int GetChannels() noexcept override { return 1; }
    int GetRate() noexcept override { return rate; }
    int GetBitRate() noexcept override;
    bool Equals(const Sap::Format* other) noexcept override;
    Sap::Format* Clone() noexcept override;
    const char* GetTypeName() noexcept override;
    const char* GetDescription() noexcept override;
    const char* GetExtension() noexcept override { return "sds"; }

    char description[120] = {};
    uint8_t header[20] = {}; // bytes 0-19 of the dump header
    uint8_t end = 0xF7;
    int bits = 16;
    int rate = 0;
    uint32_t flags = Sap::FormatAnyRate;
};

// 12, 16, 20 and 24 bits, mono, any rate.
class SdsFormatList : public OwnedFormatList<SdsFormat> {
public:
    SdsFormatList();
};

// The 7-bit bytes a word of `bits` takes, (bits + 6) / 7.
int SdsWordBytes(int bits) noexcept;

// Packets of 127 bytes, each giving 120 / h frames; never past the dump's length.
class SdsDecoder : public BlockDecoder {
public:
    SdsDecoder(CodecReader* reader, int bits, int64_t total);
    int Read(float* buffer, int frames) override;

protected:
    void Decode(const uint8_t* input, uint8_t* output, int* inBytes, int* outBytes, bool last) override;

private:
    int bits;
    int wordBytes;
    int64_t total;
};

// Float samples into packets: each sample x becomes the unsigned word x * 2^31 + 2^31 (all ones from 1.0 on, 0
// below -1.0), of which the top `bits` go out; a last packet is filled with zero bytes.
class SdsEncoder : public SequentialEncoder {
public:
    SdsEncoder(CodecWriter* writer, int bits, uint8_t channel);
    void Open() override;

protected:
    void Encode(const uint8_t* input, uint8_t* output, int* inBytes, int* outBytes, bool last) override;

private:
    int bits;
    int wordBytes;
    uint8_t channel;
    uint8_t packet = 0;
};

class Sds : public AudioBase {
public:
    Sds() = default;
    ~Sds() override;

    const char* GetName() noexcept override;
    uint32_t GetAbilities() noexcept override { return kAbilities; }
    int OpenWrite(const char* path, Sap::Format* format) noexcept override;
    int CloseWrite() noexcept override;
    Sap::FormatList* CreateFormatList() noexcept override;
    Sap::Format* GetFormat() noexcept override;

    static constexpr uint32_t kAbilities = 0xC0;
    static constexpr int kHeaderBytes = 21;
    static constexpr int kPacketBytes = 127;
    // The sample length is three 7-bit bytes.
    static constexpr int64_t kMaxFrames = (1 << 21) - 1;

    SdsFormat readFormat;
    SdsFormat writeFormat;

private:
    // The format argument is ignored: the dump header describes the sample.
    int ReadHeader(const SourceRef& source, Sap::Format* format) override;
    void FinishWriting();
};

// The registration: "MIDI 乐器采样", 0xC0, "sds", the dump header probe.
const AudioRegister* SdsRegister();
