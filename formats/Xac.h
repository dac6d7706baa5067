// "Extended Audio", the program's own container: a 72-byte header that ends with the format chunk, then chunks with
// 8-character ids and 64-bit sizes, each padded to 8 bytes, so that files beyond 4 GB carry cue points with names
// and texts and the twelve information fields with the samples. Samples are little-endian integer PCM or IEEE
// float.
#pragma once

#include "formats/AudioBase.h"
#include "formats/AudioRegister.h"
#include "formats/FormatList.h"
#include "formats/Raw.h"
#include "platform/system/ByteOrder.h"

#include <cstdint>
#include <string>
#include <vector>

class XacFormat : public RawFormat {
public:
    // PCM, 16 bits, stereo, 44100 Hz, signed, little-endian without the byte order in the description; no 4 GB check.
    XacFormat();
    explicit XacFormat(const RawFormat& other) : RawFormat(other) {}
    Sap::Format* Clone() noexcept override;
    const char* GetTypeName() noexcept override;
    const char* GetExtension() noexcept override { return "xac"; }
};

// PCM of 8 to 32 bits, each stereo then mono, then 32-bit float; all rates.
class XacFormatList : public OwnedFormatList<XacFormat> {
public:
    XacFormatList();
};

class Xac : public AudioBase {
public:
    Xac() = default;
    ~Xac() override;

    const char* GetName() noexcept override;
    uint32_t GetAbilities() noexcept override { return kAbilities; }
    int OpenWrite(const char* path, Sap::Format* format) noexcept override;
    int CloseWrite() noexcept override;
    Sap::FormatList* CreateFormatList() noexcept override;
    Sap::Format* GetFormat() noexcept override;

    static constexpr uint32_t kAbilities = 0x3C0;
    static constexpr int kHeaderBytes = 72;

    XacFormat readFormat;
    XacFormat writeFormat;

private:
    struct Walk;
    // Reading, phase by phase; each answers 0 to go on or the status to stop with.
    // The format argument is ignored: the file describes itself.
    int ReadHeader(const SourceRef& source, Sap::Format* format) override;
    int ReadFormatChunk(const uint8_t* header, int64_t fileSize, int64_t& end);
    int WalkChunks(SourceCursor& file, int64_t end, Walk& walk);
    // The order question for a chunk out of place, asked once per file.
    int AcceptOrder();
    void ReadDetails(SourceCursor& file, int64_t start, int64_t size);
    void ReadMarkers(SourceCursor& file, int64_t start, int64_t size, Walk& walk);
    // Writing.
    void WriteHeader();
    void AppendDetails(SxSys::ByteWriter& head) const;
    void AppendMarkers(SxSys::ByteWriter& head) const;
    void FinishWriting();

    bool damageAccepted = false; // the user has accepted a damaged or disordered part of this file
};

// The registration: "Extended Audio", 0x3C0, "xac", the container's probe.
const AudioRegister* XacRegister();
