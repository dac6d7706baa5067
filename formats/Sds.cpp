/*
 * Reads and writes one mono sample as a MIDI sample dump. ReadHeader parses the dump header into
 * readFormat and starts an SdsDecoder, which unpacks whole packets into floats and stops at the
 * header's length. OpenWrite goes the other way: it copies the format, reserves room for the
 * header and starts an SdsEncoder. CloseWrite must then flush the encoder before the header is
 * written over that room, since the length is final only at that point. SdsFormat carries the raw
 * header bytes beside the parsed values, so the channel byte of a dump that was read can go into
 * one that is written.
 */
#include "formats/Sds.h"

#include "engine/Serr.h"
#include "formats/FormatTexts.h"
#include "formats/TypeProbes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

namespace {

// The lower bound also keeps the sample period within its 21 bits: 1000 Hz is 1000000 ns, and the
// field ends at 2097151.
constexpr int kSdsMinRate = 1000;
constexpr int kSdsMaxRate = 192000;
// The data bytes of a packet.
constexpr int kPacketData = 120;

// Three 7-bit bytes, least significant first, as the dump header stores its periods and lengths.
uint32_t Get21(const uint8_t* p)
{
    return uint32_t{p[0] & 0x7Fu} | uint32_t{p[1] & 0x7Fu} << 7 | uint32_t{p[2] & 0x7Fu} << 14;
}
void Put21(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v & 0x7F);
    p[1] = static_cast<uint8_t>(v >> 7 & 0x7F);
    p[2] = static_cast<uint8_t>(v >> 14 & 0x7F);
}

} // namespace

// Rounds up to whole 7-bit bytes: 14 bits take 2, 15 bits take 3. A width of 0 gives 0, which
// ReadHeader refuses before it divides by the result.
int SdsWordBytes(int bits) noexcept
{
    return (bits + 6) / 7;
}

// ---- SdsFormat ----

SdsFormat::SdsFormat()
{
    header[0] = 0xF0;
    header[1] = 0x7E;
    header[3] = 0x01;
    header[6] = 16;
    header[19] = 0x7F;
}

SdsFormat::SdsFormat(const SdsFormat& other)
    : Sap::Format(), end(other.end), bits(other.bits), rate(other.rate), flags(other.flags)
{
    std::memcpy(header, other.header, sizeof header);
}

SdsFormat& SdsFormat::operator=(const SdsFormat& other)
{
    if (this != &other) {
        std::memcpy(header, other.header, sizeof header);
        end = other.end;
        bits = other.bits;
        rate = other.rate;
        flags = other.flags;
        // The text was built from the old values; GetDescription builds it anew.
        description[0] = '\0';
    }
    return *this;
}

int SdsFormat::SetChannels(int count) noexcept
{
    return count == 1 ? Serr::StatusOk : Serr::StatusNotSupported;
}

int SdsFormat::SetRate(int hz) noexcept
{
    if (hz < kSdsMinRate || hz > kSdsMaxRate)
        return Serr::StatusNotSupported;
    rate = hz;
    return Serr::StatusOk;
}

int SdsFormat::SetBitRate(int) noexcept
{
    return Serr::StatusNotSupported;
}

// Counts the stored word, not the sample bits, and leaves out the packet framing: 16 bits at 44100
// Hz give 3 * 44100 * 8 = 1058400.
int SdsFormat::GetBitRate() noexcept
{
    const int64_t bps = int64_t{SdsWordBytes(bits)} * rate * 8;
    return static_cast<int>(std::clamp<int64_t>(bps, 0, std::numeric_limits<int>::max()));
}

// The rates may differ when either side has FormatAnyRate; the bits may not. A null or foreign
// format fails the cast and is unequal.
bool SdsFormat::Equals(const Sap::Format* other) noexcept
{
    auto* them = dynamic_cast<const SdsFormat*>(other);
    if (them == nullptr || std::strcmp(const_cast<SdsFormat*>(them)->GetTypeName(), GetTypeName()) != 0 ||
        bits != them->bits)
        return false;
    return rate == them->rate || (flags & Sap::FormatAnyRate) || (them->flags & Sap::FormatAnyRate);
}

Sap::Format* SdsFormat::Clone() noexcept
{
    return new (std::nothrow) SdsFormat(*this);
}

const char* SdsFormat::GetTypeName() noexcept
{
    return GetFormatText(FormatText::TypeMidiSample);
}

const char* SdsFormat::GetDescription() noexcept
{
    std::snprintf(description, sizeof description, "%s %s %d bit, %s%s", GetFormatText(FormatText::Pcm),
                  GetFormatText(FormatText::Unsigned), bits, RatePart(rate, GetBitRate()).c_str(),
                  GetFormatText(FormatText::Mono));
    return description;
}

SdsFormatList::SdsFormatList()
{
    for (int bits : {12, 16, 20, 24}) {
        SdsFormat f;
        f.bits = bits;
        f.header[6] = static_cast<uint8_t>(bits);
        f.flags = Sap::FormatAnyRate | (bits == 16 ? uint32_t{Sap::FormatDefault} : 0u);
        Append(f);
    }
}

// ---- codecs ----

SdsDecoder::SdsDecoder(CodecReader* reader, int sampleBits, int64_t totalFrames)
    : BlockDecoder(reader, 1, CodecBufferBytes, kPacketData / SdsWordBytes(sampleBits), Sds::kPacketBytes),
      bits(sampleBits), wordBytes(SdsWordBytes(sampleBits)), total(totalFrames)
{
}

// The last packet is padded to full size, so the request is cut to what remains of the dump: 100
// frames at 16 bits occupy three packets of 40, and the 20 padding words are not returned.
int SdsDecoder::Read(float* buffer, int frames)
{
    const int64_t left = total - Position();
    if (left <= 0)
        return 0;
    return BlockDecoder::Read(buffer, static_cast<int>(std::min<int64_t>(frames, left)));
}

// The two counts come in as bytes available and room for output, and go out as bytes used and
// produced. Only whole packets are handled, as many as both sides allow.
void SdsDecoder::Decode(const uint8_t* input, uint8_t* output, int* inBytes, int* outBytes, bool)
{
    const int perPacket = kPacketData / wordBytes;
    const int packets = std::min(*inBytes / Sds::kPacketBytes, *outBytes / (perPacket * 4));
    auto* out = reinterpret_cast<float*>(output);
    const int unused = 7 * wordBytes - bits; // the word's bits below the sample
    for (int p = 0; p < packets; ++p) {
        const uint8_t* word = input + p * Sds::kPacketBytes + 5;
        for (int i = 0; i < perPacket; ++i, word += wordBytes) {
            // 64 bits are needed because a 32-bit sample takes five bytes, which is 35 bits.
            uint64_t w = 0;
            for (int b = 0; b < wordBytes; ++b)
                w = w << 7 | (word[b] & 0x7Fu);
            // Moves the sample to the top of 32 bits, then takes off the unsigned midpoint. At 16
            // bits the bytes 0x60, 0, 0 give w = 0x180000, shifted down by 5 that is 0xC000, top
            // is 0xC0000000 and the result is 0.5. The shifts need a width of 1 to 32, which
            // ReadHeader ensures.
            const uint32_t top = static_cast<uint32_t>((w >> unused) << (32 - bits));
            *out++ = static_cast<float>(static_cast<int32_t>(top - 0x80000000u) * 0x1p-31);
        }
    }
    *inBytes = packets * Sds::kPacketBytes;
    *outBytes = packets * perPacket * 4;
}

SdsEncoder::SdsEncoder(CodecWriter* writer, int sampleBits, uint8_t midiChannel)
    : SequentialEncoder(writer, 1), bits(sampleBits), wordBytes(SdsWordBytes(sampleBits)), channel(midiChannel)
{
}

void SdsEncoder::Open()
{
    // Packet numbers start from 0 each time the encoder is opened.
    packet = 0;
    SequentialEncoder::Open();
}

void SdsEncoder::Encode(const uint8_t* input, uint8_t* output, int* inBytes, int* outBytes, bool last)
{
    const int perPacket = kPacketData / wordBytes;
    const auto* in = reinterpret_cast<const float*>(input);
    const int samples = *inBytes / 4;
    int taken = 0;
    int produced = 0;
    const int unused = 7 * wordBytes - bits;
    // A partly filled packet is built only on the last call. Before that, leftover samples stay
    // untaken and *inBytes reports the smaller amount.
    while ((samples - taken >= perPacket || (last && samples > taken)) && *outBytes - produced >= Sds::kPacketBytes) {
        uint8_t* p = output + produced;
        p[0] = 0xF0;
        p[1] = 0x7E;
        p[2] = channel;
        p[3] = 0x02;
        p[4] = packet;
        uint8_t* data = p + 5;
        std::memset(data, 0, kPacketData);
        const int n = std::min(perPacket, samples - taken);
        for (int i = 0; i < n; ++i) {
            const double x = in[taken + i];
            uint32_t u;
            // NaN fails both comparisons and so reaches its own case, the midpoint. What is left
            // lies in [-1, 1), so the sum fits 32 bits: 0.5 gives 0x40000000 + 0x80000000 =
            // 0xC0000000.
            if (x >= 1.0)
                u = 0xFFFFFFFFu;
            else if (x < -1.0)
                u = 0;
            else if (std::isnan(x))
                u = 0x80000000u;
            else
                u = static_cast<uint32_t>(static_cast<int64_t>(std::trunc(x * 2147483648.0)) + 0x80000000ll);
            // Mirrors the shifts in Decode: at 16 bits 0xC0000000 becomes 0xC000 << 5 = 0x180000,
            // sent as 0x60, 0x00, 0x00.
            const uint64_t w = uint64_t{u >> (32 - bits)} << unused;
            for (int b = 0; b < wordBytes; ++b)
                data[i * wordBytes + b] = static_cast<uint8_t>(w >> (7 * (wordBytes - 1 - b)) & 0x7F);
        }
        // The checksum is the XOR of all bytes between the opening 0xF0 and the checksum itself,
        // padding included.
        uint8_t sum = 0x7E ^ channel ^ 0x02 ^ packet;
        for (int i = 0; i < kPacketData; ++i)
            sum ^= data[i];
        p[125] = sum & 0x7F;
        p[126] = 0xF7;
        packet = static_cast<uint8_t>((packet + 1) & 0x7F);
        taken += n;
        produced += Sds::kPacketBytes;
    }
    *inBytes = taken * 4;
    *outBytes = produced;
}

// ---- Sds ----

Sds::~Sds()
{
    // Closing must happen here, while writeFormat still exists: FinishWriting takes the header
    // from it.
    Sds::CloseRead();
    Sds::CloseWrite();
}

const char* Sds::GetName() noexcept
{
    return GetFormatText(FormatText::TypeMidiSample);
}

int Sds::ReadHeader(const SourceRef& source, Sap::Format*)
{
    CloseRead();
    const int64_t fileSize = source->Size();
    uint8_t header[kHeaderBytes];
    SourceCursor file(*source);
    if (!file.Read(header, kHeaderBytes) || header[0] != 0xF0 || header[1] != 0x7E || header[3] != 0x01 ||
        header[20] != 0xF7)
        return Serr::StatusTypeNotSupported;
    int64_t length = Get21(header + 10);
    const uint32_t period = Get21(header + 7);
    if (period == 0)
        return Serr::StatusCorrupt;
    const int64_t rate = static_cast<int64_t>(1e9 / period + 0.5);
    // The limit lies above kSdsMaxRate because whole nanoseconds are coarse at high rates: 192000
    // Hz is written as 5208 ns, which reads back as 192012 Hz.
    if (rate < kSdsMinRate || rate > 192100)
        return Serr::StatusCorrupt;
    const int bits = header[6];
    readFormat.rate = static_cast<int>(rate);
    readFormat.bits = bits;
    std::memcpy(readFormat.header, header, sizeof readFormat.header);
    readFormat.end = header[20];
    // The rate is now that of a real dump; with the flag left set, Equals would accept any other
    // rate.
    readFormat.flags &= ~uint32_t{Sap::FormatAnyRate};
    const int wordBytes = SdsWordBytes(bits);
    if (wordBytes < 1 || wordBytes > 8)
        return Serr::StatusCorrupt;
    // Words of more than 32 bits are not reduced to a 32-bit sample.
    if (bits > 32)
        return Serr::StatusFormatNotSupported;
    // Frames that the bytes behind the header can carry: at 16 bits, 1270 bytes give 1270 * 40 /
    // 127 = 400.
    const int64_t fits = (fileSize - kHeaderBytes) * (kPacketData / wordBytes) / kPacketBytes;
    if (length > fits) {
        // A Yes shortens the dump to what the file holds; any other answer refuses it.
        if (Ask(GetFormatText(FormatText::DamagedSizeQuestion), Sap::AskNo | Sap::AskYes, Sap::AskYes) != Sap::AskYes)
            return Serr::StatusCorrupt;
        length = fits;
    }
    if (length <= 0)
        return Serr::StatusNoAudio;
    StartDecoder(std::make_unique<SdsDecoder>(MakeDataReader(source, kHeaderBytes, fileSize - kHeaderBytes).release(),
                                              bits, length),
                 length);
    return Serr::StatusOk;
}

int Sds::OpenWrite(const char* path, Sap::Format* format) noexcept
{
    if (encoder)
        return Serr::StatusNotAvailable;
    auto* sds = dynamic_cast<SdsFormat*>(format);
    // Also what a word carries (1 to 32 bits) and a rate the period holds.
    if (sds == nullptr || path == nullptr || std::strcmp(sds->GetTypeName(), GetName()) != 0 ||
        sds->rate < kSdsMinRate || sds->rate > kSdsMaxRate || sds->bits < 1 || sds->bits > 32)
        return Serr::StatusFormatNotSupported;
    return StartingWrite([&] {
        writeFormat = *sds;
        CreateOutput(path);
        const uint8_t room[kHeaderBytes] = {};
        WriteOutput(room, sizeof room); // the dump header is written when the length is known
        StartEncoder(std::make_unique<SdsEncoder>(std::make_unique<CodecFileWriter>(&output).release(),
                                                  writeFormat.bits, writeFormat.header[2]));
        maxFrames = kMaxFrames;
    });
}

int Sds::CloseWrite() noexcept
{
    return FinishingWrite([&] { FinishWriting(); });
}

void Sds::FinishWriting()
{
    // Must come first: it brings out the last, padded packet, and the header below states the
    // final count.
    FinishEncoder();
    uint8_t header[kHeaderBytes];
    std::memcpy(header, writeFormat.header, sizeof writeFormat.header);
    header[6] = static_cast<uint8_t>(writeFormat.bits);
    Put21(header + 7, static_cast<uint32_t>(1e9 / writeFormat.rate + 0.5));
    Put21(header + 10, static_cast<uint32_t>(written));
    // Loop start and end are cleared, so the points of a dump that was read are not carried over.
    Put21(header + 13, 0);
    Put21(header + 16, 0);
    header[19] = 0x7F;
    header[20] = writeFormat.end;
    WriteOutputAt(0, header, sizeof header);
    output.Close();
}

Sap::FormatList* Sds::CreateFormatList() noexcept
{
    // An exception leaving a noexcept function would end the program, so a failure becomes null.
    try {
        return new SdsFormatList();
    } catch (...) {
        return nullptr;
    }
}

Sap::Format* Sds::GetFormat() noexcept
{
    // Without a decoder there is no dump to describe, so the caller gets the default, 16 bits at
    // any rate.
    if (decoder)
        return readFormat.Clone();
    return new (std::nothrow) SdsFormat();
}

namespace {

Sap::AudioFile* MakeSds()
{
    return new Sds();
}

} // namespace

const AudioRegister* SdsRegister()
{
    static const AudioRegister record = {GetFormatText(FormatText::TypeMidiSample), Sds::kAbilities, "sds",
                                         ProbeMidiSample, MakeSds};
    return &record;
}
