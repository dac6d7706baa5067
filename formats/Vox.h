// The "Dialogic" type: headerless mono telephony files of 4-bit Dialogic ADPCM (two samples a byte, the first in the
// high nibble) or 8-bit µ-law or A-law. Nothing in a file names the type, so it is read only with a format the user
// chose among its formats.
#pragma once

#include "formats/AudioBase.h"
#include "formats/AudioRegister.h"
#include "formats/Codec.h"
#include "formats/FormatList.h"
#include "sdk/Sap.h"

#include <cstdint>

class VoxFormat : public Sap::Format {
public:
    enum Encoding : int { Adpcm = 0, MuLaw = 1, ALaw = 2 };

    VoxFormat() = default;
    // Encoding, rate, flags and data offset; the description starts empty.
    VoxFormat(const VoxFormat& other);
    VoxFormat& operator=(const VoxFormat& other);

    int SetChannels(int count) noexcept override; // 1 only
    int SetRate(int hz) noexcept override;        // 1..192000
    int SetBitRate(int bitsPerSecond) noexcept override;
    uint32_t GetFlags() noexcept override { return flags; }
    int GetChannels() noexcept override { return 1; }
    int GetRate() noexcept override { return rate; }
    int GetBitRate() noexcept override;
    bool Equals(const Sap::Format* other) noexcept override;
    Sap::Format* Clone() noexcept override;
    const char* GetTypeName() noexcept override;
    const char* GetDescription() noexcept override;
    const char* GetExtension() noexcept override { return "vox"; }

    char description[120] = {};
    int encoding = Adpcm;
    int rate = 8000;
    uint32_t flags = Sap::FormatAnyRate | Sap::FormatDecodeWhole;
    int dataOffset = 0; // bytes skipped at the start when reading
};

class VoxFormatList : public OwnedFormatList<VoxFormat> {
public:
    VoxFormatList();
};

// The state of the Dialogic (OKI) ADPCM coder, as telephony systems and the common tools code it: both sides start
// every stream at step index 0 and predictor 0, and the predictor is a 12-bit value (-2048..2047).
struct VoxState {
    int predictor = 0;
    int index = 0;
    // Decodes one 4-bit code: the new predictor. A sample is predictor x 16 in 16-bit terms (see Vox.cpp).
    int Decode(int code) noexcept;
    // The code of a 16-bit sample value, the state moved as decoding that code moves it.
    int Encode(int sample16) noexcept;
};

class VoxDecoder : public SequentialDecoder {
public:
    explicit VoxDecoder(CodecReader* reader) : SequentialDecoder(reader, 1, 32000, 8000) {}
    void Open() override;
    // The coder's state holds the whole stream before the frame: it decodes again from the start up to the frame.
    void Seek(int64_t frame) override;

protected:
    void Decode(const uint8_t* input, uint8_t* output, int* inBytes, int* outBytes, bool last) override;

private:
    VoxState state;
};

class VoxEncoder : public SequentialEncoder {
public:
    explicit VoxEncoder(CodecWriter* writer) : SequentialEncoder(writer, 1) {}
    void Open() override;

protected:
    // Samples in pairs; at the end an odd last sample fills both nibbles of the last byte.
    void Encode(const uint8_t* input, uint8_t* output, int* inBytes, int* outBytes, bool last) override;

private:
    VoxState state;
};

class Vox : public AudioBase {
public:
    Vox() = default;
    ~Vox() override;

    const char* GetName() noexcept override;
    uint32_t GetAbilities() noexcept override { return kAbilities; }
    int OpenWrite(const char* path, Sap::Format* format) noexcept override;
    Sap::FormatList* CreateFormatList() noexcept override;
    Sap::Format* GetFormat() noexcept override;

    static constexpr uint32_t kAbilities = 0x4C0;

    VoxFormat readFormat;
    VoxFormat writeFormat;

protected:
    // Reads the file as the given format (16 without one, or for a foreign or rate-0 format).
    int ReadHeader(const SourceRef& source, Sap::Format* format) override;
};

// The registration: "Dialogic", 0x4C0, "vox", no probe.
const AudioRegister* VoxRegister();
