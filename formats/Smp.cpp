/*
 * Reads and writes mono 16-bit samples framed by a text header, which holds the sample count, and
 * a trailer, which holds the rate. ReadHeader therefore has to settle the count first, then use it
 * to find the trailer, and only then can it check the rate and start the decoder. Writing reserves
 * room for the header, streams the samples, and on CloseWrite appends the trailer before the
 * header is put in place with the final count. SmpFormat copies pass on rate and flags alone, so
 * header text from a file that was read does not reach a written one.
 */
#include "formats/Smp.h"

#include "engine/Serr.h"
#include "formats/FormatTexts.h"
#include "formats/TypeProbes.h"
#include "platform/system/ByteOrder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

namespace {

constexpr int kSmpMinRate = 1000;
constexpr int kSmpMaxRate = 192000;
constexpr char kMagic[] = "SOUND SAMPLE DATA ";
// The count is the last header field: 18 bytes of magic, 4 of version, 60 of comment and 30 of
// name come before it.
constexpr int kCountAt = 112;
// FinishWriting lays the trailer out to match: 2 + 8 * 11 + 8 * 14 + 1 = 203 bytes come before the
// rate.
constexpr int kTrailerRateAt = 203;
// A file shorter than its header and trailer holds no samples.
constexpr int64_t kFramingBytes = SmpFormat::kHeaderBytes + Smp::kTrailerBytes;

} // namespace

// ---- SmpFormat ----

SmpFormat::SmpFormat()
{
    std::memcpy(header, kMagic, 18);
    std::memcpy(header + 18, "2.1 ", 4);
    const char* comment = GetFormatText(FormatText::SmpDefaultComment);
    // Cut to the 60-byte field so that a long text cannot run into the name; a shorter one leaves
    // zeros behind it.
    std::memcpy(header + 22, comment, std::min<size_t>(std::strlen(comment), 60));
    std::memset(header + 82, ' ', 30);
    std::memcpy(header + 82, "Untitled", 8);
}

// Delegating to the default constructor is what gives the copy its default header.
SmpFormat::SmpFormat(const SmpFormat& other) : SmpFormat()
{
    rate = other.rate;
    flags = other.flags;
}

SmpFormat& SmpFormat::operator=(const SmpFormat& other)
{
    if (this != &other) {
        rate = other.rate;
        flags = other.flags;
        description[0] = '\0';
    }
    return *this;
}

int SmpFormat::SetChannels(int count) noexcept
{
    return count == 1 ? Serr::StatusOk : Serr::StatusNotSupported;
}

int SmpFormat::SetRate(int hz) noexcept
{
    if (hz < kSmpMinRate || hz > kSmpMaxRate)
        return Serr::StatusNotSupported;
    rate = hz;
    return Serr::StatusOk;
}

int SmpFormat::SetBitRate(int) noexcept
{
    return Serr::StatusNotSupported;
}

int SmpFormat::GetBitRate() noexcept
{
    return static_cast<int>(std::clamp<int64_t>(int64_t{rate} * 16, 0, std::numeric_limits<int>::max()));
}

// A null or foreign format fails the cast and is unequal. Rates need not match when either side
// takes any rate.
bool SmpFormat::Equals(const Sap::Format* other) noexcept
{
    auto* them = dynamic_cast<const SmpFormat*>(other);
    if (them == nullptr || std::strcmp(const_cast<SmpFormat*>(them)->GetTypeName(), GetTypeName()) != 0)
        return false;
    return rate == them->rate || (flags & Sap::FormatAnyRate) || (them->flags & Sap::FormatAnyRate);
}

Sap::Format* SmpFormat::Clone() noexcept
{
    return new (std::nothrow) SmpFormat(*this);
}

const char* SmpFormat::GetTypeName() noexcept
{
    return GetFormatText(FormatText::TypeSampleVision);
}

const char* SmpFormat::GetDescription() noexcept
{
    std::snprintf(description, sizeof description, "%s %s 16 bit, %s%s", GetFormatText(FormatText::Pcm),
                  GetFormatText(FormatText::Signed), RatePart(rate, GetBitRate()).c_str(),
                  GetFormatText(FormatText::Mono));
    return description;
}

SmpFormatList::SmpFormatList()
{
    Append(SmpFormat());
}

// ---- Smp ----

Smp::~Smp()
{
    // Closed while writeFormat is still alive, because finishing an open output reads its rate and
    // header.
    Smp::CloseRead();
    Smp::CloseWrite();
}

const char* Smp::GetName() noexcept
{
    return GetFormatText(FormatText::TypeSampleVision);
}

int Smp::ReadHeader(const SourceRef& source, Sap::Format*)
{
    CloseRead();
    const int64_t fileSize = source->Size();
    uint8_t header[SmpFormat::kHeaderBytes];
    SourceCursor file(*source);
    // The magic is read alone first, so a short file of another type is refused as such and not
    // reported as having no audio.
    if (!file.Read(header, 18) || std::memcmp(header, kMagic, 18) != 0)
        return Serr::StatusTypeNotSupported;
    // Without room for the header and the trailer there are no samples (and no rate).
    if (fileSize < kFramingBytes || !file.Read(header + 18, SmpFormat::kHeaderBytes - 18))
        return Serr::StatusNoAudio;
    // Held in 64 bits because 2 * count can exceed 32 bits.
    int64_t count = SxSys::GetLe32(header + kCountAt);
    if (fileSize - kFramingBytes < 2 * count) {
        if (Ask(GetFormatText(FormatText::DamagedSizeQuestion), Sap::AskNo | Sap::AskYes, Sap::AskYes) != Sap::AskYes)
            return Serr::StatusCorrupt;
        // With a file of 1331 bytes and a count of 600, 1000 bytes are left for samples where 1200
        // are needed. A Yes cuts the count to 500, and the trailer is then looked for at 116 +
        // 1000 = 1116.
        count = (fileSize - kFramingBytes) / 2;
    }
    if (count == 0)
        return Serr::StatusNoAudio;
    uint8_t trailer[kTrailerBytes];
    if (!file.Seek(SmpFormat::kHeaderBytes + 2 * count) || !file.Read(trailer, kTrailerBytes))
        return Serr::StatusCannotRead;
    const uint32_t rate = SxSys::GetLe32(trailer + kTrailerRateAt);
    // Tested while still unsigned, so a value too large for int is refused before the cast.
    if (rate < kSmpMinRate || rate > kSmpMaxRate)
        return Serr::StatusCorrupt;
    readFormat.rate = static_cast<int>(rate);
    readFormat.flags &= ~uint32_t{Sap::FormatAnyRate};
    std::memcpy(readFormat.header, header, sizeof header);
    // The samples the count names, never the trailer behind them.
    StartDecoder(
        std::make_unique<BasicDecoder<short>>(MakeDataReader(source, SmpFormat::kHeaderBytes, 2 * count).release(), 1),
        count);
    return Serr::StatusOk;
}

int Smp::OpenWrite(const char* path, Sap::Format* format) noexcept
{
    if (encoder)
        return Serr::StatusNotAvailable;
    auto* smp = dynamic_cast<SmpFormat*>(format);
    if (smp == nullptr || path == nullptr || std::strcmp(smp->GetTypeName(), GetName()) != 0 ||
        smp->rate < kSmpMinRate || smp->rate > kSmpMaxRate)
        return Serr::StatusFormatNotSupported;
    return StartingWrite([&] {
        // Takes over rate and flags; writeFormat keeps its own default header, which FinishWriting
        // writes.
        writeFormat = *smp;
        CreateOutput(path);
        const uint8_t room[SmpFormat::kHeaderBytes] = {};
        WriteOutput(room, sizeof room); // the header is written when the count is known
        StartEncoder(std::make_unique<BasicEncoder<short>>(std::make_unique<CodecFileWriter>(&output).release(), 1));
        maxFrames = 0xFFFFFFFF; // the count is a 32-bit field
    });
}

int Smp::CloseWrite() noexcept
{
    return FinishingWrite([&] { FinishWriting(); });
}

// The order matters: the encoder's remaining samples go out first, the trailer follows directly
// behind them, and the header is written last over the reserved bytes.
void Smp::FinishWriting()
{
    FinishEncoder();
    SxSys::ByteWriter trailer;
    trailer.Le16(0);
    // Eight loop entries of 4 + 4 + 1 + 2 = 11 bytes, all with the same fixed values.
    for (int loop = 0; loop < 8; ++loop) {
        trailer.Le32(0xFFFFFFFF);
        trailer.Le32(0);
        trailer.U8(0);
        trailer.Le16(0);
    }
    // Eight markers of 10 + 4 = 14 bytes; the name is padded with blanks to its full 10.
    for (int marker = 0; marker < 8; ++marker) {
        trailer.Raw("Untitled  ", 10);
        trailer.Le32(0xFFFFFFFF);
    }
    trailer.U8(60);
    // Has to land at kTrailerRateAt, where ReadHeader looks for it, so a change to any field above
    // moves it.
    trailer.Le32(static_cast<uint32_t>(writeFormat.rate));
    trailer.Le32(0);
    trailer.Le32(0xFFFFFFFF);
    WriteOutput(trailer.Data(), trailer.Size());
    uint8_t header[SmpFormat::kHeaderBytes];
    std::memcpy(header, writeFormat.header, sizeof header);
    SxSys::PutLe32(header + kCountAt, static_cast<uint32_t>(written));
    WriteOutputAt(0, header, sizeof header);
    output.Close();
}

Sap::FormatList* Smp::CreateFormatList() noexcept
{
    try {
        return new SmpFormatList();
    } catch (...) {
        return nullptr;
    }
}

Sap::Format* Smp::GetFormat() noexcept
{
    // Rate and flags come from the open file, if there is one; the header stays the default, as in
    // any copy. Null when memory runs out.
    auto* format = new (std::nothrow) SmpFormat();
    if (format != nullptr && decoder) {
        format->rate = readFormat.rate;
        format->flags = readFormat.flags;
    }
    return format;
}

namespace {

Sap::AudioFile* MakeSmp()
{
    return new Smp();
}

} // namespace

const AudioRegister* SmpRegister()
{
    // Built on the first call and kept until the program ends, so the pointer stays valid.
    static const AudioRegister record = {GetFormatText(FormatText::TypeSampleVision), Smp::kAbilities, "smp",
                                         ProbeSampleVision, MakeSmp};
    return &record;
}
