// The read-only "System" type: any media file the system's media decoding opens (audio and video containers with
// every codec it has), delivered as float frames of its primary audio stream. It is examined last, only while the
// library settings allow it and the file's extension is not one it avoids; its test is a trial opening of the file
// the format manager holds open, and the file object it makes keeps that opening for reading, so the file is
// opened once. Integer samples come from the decoder in their own width and are converted here as every type
// converts them, so an integer source reads exactly as the same samples in a WAV file.
//
// Decoding runs in the reading thread, buffer by buffer, as Read asks for frames: there is no decoder thread to
// wait for. The document decodes such a file whole on opening, since its length is only known as the container
// states it (or estimated at one minute when it does not), and reading stops at the real end.
//
// Main thread, as every format operation.
#pragma once

#include "formats/AudioRegister.h"
#include "formats/Raw.h"
#include "platform/media/MediaDecoder.h"
#include "sdk/Sap.h"

#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

// The format of a System file: the PCM side negotiated with the decoder (its own kind when offered: 32-bit float,
// or signed integers of 32, 24 or 16 bits, or 8-bit unsigned), its rate and channels; the byte order is not shown.
// Fresh, it describes 16-bit little-endian PCM.
class SystemFormat : public RawFormat {
public:
    SystemFormat();
    explicit SystemFormat(const RawFormat& other) : RawFormat(other) {}
    Sap::Format* Clone() noexcept override;
    const char* GetTypeName() noexcept override;
    const char* GetExtension() noexcept override { return "avi"; }
};

class System : public SourceAudioFile {
public:
    // The PCM kinds offered to the decoder: the stream's own kind is taken when it is among them, else the first
    // the decoder accepts in this order.
    static constexpr SxMedia::PcmKind kAllKinds[] = {SxMedia::PcmKind::Float32, SxMedia::PcmKind::Int16,
                                                     SxMedia::PcmKind::UInt8, SxMedia::PcmKind::Int24,
                                                     SxMedia::PcmKind::Int32};

    System() = default;
    // A file object that offers only these kinds (a system whose decoding delivers fewer).
    explicit System(std::vector<SxMedia::PcmKind> offered) : offered(std::move(offered)) {}
    ~System() override;

    const char* GetName() noexcept override;
    uint32_t GetAbilities() noexcept override { return kAbilities; }

    // Opens the named file once (2 when it cannot be opened) and reads it through OpenSource.
    int OpenRead(const char* path, Sap::Format* format) noexcept override;
    // Opens the primary audio stream of the open file (the format is ignored): 2 for a null source; 15 not media,
    // no audio stream or no decoder for it; 16 no PCM kind accepted; 11 a length below one frame. A stream this
    // object opened on the same file and has not read from yet (the trial opening's) is kept; any other stream
    // still open is closed first. On failure nothing stays open.
    int OpenSource(const SourceRef& source, Sap::Format* format) noexcept override;
    // Frames delivered (fewer than asked at the end, 0 after it); -19 when nothing is open. When the file or its
    // decoder fails, the frames decoded before are delivered first, then every call answers -3 (the file) or -12
    // (the decoder) until a seek.
    int Read(float* buffer, int frames) noexcept override;
    // 19 when nothing is open; the current position costs nothing; 5 when the stream cannot be sought.
    int Seek(int64_t frame) noexcept override;
    int CloseRead() noexcept override;
    // The type is read-only: 18.
    int OpenWrite(const char* path, Sap::Format* format) noexcept override;
    int Write(const float* buffer, int frames) noexcept override;
    int CloseWrite() noexcept override;
    // The duration the container states, in frames; one minute when it states none.
    int64_t GetLength() noexcept override { return length; }
    Sap::FormatList* CreateFormatList() noexcept override { return nullptr; }
    // The read format while a stream is open, else a fresh one.
    Sap::Format* GetFormat() noexcept override;

    static constexpr uint32_t kAbilities = 0x40;

private:
    // Frames of the current buffer copied to `target` as float, at most `frames`; 0 when the buffer is spent.
    int TakeBuffered(float* target, int frames);
    // Decodes the next buffer: false at the end or on failure (then `failure` holds the status).
    bool Pump();
    // Takes an opened stream on `file` for reading: the PCM kind negotiated, the format and length set. 0, or 16
    // when no offered kind is accepted, 11 when the length is below one frame.
    int Adopt(std::unique_ptr<SxMedia::MediaDecoder> opening, const SourceFile* file);

    std::vector<SxMedia::PcmKind> offered{std::begin(kAllKinds), std::end(kAllKinds)};
    SystemFormat readFormat;
    int64_t length = 0;
    int64_t position = 0;                           // the next frame to deliver
    std::unique_ptr<SxMedia::MediaDecoder> decoder; // exists exactly while a stream is open
    const uint8_t* buffered = nullptr;              // the unread bytes of the current buffer
    int bufferedBytes = 0;
    int failure = 0;                    // the status a failed file or decoder left, until a seek
    const SourceFile* openOn = nullptr; // the file the open stream reads (kept alive by the decoder)
    bool untouched = false;             // nothing read or sought since the stream opened
};

// The probe: false while the settings turn system decoding off or when the extension occurs in the avoided text;
// else whether a trial opening of the path succeeds.
bool ProbeSystem(const char* path, const uint8_t* bytes, int count, const char* extension);
// The trial opening of a file held open, under the same settings: a System file object with the file's stream open
// (for OpenSource to keep), or null.
Sap::AudioFile* TrySystem(const SourceRef& source, const uint8_t* bytes, int count, const char* extension);

// "System" (0x40, "avi, mp2, mov, mpg, mpa, mp4, ac3, aac, wmv, m4a"), examined last.
const AudioRegister* SystemRegister();
