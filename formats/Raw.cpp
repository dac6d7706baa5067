/*
 * Handles sound files whose samples are described by a RawFormat instead of by a full header,
 * along with a numerical text type and a temporary type that begin with small headers. Opening for
 * reading settles the layout in the shared `current`, then RawFormat::CreateDecoder picks the
 * codec for it; Raw and Tmp go through ReadAs, while Text sets up its own decoder. Writing keeps
 * its layout in `writeFormat`: OpenWrite checks the format, StartWriting lays down the header area
 * and starts the encoder, and Text::CloseWrite later fills that area with the final counts. The
 * format lists offer the choices, and the records at the end register the three types.
 */
#include "formats/Raw.h"

#include "engine/Serr.h"
#include "formats/FormatTexts.h"
#include "formats/TypeProbes.h"
#include "platform/system/ByteOrder.h"
#include "plugins/ConfigStream.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <string_view>

namespace {

// GetDescription indexes this table with the encoding code, so its order must follow the codes,
// with IeeeFloat last.
constexpr FormatText kEncodingNames[] = {FormatText::Pcm,      FormatText::MuLaw,      FormatText::ALaw,
                                         FormatText::IsdnALaw, FormatText::AsciiFloat, FormatText::AsciiInteger,
                                         FormatText::IeeeFloat};

// Text samples are kept within this range; NaN counts as silence.
double ClipText(double x)
{
    // NaN fails every comparison and would pass through clamp unchanged; the integer encoder would
    // then convert it to int, which is undefined.
    if (std::isnan(x))
        return 0.0;
    // The bound also limits how long a written number can be, which AsciiEncoder::Encode relies on
    // when it checks its room.
    return std::clamp(x, -10.0, 10.0);
}

// A fixed set of characters, independent of the locale and defined for negative char values too,
// which std::isspace is not.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}
// Lets ParseNumber tell a real hexadecimal prefix from a zero that merely has an x behind it.
bool IsHexDigit(char c)
{
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

// ---- RawFormat ----

RawFormat::RawFormat(const RawFormat& other)
    : Sap::Format(), encoding(other.encoding), rate(other.rate), channels(other.channels), bits(other.bits),
      isSigned(other.isSigned), byteOrder(other.byteOrder), showByteOrder(other.showByteOrder), flags(other.flags),
      headerSize(other.headerSize), headerBytes(other.headerBytes)
{
}

// Copies the settings and the kept header bytes. The description is derived text, so it is emptied
// here and rebuilt by the next GetDescription; assigning a format to itself leaves it alone.
RawFormat& RawFormat::operator=(const RawFormat& other)
{
    if (this != &other) {
        encoding = other.encoding;
        rate = other.rate;
        channels = other.channels;
        bits = other.bits;
        isSigned = other.isSigned;
        byteOrder = other.byteOrder;
        showByteOrder = other.showByteOrder;
        flags = other.flags;
        headerSize = other.headerSize;
        headerBytes = other.headerBytes;
        description[0] = '\0';
    }
    return *this;
}

// A refused count leaves the format unchanged, as a refused rate does in SetRate.
int RawFormat::SetChannels(int count) noexcept
{
    if (count < 1 || count > 2)
        return Serr::StatusNotSupported;
    channels = count;
    return Serr::StatusOk;
}

// The limit of 192000 holds for this setter. Formats filled in directly skip it: Usable asks for
// no more than a positive rate, and Tmp::ReadHeader takes up to 200000.
int RawFormat::SetRate(int hz) noexcept
{
    if (hz < 1 || hz > 192000)
        return Serr::StatusNotSupported;
    rate = hz;
    return Serr::StatusOk;
}

// The bit rate follows from rate, channels and sample size, so it cannot be chosen by itself.
int RawFormat::SetBitRate(int) noexcept
{
    return Serr::StatusNotSupported;
}

// Derived from the other settings: 44100 Hz, 2 channels and 16 bits give 44100 x 2 x 2 x 8 =
// 1411200. The product is taken in 64 bits and clamped because stored settings can hold values
// that would overflow an int.
int RawFormat::GetBitRate() noexcept
{
    const int64_t bps = int64_t{rate} * channels * BytesPerSample() * 8;
    return static_cast<int>(std::clamp<int64_t>(bps, 0, std::numeric_limits<int>::max()));
}

// Two formats are equal when they have the same type name and sample layout and compatible rates.
// The name is compared because a TextFormat is also a RawFormat and would pass the cast. Header
// size and header bytes play no part.
bool RawFormat::Equals(const Sap::Format* other) noexcept
{
    auto* them = dynamic_cast<const RawFormat*>(other);
    if (them == nullptr || std::strcmp(const_cast<RawFormat*>(them)->GetTypeName(), GetTypeName()) != 0)
        return false;
    if (encoding != them->encoding || channels != them->channels)
        return false;
    // For the companded and text encodings, size, sign and byte order do not influence the codec
    // choice, so differences there are ignored.
    if (encoding == Pcm || encoding == IeeeFloat) {
        if (bits != them->bits || isSigned != them->isSigned)
            return false;
        // Samples of up to 8 bits fill one byte, so their byte order means nothing.
        if (byteOrder != them->byteOrder && bits > 8)
            return false;
    }
    // One side marked for any rate is enough, which lets a list entry match an opened file of
    // whatever rate.
    return rate == them->rate || (flags & Sap::FormatAnyRate) || (them->flags & Sap::FormatAnyRate);
}

Sap::Format* RawFormat::Clone() noexcept
{
    return new (std::nothrow) RawFormat(*this);
}

// More than a label: Equals, Raw::ReadHeader and Raw::OpenWrite compare this text to tell the
// format types apart, so each derived format must return its own.
const char* RawFormat::GetTypeName() noexcept
{
    return GetFormatText(FormatText::TypeRaw);
}

const char* RawFormat::GetExtension() noexcept
{
    return "snd";
}

// Builds the text in the format's own buffer, so the returned pointer lives as long as the format
// and its contents change with the next call. Encodings from PrivateCodes up get an empty text.
const char* RawFormat::GetDescription() noexcept
{
    if (encoding >= PrivateCodes) {
        description[0] = '\0';
        return description;
    }
    // The range check guards the table index, since an encoding read from a stored configuration
    // may be negative or lie between IeeeFloat and PrivateCodes.
    const char* name = encoding >= 0 && encoding <= IeeeFloat ? GetFormatText(kEncodingNames[encoding]) : "";
    char encodingPart[96];
    // Size and sign are shown where they vary. The byte order appears above 8 bits, and then just
    // when showByteOrder asks for it.
    if (encoding == Pcm || encoding == IeeeFloat) {
        std::snprintf(encodingPart, sizeof encodingPart, "%s %s %d bit%s%s", name,
                      GetFormatText(isSigned ? FormatText::Signed : FormatText::Unsigned), bits,
                      bits > 8 && showByteOrder ? ", " : "",
                      bits > 8 && showByteOrder
                          ? GetFormatText(byteOrder ? FormatText::BigEndian : FormatText::LittleEndian)
                          : "");
    } else {
        std::snprintf(encodingPart, sizeof encodingPart, "%s", name);
    }
    std::snprintf(description, sizeof description, "%s, %s%s", encodingPart, RatePart(rate, GetBitRate()).c_str(),
                  ChannelWord(channels));
    return description;
}

// The size used to turn bytes into frames and to compute the bit rate. Zero means that the
// settings describe no sample, which Usable refuses before anything divides by it.
int RawFormat::BytesPerSample() const noexcept
{
    switch (encoding) {
    case Pcm:
    case IeeeFloat:
        // Rounds up to whole bytes: 12 bits give (12 + 7) / 8 = 2, 24 bits give 3.
        return bits > 0 ? (bits + 7) / 8 : 0;
    case AsciiFloat:
    case AsciiInteger:
        // A nominal width, since text numbers vary in length: AsciiEncoder writes 0.5 as
        // "0.500000" plus three separators, 11 bytes, and -0.5 as 12. Lengths derived from it are
        // estimates.
        return 12;
    default:
        return 1;
    }
}

// Chooses the codec from encoding, sample size, sign and byte order. The result is null when no
// codec fits, for example for 48-bit PCM or 16-bit IEEE float, and callers must check for that.
// Keep the choices in step with CreateEncoder, or files written with a format will not read back
// with it.
std::unique_ptr<AudioDecoder> RawFormat::CreateDecoder(std::unique_ptr<CodecReader> reader) const
{
    // Each codec takes the reader over from its construction on; without a codec the reader goes with `reader`.
    const bool big = byteOrder != 0;
    std::unique_ptr<AudioDecoder> made;
    switch (encoding) {
    case Pcm:
        // Sizes between the usual ones go to the next larger sample type, so 10 bits are read as
        // 12-bit samples and 20 bits as 24-bit ones. The byte order is not consulted for single
        // bytes.
        if (bits >= 1 && bits <= 8) {
            if (isSigned)
                made = std::make_unique<BasicDecoder<char>>(reader.release(), channels);
            else
                made = std::make_unique<BasicDecoder<unsigned char>>(reader.release(), channels);
        } else if (bits >= 9 && bits <= 12) {
            if (isSigned)
                made = big ? std::make_unique<BasicSwapDecoder<pcm12>>(reader.release(), channels)
                           : std::make_unique<BasicDecoder<pcm12>>(reader.release(), channels);
            else
                made = big ? std::make_unique<BasicSwapDecoder<pcmu12>>(reader.release(), channels)
                           : std::make_unique<BasicDecoder<pcmu12>>(reader.release(), channels);
        } else if (bits >= 13 && bits <= 16) {
            if (isSigned)
                made = big ? std::make_unique<BasicSwapDecoder<short>>(reader.release(), channels)
                           : std::make_unique<BasicDecoder<short>>(reader.release(), channels);
            else
                made = big ? std::make_unique<BasicSwapDecoder<unsigned short>>(reader.release(), channels)
                           : std::make_unique<BasicDecoder<unsigned short>>(reader.release(), channels);
        } else if (bits >= 17 && bits <= 24) {
            // From 17 bits up isSigned is not consulted: these samples are decoded as signed,
            // whatever the setting says.
            made = big ? std::make_unique<BasicSwapDecoder<pcm24>>(reader.release(), channels)
                       : std::make_unique<BasicDecoder<pcm24>>(reader.release(), channels);
        } else if (bits >= 25 && bits <= 32) {
            made = big ? std::make_unique<BasicSwapDecoder<int>>(reader.release(), channels)
                       : std::make_unique<BasicDecoder<int>>(reader.release(), channels);
        }
        break;
    case MuLaw:
        made = std::make_unique<BasicDecoderFn<unsigned char>>(reader.release(), channels, MuLawToFloat);
        break;
    case ALaw:
        made = std::make_unique<BasicDecoderFn<unsigned char>>(reader.release(), channels, ALawToFloat);
        break;
    case IsdnALaw:
        made = std::make_unique<BasicDecoderFn<unsigned char>>(reader.release(), channels, IsdnALawToFloat);
        break;
    case AsciiFloat:
        made = std::make_unique<AsciiFDecoder>(reader.release(), channels);
        break;
    case AsciiInteger:
        made = std::make_unique<AsciiIDecoder>(reader.release(), channels);
        break;
    case IeeeFloat:
        // IEEE samples exist as 32 or 64 bits here; another size leaves `made` null.
        if (bits == 32)
            made = big ? std::unique_ptr<AudioDecoder>(
                             std::make_unique<BasicSwapDecoder<float>>(reader.release(), channels))
                       : std::make_unique<BasicDecoder<float>>(reader.release(), channels);
        else if (bits == 64)
            made = big ? std::make_unique<BasicSwapDecoder<double>>(reader.release(), channels)
                       : std::make_unique<BasicDecoder<double>>(reader.release(), channels);
        break;
    default:
        break;
    }
    return made;
}

// The counterpart of CreateDecoder, with the same size ranges and the same null result for a
// combination without a codec.
std::unique_ptr<AudioEncoder> RawFormat::CreateEncoder(std::unique_ptr<CodecWriter> writer) const
{
    const bool big = byteOrder != 0;
    std::unique_ptr<AudioEncoder> made;
    switch (encoding) {
    case Pcm:
        if (bits >= 1 && bits <= 8) {
            if (isSigned)
                made = std::make_unique<BasicEncoder<char>>(writer.release(), channels);
            else
                made = std::make_unique<BasicEncoder<unsigned char>>(writer.release(), channels);
        } else if (bits >= 9 && bits <= 12) {
            if (isSigned)
                made = big ? std::make_unique<BasicSwapEncoder<pcm12>>(writer.release(), channels)
                           : std::make_unique<BasicEncoder<pcm12>>(writer.release(), channels);
            else
                made = big ? std::make_unique<BasicSwapEncoder<pcmu12>>(writer.release(), channels)
                           : std::make_unique<BasicEncoder<pcmu12>>(writer.release(), channels);
        } else if (bits >= 13 && bits <= 16) {
            if (isSigned)
                made = big ? std::make_unique<BasicSwapEncoder<short>>(writer.release(), channels)
                           : std::make_unique<BasicEncoder<short>>(writer.release(), channels);
            else
                made = big ? std::make_unique<BasicSwapEncoder<unsigned short>>(writer.release(), channels)
                           : std::make_unique<BasicEncoder<unsigned short>>(writer.release(), channels);
        } else if (bits >= 17 && bits <= 24) {
            // As in decoding, samples above 16 bits are written as signed regardless of isSigned.
            made = big ? std::make_unique<BasicSwapEncoder<pcm24>>(writer.release(), channels)
                       : std::make_unique<BasicEncoder<pcm24>>(writer.release(), channels);
        } else if (bits >= 25 && bits <= 32) {
            made = big ? std::make_unique<BasicSwapEncoder<int>>(writer.release(), channels)
                       : std::make_unique<BasicEncoder<int>>(writer.release(), channels);
        }
        break;
    case MuLaw:
        made = std::make_unique<BasicEncoderFn<unsigned char>>(writer.release(), channels, FloatToMuLaw);
        break;
    case ALaw:
        made = std::make_unique<BasicEncoderFn<unsigned char>>(writer.release(), channels, FloatToALaw);
        break;
    case IsdnALaw:
        made = std::make_unique<BasicEncoderFn<unsigned char>>(writer.release(), channels, FloatToIsdnALaw);
        break;
    case AsciiFloat:
        made = std::make_unique<AsciiFEncoder>(writer.release(), channels);
        break;
    case AsciiInteger:
        made = std::make_unique<AsciiIEncoder>(writer.release(), channels);
        break;
    case IeeeFloat:
        // Encoders receive their input as native floats, so 32-bit little-endian output needs no
        // conversion and passes straight through. The swapping branch is converted to the base
        // pointer explicitly because the two branches of the conditional need a common type.
        if (bits == 32)
            made = big ? std::unique_ptr<AudioEncoder>(
                             std::make_unique<BasicSwapEncoder<float>>(writer.release(), channels))
                       : std::make_unique<PassthroughEncoder>(writer.release(), channels);
        else if (bits == 64)
            made = big ? std::make_unique<BasicSwapEncoder<double>>(writer.release(), channels)
                       : std::make_unique<BasicEncoder<double>>(writer.release(), channels);
        break;
    default:
        break;
    }
    return made;
}

// ---- TextFormat, TmpFormat ----

TextFormat::TextFormat()
{
    // These defaults describe a new text file: float numbers behind a header area of kHeaderBytes,
    // which Text::CloseWrite fills in.
    encoding = AsciiFloat;
    headerSize = Text::kHeaderBytes;
    flags = Sap::FormatAnyRate | Sap::FormatNo4GbCheck | Sap::FormatDecodeWhole | Sap::FormatLengthEstimate;
}

Sap::Format* TextFormat::Clone() noexcept
{
    return new (std::nothrow) TextFormat(*this);
}

const char* TextFormat::GetTypeName() noexcept
{
    return GetFormatText(FormatText::TypeNumericalText);
}

TmpFormat::TmpFormat()
{
    // Matches the layout Tmp::ReadHeader accepts: 32-bit floats behind a 12-byte header.
    encoding = IeeeFloat;
    bits = 32;
    headerSize = 12;
}

Sap::Format* TmpFormat::Clone() noexcept
{
    return new (std::nothrow) TmpFormat(*this);
}

const char* TmpFormat::GetTypeName() noexcept
{
    return GetFormatText(FormatText::TypeTemporary);
}

// ---- format lists ----

namespace {

// Builds one list entry. Each is marked for any rate, so Equals matches it against a format of any
// sample rate with the same layout.
RawFormat Entry(int encoding, int bits, bool isSigned, bool big, int channels, uint32_t extra = 0)
{
    RawFormat f;
    f.encoding = encoding;
    f.bits = bits;
    f.isSigned = isSigned ? 1 : 0;
    f.byteOrder = big ? 1 : 0;
    f.channels = channels;
    f.flags = Sap::FormatAnyRate | Sap::FormatNo4GbCheck | extra;
    return f;
}

} // namespace

// Fills the list in a fixed order with stereo before mono, 46 entries in all: 4 of 8 bits, 16 of
// 12 and 16 bits, 8 of 24 and 32 bits, 6 companded, 4 text and 8 IEEE float.
RawFormatList::RawFormatList()
{
    for (bool isSigned : {false, true})
        for (int channels : {2, 1})
            Append(Entry(RawFormat::Pcm, 8, isSigned, false, channels));
    // The default mark goes to signed 16-bit little-endian samples, on the stereo and the mono
    // entry alike.
    for (int bits : {12, 16})
        for (bool big : {false, true})
            for (bool isSigned : {false, true})
                for (int channels : {2, 1})
                    Append(Entry(RawFormat::Pcm, bits, isSigned, big, channels,
                                 bits == 16 && isSigned && !big ? uint32_t{Sap::FormatDefault} : 0u));
    // Just signed entries here, since the codecs for these sizes make no difference for unsigned
    // samples.
    for (int bits : {24, 32})
        for (bool big : {false, true})
            for (int channels : {2, 1})
                Append(Entry(RawFormat::Pcm, bits, true, big, channels));
    for (int encoding : {RawFormat::MuLaw, RawFormat::ALaw, RawFormat::IsdnALaw})
        for (int channels : {2, 1})
            Append(Entry(encoding, 8, true, false, channels));
    // Text samples have no bit size, hence 0. The two extra flags go with BytesPerSample being an
    // estimate for them.
    for (int encoding : {RawFormat::AsciiFloat, RawFormat::AsciiInteger})
        for (int channels : {2, 1})
            Append(Entry(encoding, 0, true, false, channels, Sap::FormatDecodeWhole | Sap::FormatLengthEstimate));
    for (int bits : {32, 64})
        for (bool big : {false, true})
            for (int channels : {2, 1})
                Append(Entry(RawFormat::IeeeFloat, bits, true, big, channels));
}

TextFormatList::TextFormatList()
{
    // Four entries, float before integer and stereo before mono. The constructor has already set
    // the text flags, so the default mark is added to them, on both float entries.
    for (int encoding : {RawFormat::AsciiFloat, RawFormat::AsciiInteger})
        for (int channels : {2, 1}) {
            TextFormat f;
            f.encoding = encoding;
            f.channels = channels;
            if (encoding == RawFormat::AsciiFloat)
                f.flags |= Sap::FormatDefault;
            Append(f);
        }
}

// ---- Raw ----

const char* Raw::GetName() noexcept
{
    return GetFormatText(FormatText::TypeRaw);
}

// Stores a version and then the settings. Order and widths form the layout that ReadConfig
// expects, so a change to either needs a new version number. The header bytes and showByteOrder
// are not stored.
bool Raw::WriteConfig(Sbase::ConfigWrite* stream)
{
    WriteConfigField<int32_t>(stream, 1);
    WriteConfigField<int32_t>(stream, current.encoding);
    WriteConfigField<int32_t>(stream, current.rate);
    WriteConfigField<int32_t>(stream, current.channels);
    WriteConfigField<int32_t>(stream, current.bits);
    WriteConfigField<uint8_t>(stream, current.isSigned);
    WriteConfigField<uint8_t>(stream, current.byteOrder);
    WriteConfigField<uint32_t>(stream, current.flags);
    WriteConfigField<int32_t>(stream, current.headerSize);
    return true;
}

bool Raw::ReadConfig(Sbase::ConfigRead* stream)
{
    int32_t version = 0;
    ReadConfigField(stream, version);
    if (version != 1)
        return false;
    // Reads into a copy, so an exception from a stream that ends early leaves `current` untouched.
    // Starting from `current` keeps the members that are not stored. The values are not checked
    // here; Usable does that before they are used.
    RawFormat read = current;
    ReadConfigField(stream, read.encoding);
    ReadConfigField(stream, read.rate);
    ReadConfigField(stream, read.channels);
    ReadConfigField(stream, read.bits);
    ReadConfigField(stream, read.isSigned);
    ReadConfigField(stream, read.byteOrder);
    ReadConfigField(stream, read.flags);
    ReadConfigField(stream, read.headerSize);
    current = read;
    return true;
}

// The precondition for reading and writing: a nonzero frame size for the division in ReadAs, and a
// header size that StartWriting can convert to an unsigned count.
bool Raw::Usable(const RawFormat& format) noexcept
{
    return format.rate > 0 && format.channels >= 1 && format.channels <= 2 && format.BytesPerSample() > 0 &&
           format.headerSize >= 0;
}

// A raw file says nothing about its contents, so the caller must supply the layout. The type name
// is compared because formats of the derived types would pass the cast; a rate of 0 counts as no
// layout.
int Raw::ReadHeader(const SourceRef& source, Sap::Format* format)
{
    auto* raw = dynamic_cast<RawFormat*>(format);
    if (raw == nullptr || std::strcmp(raw->GetTypeName(), GetFormatText(FormatText::TypeRaw)) != 0 || raw->rate == 0)
        return Serr::StatusFormatNotSupported;
    return ReadAs(source, *raw);
}

// Opens the source with the given layout; Tmp::ReadHeader ends here as well. The earlier read is
// closed before `current` changes. On a refusal `current` keeps the new settings but no new
// decoder is started.
int Raw::ReadAs(const SourceRef& source, const RawFormat& format)
{
    CloseRead();
    current = format;
    // The file now has one definite rate, so Equals must compare it instead of accepting any.
    current.flags &= ~uint32_t{Sap::FormatAnyRate};
    // Settings from elsewhere (stored or made by hand) may describe no sample at all: nothing to divide by.
    if (!Usable(current))
        return Serr::StatusFormatNotSupported;
    int64_t size = source->Size();
    const int64_t offset = current.headerSize;
    if (offset > 0 && offset < size) {
        // Keeps the header area so that a later write with this format can put the same bytes in
        // front of its samples.
        current.headerBytes.assign(static_cast<size_t>(offset), 0);
        SourceCursor file(*source);
        if (!file.Read(current.headerBytes.data(), offset))
            return Serr::StatusCannotRead;
        size -= offset;
    } else if (offset > 0) {
        size = 0; // a header area that takes the whole file leaves no samples after it
    }
    const int64_t frameBytes = int64_t{current.BytesPerSample()} * current.channels;
    // Less than one whole frame counts as no audio. This also catches the size of 0 set above, as
    // a frame takes at least one byte.
    if (size < frameBytes)
        return Serr::StatusNoAudio;
    std::unique_ptr<AudioDecoder> fresh = current.CreateDecoder(MakeDataReader(source, offset, size));
    if (!fresh)
        return Serr::StatusFormatNotSupported;
    // The division drops an incomplete last frame: 1003 bytes of 16-bit stereo, at 4 bytes a
    // frame, give 250 frames. For text encodings the count is an estimate from the nominal width.
    StartDecoder(std::move(fresh), size / frameBytes);
    return Serr::StatusOk;
}

int Raw::OpenWrite(const char* path, Sap::Format* format) noexcept
{
    // An existing encoder means that a write is already under way.
    if (encoder)
        return Serr::StatusNotAvailable;
    auto* raw = dynamic_cast<RawFormat*>(format);
    // Comparing with the virtual GetName lets a derived type accept its own formats through this
    // same check.
    if (raw == nullptr || path == nullptr || std::strcmp(raw->GetTypeName(), GetName()) != 0 || !Usable(*raw))
        return Serr::StatusFormatNotSupported;
    // StartWriting reports failure by throwing while this method is noexcept, so it runs inside
    // StartingWrite, which yields the status.
    return StartingWrite([&] { StartWriting(path, *raw); });
}

void Raw::StartWriting(const char* path, const RawFormat& format)
{
    writeFormat = format;
    // The encoder is made before the file is created, so a format without a codec fails without
    // touching the path.
    std::unique_ptr<AudioEncoder> fresh = writeFormat.CreateEncoder(std::make_unique<CodecFileWriter>(&output));
    if (!fresh)
        throw Serr::Exception(Serr::StatusFormatNotSupported);
    CreateOutput(path);
    maxFrames = FrameLimit();
    // The header area: the header bytes the format holds (the ones read last), else zeros.
    const size_t area = static_cast<size_t>(writeFormat.headerSize);
    // The header size rules over the bytes held: surplus bytes are cut off and missing ones are
    // filled with zeros below.
    const size_t kept = std::min(writeFormat.headerBytes.size(), area);
    WriteOutput(writeFormat.headerBytes.data(), kept);
    // The filling is written in blocks of at most 65536 bytes, so a large header area needs no
    // large buffer: 100000 missing bytes go out as 65536 and then 34464.
    const std::vector<uint8_t> zeros(std::min<size_t>(area - kept, size_t{1} << 16), 0);
    for (size_t left = area - kept; left > 0;) {
        const size_t n = std::min(left, zeros.size());
        WriteOutput(zeros.data(), n);
        left -= n;
    }
    // Started last, so that the first samples land behind the header area.
    StartEncoder(std::move(fresh));
}

Sap::FormatList* Raw::CreateFormatList() noexcept
{
    // Filling the list allocates and may throw, which must not leave a noexcept method; the caller
    // gets null instead.
    try {
        return new RawFormatList();
    } catch (...) {
        return nullptr;
    }
}

Sap::Format* Raw::GetFormat() noexcept
{
    // Hands out a copy, so changes made to it do not reach `current`.
    return current.Clone();
}

// ---- Text ----

Text::~Text()
{
    // Has to happen in this destructor: once the base destructor runs, calls no longer reach
    // Text's override and the header line of an unfinished write would stay a placeholder.
    Text::CloseWrite();
}

const char* Text::GetName() noexcept
{
    return GetFormatText(FormatText::TypeNumericalText);
}

// Recognises the file by its bracketed first line and takes the whole layout from it; the format
// argument is ignored.
int Text::ReadHeader(const SourceRef& source, Sap::Format*)
{
    CloseRead();
    if (source->Size() < kHeaderBytes)
        return Serr::StatusTypeNotSupported;
    char line[kHeaderBytes];
    SourceCursor file(*source);
    if (!file.Read(line, kHeaderBytes))
        return Serr::StatusCannotRead;
    // The line is taken as a text of at most 79 characters.
    const int length = static_cast<int>(strnlen(line, kHeaderBytes - 1));
    unsigned values[4];
    const char* bracket = static_cast<const char*>(std::memchr(line, ']', static_cast<size_t>(length)));
    // All four values and the closing bracket are required. Without them the file is taken to be
    // of another type, not a damaged text file.
    if (ScanNumericalTextHeader(line, length, values) < 4 || bracket == nullptr)
        return Serr::StatusTypeNotSupported;
    const unsigned rate = values[0], channels = values[1], frames = values[2], textFlags = values[3];
    // Here the line has the right form, so values out of range mean a corrupt file.
    if (rate < 1 || rate > 192000 || channels < 1 || channels > 2)
        return Serr::StatusCorrupt;
    // Bit 0 of the flags marks integer samples, as CloseWrite sets it; other bits are ignored.
    current.encoding = (textFlags & 1) ? RawFormat::AsciiInteger : RawFormat::AsciiFloat;
    current.rate = static_cast<int>(rate);
    current.channels = static_cast<int>(channels);
    current.headerSize = kHeaderBytes;
    current.flags =
        (current.flags & ~uint32_t{Sap::FormatAnyRate}) | Sap::FormatDecodeWhole | Sap::FormatLengthEstimate;
    // Checked after `current` is filled in, so the layout is known even when the file holds no
    // samples.
    if (frames == 0)
        return Serr::StatusNoAudio;
    // Samples are looked for right behind the bracket, not at kHeaderBytes, so a shorter header
    // line works too. The blanks that pad a full line are skipped by the decoder.
    const int64_t start = bracket - line + 1;
    std::unique_ptr<AudioDecoder> fresh = current.CreateDecoder(MakeDataReader(source, start, source->Size() - start));
    // Both text encodings have a decoder, so `fresh` is not null here. The length is the count
    // stated in the header, not an estimate from the file size.
    StartDecoder(std::move(fresh), frames);
    return Serr::StatusOk;
}

int Text::CloseWrite() noexcept
{
    return FinishingWrite([&] {
        // Must come first: the encoder may still hold samples, and `written` goes into the header
        // line below.
        FinishEncoder();
        char line[kHeaderBytes + 1];
        // The line is padded with blanks, which the decoder skips, so no stray bytes follow the
        // bracket.
        std::memset(line, ' ', sizeof line);
        const int n =
            std::snprintf(line, sizeof line, "[ASCII %uHz, Channels: %u, Samples: %u, Flags: %u]",
                          static_cast<unsigned>(writeFormat.rate), static_cast<unsigned>(writeFormat.channels),
                          static_cast<unsigned>(written), writeFormat.encoding == RawFormat::AsciiInteger ? 1u : 0u);
        // snprintf ends its text with a zero byte, which would cut the line short for readers; a
        // blank takes its place.
        if (n >= 0 && n < kHeaderBytes)
            line[n] = ' ';
        line[kHeaderBytes - 2] = '\r';
        line[kHeaderBytes - 1] = '\n';
        // Replaces the header area that StartWriting put at the start of the file, so the file
        // must still be open.
        WriteOutputAt(0, line, kHeaderBytes);
        output.Close();
    });
}

Sap::FormatList* Text::CreateFormatList() noexcept
{
    try {
        return new TextFormatList();
    } catch (...) {
        return nullptr;
    }
}

Sap::Format* Text::GetFormat() noexcept
{
    // With a file open for reading this describes that file; otherwise it gives the defaults for a
    // new one.
    if (decoder)
        return new (std::nothrow) TextFormat(current);
    return new (std::nothrow) TextFormat();
}

// ---- Tmp ----

const char* Tmp::GetName() noexcept
{
    return GetFormatText(FormatText::TypeTemporary);
}

// The 12 bytes hold the mark "SXTM", the rate in 32 bits, the channel count in 16 bits and a
// 16-bit field that must be 0, all little-endian.
int Tmp::ReadHeader(const SourceRef& source, Sap::Format*)
{
    uint8_t header[12];
    SourceCursor file(*source);
    if (!file.Read(header, sizeof header))
        return Serr::StatusNoAudio;
    // A wrong mark means another file type; once the mark fits, bad values mean a corrupt file.
    if (std::memcmp(header, "SXTM", 4) != 0)
        return Serr::StatusTypeNotSupported;
    const uint32_t rate = SxSys::GetLe32(header + 4);
    const uint16_t channels = SxSys::GetLe16(header + 8);
    if (channels < 1 || channels > 2 || rate > 200000 || SxSys::GetLe16(header + 10) != 0)
        return Serr::StatusCorrupt;
    RawFormat format;
    format.encoding = RawFormat::IeeeFloat;
    format.bits = 32;
    format.channels = channels;
    format.rate = static_cast<int>(rate);
    format.headerSize = static_cast<int>(sizeof header);
    if (format.rate == 0)
        return Serr::StatusFormatNotSupported;
    // The header size passed along makes ReadAs step over these 12 bytes.
    return ReadAs(source, format);
}

// This type is read-only: opening, writing and closing all answer that the operation is not
// supported.
int Tmp::OpenWrite(const char*, Sap::Format*) noexcept
{
    return Serr::StatusNotSupported;
}

int Tmp::Write(const float*, int) noexcept
{
    return Serr::StatusNotSupported;
}

int Tmp::CloseWrite() noexcept
{
    return Serr::StatusNotSupported;
}

Sap::Format* Tmp::GetFormat() noexcept
{
    if (decoder)
        return new (std::nothrow) TmpFormat(current);
    return new (std::nothrow) TmpFormat();
}

// ---- text codecs ----

AsciiDecoder::AsciiDecoder(CodecReader* reader, int channels, bool integers)
    : SequentialDecoder(reader, channels, 96000, 12000), integers(integers)
{
}

// Reads one number from the text at `at`, which must lie before `end`. On success `after` points
// behind the last character used; on failure neither `value` nor `after` is changed. Integers are
// scaled by 1/32768, so 16384 gives 0.5, and the result is not clipped yet.
bool AsciiDecoder::ParseNumber(const char* at, const char* end, double& value, const char*& after) const
{
    const char* p = at;
    if (integers) {
        bool negative = false;
        if (*p == '+' || *p == '-') {
            negative = *p == '-';
            ++p;
        }
        if (p == end || !IsDigit(*p))
            return false;
        int base = 10;
        // Integers follow the C prefixes: 0x4000 and 040000 both mean 16384. The length test keeps
        // p[2] inside the text, and an x without a hexadecimal digit behind it leaves a plain
        // zero.
        if (*p == '0' && end - p > 2 && (p[1] == 'x' || p[1] == 'X') && IsHexDigit(p[2])) {
            base = 16;
            p += 2;
        } else if (*p == '0') {
            base = 8;
        }
        unsigned long long magnitude = 0;
        const std::from_chars_result r = std::from_chars(p, end, magnitude, base);
        // from_chars leaves the variable unchanged on overflow, so it would still be 0; the
        // largest value makes the caller's clipping end at 10 or -10.
        if (r.ec == std::errc::result_out_of_range)
            magnitude = std::numeric_limits<unsigned long long>::max();
        const double v = static_cast<double>(magnitude);
        value = (negative ? -v : v) / 32768.0;
        after = r.ptr;
        return true;
    }
    // The library's conversion takes no '+': one is stepped over here.
    if (*p == '+') {
        ++p;
        // A second sign is refused, since from_chars would accept the minus in "+-5".
        if (p == end || *p == '+' || *p == '-')
            return false;
    }
    double v = 0.0;
    const std::from_chars_result r = std::from_chars(p, end, v);
    if (r.ec == std::errc::invalid_argument)
        return false;
    if (r.ec == std::errc::result_out_of_range) {
        // Too large in magnitude, or too small: the clip or zero.
        const std::string_view text(p, static_cast<size_t>(r.ptr - p));
        // The error code does not tell too large from too small, so the exponent's sign decides:
        // "1e-400" becomes 0, while "-1e400" becomes -1e300 and is later clipped to -10.
        const bool tiny = text.find("e-") != std::string_view::npos || text.find("E-") != std::string_view::npos;
        v = tiny ? 0.0 : (*p == '-' ? -1e300 : 1e300);
    }
    value = v;
    after = r.ptr;
    return true;
}

// Turns a block of text into floats. On return the two counts hold the bytes used and the bytes
// produced; unused text is expected again at the start of the next block.
void AsciiDecoder::Decode(const uint8_t* input, uint8_t* output, int* inBytes, int* outBytes, bool last)
{
    const char* const begin = reinterpret_cast<const char*>(input);
    const char* const end = begin + *inBytes;
    // The text that may go on in the next block: the trailing run of non-blanks and the blanks before it.
    const char* limit = end;
    // A block may end inside a number: "0.25" cut after "0.2" would give two wrong samples. With
    // "0.5 0.25 0.1" and more to come, the limit moves back to 8, two values are read and " 0.1"
    // waits for the next block.
    while (limit > begin && !IsBlank(limit[-1]))
        --limit;
    if (limit < end)
        while (limit > begin && IsBlank(limit[-1]))
            --limit;
    if (!last && limit == begin)
        limit = end; // nothing but one run: no number is that long, so nothing waits for more
    auto* const out = reinterpret_cast<float*>(output);
    const int room = *outBytes / static_cast<int>(sizeof(float));
    int values = 0;
    const char* at = begin;
    const char* lastStart = begin;
    // A full output also ends the loop; `at` then marks where the next call goes on.
    while (at < limit && values < room) {
        if (IsBlank(*at)) {
            ++at;
            continue;
        }
        double v = 0.0;
        const char* after = at;
        // Text that is no number is skipped one character at a time, so "a1,2" still gives 1 and
        // 2. The second test guarantees progress.
        if (!ParseNumber(at, limit, v, after) || after == at) {
            ++at;
            continue;
        }
        out[values++] = static_cast<float>(ClipText(v));
        // Kept so that the last value can be handed back if it turns out to be half a stereo
        // frame.
        lastStart = at;
        at = after;
    }
    const bool finished = last && at >= limit;
    // Frames stay whole: an odd value of two channels is read again with the next block, or dropped at the end.
    if (channels == 2 && (values & 1)) {
        // Three stereo values give one frame; `at` returns to the start of the third, so it is
        // read again together with its partner.
        --values;
        if (!finished)
            at = lastStart;
    }
    *inBytes = static_cast<int>((finished ? end : at) - begin);
    *outBytes = values * static_cast<int>(sizeof(float));
}

// Writes each sample as a number followed by a blank and a line end, and reports how much input
// was used and how much text was made.
void AsciiEncoder::Encode(const uint8_t* input, uint8_t* output, int* inBytes, int* outBytes, bool)
{
    const auto* in = reinterpret_cast<const float*>(input);
    const int samples = *inBytes / static_cast<int>(sizeof(float));
    char* const out = reinterpret_cast<char*>(output);
    char* const stop = out + *outBytes;
    char* p = out;
    char* beforeLast = out;
    int done = 0;
    // Clipping keeps the longest number at "-10.000000", 10 characters, or 13 with its separators.
    // Requiring 25 free bytes therefore means to_chars cannot run out of room, and its error code
    // needs no check.
    while (done < samples && stop - p >= 25) {
        const double x = ClipText(in[done]);
        beforeLast = p;
        // The inverse of the decoder's scaling: 0.5 becomes 16384. Values beyond full scale are
        // kept up to the clip, so integers may reach 327680 in magnitude. to_chars ignores the
        // locale, so the decimal point stays a period.
        const std::to_chars_result r = integers ? std::to_chars(p, stop, static_cast<int>(std::trunc(x * 32768.0)))
                                                : std::to_chars(p, stop, x, std::chars_format::fixed, 6);
        p = r.ptr;
        *p++ = ' ';
        *p++ = '\r';
        *p++ = '\n';
        ++done;
    }
    // When the room runs out in the middle of a stereo frame, its first sample is taken back, both
    // from the count and from the text, and is offered again with the next call.
    if (channels == 2 && (done & 1)) {
        --done;
        p = beforeLast;
    }
    *inBytes = done * static_cast<int>(sizeof(float));
    *outBytes = static_cast<int>(p - out);
}

// ---- registrations ----

namespace {

// The factories hand a new object to the caller, who owns it.
Sap::AudioFile* MakeRaw()
{
    return new Raw();
}
Sap::AudioFile* MakeText()
{
    return new Text();
}
Sap::AudioFile* MakeTmp()
{
    return new Tmp();
}

} // namespace

const AudioRegister* RawRegister()
{
    // Built once, on the first call, and kept until the program ends, so the pointer stays valid.
    // The probe is null because raw data carries no mark to recognise it by.
    static const AudioRegister record = {GetFormatText(FormatText::TypeRaw), Raw::kAbilities, "snd, raw", nullptr,
                                         MakeRaw};
    return &record;
}

const AudioRegister* TextRegister()
{
    // Unlike raw files, these begin with a recognisable header line, so a probe is registered.
    static const AudioRegister record = {GetFormatText(FormatText::TypeNumericalText), Text::kTextAbilities, "txt",
                                         ProbeNumericalText, MakeText};
    return &record;
}

const AudioRegister* TmpRegister()
{
    static const AudioRegister record = {GetFormatText(FormatText::TypeTemporary), Tmp::kTmpAbilities, "tmp",
                                         ProbeTemporary, MakeTmp};
    return &record;
}
