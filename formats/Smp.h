// The "Sample Vision" type: mono 16-bit samples between a 116-byte text header and a 215-byte trailer with loops,
// markers and the sample rate.
#pragma once

#include "formats/AudioBase.h"
#include "formats/AudioRegister.h"
#include "formats/FormatList.h"
#include "sdk/Sap.h"

#include <cstdint>

class SmpFormat : public Sap::Format {
public:
    // The default header: magic, version, the default comment, the name "Untitled", count 0; any rate.
    SmpFormat();
    // Only rate and flags: a copy carries the default header.
    SmpFormat(const SmpFormat& other);
    SmpFormat& operator=(const SmpFormat& other);

    int SetChannels(int count) noexcept override; // 1 only
    // 1000..192000 Hz: the rates a file of the type can be read back with.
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
    const char* GetExtension() noexcept override { return "smp"; }

    static constexpr int kHeaderBytes = 116;

    char description[120] = {};
    uint8_t header[kHeaderBytes] = {};
    int rate = 0;
    uint32_t flags = Sap::FormatAnyRate;
};

class SmpFormatList : public OwnedFormatList<SmpFormat> {
public:
    SmpFormatList();
};

class Smp : public AudioBase {
public:
    Smp() = default;
    ~Smp() override;

    const char* GetName() noexcept override;
    uint32_t GetAbilities() noexcept override { return kAbilities; }
    int OpenWrite(const char* path, Sap::Format* format) noexcept override;
    int CloseWrite() noexcept override;
    Sap::FormatList* CreateFormatList() noexcept override;
    Sap::Format* GetFormat() noexcept override;

    static constexpr uint32_t kAbilities = 0xC0;
    static constexpr int kTrailerBytes = 215;

    SmpFormat readFormat;
    SmpFormat writeFormat;

private:
    // The format argument is ignored: header and trailer describe the samples.
    int ReadHeader(const SourceRef& source, Sap::Format* format) override;
    void FinishWriting();
};

// The registration: "Sample Vision", 0xC0, "smp", the header probe.
const AudioRegister* SmpRegister();
