// Compressed audio through the codec manager: a conversion stream between a compressed format block and PCM, shaped
// as the sequential decoder and encoder the file types pull floats through; the factories the WAV and MPEG types
// use; and the size query that tells whether a block can be decoded at all.
//
// The PCM side is 32-bit float when the driver offers it, else 16-bit PCM converted here. Every failure of the
// manager (no codec for the pair, a header it refuses, a conversion error) raises status 12.
#pragma once

#include "formats/Codec.h"
#include "platform/codecs/Acm.h"

#include <cstdint>
#include <memory>
#include <vector>

// The codec manager seen through one driver: the manager's choice (no handle) or, in a derived class, a driver
// addressed directly. Every operation returns the manager's result code (0 = success).
class AcmDriver {
public:
    explicit AcmDriver(SxAcm::Driver* driverHandle = nullptr) : handle(driverHandle) {}
    AcmDriver(const AcmDriver&) = delete;
    AcmDriver& operator=(const AcmDriver&) = delete;
    virtual ~AcmDriver() = default;

    virtual SxAcm::Result StreamOpen(SxAcm::Stream** stream, const SxAcm::WaveFormatEx* source,
                                     const SxAcm::WaveFormatEx* destination, uint32_t flags);
    virtual SxAcm::Result StreamReset(SxAcm::Stream* stream, uint32_t flags);
    virtual SxAcm::Result StreamClose(SxAcm::Stream* stream, uint32_t flags);
    virtual SxAcm::Result StreamSize(SxAcm::Stream* stream, uint32_t bytes, uint32_t* outBytes, uint32_t flags);
    virtual SxAcm::Result StreamConvert(SxAcm::Stream* stream, SxAcm::StreamHeader* header, uint32_t flags);
    virtual SxAcm::Result PrepareHeader(SxAcm::Stream* stream, SxAcm::StreamHeader* header, uint32_t flags);
    virtual SxAcm::Result UnprepareHeader(SxAcm::Stream* stream, SxAcm::StreamHeader* header, uint32_t flags);
    virtual SxAcm::Result FormatTagDetails(SxAcm::FormatTagDetails* details, uint32_t flags);
    virtual SxAcm::Result FormatDetails(SxAcm::FormatDetails* details, uint32_t flags);

protected:
    SxAcm::Driver* handle; // null: the manager chooses
};

// One conversion stream over a copy of the compressed side's format block. The stream exists between StartStream
// and CloseStream; its header is prepared for one pair of buffers at a time.
class AcmCodec {
public:
    // `decode`: compressed to PCM, else PCM to compressed. The driver is owned (null: the manager's choice).
    AcmCodec(const SxAcm::WaveFormatEx* format, std::unique_ptr<AcmDriver> driver, bool decode);
    AcmCodec(const AcmCodec&) = delete;
    AcmCodec& operator=(const AcmCodec&) = delete;
    virtual ~AcmCodec();

    const SxAcm::WaveFormatEx* Format() const { return reinterpret_cast<const SxAcm::WaveFormatEx*>(wavefmt.data()); }
    bool Pcm16() const { return pcm16; }

protected:
    // Opens the stream against float PCM, else 16-bit PCM; status 12 when neither opens.
    void StartStream();
    // One conversion. The PCM side is always counted in float bytes. In: the bytes given at `source` and the room
    // at `destination`; out: the bytes used and the bytes produced. `end`: no more source follows. Status 12 when
    // the manager fails.
    int Convert(const uint8_t* source, uint8_t* destination, int* sourceBytes, int* destinationBytes, bool end);
    // Resets and closes the stream when one is open.
    void CloseStream();
    // Forgets what the stream holds (after a seek).
    void ResetStream();

    std::vector<uint8_t> wavefmt; // the compressed side's block, at least 18 bytes
    SxAcm::Stream* stream = nullptr;
    SxAcm::StreamHeader header;
    std::unique_ptr<AcmDriver> driver;
    const uint8_t* preparedSource = nullptr;
    uint8_t* preparedDestination = nullptr;
    int preparedSourceSize = 0;
    int preparedDestinationSize = 0;
    bool pcm16 = false;
    uint8_t direction; // 1 decode, 0 encode
    bool ownSource = false;
    std::unique_ptr<uint8_t[]> ownBuffer; // 16-bit encoding: the float source narrowed to 16 bits
};

class AcmDecoder : public SequentialDecoder, public AcmCodec {
public:
    // Owns the reader (also when construction fails) and the driver. Seeks place by the block's bytes per second.
    AcmDecoder(CodecReader* reader, const SxAcm::WaveFormatEx* format, std::unique_ptr<AcmDriver> driver);
    ~AcmDecoder() override;

    void Open() override;
    void Close() override;
    // A seek also empties the stream, so nothing decoded before it comes out after it.
    void Seek(int64_t frame) override;
    // The frames the stream ends at (0 = wherever the data ends).
    void SetTotal(int64_t frames) { total = frames > 0 ? frames : 0; }

protected:
    void Decode(const uint8_t* input, uint8_t* output, int* inBytes, int* outBytes, bool last) override;
};

class AcmEncoder : public SequentialEncoder, public AcmCodec {
public:
    // Owns the writer and the driver.
    AcmEncoder(CodecWriter* writer, const SxAcm::WaveFormatEx* format, std::unique_ptr<AcmDriver> driver);
    ~AcmEncoder() override;

    void Open() override;
    // Flushes what is held through the codec and closes the stream; the writer stays open.
    void Close() override;

protected:
    void Encode(const uint8_t* input, uint8_t* output, int* inBytes, int* outBytes, bool last) override;
};

// A decoder of the compressed data `reader` covers, over the manager's choice of driver; null when it could not be
// allocated. The reader is owned by the decoder (and destroyed when null is returned).
SequentialDecoder* CreateAcmDecoder(CodecFileReader* reader, const SxAcm::WaveFormatEx* format);
// An encoder of `format` writing through `writer`, over `driver` (owned; null: the manager's choice); null when it
// could not be allocated. The writer and the driver are destroyed then.
SequentialEncoder* CreateAcmEncoder(CodecFileWriter* writer, const SxAcm::WaveFormatEx* format, AcmDriver* driver);
// True when the manager reports more than 0 PCM bytes for 10000 bytes of the block's data.
bool AcmCanDecode(const SxAcm::WaveFormatEx* format);
// The 16-bit PCM bytes the manager reports for `bytes` bytes of the block's data; 0 when no codec converts it.
int64_t AcmPcmSize(const SxAcm::WaveFormatEx* format, int64_t bytes);
