/*
 * Reads and writes Sun audio: a header of 32-bit fields followed by mu-law, A-law or signed PCM
 * data in one or two channels. ReadHeader takes either byte order, told apart by the magic,
 * repairs offset and size if the user agrees, fills readFormat and picks the decoder by encoding.
 * OpenWrite checks the format, reserves room for the header and picks the matching encoder.
 * CloseWrite fills in the header once the size is known, in big-endian order. The preset flag
 * marks the Java/Web variant, which has its own description and does not compare equal to plain
 * mu-law.
 */
#include "formats/Sun.h"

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

// The rates a file is read with; writing and the formats keep to them.
constexpr int kSunMinRate = 1000;
constexpr int kSunMaxRate = 192000;
// A data size field of this value (or 0) means "up to the end of the file".
constexpr uint32_t kUnknownSize = 0xFFFFFFFF;

// OpenWrite relies on this test: with other values refused, the default case of its switch can
// only be A-law.
bool KnownSunEncoding(int encoding)
{
    return encoding == SunFormat::MuLaw || encoding == SunFormat::Pcm8 || encoding == SunFormat::Pcm16 ||
           encoding == SunFormat::ALaw;
}

} // namespace

// ---- SunFormat ----

SunFormat::SunFormat(const SunFormat& other)
    : Sap::Format(), encoding(other.encoding), rate(other.rate), channels(other.channels), flags(other.flags),
      preset(other.preset)
{
}

SunFormat& SunFormat::operator=(const SunFormat& other)
{
    if (this != &other) {
        encoding = other.encoding;
        rate = other.rate;
        channels = other.channels;
        flags = other.flags;
        preset = other.preset;
        // Stale after the change of values; GetDescription fills it again.
        description[0] = '\0';
    }
    return *this;
}

int SunFormat::SetChannels(int count) noexcept
{
    if (count < 1 || count > 2)
        return Serr::StatusNotSupported;
    channels = count;
    return Serr::StatusOk;
}

int SunFormat::SetRate(int hz) noexcept
{
    if (hz < kSunMinRate || hz > kSunMaxRate)
        return Serr::StatusNotSupported;
    rate = hz;
    return Serr::StatusOk;
}

int SunFormat::SetBitRate(int) noexcept
{
    return Serr::StatusNotSupported;
}

int SunFormat::GetBitRate() noexcept
{
    // Only 16-bit PCM takes two bytes a sample: 44100 Hz stereo gives 44100 * 2 * 16 = 1411200,
    // and half of that in the other encodings.
    const int64_t bps = int64_t{rate} * channels * (encoding == Pcm16 ? 16 : 8);
    return static_cast<int>(std::clamp<int64_t>(bps, 0, std::numeric_limits<int>::max()));
}

bool SunFormat::Equals(const Sap::Format* other) noexcept
{
    auto* them = dynamic_cast<const SunFormat*>(other);
    if (them == nullptr || std::strcmp(const_cast<SunFormat*>(them)->GetTypeName(), GetTypeName()) != 0)
        return false;
    // Because preset counts too, the Java/Web entry differs from mu-law mono at 8000 Hz without
    // the preset.
    if (channels != them->channels || encoding != them->encoding || preset != them->preset)
        return false;
    return rate == them->rate || (flags & Sap::FormatAnyRate) || (them->flags & Sap::FormatAnyRate);
}

Sap::Format* SunFormat::Clone() noexcept
{
    return new (std::nothrow) SunFormat(*this);
}

const char* SunFormat::GetTypeName() noexcept
{
    return GetFormatText(FormatText::TypeSun);
}

const char* SunFormat::GetDescription() noexcept
{
    // The preset text is fixed and ignores the rate field, so a file read at 8012 Hz is also
    // described as 8000 Hz.
    if (preset) {
        std::snprintf(description, sizeof description, "Java/Web, %s, 8000 Hz, 64 kbps, %s",
                      GetFormatText(FormatText::MuLaw), GetFormatText(FormatText::Mono));
        return description;
    }
    char encodingPart[64];
    if (encoding == Pcm8 || encoding == Pcm16)
        std::snprintf(encodingPart, sizeof encodingPart, "%s %s %d bit", GetFormatText(FormatText::Pcm),
                      GetFormatText(FormatText::Signed), encoding == Pcm16 ? 16 : 8);
    else
        std::snprintf(encodingPart, sizeof encodingPart, "%s",
                      GetFormatText(encoding == ALaw ? FormatText::ALaw : FormatText::MuLaw));
    std::snprintf(description, sizeof description, "%s, %s%s", encodingPart, RatePart(rate, GetBitRate()).c_str(),
                  ChannelWord(channels));
    return description;
}

SunFormatList::SunFormatList()
{
    // Sets every field that a copy of the format carries, so no entry depends on the defaults of
    // SunFormat.
    const auto add = [&](int encoding, int rate, int channels, uint32_t flags, uint8_t preset) {
        SunFormat f;
        f.encoding = encoding;
        f.rate = rate;
        f.channels = channels;
        f.flags = flags;
        f.preset = preset;
        Append(f);
    };
    // The one entry with a rate of its own. The others have rate 0 with FormatAnyRate, and
    // OpenWrite refuses them until a rate from 1000 to 192000 is set.
    add(SunFormat::MuLaw, 8000, 1, Sap::FormatDefault, 1);
    add(SunFormat::Pcm8, 0, 2, Sap::FormatAnyRate, 0);
    add(SunFormat::Pcm8, 0, 1, Sap::FormatAnyRate, 0);
    add(SunFormat::Pcm16, 0, 2, Sap::FormatAnyRate | Sap::FormatDefault, 0);
    add(SunFormat::Pcm16, 0, 1, Sap::FormatAnyRate, 0);
    add(SunFormat::MuLaw, 0, 2, Sap::FormatAnyRate, 0);
    add(SunFormat::MuLaw, 0, 1, Sap::FormatAnyRate, 0);
    add(SunFormat::ALaw, 0, 2, Sap::FormatAnyRate, 0);
    add(SunFormat::ALaw, 0, 1, Sap::FormatAnyRate, 0);
}

// ---- Sun ----

Sun::~Sun()
{
    // Closed before the members go, since finishing an output still needs writeFormat.
    Sun::CloseRead();
    Sun::CloseWrite();
}

const char* Sun::GetName() noexcept
{
    return GetFormatText(FormatText::TypeSun);
}

int Sun::ReadHeader(const SourceRef& source, Sap::Format*)
{
    CloseRead();
    const int64_t fileSize = source->Size();
    uint8_t header[kHeaderBytes];
    SourceCursor file(*source);
    if (!file.Read(header, 4))
        return Serr::StatusTypeNotSupported;
    // The magic also gives the byte order: ".snd" means big-endian fields, the reversed "dns."
    // little-endian ones.
    const bool big = std::memcmp(header, ".snd", 4) == 0;
    if (!big && std::memcmp(header, "dns.", 4) != 0)
        return Serr::StatusTypeNotSupported;
    if (!file.Read(header + 4, kHeaderBytes - 4))
        return Serr::StatusCorrupt;
    // Field 0 is the magic, so field(1) starts at byte 4. Offset and size go into 64-bit
    // variables, which keeps the sums below free of overflow and lets them be compared with the
    // file size.
    const auto field = [&](int i) { return big ? SxSys::GetBe32(header + 4 * i) : SxSys::GetLe32(header + 4 * i); };
    int64_t offset = field(1);
    int64_t size = field(2);
    const uint32_t encoding = field(3);
    const uint32_t rate = field(4);
    const uint32_t channels = field(5);
    // A No to either question leaves the header refused (8), not the opening cancelled.
    bool accepted = false;
    if (offset < kHeaderBytes || offset > fileSize) {
        if (Ask(GetFormatText(FormatText::DamagedSizeQuestion), Sap::AskNo | Sap::AskYes, Sap::AskYes) != Sap::AskYes)
            return Serr::StatusCorrupt;
        // After a Yes the data is taken to start right behind the fixed header. The answer also
        // covers a wrong size, so the user is not asked twice.
        offset = kHeaderBytes;
        accepted = true;
    }
    // The size is settled after the offset because it is measured from it.
    if (size == 0 || size == kUnknownSize)
        size = fileSize - offset;
    // With 1000 bytes of file, offset 100 and size 2000, only 900 bytes are there; a Yes reads
    // those 900.
    if (size > fileSize - offset) {
        if (!accepted &&
            Ask(GetFormatText(FormatText::BadDataQuestion), Sap::AskNo | Sap::AskYes, Sap::AskYes) != Sap::AskYes)
            return Serr::StatusCorrupt;
        size = fileSize - offset;
    }
    // Checked as unsigned values, before the casts to int and before channels serves as a divisor.
    if (rate < kSunMinRate || rate > kSunMaxRate || channels < 1 || channels > 2)
        return Serr::StatusCorrupt;
    readFormat.rate = static_cast<int>(rate);
    readFormat.channels = static_cast<int>(channels);
    // Stays within int for the cast. The value is stored before the switch decides, so GetFormat
    // can name an encoding that is then refused.
    readFormat.encoding = static_cast<int>(std::min<uint32_t>(encoding, 0x7FFFFFFF));
    readFormat.flags &= ~uint32_t{Sap::FormatAnyRate};
    readFormat.preset = 0;
    if (size == 0)
        return Serr::StatusNoAudio;
    // The reader stays owned here until a case releases it to a decoder; the default case returns
    // and lets it be freed.
    std::unique_ptr<CodecFileReader> reader = MakeDataReader(source, offset, size);
    std::unique_ptr<AudioDecoder> fresh;
    switch (encoding) {
    case SunFormat::MuLaw:
        fresh = std::make_unique<BasicDecoderFn<unsigned char>>(reader.release(), readFormat.channels, MuLawToFloat);
        // Mono mu-law slightly above 8000 Hz counts as the preset as well, while readFormat.rate
        // keeps the true value.
        readFormat.preset = channels == 1 && rate >= 8000 && rate <= 8014 ? 1 : 0;
        break;
    case SunFormat::Pcm8:
        fresh = std::make_unique<BasicDecoder<char>>(reader.release(), readFormat.channels);
        break;
    case SunFormat::Pcm16:
        // Big-endian samples go through the swapping decoder, those of a "dns." file are taken as
        // they stand. The other encodings use single bytes and need no such choice.
        if (big)
            fresh = std::make_unique<BasicSwapDecoder<short>>(reader.release(), readFormat.channels);
        else
            fresh = std::make_unique<BasicDecoder<short>>(reader.release(), readFormat.channels);
        break;
    case SunFormat::ALaw:
        fresh = std::make_unique<BasicDecoderFn<unsigned char>>(reader.release(), readFormat.channels, ALawToFloat);
        break;
    default:
        return Serr::StatusFormatNotSupported;
    }
    // An incomplete frame at the end is not counted: 10 bytes of 16-bit stereo make 10 / 4 = 2
    // frames, and 3 bytes make none, which is reported as no audio.
    const int64_t frames = size / (int64_t{readFormat.channels} * (encoding == SunFormat::Pcm16 ? 2 : 1));
    if (frames == 0)
        return Serr::StatusNoAudio;
    StartDecoder(std::move(fresh), frames);
    return Serr::StatusOk;
}

int Sun::OpenWrite(const char* path, Sap::Format* format) noexcept
{
    if (encoder)
        return Serr::StatusNotAvailable;
    auto* sun = dynamic_cast<SunFormat*>(format);
    // The fields are public and may hold values that the setters would refuse, so they are checked
    // again. An unset rate of 0 fails here.
    if (sun == nullptr || path == nullptr || std::strcmp(sun->GetTypeName(), GetName()) != 0 ||
        sun->rate < kSunMinRate || sun->rate > kSunMaxRate || sun->channels < 1 || sun->channels > 2 ||
        !KnownSunEncoding(sun->encoding))
        return Serr::StatusFormatNotSupported;
    return StartingWrite([&] {
        // FinishWriting needs the format at closing time, so it is kept apart from the caller's
        // object.
        writeFormat = *sun;
        CreateOutput(path);
        const uint8_t room[kHeaderBytes] = {};
        WriteOutput(room, sizeof room); // the header is written when the size is known
        auto writer = std::make_unique<CodecFileWriter>(&output);
        const int channels = writeFormat.channels;
        std::unique_ptr<AudioEncoder> fresh;
        switch (writeFormat.encoding) {
        case SunFormat::MuLaw:
            fresh = std::make_unique<BasicEncoderFn<unsigned char>>(writer.release(), channels, FloatToMuLaw);
            break;
        case SunFormat::Pcm8:
            fresh = std::make_unique<BasicEncoder<char>>(writer.release(), channels);
            break;
        case SunFormat::Pcm16:
            // Swapped because the header is written with the big-endian magic.
            fresh = std::make_unique<BasicSwapEncoder<short>>(writer.release(), channels);
            break;
        default:
            fresh = std::make_unique<BasicEncoderFn<unsigned char>>(writer.release(), channels, FloatToALaw);
            break;
        }
        // No maxFrames is set, unlike for types whose count must fit a field: the size can be
        // stated as unknown.
        StartEncoder(std::move(fresh));
    });
}

int Sun::CloseWrite() noexcept
{
    return FinishingWrite([&] { FinishWriting(); });
}

void Sun::FinishWriting()
{
    // Flushes what the encoder still holds, so that the size below covers all the data.
    FinishEncoder();
    // For example, 1000 frames of 16-bit stereo make 1000 * 2 * 2 = 4000 bytes.
    const int64_t bytes = written * writeFormat.channels * (writeFormat.encoding == SunFormat::Pcm16 ? 2 : 1);
    SxSys::ByteWriter head;
    head.Id(".snd");
    head.Be32(kHeaderBytes);
    // Beyond the 32-bit field the size is stated as unknown, which readers take as "up to the end of the file".
    head.Be32(bytes < kUnknownSize ? static_cast<uint32_t>(bytes) : kUnknownSize);
    head.Be32(static_cast<uint32_t>(writeFormat.encoding));
    head.Be32(static_cast<uint32_t>(writeFormat.rate));
    head.Be32(static_cast<uint32_t>(writeFormat.channels));
    // Goes over the bytes reserved in OpenWrite, so the header must keep the length kHeaderBytes
    // that it also states as the data offset.
    WriteOutputAt(0, head.Data(), head.Size());
    output.Close();
}

Sap::FormatList* Sun::CreateFormatList() noexcept
{
    // The list allocates and may throw, which must not leave a noexcept function.
    try {
        return new SunFormatList();
    } catch (...) {
        return nullptr;
    }
}

Sap::Format* Sun::GetFormat() noexcept
{
    // Depends on the fields and not on the decoder, so it also answers when ReadHeader got the
    // values but started no decoder. Otherwise the caller gets a default format, or null when
    // memory runs out.
    if (readFormat.encoding != 0 && readFormat.rate != 0 && readFormat.channels != 0)
        return readFormat.Clone();
    return new (std::nothrow) SunFormat();
}

namespace {

Sap::AudioFile* MakeSun()
{
    return new Sun();
}

} // namespace

const AudioRegister* SunRegister()
{
    // A local static is set up once, on the first call, and the same record is returned from then
    // on.
    static const AudioRegister record = {GetFormatText(FormatText::TypeSun), Sun::kAbilities, "au", ProbeSun, MakeSun};
    return &record;
}
