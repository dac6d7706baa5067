/*
 * Runs compressed audio through the codec manager in either direction while its callers count PCM
 * in float bytes. Opening a decoder or encoder starts a stream; its Decode or Encode then goes
 * through Convert, which prepares a header for the caller's buffers, runs the driver and reports
 * the bytes used and produced. When the stream had to fall back to 16-bit PCM, Convert halves and
 * doubles the counts and changes the samples at its edges. Closing undoes this in order: reset,
 * unprepare, close. The size query at the end opens a short-lived stream of its own.
 */
#include "formats/AcmCodec.h"

#include "engine/Serr.h"
#include "formats/SampleConvert.h"

#include <algorithm>
#include <cfenv>
#include <climits>
#include <cstring>
#include <new>

namespace {

[[noreturn]] void RaiseAcm(int status)
{
    throw Serr::Exception(status);
}

// Codecs run with every floating-point exception masked; the caller's environment comes back afterwards.
class MaskedFloatingPoint {
public:
    MaskedFloatingPoint() { feholdexcept(&saved); }
    // fesetenv puts the saved state back without raising the exceptions the codec left flagged, as
    // feupdateenv would.
    ~MaskedFloatingPoint() { fesetenv(&saved); }
    MaskedFloatingPoint(const MaskedFloatingPoint&) = delete;
    MaskedFloatingPoint& operator=(const MaskedFloatingPoint&) = delete;

private:
    fenv_t saved;
};

// The PCM side of a block's stream: 32-bit float or 16-bit integer samples of its channels and rate.
SxAcm::WaveFormatEx PcmFormat(const SxAcm::WaveFormatEx* packed, bool useFloat)
{
    SxAcm::WaveFormatEx pcm{};
    pcm.formatTag = useFloat ? SxAcm::kTagFloat : SxAcm::kTagPcm;
    pcm.channels = packed->channels;
    pcm.samplesPerSec = packed->samplesPerSec;
    pcm.bitsPerSample = useFloat ? 32 : 16;
    // Stereo float gives 2 x 4 = 8 bytes a frame, so 352800 bytes a second at 44100 Hz; stereo
    // 16-bit gives half of both.
    pcm.blockAlign = static_cast<uint16_t>(pcm.channels * (useFloat ? 4 : 2));
    pcm.avgBytesPerSec = pcm.blockAlign * pcm.samplesPerSec;
    return pcm;
}

// Copies the block with its extra bytes. A block shorter than the full structure is padded with
// zeros, so that Format() can read each field of the copy.
std::vector<uint8_t> CopyBlock(const SxAcm::WaveFormatEx* format)
{
    const size_t size = SxAcm::FormatSize(format);
    std::vector<uint8_t> bytes(std::max(size, sizeof(SxAcm::WaveFormatEx)), 0);
    std::memcpy(bytes.data(), format, size);
    return bytes;
}

// Multiplies in 64 bits: 300000000 bytes a second would be 2400000000 bits, past what an int
// holds, and comes out as INT_MAX.
int ClampedBitRate(const SxAcm::WaveFormatEx* format)
{
    return static_cast<int>(std::min<int64_t>(int64_t{format->avgBytesPerSec} * 8, INT_MAX));
}

} // namespace

// ---- AcmDriver ----

SxAcm::Result AcmDriver::StreamOpen(SxAcm::Stream** stream, const SxAcm::WaveFormatEx* source,
                                    const SxAcm::WaveFormatEx* destination, uint32_t flags)
{
    // The handle matters here and in the two detail queries; the other calls reach the driver
    // through the open stream.
    return SxAcm::StreamOpen(stream, handle, source, destination, flags);
}

SxAcm::Result AcmDriver::StreamReset(SxAcm::Stream* stream, uint32_t flags)
{
    return SxAcm::StreamReset(stream, flags);
}

SxAcm::Result AcmDriver::StreamClose(SxAcm::Stream* stream, uint32_t flags)
{
    return SxAcm::StreamClose(stream, flags);
}

SxAcm::Result AcmDriver::StreamSize(SxAcm::Stream* stream, uint32_t bytes, uint32_t* outBytes, uint32_t flags)
{
    return SxAcm::StreamSize(stream, bytes, outBytes, flags);
}

SxAcm::Result AcmDriver::StreamConvert(SxAcm::Stream* stream, SxAcm::StreamHeader* header, uint32_t flags)
{
    return SxAcm::StreamConvert(stream, header, flags);
}

SxAcm::Result AcmDriver::PrepareHeader(SxAcm::Stream* stream, SxAcm::StreamHeader* header, uint32_t flags)
{
    return SxAcm::StreamPrepareHeader(stream, header, flags);
}

SxAcm::Result AcmDriver::UnprepareHeader(SxAcm::Stream* stream, SxAcm::StreamHeader* header, uint32_t flags)
{
    return SxAcm::StreamUnprepareHeader(stream, header, flags);
}

SxAcm::Result AcmDriver::FormatTagDetails(SxAcm::FormatTagDetails* details, uint32_t flags)
{
    // The manager's function takes a reference, so a null pointer has to be answered before it is
    // dereferenced.
    return details ? SxAcm::GetFormatTagDetails(handle, *details, flags) : SxAcm::kInvalidParam;
}

SxAcm::Result AcmDriver::FormatDetails(SxAcm::FormatDetails* details, uint32_t flags)
{
    return details ? SxAcm::GetFormatDetails(handle, *details, flags) : SxAcm::kInvalidParam;
}

// ---- AcmCodec ----

AcmCodec::AcmCodec(const SxAcm::WaveFormatEx* format, std::unique_ptr<AcmDriver> codecDriver, bool decode)
    : wavefmt(CopyBlock(format)), driver(codecDriver ? std::move(codecDriver) : std::make_unique<AcmDriver>()),
      direction(decode ? 1 : 0)
{
}

// The driver is a member and still alive here, so the stream can be closed through it. An
// exception leaving a destructor would end the program, hence the catch.
AcmCodec::~AcmCodec()
{
    try {
        CloseStream();
    } catch (...) {
    }
}

// Closes an earlier stream first, then tries float before 16-bit PCM and keeps the first that
// opens.
void AcmCodec::StartStream()
{
    CloseStream();
    const SxAcm::WaveFormatEx* packed = Format();
    for (bool useFloat : {true, false}) {
        const SxAcm::WaveFormatEx pcm = PcmFormat(packed, useFloat);
        const SxAcm::WaveFormatEx* source = direction ? packed : &pcm;
        const SxAcm::WaveFormatEx* target = direction ? &pcm : packed;
        SxAcm::Stream* opened = nullptr;
        if (driver->StreamOpen(&opened, source, target, SxAcm::kOpenNonRealtime) == SxAcm::kOk && opened) {
            stream = opened;
            pcm16 = !useFloat;
            // Only 16-bit encoding needs a buffer of its own: the samples must be narrowed, and
            // the caller's source is const.
            ownSource = pcm16 && !direction;
            return;
        }
    }
    RaiseAcm(Serr::StatusNoCodec);
}

int AcmCodec::Convert(const uint8_t* source, uint8_t* destination, int* sourceBytes, int* destinationBytes, bool end)
{
    if (!stream)
        RaiseAcm(Serr::StatusNoCodec);
    int sourceCount = std::max(*sourceBytes, 0);
    int destinationCount = std::max(*destinationBytes, 0);
    // From here the PCM count is in 16-bit bytes. Room for 4096 float bytes becomes 2048, which
    // leaves space to widen the result in place.
    if (pcm16) {
        if (direction)
            destinationCount /= 2;
        else
            sourceCount /= 2;
    }

    // A prepared header is reused while the addresses match and the counts do not grow. With an
    // own source the caller's address is irrelevant, since the data is copied into ownBuffer
    // anyway.
    const bool again = (!ownSource && source != preparedSource) || sourceCount > preparedSourceSize ||
                       destination != preparedDestination || destinationCount > preparedDestinationSize;
    if (again) {
        // Must come before ownBuffer is replaced below, because the old header still points into
        // it.
        if (header.status & SxAcm::kHeaderPrepared)
            driver->UnprepareHeader(stream, &header, 0);
        preparedSource = source;
        preparedSourceSize = sourceCount;
        preparedDestination = destination;
        preparedDestinationSize = destinationCount;
        if (ownSource) {
            // Room for the float source, which is narrowed to 16 bits in place.
            ownBuffer.reset();
            // sourceCount is in 16-bit bytes, so twice that is the float size; the 4 extra bytes
            // keep the buffer from being empty.
            ownBuffer = std::make_unique<uint8_t[]>(static_cast<size_t>(sourceCount) * 2 + 4);
            preparedSource = ownBuffer.get();
        }
        header = SxAcm::StreamHeader{};
        header.source = const_cast<uint8_t*>(preparedSource);
        header.sourceLength = static_cast<uint32_t>(preparedSourceSize);
        header.destination = preparedDestination;
        header.destinationLength = static_cast<uint32_t>(preparedDestinationSize);
        if (driver->PrepareHeader(stream, &header, 0) != SxAcm::kOk)
            RaiseAcm(Serr::StatusNoCodec);
    }

    const uint8_t* from = source;
    if (ownSource) {
        // For 4096 float bytes sourceCount is 2048: 4096 bytes are copied and 1024 samples
        // narrowed, leaving 2048 bytes for the codec.
        std::memcpy(ownBuffer.get(), source, static_cast<size_t>(sourceCount) * 2);
        FloatToInt16(ownBuffer.get(), sourceCount / 2);
        from = ownBuffer.get();
    }
    // The end flag is passed only once less than one compressed block is left. Until then whole
    // blocks are asked for, and the used count tells the caller what remains.
    const uint32_t flags = end && *sourceBytes < Format()->blockAlign ? SxAcm::kConvertEnd : SxAcm::kConvertBlockAlign;
    // The room actually given: a smaller destination at the prepared address must not be overrun.
    header.destinationLength = static_cast<uint32_t>(destinationCount);
    uint32_t fits = 0;
    uint32_t length = static_cast<uint32_t>(sourceCount);
    // Asks how much source fills the destination and offers no more than that. If the driver
    // cannot say, the whole source is offered.
    if (driver->StreamSize(stream, header.destinationLength, &fits, SxAcm::kSizeDestination) == SxAcm::kOk)
        length = std::min(length, fits);
    header.source = const_cast<uint8_t*>(from);
    header.sourceLength = length;
    // Cleared because the header is reused: counts from the previous conversion must not pass for
    // this one's.
    header.sourceLengthUsed = header.destinationLengthUsed = 0;
    SxAcm::Result result;
    {
        // The scope ends right after the call, so the caller's floating-point environment is back
        // before anything below can throw.
        MaskedFloatingPoint masked;
        result = driver->StreamConvert(stream, &header, flags);
    }
    // Counts beyond what was offered are treated as a failure, since the widening below and the
    // caller rely on them.
    if (result != SxAcm::kOk || header.sourceLengthUsed > length ||
        header.destinationLengthUsed > header.destinationLength)
        RaiseAcm(Serr::StatusNoCodec);

    int used = static_cast<int>(header.sourceLengthUsed);
    int produced = static_cast<int>(header.destinationLengthUsed);
    if (pcm16) {
        if (direction) {
            // Widens in place: 2048 bytes produced are 1024 samples, which become 4096 float
            // bytes. The halved room above guarantees that they fit.
            Int16ToFloat(destination, produced / 2);
            produced *= 2;
        } else {
            used *= 2;
        }
    }
    *sourceBytes = used;
    *destinationBytes = produced;
    return produced;
}

void AcmCodec::CloseStream()
{
    // Makes a second close harmless, as when the destructor runs after Close.
    if (!stream)
        return;
    driver->StreamReset(stream, 0);
    if (header.status & SxAcm::kHeaderPrepared) {
        // The header is released while the stream is still open and before ownBuffer, which it may
        // point to, is freed.
        driver->UnprepareHeader(stream, &header, 0);
        if (ownSource)
            ownBuffer.reset();
    }
    driver->StreamClose(stream, 0);
    stream = nullptr;
    header = SxAcm::StreamHeader{};
    preparedSource = nullptr;
    preparedDestination = nullptr;
    // With the sizes at zero, the next conversion that brings data prepares a new header.
    preparedSourceSize = preparedDestinationSize = 0;
}

void AcmCodec::ResetStream()
{
    // The stream and its prepared header stay usable; only the codec's state is dropped.
    if (stream)
        driver->StreamReset(stream, 0);
}

// ---- AcmDecoder ----

AcmDecoder::AcmDecoder(CodecReader* reader, const SxAcm::WaveFormatEx* format, std::unique_ptr<AcmDriver> driver)
    : SequentialDecoder(reader, format->channels, ClampedBitRate(format), static_cast<int>(format->samplesPerSec)),
      AcmCodec(format, std::move(driver), true)
{
}

AcmDecoder::~AcmDecoder() = default;

void AcmDecoder::Open()
{
    SequentialDecoder::Open();
    try {
        StartStream();
    } catch (...) {
        // Undoes the base's opening, so that a missing codec does not leave the decoder half open.
        SequentialDecoder::Close();
        throw;
    }
}

void AcmDecoder::Close()
{
    CloseStream();
    SequentialDecoder::Close();
}

void AcmDecoder::Seek(int64_t frame)
{
    SequentialDecoder::Seek(frame);
    ResetStream();
}

void AcmDecoder::Decode(const uint8_t* input, uint8_t* output, int* inBytes, int* outBytes, bool last)
{
    Convert(input, output, inBytes, outBytes, last);
}

// ---- AcmEncoder ----

AcmEncoder::AcmEncoder(CodecWriter* writer, const SxAcm::WaveFormatEx* format, std::unique_ptr<AcmDriver> driver)
    : SequentialEncoder(writer, format->channels), AcmCodec(format, std::move(driver), false)
{
}

AcmEncoder::~AcmEncoder() = default;

void AcmEncoder::Open()
{
    // Started first, so a missing codec throws before the base has opened anything.
    StartStream();
    SequentialEncoder::Open();
}

void AcmEncoder::Close()
{
    // The base goes first because its flush still encodes through the stream, which must be open
    // until then.
    SequentialEncoder::Close();
    CloseStream();
}

void AcmEncoder::Encode(const uint8_t* input, uint8_t* output, int* inBytes, int* outBytes, bool last)
{
    Convert(input, output, inBytes, outBytes, last);
}

// ---- factories and queries ----

SequentialDecoder* CreateAcmDecoder(CodecFileReader* reader, const SxAcm::WaveFormatEx* format)
{
    std::unique_ptr<AcmDriver> driver(new (std::nothrow) AcmDriver());
    AcmDecoder* decoder = nullptr;
    if (driver) {
        try {
            // From the constructor on the decoder owns the reader, also when the constructor fails.
            decoder = new (std::nothrow) AcmDecoder(reader, format, std::move(driver));
            if (decoder)
                return decoder;
        } catch (const std::bad_alloc&) {
            // The reader is not deleted here: the failed construction has already destroyed it.
            return nullptr;
        }
    }
    // Reached only when no decoder was constructed, so the reader still belongs to this function.
    delete reader;
    return nullptr;
}

SequentialEncoder* CreateAcmEncoder(CodecFileWriter* writer, const SxAcm::WaveFormatEx* format, AcmDriver* driver)
{
    // Takes the driver at once, so it is freed on each path that returns null.
    std::unique_ptr<AcmDriver> owned(driver);
    if (!owned)
        owned.reset(new (std::nothrow) AcmDriver());
    if (owned) {
        try {
            if (AcmEncoder* encoder = new (std::nothrow) AcmEncoder(writer, format, std::move(owned)))
                return encoder;
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    delete writer;
    return nullptr;
}

bool AcmCanDecode(const SxAcm::WaveFormatEx* format)
{
    return AcmPcmSize(format, 10000) > 0;
}

int64_t AcmPcmSize(const SxAcm::WaveFormatEx* format, int64_t bytes)
{
    if (!format || bytes <= 0)
        return 0;
    MaskedFloatingPoint masked;
    const SxAcm::WaveFormatEx pcm = PcmFormat(format, false);
    SxAcm::Stream* stream = nullptr;
    if (SxAcm::StreamOpen(&stream, nullptr, format, &pcm, SxAcm::kOpenNonRealtime) != SxAcm::kOk || !stream)
        return 0;
    int halvings = 0;
    // Keeps the size asked about small enough for the manager's 32-bit counts. 200000000 bytes are
    // halved twice to 50000000, and the answer is shifted left by 2; bytes lost in halving make
    // the result approximate.
    while (bytes > 50000000) {
        bytes /= 2;
        ++halvings;
    }
    uint32_t size = 0;
    if (SxAcm::StreamSize(stream, static_cast<uint32_t>(bytes), &size, SxAcm::kSizeSource) != SxAcm::kOk)
        size = 0;
    SxAcm::StreamClose(stream, 0);
    // Widened to 64 bits before the shift, since the scaled size may not fit in 32.
    return static_cast<int64_t>(size) << halvings;
}
