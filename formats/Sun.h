// The "Sun" type: Sun/NeXT audio files, a 24-byte header of six 32-bit fields and the samples, in 8-bit µ-law,
// 8-bit and 16-bit linear PCM or 8-bit A-law. Files are written big-endian (".snd"); files whose header is
// little-endian ("dns.") are read too, with little-endian 16-bit samples.
#pragma once

#include "formats/AudioBase.h"
#include "formats/AudioRegister.h"
#include "formats/FormatList.h"
#include "sdk/Sap.h"

#include <cstdint>

class SunFormat : public Sap::Format {
public:
    enum Encoding : int { MuLaw = 1, Pcm8 = 2, Pcm16 = 3, ALaw = 27 };

    SunFormat() = default;
    // Encoding, rate, channels, flags and preset; the description starts empty.
    SunFormat(const SunFormat& other);
    SunFormat& operator=(const SunFormat& other);

    int SetChannels(int count) noexcept override; // 1 or 2
    // 1000..192000 Hz: the rates a file of the type can be read back with.
    int SetRate(int hz) noexcept override;
    int SetBitRate(int bitsPerSecond) noexcept override;
    uint32_t GetFlags() noexcept override { return flags; }
    int GetChannels() noexcept override { return channels; }
    int GetRate() noexcept override { return rate; }
    int GetBitRate() noexcept override;
    bool Equals(const Sap::Format* other) noexcept override;
    Sap::Format* Clone() noexcept override;
    const char* GetTypeName() noexcept override;
    // The telephone preset has a description of its own.
    const char* GetDescription() noexcept override;
    const char* GetExtension() noexcept override { return "au"; }

    int encoding = MuLaw;
    int rate = 8000;
    int channels = 1;
    uint32_t flags = 0;
    uint8_t preset = 1; // the telephone preset: µ-law, 8000 Hz, mono
    char description[120] = {};
};

class SunFormatList : public OwnedFormatList<SunFormat> {
public:
    SunFormatList();
};

class Sun : public AudioBase {
public:
    Sun() = default;
    ~Sun() override;

    const char* GetName() noexcept override;
    uint32_t GetAbilities() noexcept override { return kAbilities; }
    int OpenWrite(const char* path, Sap::Format* format) noexcept override;
    // Writes the header: the data size of what was written (unknown when it outgrows the 32-bit field).
    int CloseWrite() noexcept override;
    Sap::FormatList* CreateFormatList() noexcept override;
    Sap::Format* GetFormat() noexcept override;

    static constexpr uint32_t kAbilities = 0xC0;
    static constexpr int kHeaderBytes = 24;

    SunFormat readFormat;
    SunFormat writeFormat;

private:
    // The format argument is ignored: the file describes itself.
    int ReadHeader(const SourceRef& source, Sap::Format* format) override;
    void FinishWriting();
};

// The registration: "Sun", 0xC0, "au", the header probe.
const AudioRegister* SunRegister();
