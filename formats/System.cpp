/*
 * Opens a media file's primary audio stream through the system's decoder and delivers it as
 * interleaved float frames. OpenRead and the two probe functions all go through OpenSource, which
 * opens a decoder over the held file and hands it to Adopt to settle the sample kind, rate and
 * length. Read then alternates between TakeBuffered, which converts what the current decoder
 * buffer holds, and Pump, which fetches the next one. The buffer pointer, byte count, position and
 * failure status are shared by these methods, so Seek and CloseRead reset them together.
 */
#include "formats/System.h"

#include "engine/Serr.h"
#include "formats/FormatTexts.h"
#include "formats/LibrarySettings.h"
#include "formats/SampleConvert.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// A length the container states beyond this is taken as no length at all: no sound is that long, and the
// product would leave the 64-bit range.
constexpr double kLongestFrames = 9.0e15;

int OpenStatus(SxMedia::OpenResult result)
{
    // Results without a case of their own all count as a file this type does not handle.
    switch (result) {
    case SxMedia::OpenResult::Ok:
        return Serr::StatusOk;
    case SxMedia::OpenResult::NoFile:
        return Serr::StatusCannotOpen;
    case SxMedia::OpenResult::NoPcmFormat:
        return Serr::StatusFormatNotSupported;
    default:
        return Serr::StatusTypeNotSupported;
    }
}

// The open file as the media decoding reads it.
class OpenFileMedia : public SxMedia::MediaSource {
public:
    // Holding a reference here keeps the file alive as long as the decoder owns this object, which
    // is what lets System remember the file by a bare pointer.
    explicit OpenFileMedia(SourceRef source) : source_(std::move(source)) {}
    const std::string& Name() const override { return source_->Path(); }
    int64_t Size() const override { return source_->Size(); }
    int ReadAt(void* buffer, int count, int64_t position) override { return source_->ReadAt(buffer, count, position); }

private:
    SourceRef source_;
};

// The read format's description of a PCM kind: 32-bit float, signed integers or 8-bit unsigned samples.
void Describe(SystemFormat& format, SxMedia::PcmKind kind)
{
    struct Kind {
        RawFormat::Encoding encoding;
        int bits;
        int isSigned;
    };
    // In the order of PcmKind.
    static constexpr Kind kKinds[] = {{RawFormat::IeeeFloat, 32, 1}, {RawFormat::Pcm, 16, 1}, {RawFormat::Pcm, 8, 0},
                                      {RawFormat::Pcm, 24, 1},       {RawFormat::Pcm, 32, 1}};
    // The kind's numeric value is the index, so a change to the order of PcmKind must be made in
    // the table too.
    const Kind& k = kKinds[static_cast<int>(kind)];
    format.encoding = k.encoding;
    format.bits = k.bits;
    format.isSigned = k.isSigned;
}

} // namespace

// ---- SystemFormat ----

SystemFormat::SystemFormat()
{
    encoding = Pcm;
    bits = 16;
    byteOrder = 0;
    showByteOrder = 0;
}

Sap::Format* SystemFormat::Clone() noexcept
{
    // Yields null instead of throwing when memory runs out, as a noexcept method must.
    return new (std::nothrow) SystemFormat(*this);
}

const char* SystemFormat::GetTypeName() noexcept
{
    return GetFormatText(FormatText::TypeSystem);
}

// ---- System ----

System::~System()
{
    CloseRead();
}

const char* System::GetName() noexcept
{
    return GetFormatText(FormatText::TypeSystem);
}

int System::OpenRead(const char* path, Sap::Format* format) noexcept
{
    CloseRead();
    SourceRef source;
    try {
        // A null or empty path leaves the source null, and OpenSource turns that into
        // StatusCannotOpen.
        if (path != nullptr && path[0] != '\0')
            source = SourceFile::Open(path);
    } catch (const std::bad_alloc&) {
        return Serr::StatusNoMemory;
    } catch (...) {
        return Serr::StatusCannotOpen;
    }
    return OpenSource(source, format);
}

int System::OpenSource(const SourceRef& source, Sap::Format*) noexcept
{
    // This is how a trial opening is reused: TrySystem opens the stream, and a second call with
    // the same file finds it unread and returns at once. Once Read or Seek has touched the stream
    // it may no longer stand at its start, so it is opened anew.
    if (decoder && untouched && source && openOn == source.get())
        return Serr::StatusOk;
    CloseRead();
    if (!source)
        return Serr::StatusCannotOpen;
    try {
        // The new decoder stays local until Adopt accepts it; each failing return destroys it and
        // leaves the object closed.
        auto opening = std::make_unique<SxMedia::MediaDecoder>();
        if (const int status = OpenStatus(opening->Open(std::make_unique<OpenFileMedia>(source)));
            status != Serr::StatusOk)
            return status;
        return Adopt(std::move(opening), source.get());
    } catch (const std::bad_alloc&) {
        return Serr::StatusNoMemory;
    }
}

int System::Adopt(std::unique_ptr<SxMedia::MediaDecoder> opening, const SourceFile* file)
{
    // The stream's own kind first: integer samples then reach the conversions below unchanged.
    const SxMedia::PcmKind native = opening->NativeKind();
    auto accepted = std::find(offered.begin(), offered.end(), native);
    // SetFormat may refuse even the stream's own kind. The search then tries the offered kinds in
    // order and stops at the first success, so the decoder is left set to exactly the kind that
    // `accepted` points to.
    if (accepted == offered.end() || !opening->SetFormat(native))
        accepted = std::find_if(offered.begin(), offered.end(),
                                [&](SxMedia::PcmKind kind) { return opening->SetFormat(kind); });
    if (accepted == offered.end())
        return Serr::StatusFormatNotSupported;

    SystemFormat format;
    Describe(format, *accepted);
    format.rate = opening->Rate();
    format.channels = opening->Channels();
    format.flags |= Sap::FormatDecodeWhole | Sap::FormatLengthEstimate;

    // A container that states no duration gets one minute: the document grows its storage as it decodes and
    // stops at the real end.
    int64_t frames = int64_t{format.rate} * 60;
    // Durations count 100-nanosecond units, and the added 0.5 rounds to the nearest frame:
    // 25000000 units at 48000 Hz are 2.5 seconds, or 120000 frames. A stated duration that rounds
    // to zero is refused below, while a missing or absurdly long one falls back to the minute.
    if (int64_t duration = 0; opening->Duration(duration)) {
        const double stated = static_cast<double>(duration) * 1e-7 * format.rate + 0.5;
        frames = stated < kLongestFrames ? static_cast<int64_t>(stated) : frames;
    }
    if (frames < 1)
        return Serr::StatusNoAudio;

    // Members change only from here on, after the last check that can fail.
    readFormat = format;
    length = frames;
    position = 0;
    failure = 0;
    decoder = std::move(opening);
    openOn = file;
    untouched = true;
    return Serr::StatusOk;
}

int System::TakeBuffered(float* target, int frames)
{
    // The decoder's own frame size splits the bytes into frames. With 16-bit stereo, 4 bytes a
    // frame, a 4096-byte buffer holds 1024 frames; if 1000 are wanted, 24 stay for the next call.
    const int frameBytes = decoder->FrameBytes();
    const int available = frameBytes > 0 ? bufferedBytes / frameBytes : 0;
    const int taken = std::min(available, frames);
    if (taken <= 0)
        return 0;
    // The conversions count single samples, not frames, hence the factor of the channels.
    const int samples = taken * readFormat.channels;
    switch (decoder->Format()) {
    case SxMedia::PcmKind::Float32:
        FloatToFloatCopy(buffered, target, samples);
        break;
    case SxMedia::PcmKind::Int16:
        Int16ToFloatCopy(buffered, target, samples);
        break;
    case SxMedia::PcmKind::UInt8:
        Uint8ToFloatCopy(buffered, target, samples);
        break;
    case SxMedia::PcmKind::Int24:
        Pcm24ToFloatCopy(buffered, target, samples);
        break;
    case SxMedia::PcmKind::Int32:
        Int32ToFloatCopy(buffered, target, samples);
        break;
    }
    buffered += taken * frameBytes;
    bufferedBytes -= taken * frameBytes;
    return taken;
}

bool System::Pump()
{
    // The old pointer is dropped before the decoder is asked for more, so no outcome leaves a
    // stale buffer behind.
    buffered = nullptr;
    bufferedBytes = 0;
    const uint8_t* data = nullptr;
    const int bytes = decoder->NextBuffer(data);
    if (bytes > 0) {
        buffered = data;
        bufferedBytes = bytes;
        return true;
    }
    // Zero bytes means the end of the stream: `failure` stays 0, and Read answers 0 rather than an
    // error.
    if (bytes == SxMedia::kDecoderFailed)
        failure = Serr::StatusNoCodec;
    else if (bytes < 0)
        failure = Serr::StatusCannotRead;
    return false;
}

int System::Read(float* buffer, int frames) noexcept
{
    if (!decoder)
        return -Serr::StatusNotAvailable;
    if (frames <= 0)
        return 0;
    if (buffer == nullptr)
        return -Serr::StatusInvalidParameter;
    untouched = false;
    int delivered = 0;
    try {
        // Each round first uses up the current buffer and pumps only when it is spent. A request
        // for 1000 frames against buffers of 400 takes 400, 400 and 200, leaving 200 buffered.
        // After a failure nothing more is pumped.
        while (delivered < frames) {
            float* at = buffer + static_cast<size_t>(delivered) * readFormat.channels;
            int taken = TakeBuffered(at, frames - delivered);
            if (taken == 0 && failure == 0 && Pump())
                taken = TakeBuffered(at, frames - delivered);
            if (taken == 0)
                break;
            delivered += taken;
        }
    } catch (const std::bad_alloc&) {
        failure = Serr::StatusNoMemory;
    }
    // Also reached after running out of memory, so the position matches the frames handed over.
    position += delivered;
    // What was decoded before a failure is delivered first; the failure is answered once nothing is left.
    if (delivered == 0 && failure != 0)
        return -failure;
    return delivered;
}

int System::Seek(int64_t frame) noexcept
{
    if (!decoder)
        return Serr::StatusNotAvailable;
    // Tested before `untouched` is cleared, so seeking to frame 0 of a freshly opened stream still
    // lets OpenSource keep it.
    if (frame == position)
        return Serr::StatusOk;
    untouched = false;
    if (frame < 0)
        return Serr::StatusCannotSeek;
    // The decoder seeks in 100-nanosecond units: frame 22050 at 44100 Hz becomes 5000000. The
    // limit of 9.0e18 keeps the conversion to a 64-bit integer in range.
    const double time = static_cast<double>(frame) / readFormat.rate * 1e7;
    if (time >= 9.0e18 || !decoder->Seek(static_cast<int64_t>(time)))
        return Serr::StatusCannotSeek;
    // Reached only when the decoder has moved; the bytes buffered from the old place must go, or
    // Read would deliver them first.
    position = frame;
    buffered = nullptr;
    bufferedBytes = 0;
    failure = 0;
    return Serr::StatusOk;
}

int System::CloseRead() noexcept
{
    // `buffered` points to data the decoder supplied, so it is cleared along with it. `readFormat`
    // keeps its old values, which is why GetFormat goes by the decoder instead.
    decoder.reset();
    buffered = nullptr;
    bufferedBytes = 0;
    failure = 0;
    length = 0;
    position = 0;
    openOn = nullptr;
    untouched = false;
    return Serr::StatusOk;
}

int System::OpenWrite(const char*, Sap::Format*) noexcept
{
    return Serr::StatusNotSupported;
}

int System::Write(const float*, int) noexcept
{
    return Serr::StatusNotSupported;
}

int System::CloseWrite() noexcept
{
    return Serr::StatusNotSupported;
}

Sap::Format* System::GetFormat() noexcept
{
    if (decoder)
        return new (std::nothrow) SystemFormat(readFormat);
    return new (std::nothrow) SystemFormat();
}

namespace {

// Whether the settings let the System type examine a file of the extension.
bool SystemMayExamine(const char* extension)
{
    const LibrarySettings settings = LibrarySettingsNow();
    if (!settings.systemDecoders)
        return false;
    // An empty extension has to be excluded first: searching for an empty text succeeds at once
    // and would bar every file without an extension.
    return !(extension && extension[0] && settings.systemAvoid.find(extension) != std::string::npos);
}

} // namespace

bool ProbeSystem(const char* path, const uint8_t*, int, const char* extension)
{
    if (!SystemMayExamine(extension))
        return false;
    try {
        // The trial object closes its stream on leaving the scope; only the answer survives.
        System trial;
        return trial.OpenRead(path, nullptr) == Serr::StatusOk;
    } catch (...) {
        return false;
    }
}

Sap::AudioFile* TrySystem(const SourceRef& source, const uint8_t*, int, const char* extension)
{
    if (!source || !SystemMayExamine(extension))
        return nullptr;
    try {
        auto trial = std::make_unique<System>();
        // Ownership passes to the caller on success; otherwise the unique_ptr destroys the object
        // and its stream.
        return trial->OpenSource(source, nullptr) == Serr::StatusOk ? trial.release() : nullptr;
    } catch (...) {
        return nullptr;
    }
}

namespace {

Sap::AudioFile* MakeSystem()
{
    return new System();
}

} // namespace

const AudioRegister* SystemRegister()
{
    // Built on the first call and kept for the life of the program, so the returned pointer stays
    // valid.
    static const AudioRegister record = {GetFormatText(FormatText::TypeSystem),
                                         System::kAbilities,
                                         "avi, mp2, mov, mpg, mpa, mp4, ac3, aac, wmv, m4a",
                                         ProbeSystem,
                                         MakeSystem,
                                         TrySystem};
    return &record;
}
