/*
 * Reads and writes a sound container whose ids take eight bytes, whose sizes take 64 bits and
 * whose chunks start at multiples of 8. On reading, ReadHeader checks the signature,
 * ReadFormatChunk fills readFormat from the fixed header, WalkChunks collects the rest in a Walk,
 * and a decoder is then started over the samples found. The questions asked during these steps
 * share damageAccepted, so one Yes quiets the later ones in the walk. On writing, OpenWrite puts
 * out a header with zeros for the sizes not yet known, and FinishWriting fills them in through
 * dataStart after the last sample.
 */
#include "formats/Xac.h"

#include "engine/Serr.h"
#include "formats/FormatTexts.h"
#include "formats/TypeProbes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace {

using SxSys::ByteWriter;
using SxSys::GetLe16;
using SxSys::GetLe32;
using SxSys::GetLe64;

constexpr char kSignature[] = "XACFF100";
constexpr char kFormatId[] = "FORMAT  ";
constexpr char kDetailsId[] = "DETAILS ";
constexpr char kMarkersId[] = "MARKERS ";
constexpr char kMarkerId[] = "MARKER  ";
constexpr char kWaveformId[] = "WAVEFORM";
constexpr char kPcmId[] = "PCM     ";
constexpr char kFloatId[] = "FLOAT   ";
constexpr char kNoneId[] = "NONE    ";
// The information ids in the index order of the information fields.
constexpr const char* kInfoIds[Sap::InfoFieldCount] = {"ALBUM   ", "ARTIST  ", "COPYRIGH", "DESCRIPT",
                                                       "DATE    ", "GENRE   ", "TITLE   ", "URL     ",
                                                       "TOOL    ", "TRACKNUM", "ISRC    ", "ALBUMART"};

// Texts longer than this are read only in part: a damaged size must not make one text take the whole file.
constexpr uint32_t kMaxText = 1 << 20;
// The longest marker name or text a reader takes, its terminating zero included.
constexpr uint32_t kMaxMarkerText = 100000;

// Ids are padded with spaces and have no terminating zero in the file, so exactly eight bytes are
// compared; p must hold that many.
bool IdIs(const uint8_t* p, const char* id)
{
    return std::memcmp(p, id, 8) == 0;
}

bool Empty(const char* text)
{
    return text == nullptr || text[0] == '\0';
}

// The next multiple of 8 of a position; positions stay far below the end of the number range.
int64_t Aligned(int64_t position)
{
    // Adding 7 first rounds up and leaves exact multiples alone: 106 gives 113 / 8 * 8 = 112, and
    // 112 stays 112.
    return (position + 7) / 8 * 8;
}

// Padding is counted from the start of the buffer, which is also the start of the file, so the
// next item lands where the reader's Aligned looks for it.
void Pad8(ByteWriter& w)
{
    w.Zeros(static_cast<size_t>(Aligned(static_cast<int64_t>(w.Size())) - static_cast<int64_t>(w.Size())));
}

} // namespace

// ---- XacFormat ----

XacFormat::XacFormat()
{
    encoding = Pcm;
    bits = 16;
    channels = 2;
    rate = 44100;
    showByteOrder = 0;
    flags = Sap::FormatNo4GbCheck;
}

// Gives null when memory runs out, since an exception leaving a noexcept method would end the
// program.
Sap::Format* XacFormat::Clone() noexcept
{
    return new (std::nothrow) XacFormat(*this);
}

// Must stay the same text as Xac::GetName: OpenWrite compares the two to recognise its own
// formats.
const char* XacFormat::GetTypeName() noexcept
{
    return GetFormatText(FormatText::TypeExtendedAudio);
}

XacFormatList::XacFormatList()
{
    for (int bits : {8, 16, 24, 32})
        for (int channels : {2, 1}) {
            XacFormat f;
            f.bits = bits;
            f.channels = channels;
            // The rate is left at 0 for the caller to fill in; OpenWrite refuses a format whose
            // rate is still 0.
            f.rate = 0;
            f.flags = Sap::FormatAnyRate | Sap::FormatNo4GbCheck | (bits == 16 ? uint32_t{Sap::FormatDefault} : 0u);
            Append(f);
        }
    for (int channels : {2, 1}) {
        XacFormat f;
        f.encoding = RawFormat::IeeeFloat;
        f.bits = 32;
        f.channels = channels;
        f.rate = 0;
        f.flags = Sap::FormatAnyRate;
        Append(f);
    }
}

// ---- Xac: reading ----

struct Xac::Walk {
    // A marker as stored: its position counts sample frames and becomes seconds only when
    // ReadHeader passes it to the cue list.
    struct Marker {
        uint64_t position;
        std::string name;
        std::string text;
    };
    // These three record which chunks have been met, so that WalkChunks can notice a repeated
    // chunk or one that comes after its place in the order details, markers, waveform.
    bool details = false;
    bool markers = false;
    bool waveform = false;
    // Bytes of sample data, without the eight bytes of the frame count in front of them.
    int64_t dataSize = 0;
    int64_t dataPosition = 0;
    uint64_t frames = 0;
    std::vector<Marker> cues;
};

// An unfinished write must be closed here, because a base destructor would no longer reach this
// class's CloseWrite.
Xac::~Xac()
{
    Xac::CloseRead();
    Xac::CloseWrite();
}

const char* Xac::GetName() noexcept
{
    return GetFormatText(FormatText::TypeExtendedAudio);
}

// The phases of reading: the header with its format chunk, the chunk walk, the bad-data question, then the
// decoder over the samples and the cues.
int Xac::ReadHeader(const SourceRef& source, Sap::Format*)
{
    CloseRead();
    damageAccepted = false;
    uint8_t header[kHeaderBytes];
    SourceCursor file(*source);
    const int64_t fileSize = source->Size();
    // Without the signature the file is simply of another type; once it matches, a header that
    // breaks off counts as corrupt.
    if (fileSize < 8 || !file.Read(header, 8) || !IdIs(header, kSignature))
        return Serr::StatusTypeNotSupported;
    if (!file.Read(header + 8, kHeaderBytes - 8))
        return Serr::StatusCorrupt;
    int64_t end = 0;
    int status = ReadFormatChunk(header, fileSize, end);
    if (status != 0)
        return status;
    Walk walk;
    status = WalkChunks(file, end, walk);
    // A walk that failed after finding samples can still be opened if the user agrees, for
    // instance when a chunk behind the samples states size 0. A cancelled walk is not asked about
    // again.
    if (status != 0 && status != Serr::StatusCancelled && walk.dataSize != 0 && walk.frames != 0 &&
        Ask(GetFormatText(FormatText::BadDataQuestion), Sap::AskNo | Sap::AskYes, Sap::AskYes) == Sap::AskYes)
        status = Serr::StatusOk;
    if (status != 0)
        return status;
    // The length is the count the file states (also when the file was cut short); it must be a count at all.
    if (walk.frames > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return Serr::StatusCorrupt;
    readFormat.flags &= ~uint32_t{Sap::FormatAnyRate};
    std::unique_ptr<AudioDecoder> fresh =
        readFormat.CreateDecoder(MakeDataReader(source, walk.dataPosition, walk.dataSize));
    if (!fresh)
        return Serr::StatusFormatNotSupported;
    // Cues wait in the walk until the decoder exists, so a failed opening adds none. Dividing by
    // the rate is harmless here because ReadFormatChunk refuses rates below 100; position 66150 at
    // 44100 Hz becomes 1.5 seconds.
    if (cues != nullptr)
        for (const Walk::Marker& m : walk.cues) {
            Sap::Cue cue{static_cast<double>(m.position) / readFormat.rate, const_cast<char*>(m.name.c_str()),
                         const_cast<char*>(m.text.c_str())};
            cues->Add(&cue);
        }
    StartDecoder(std::move(fresh), static_cast<int64_t>(walk.frames));
    return Serr::StatusOk;
}

// Checks the fixed header and sets end, the file position where the content stops. The content
// size does not count the 16 bytes of signature and size, hence the 16 taken off and added back.
// The caller has already read the whole header, so fileSize - 16 cannot be negative.
int Xac::ReadFormatChunk(const uint8_t* header, int64_t fileSize, int64_t& end)
{
    uint64_t content = GetLe64(header + 8);
    if (content > static_cast<uint64_t>(fileSize - 16)) {
        if (Ask(GetFormatText(FormatText::DamagedSizeQuestion), Sap::AskNo | Sap::AskYes, Sap::AskYes) != Sap::AskYes)
            return Serr::StatusCancelled;
        content = static_cast<uint64_t>(fileSize - 16);
        damageAccepted = true;
    }
    end = 16 + static_cast<int64_t>(content);
    const uint32_t rate = GetLe32(header + 60);
    const int channels = GetLe16(header + 68);
    const int bits = GetLe16(header + 70);
    // Values that make no sense in any file are corrupt; those that are merely outside the
    // supported range are refused as a format below.
    if (GetLe64(header + 24) != 40 || channels == 0 || rate == 0)
        return Serr::StatusCorrupt;
    if (bits < 1 || bits > 64 || channels > 2 || rate < 100 || rate > 500000)
        return Serr::StatusFormatNotSupported;
    if (IdIs(header + 32, kPcmId))
        readFormat.encoding = RawFormat::Pcm;
    else if (IdIs(header + 32, kFloatId))
        readFormat.encoding = RawFormat::IeeeFloat;
    else
        return Serr::StatusFormatNotSupported;
    readFormat.bits = bits;
    readFormat.channels = channels;
    readFormat.rate = static_cast<int>(rate);
    readFormat.isSigned = 1;
    readFormat.byteOrder = 0;
    return Serr::StatusOk;
}

// Asks about chunks out of order at most once per opening; an earlier Yes to a damaged size also
// answers it.
int Xac::AcceptOrder()
{
    if (damageAccepted)
        return Serr::StatusOk;
    if (Ask(GetFormatText(FormatText::OrderQuestion), Sap::AskNo | Sap::AskYes, Sap::AskYes) != Sap::AskYes)
        return Serr::StatusCancelled;
    damageAccepted = true;
    return Serr::StatusOk;
}

// Steps from chunk to chunk, seeking to each header anew, so it does not matter how far the detail
// and marker readers got. Unknown ids are skipped. If the user accepts a second waveform chunk, it
// replaces the first.
int Xac::WalkChunks(SourceCursor& file, int64_t end, Walk& walk)
{
    int64_t position = kHeaderBytes;
    for (;;) {
        // Fewer than 16 bytes cannot hold another chunk header. The difference may also be
        // negative, since aligning the last chunk can pass the end by up to 7 bytes.
        if (end - position < 16)
            return walk.frames != 0 || walk.dataSize != 0 ? Serr::StatusOk : Serr::StatusNoAudio;
        uint8_t header[16];
        if (!file.Seek(position) || !file.Read(header, 16))
            return Serr::StatusCannotRead;
        const int64_t start = position + 16;
        const uint64_t stated = GetLe64(header + 8);
        if (stated == 0)
            return Serr::StatusCorrupt;
        // Every size is cut to the end of the content before anything is computed from it.
        int64_t size = static_cast<int64_t>(std::min<uint64_t>(stated, static_cast<uint64_t>(end - start)));
        if (stated > static_cast<uint64_t>(end - start) && !damageAccepted) {
            if (Ask(GetFormatText(FormatText::BadDataQuestion), Sap::AskNo | Sap::AskYes, Sap::AskYes) != Sap::AskYes)
                return Serr::StatusCancelled;
            damageAccepted = true;
        }
        int status = Serr::StatusOk;
        if (IdIs(header, kDetailsId)) {
            if (walk.details || walk.markers || walk.waveform)
                status = AcceptOrder();
            walk.details = true;
            if (status == 0 && info != nullptr)
                ReadDetails(file, start, size);
        } else if (IdIs(header, kMarkersId)) {
            if (walk.markers || walk.waveform)
                status = AcceptOrder();
            walk.markers = true;
            if (status == 0 && cues != nullptr)
                ReadMarkers(file, start, size, walk);
        } else if (IdIs(header, kWaveformId)) {
            if (walk.waveform)
                status = AcceptOrder();
            walk.waveform = true;
            // The chunk starts with its frame count: one too small to hold it holds nothing.
            uint8_t count[8];
            if (status == 0) {
                if (size < 8)
                    return Serr::StatusCorrupt;
                // The cursor still stands right behind the chunk header, so the count is read
                // without a seek.
                if (!file.Read(count, 8))
                    return Serr::StatusCannotRead;
                walk.frames = GetLe64(count);
                walk.dataSize = size - 8;
                walk.dataPosition = start + 8;
            }
        }
        if (status != 0)
            return status;
        position = Aligned(start + size);
    }
}

// Sets the fields in info as it goes, so those read before a failure remain. The caller makes sure
// that info is not null.
void Xac::ReadDetails(SourceCursor& file, int64_t start, int64_t size)
{
    const int64_t end = start + size;
    for (int64_t at = start; end - at >= 16;) {
        uint8_t item[16];
        if (!file.Seek(at) || !file.Read(item, 16))
            return;
        const int64_t data = at + 16;
        const int64_t length = static_cast<int64_t>(std::min<uint64_t>(GetLe64(item + 8), uint64_t(end - data)));
        for (int field = 0; field < Sap::InfoFieldCount; ++field) {
            if (length != 0 && IdIs(item, kInfoIds[field])) {
                std::string text;
                // Only the text is limited; the step to the next item below uses the full length,
                // so a long text does not upset the items after it.
                if (!file.ReadText(static_cast<uint32_t>(std::min<int64_t>(length, kMaxText)), kMaxText, text))
                    return;
                info->Set(field, text.c_str());
                break;
            }
        }
        at = Aligned(data + length);
    }
}

// Collects markers until the count, the room in the chunk or a malformed item ends the loop; those
// already collected are kept. A damaged count therefore cannot run past the chunk.
void Xac::ReadMarkers(SourceCursor& file, int64_t start, int64_t size, Walk& walk)
{
    uint8_t word[8];
    if (size < 8 || !file.Seek(start) || !file.Read(word, 8))
        return;
    const uint64_t count = GetLe64(word);
    const int64_t end = start + size;
    int64_t at = start + 8;
    for (uint64_t i = 0; i < count && end - at >= 16; ++i) {
        uint8_t item[16];
        if (!file.Seek(at) || !file.Read(item, 16))
            return;
        const int64_t data = at + 16;
        const uint64_t itemSize = GetLe64(item + 8);
        // The smallest marker is 17 bytes: 8 of position, 4 of name length, a name of just its
        // zero, and 4 of text length.
        if (!IdIs(item, kMarkerId) || itemSize < 17 || itemSize > uint64_t(end - data))
            return;
        uint8_t fields[12];
        if (!file.Read(fields, 12))
            return;
        Walk::Marker marker;
        marker.position = GetLe64(fields);
        const uint32_t nameLength = GetLe32(fields + 8);
        if (nameLength < 1 || nameLength > kMaxMarkerText || !file.ReadText(nameLength, nameLength, marker.name))
            return;
        if (!file.Read(word, 4))
            return;
        const uint32_t textLength = GetLe32(word);
        if (textLength > kMaxMarkerText || (textLength != 0 && !file.ReadText(textLength, textLength, marker.text)))
            return;
        walk.cues.push_back(std::move(marker));
        at = Aligned(data + static_cast<int64_t>(itemSize));
    }
}

// ---- Xac: writing ----

int Xac::OpenWrite(const char* path, Sap::Format* format) noexcept
{
    // One write at a time: a running encoder must be closed with CloseWrite first.
    if (encoder)
        return Serr::StatusNotAvailable;
    auto* xac = dynamic_cast<XacFormat*>(format);
    if (xac == nullptr || path == nullptr || std::strcmp(xac->GetTypeName(), GetName()) != 0 || xac->rate <= 0 ||
        xac->bits < 1 || xac->bits > 64 || xac->channels < 1 || xac->channels > 2)
        return Serr::StatusFormatNotSupported;
    // The header states whole bytes per sample: only the widths stored that way can be described.
    const bool pcm = xac->encoding == RawFormat::Pcm && xac->bits % 8 == 0 && xac->bits <= 32;
    const bool floats = xac->encoding == RawFormat::IeeeFloat && (xac->bits == 32 || xac->bits == 64);
    if (!pcm && !floats)
        return Serr::StatusFormatNotSupported;
    return StartingWrite([&] {
        writeFormat = *xac;
        // The encoder is made before the file, so a format without one fails before CreateOutput
        // is called.
        std::unique_ptr<AudioEncoder> fresh = writeFormat.CreateEncoder(std::make_unique<CodecFileWriter>(&output));
        if (!fresh)
            throw Serr::Exception(Serr::StatusFormatNotSupported);
        CreateOutput(path);
        WriteHeader();
        StartEncoder(std::move(fresh));
    });
}

// The signature, size and format chunk take 72 bytes, with the fields at the offsets
// ReadFormatChunk reads: rate at 60, channels at 68, bits at 70. Details and markers must come
// before the waveform chunk, or the reader asks about the order.
void Xac::WriteHeader()
{
    const XacFormat& f = writeFormat;
    const int sampleBytes = f.BytesPerSample();
    ByteWriter head;
    head.Raw(kSignature, 8);
    head.Le64(0); // the content size, completed at the end
    head.Raw(kFormatId, 8);
    head.Le64(40);
    head.Raw(f.encoding == RawFormat::IeeeFloat ? kFloatId : kPcmId, 8);
    head.Raw(kNoneId, 8);
    head.Le32(static_cast<uint32_t>(sampleBytes * f.channels));
    head.Le32(1);
    head.Le32(0);
    head.Le32(static_cast<uint32_t>(f.rate));
    // The bit rate is multiplied in 64 bits so that a high rate cannot overflow an int; 16-bit
    // stereo at 44100 Hz gives 1411200.
    head.Le32(static_cast<uint32_t>(int64_t{sampleBytes} * 8 * f.rate * f.channels));
    head.Le16(static_cast<uint16_t>(f.channels));
    head.Le16(static_cast<uint16_t>(sampleBytes * 8));
    AppendDetails(head);
    AppendMarkers(head);
    head.Raw(kWaveformId, 8);
    head.Le64(0);
    // Points at the frame count, not at the first sample; the chunk size lies in the 8 bytes
    // before it.
    dataStart = static_cast<int64_t>(head.Size());
    head.Le64(0);
    WriteOutput(head.Data(), head.Size());
}

void Xac::AppendDetails(ByteWriter& head) const
{
    if (info == nullptr)
        return;
    // A first pass looks for text at all, because an empty chunk would state size 0, which
    // WalkChunks treats as corrupt.
    bool any = false;
    for (int field = 0; field < Sap::InfoFieldCount; ++field)
        any = any || !Empty(info->Get(field));
    if (!any)
        return;
    head.Raw(kDetailsId, 8);
    // An offset is kept rather than a pointer, since the buffer may move as it grows.
    const size_t sizeAt = head.Size();
    head.Le64(0);
    for (int field = 0; field < Sap::InfoFieldCount; ++field) {
        const char* text = info->Get(field);
        if (Empty(text))
            continue;
        // The length includes the zero but not the padding: "Rock" states 5, and the item takes 16
        // + 5 = 21 bytes, padded to 24.
        const size_t length = std::strlen(text) + 1;
        head.Raw(kInfoIds[field], 8);
        head.Le64(length);
        head.Raw(text, length);
        Pad8(head);
    }
    SxSys::PutLe64(head.bytes.data() + sizeAt, head.Size() - sizeAt - 8);
}

void Xac::AppendMarkers(ByteWriter& head) const
{
    if (cues == nullptr || cues->count <= 0)
        return;
    // Every cue, as many as the list holds; names and texts as long as a reader takes them.
    const int n = cues->count;
    const double rate = writeFormat.rate;
    head.Raw(kMarkersId, 8);
    const size_t sizeAt = head.Size();
    head.Le64(0);
    head.Le64(static_cast<uint64_t>(n));
    for (int i = 0; i < n; ++i) {
        // A null cue is still written, as an unnamed marker at 0, so that the number of items
        // matches the count above.
        const Sap::Cue* cue = cues->Get(i);
        const char* name = cue != nullptr && cue->name != nullptr ? cue->name : "";
        const char* text = cue != nullptr && cue->text != nullptr ? cue->text : "";
        const size_t nameLength = std::min<size_t>(std::strlen(name), kMaxMarkerText - 1) + 1;
        const size_t textLength = Empty(text) ? 0 : std::min<size_t>(std::strlen(text), kMaxMarkerText - 1) + 1;
        const double at = cue != nullptr ? std::trunc(cue->position * rate + 0.5) : 0.0;
        head.Raw(kMarkerId, 8);
        // The 16 covers the position and the two length fields. A cue named "Intro" without text
        // states 16 + 6 + 0 = 22 and fills 40 bytes with its header and padding.
        head.Le64(16 + nameLength + textLength);
        // Negative, NaN and huge positions become 0, because converting them to an integer would
        // be undefined.
        head.Le64(at > 0.0 && at < 9.2e18 ? static_cast<uint64_t>(at) : 0);
        head.Le32(static_cast<uint32_t>(nameLength));
        head.Raw(name, nameLength - 1);
        head.U8(0);
        head.Le32(static_cast<uint32_t>(textLength));
        if (textLength != 0) {
            head.Raw(text, textLength - 1);
            head.U8(0);
        }
        Pad8(head);
    }
    SxSys::PutLe64(head.bytes.data() + sizeAt, head.Size() - sizeAt - 8);
}

int Xac::CloseWrite() noexcept
{
    return FinishingWrite([&] { FinishWriting(); });
}

// With no details or markers, dataStart is 88 and samples start at 96. Five 16-bit mono frames end
// at 106: the file is padded to 112, the content size is 96, the chunk size is 18 with its frame
// count, and the count is 5. The padding belongs to the content but not to the chunk.
void Xac::FinishWriting()
{
    // The encoder must finish first, so that the end of the file and the written count are final.
    FinishEncoder();
    const int64_t end = output.Seek(0, File::End);
    const int64_t padded = Aligned(end);
    const uint8_t zeros[8] = {};
    WriteOutput(zeros, static_cast<size_t>(padded - end));
    uint8_t word[16];
    SxSys::PutLe64(word, static_cast<uint64_t>(padded - 16));
    WriteOutputAt(8, word, 8);
    SxSys::PutLe64(word, static_cast<uint64_t>(end - dataStart));
    SxSys::PutLe64(word + 8, static_cast<uint64_t>(written));
    // One write fills both neighbouring fields, the chunk size before dataStart and the frame
    // count at it.
    WriteOutputAt(dataStart - 8, word, 16);
    output.Close();
}

// ---- formats ----

Sap::FormatList* Xac::CreateFormatList() noexcept
{
    try {
        return new XacFormatList();
    } catch (...) {
        return nullptr;
    }
}

// Returns a new object in both cases: a copy of the format being read, or the default one when no
// decoder is running. Null means memory ran out.
Sap::Format* Xac::GetFormat() noexcept
{
    if (decoder)
        return readFormat.Clone();
    return new (std::nothrow) XacFormat();
}

// ---- registration ----

namespace {

Sap::AudioFile* MakeXac()
{
    return new Xac();
}

} // namespace

const AudioRegister* XacRegister()
{
    // Built on the first call and kept for the life of the program, so the returned pointer stays
    // valid.
    static const AudioRegister record = {GetFormatText(FormatText::TypeExtendedAudio), Xac::kAbilities, "xac",
                                         ProbeExtendedAudio, MakeXac};
    return &record;
}
