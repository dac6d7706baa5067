/*
 * Reads and writes three kinds of chunked sound file: AIFF, AIFF-C and 8SVX. Reading takes the
 * kind from the form header, gathers what the chunks say into one Walk record, checks it, and only
 * then picks a decoder and turns markers into cues. Writing puts out a header with zeros for the
 * sizes and the frame count, streams the samples, and on closing appends cue and information
 * chunks and fills those zeros in. Two adapters convert between interleaved frames and the 8SVX
 * layout of one whole channel after the other.
 */
#include "formats/Aiff.h"

#include "engine/File.h"
#include "engine/Serr.h"
#include "formats/Codec.h"
#include "formats/FormatTexts.h"
#include "formats/TypeProbes.h"
#include "platform/system/ByteOrder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace {

using SxSys::ByteWriter;
using SxSys::GetBe16;
using SxSys::GetBe32;
using SxSys::GetLe16;

// The AIFF-C compressions this type reads and writes, with the bits each requires (0: any).
struct CompressionEntry {
    char id[5];
    int bits;
};
// An id that is missing here is refused both on reading and on writing, so a new compression needs
// an entry here as well as a branch in StartReading and in OpenWrite.
constexpr CompressionEntry kCompressions[] = {{"NONE", 0},  {"raw ", 8},  {"ulaw", 8},  {"alaw", 8},  {"twos", 16},
                                              {"sowt", 16}, {"in24", 24}, {"in32", 32}, {"fl32", 32}, {"fl64", 64}};

// Compares exactly four bytes, so callers may pass ids without a terminator, such as the bytes of
// a COMM chunk. Null means the id is unknown.
const CompressionEntry* FindCompression(const char* id)
{
    for (const CompressionEntry& c : kCompressions)
        if (std::memcmp(c.id, id, 4) == 0)
            return &c;
    return nullptr;
}

// The AIFF-C version 1 timestamp, as FVER and every comment carry it.
constexpr uint8_t kTimestamp[4] = {0xA2, 0x80, 0x51, 0x40};

// Information chunks in the order they are written, with the field each carries and the id also read for it.
struct InfoChunk {
    char id[5];
    int field;
    // Compared on reading only, and skipped when its first byte is zero; AppendInfoChunks writes
    // the main id.
    char alias[5];
};
// The date id is split into two literals because a hex escape takes every hex digit that follows
// it: unsplit, the c and the a would become part of the escape.
constexpr InfoChunk kInfoChunks[] = {
    {"albm", Sap::InfoAlbum, "sALB"},
    {"NAME", Sap::InfoTitle, ""},
    {"AUTH", Sap::InfoArtist, ""},
    {"(c) ", Sap::InfoCopyright, ""},
    {"ANNO", Sap::InfoDescription, ""},
    {"genr", Sap::InfoGenre, "sGNR"},
    {"\xA9trl", Sap::InfoUrl, "sURL"},
    {"\xA9srk", Sap::InfoTrack, "sTRK"},
    {"\xA9"
     "cay",
     Sap::InfoDate, "sDAT"},
    {"\xA9@RT", Sap::InfoAlbumArtist, ""},
};

// Texts longer than this are cut when read, and the marker and comment chunks are read no further: a damaged
// size must not make one text, or one list of them, take the whole file.
constexpr uint32_t kMaxText = 1 << 20;
// A marker takes at most 2 bytes of id, 4 of position and a length byte with 255 characters, so
// the count and 65535 markers come to 2 + 65535 * 262 = 17170172 bytes.
constexpr int64_t kMaxMarkerBytes = 2 + 65535 * (2 + 4 + 256);
constexpr int64_t kMaxCommentBytes = 16 << 20;
// What the written chunks can hold: names of a marker, comment texts, and 16-bit counts.
constexpr size_t kMaxName = 255;
constexpr size_t kMaxComment = 65535;
constexpr int kMaxCues = 65535;

bool IdIs(const uint8_t* p, const char* id)
{
    return std::memcmp(p, id, 4) == 0;
}

bool Empty(const char* text)
{
    return text == nullptr || text[0] == '\0';
}

// A compression id as this type knows it: some writers tag their floats "FL32" and "FL64".
void NormaliseCompression(char* id)
{
    if (std::memcmp(id, "FL32", 4) == 0)
        std::memcpy(id, "fl32", 4);
    else if (std::memcmp(id, "FL64", 4) == 0)
        std::memcpy(id, "fl64", 4);
}

// The CHAN value of a stereo 8SVX file. Files that store it most significant byte first, as the format's
// standard does, hold the whole left channel and then the whole right one; files that store it least
// significant byte first (an older layout of this program) hold interleaved frames.
constexpr uint32_t kStereo = 6;

// Stereo 8SVX with its channels one after the other, read as interleaved frames so that the plain byte decoder
// serves it. `data` covers both channels, `frames` bytes each.
class ChannelsApartReader : public CodecReader {
public:
    ChannelsApartReader(std::unique_ptr<CodecReader> data, int64_t frames) : data_(std::move(data)), frames_(frames) {}

    void Open() override
    {
        data_->Open();
        at_ = 0;
    }
    void Close() override { data_->Close(); }
    bool Seek(int64_t offset) override
    {
        // The end itself, 2 * frames_, is a valid position from which Read returns 0. Only at_
        // moves here; ReadChannel positions data_ anew for each run.
        if (offset < 0 || offset > 2 * frames_)
            return false;
        at_ = offset;
        return true;
    }
    int Read(void* buffer, int bytes) override;
    void Rename(const char* oldPath, const char* newPath) override { data_->Rename(oldPath, newPath); }

private:
    // Up to `count` bytes of one channel from `frame` on; fewer only where the file ends.
    int ReadChannel(int channel, int64_t frame, uint8_t* to, int count);

    static constexpr int kPiece = 16384; // frames interleaved per pass
    std::unique_ptr<CodecReader> data_;
    // Frames per channel, and so also the byte offset in data_ at which the right channel begins.
    int64_t frames_;
    int64_t at_ = 0; // position in the interleaved bytes
    uint8_t scratch_[2 * kPiece];
};

// Each pass reads a run of left samples and the same run of right samples into the two halves of
// scratch_ and weaves them together. A request may begin or end inside a frame: with at_ at 3 and
// 4 bytes wanted, it returns the right sample of frame 1, both samples of frame 2 and the left
// sample of frame 3.
int ChannelsApartReader::Read(void* buffer, int bytes)
{
    auto* out = static_cast<uint8_t*>(buffer);
    // Cuts the request to what is left and turns a negative count into 0. The arithmetic is 64-bit
    // because 2 * frames_ can exceed an int.
    bytes = static_cast<int>(std::clamp<int64_t>(2 * frames_ - at_, 0, std::max(bytes, 0)));
    int done = 0;
    while (done < bytes) {
        const int64_t frame = at_ / 2;
        if ((at_ & 1) != 0 || bytes - done == 1) { // one sample of one channel
            if (ReadChannel(static_cast<int>(at_ & 1), frame, out + done, 1) != 1)
                break;
            ++done, ++at_;
            continue;
        }
        const int wanted = std::min((bytes - done) / 2, kPiece);
        // The shorter channel decides, so data that ends inside the right channel still gives
        // complete frames in this pass.
        const int n =
            std::min(ReadChannel(0, frame, scratch_, wanted), ReadChannel(1, frame, scratch_ + kPiece, wanted));
        for (int i = 0; i < n; ++i) {
            out[done + 2 * i] = scratch_[i];
            out[done + 2 * i + 1] = scratch_[kPiece + i];
        }
        done += 2 * n, at_ += 2 * n;
        if (n < wanted)
            break;
    }
    return done;
}

int ChannelsApartReader::ReadChannel(int channel, int64_t frame, uint8_t* to, int count)
{
    // Left samples start at byte 0 and right ones at frames_: with 1000 frames, frame 10 of the
    // right channel is byte 1010.
    if (!data_->Seek(channel * frames_ + frame))
        return 0;
    int done = 0;
    while (done < count) {
        // One read may deliver less than was asked for, so it is repeated until the count is full
        // or the reader reports the end or an error.
        const int got = data_->Read(to + done, count - done);
        if (got <= 0)
            break;
        done += got;
    }
    return done;
}

// Stereo 8SVX written as the standard stores it: left samples go into the file as they come, right samples into a
// temporary file beside it, which is appended after the left channel when the encoder closes.
class ChannelsApartWriter : public CodecWriter {
public:
    ChannelsApartWriter(File* output, std::string target) : output_(output), target_(std::move(target)) {}

    // Status 1 when the temporary file cannot be made.
    void Open() override;
    void Close() override;
    void Write(const void* buffer, int bytes) override;

private:
    static void Put(File& file, const void* bytes, int count);

    static constexpr int kPiece = 16384; // frames split per pass
    // Borrowed, so the file must outlive this writer.
    File* output_;
    std::string target_;
    SxSys::TempFile temp_; // removed with this object
    File right_;
    int64_t at_ = 0; // interleaved bytes taken
    uint8_t scratch_[2 * kPiece];
};

void ChannelsApartWriter::Open()
{
    temp_ = MakeTempFile(target_);
    if (temp_.Empty() || !right_.Create(temp_.Name().c_str()))
        throw Serr::Exception(Serr::StatusCannotCreate);
    at_ = 0;
}

// Sorts bytes by the parity of their position since Open, not since the start of this call, so a
// call may end in mid-frame. After a first call of 3 bytes at_ is 3, and the first byte of the
// next call goes to the right channel. A pass takes at most 32768 bytes, which keeps each side
// within its 16384-byte half of scratch_.
void ChannelsApartWriter::Write(const void* buffer, int bytes)
{
    const auto* in = static_cast<const uint8_t*>(buffer);
    for (int done = 0; done < bytes;) {
        const int n = std::min(bytes - done, 2 * kPiece);
        int left = 0, right = 0;
        for (int i = 0; i < n; ++i) {
            if (((at_ + i) & 1) == 0)
                scratch_[left++] = in[done + i];
            else
                scratch_[kPiece + right++] = in[done + i];
        }
        Put(*output_, scratch_, left);
        Put(right_, scratch_ + kPiece, right);
        done += n, at_ += n;
    }
}

void ChannelsApartWriter::Close()
{
    // A negative handle means that no right-channel file is open, so there is nothing to append.
    if (right_.handle < 0)
        return;
    if (right_.Seek(0, File::Begin) != 0)
        throw Serr::Exception(Serr::StatusCannotRead);
    for (;;) {
        const int got = right_.Read(scratch_, sizeof scratch_);
        if (got < 0)
            throw Serr::Exception(Serr::StatusCannotRead);
        if (got == 0)
            break;
        Put(*output_, scratch_, got);
    }
    // Closed before the removal because some systems refuse to delete a file that is still open.
    right_.Close();
    temp_.Remove();
}

// A short write counts as a failure, since samples lost here would shift those after them. A count
// of 0 is normal: a one-byte Write fills only one side.
void ChannelsApartWriter::Put(File& file, const void* bytes, int count)
{
    if (count > 0 && file.Write(bytes, count) != count)
        throw Serr::Exception(Serr::StatusCannotWrite);
}

const char* KindName(AiffKind kind)
{
    switch (kind) {
    case AiffKind::Amiga:
        return GetFormatText(FormatText::TypeAmiga);
    case AiffKind::AppleC:
        return GetFormatText(FormatText::TypeAppleC);
    default:
        return GetFormatText(FormatText::TypeApple);
    }
}

// The inverse of KindName. When nothing matches, as with a null name, kind keeps its value.
bool KindOfName(const char* name, AiffKind& kind)
{
    for (AiffKind k : {AiffKind::Amiga, AiffKind::Apple, AiffKind::AppleC})
        if (name != nullptr && std::strcmp(name, KindName(k)) == 0) {
            kind = k;
            return true;
        }
    return false;
}

// The records of a marker or comment list: where the record at `at` ends, or -1 when it runs past `size`.
int64_t MarkerEnd(const uint8_t* bytes, int64_t size, int64_t at)
{
    // Two bytes of id, four of position and the length byte must be present before the length can
    // be read.
    if (at + 7 > size)
        return -1;
    const int64_t length = bytes[at + 6];
    // The length byte and the text are padded together to an even size, so it is an even length
    // that takes the pad: length 4 gives 7 + 4 + 1 = 12 bytes, and length 5 gives 12 without one.
    const int64_t end = at + 7 + length + ((length & 1) == 0 ? 1 : 0);
    // A last record that lacks only its pad byte is accepted and ends at size.
    return end <= size ? end : (at + 7 + length <= size ? size : -1);
}
int64_t CommentEnd(const uint8_t* bytes, int64_t size, int64_t at)
{
    if (at + 8 > size)
        return -1;
    const int64_t length = GetBe16(bytes + at + 6);
    // The length field is two bytes here, so it is an odd length that takes the pad: 5 gives 8 + 5
    // + 1 = 14 bytes.
    const int64_t end = at + 8 + length + (length & 1);
    return end <= size ? end : (at + 8 + length <= size ? size : -1);
}

// The count of a marker or comment chunk, which writers store in either byte order: the order whose records fill
// the chunk is taken (big-endian first, as the format defines it), else the first whose records could fit it; -1
// when neither could. `size` bytes were read of a chunk of `full` bytes.
int ChooseCount(const uint8_t* bytes, int64_t size, int64_t full, int minRecord,
                int64_t (*recordEnd)(const uint8_t*, int64_t, int64_t))
{
    // Both callers make sure beforehand that the chunk has at least these two bytes.
    const int candidates[2] = {GetBe16(bytes), GetLe16(bytes)};
    // A quick bound that settles most doubts about byte order. A count stored as 02 00 reads
    // big-endian as 512, which needs 512 * 7 + 2 = 3586 bytes of markers, so in a 26-byte chunk
    // only the little-endian 2 is left.
    const auto fits = [&](int count) { return int64_t{count} * minRecord + 2 <= full; };
    for (int count : candidates) {
        if (!fits(count))
            continue;
        int64_t at = 2;
        for (int i = 0; i < count && at >= 0; ++i)
            at = recordEnd(bytes, size, at);
        // One spare byte at the end is tolerated. When the chunk was read only in part, its
        // records cannot be followed to the end, so it is enough that they stay within the bytes
        // at hand.
        if (at >= 0 && (size < full || full - at <= 1))
            return count;
    }
    for (int count : candidates)
        if (fits(count))
            return count;
    return -1;
}

} // namespace

// ---- the 80-bit extended rate ----

double ReadExtended(const uint8_t* bytes) noexcept
{
    const uint16_t signAndExponent = GetBe16(bytes);
    const uint64_t mantissa = SxSys::GetBe64(bytes + 2);
    const int exponent = signAndExponent & 0x7FFF;
    // An exponent of all ones stands for infinity or NaN. Both become NaN here, which then fails
    // the range test in ReadComm.
    if (exponent == 0x7FFF)
        return std::numeric_limits<double>::quiet_NaN();
    // The mantissa keeps its integer bit at bit 63, hence the extra 63. An exponent of 16398 with
    // the mantissa 0xAC44 << 48 is scaled by 2^-48 and gives 44100.
    const double magnitude = std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
    return (signAndExponent & 0x8000) ? -magnitude : magnitude;
}

// Encodes a whole number exactly: the highest set bit is shifted up to bit 63 and its index goes
// into the exponent. For 44100 the index is 15, so the exponent is 16398 (0x400E) and the mantissa
// begins with AC 44. Zero must return early, because the search for a set bit would not find one.
void WriteExtended(uint8_t* bytes, uint32_t value) noexcept
{
    std::memset(bytes, 0, 10);
    if (value == 0)
        return;
    int top = 31;
    while ((value >> top) == 0)
        --top;
    SxSys::PutBe16(bytes, static_cast<uint16_t>(16383 + top));
    SxSys::PutBe64(bytes + 2, uint64_t{value} << (63 - top));
}

// ---- AiffFormat ----

AiffFormat::AiffFormat(const AiffFormat& other)
    : Sap::Format(), bits(other.bits), channels(other.channels), rate(other.rate), kind(other.kind), flags(other.flags)
{
    std::memcpy(compression, other.compression, 4);
}

AiffFormat& AiffFormat::operator=(const AiffFormat& other)
{
    if (this != &other) {
        bits = other.bits;
        channels = other.channels;
        rate = other.rate;
        kind = other.kind;
        flags = other.flags;
        std::memcpy(compression, other.compression, 4);
        // The cached text describes the old values, so it is dropped; GetDescription builds a new
        // one.
        description[0] = '\0';
    }
    return *this;
}

void AiffFormat::SetCompression(const char* id) noexcept
{
    std::memcpy(compression, id, 4);
}

int AiffFormat::SetChannels(int count) noexcept
{
    if (count < 1 || count > 2)
        return Serr::StatusNotSupported;
    channels = count;
    return Serr::StatusOk;
}

int AiffFormat::SetRate(int hz) noexcept
{
    // VHDR stores the rate in 16 bits, so an 8SVX file cannot carry more than 65535.
    const int top = kind == AiffKind::Amiga ? 65535 : 192000;
    if (hz < 1 || hz > top)
        return Serr::StatusNotSupported;
    rate = hz;
    return Serr::StatusOk;
}

int AiffFormat::SetBitRate(int) noexcept
{
    return Serr::StatusNotSupported;
}

int AiffFormat::GetBitRate() noexcept
{
    // Computed in 64 bits because a rate taken from a file can be close to 2^31, then clamped to
    // an int. 44100 Hz with 2 channels of 16 bits gives 1411200.
    const int64_t bps = int64_t{rate} * channels * bits;
    return static_cast<int>(std::clamp<int64_t>(bps, 0, std::numeric_limits<int>::max()));
}

// Kind, channels, bits and compression must agree; the rates may differ when either side accepts
// any rate. That lets an entry of AiffFormatList match a format with a definite rate.
bool AiffFormat::Equals(const Sap::Format* other) noexcept
{
    auto* them = dynamic_cast<const AiffFormat*>(other);
    // The cast is there because GetTypeName is not const, although it changes nothing in the
    // object.
    if (them == nullptr || std::strcmp(const_cast<AiffFormat*>(them)->GetTypeName(), GetTypeName()) != 0)
        return false;
    if (kind != them->kind || channels != them->channels || bits != them->bits ||
        std::memcmp(compression, them->compression, 4) != 0)
        return false;
    return rate == them->rate || (flags & Sap::FormatAnyRate) || (them->flags & Sap::FormatAnyRate);
}

Sap::Format* AiffFormat::Clone() noexcept
{
    return new (std::nothrow) AiffFormat(*this);
}

const char* AiffFormat::GetTypeName() noexcept
{
    return KindName(kind);
}

const char* AiffFormat::GetExtension() noexcept
{
    return kind == AiffKind::Amiga ? "iff" : kind == AiffKind::AppleC ? "aifc" : "aiff";
}

// Builds the text anew on each call in the object's own buffer, so the returned pointer holds the
// current text only until the next call and dies with the object. A-law and mu-law show neither
// sign nor width, floats show the width, and integers show both. Text that does not fit the buffer
// is cut.
const char* AiffFormat::GetDescription() noexcept
{
    const bool isFloat = IdIs(reinterpret_cast<const uint8_t*>(compression), "fl32") ||
                         IdIs(reinterpret_cast<const uint8_t*>(compression), "fl64");
    const bool isALaw = IdIs(reinterpret_cast<const uint8_t*>(compression), "alaw");
    const bool isMuLaw = IdIs(reinterpret_cast<const uint8_t*>(compression), "ulaw");
    const char* word = isFloat   ? GetFormatText(FormatText::IeeeFloat)
                       : isALaw  ? GetFormatText(FormatText::ALaw)
                       : isMuLaw ? GetFormatText(FormatText::MuLaw)
                                 : GetFormatText(FormatText::Pcm);
    std::string text = word;
    if (!isALaw && !isMuLaw) {
        if (!isFloat) {
            text += ' ';
            text += GetFormatText(IdIs(reinterpret_cast<const uint8_t*>(compression), "raw ") ? FormatText::Unsigned
                                                                                              : FormatText::Signed);
        }
        text += ' ' + std::to_string(bits) + " bit, ";
    } else {
        text += ", ";
    }
    if (IdIs(reinterpret_cast<const uint8_t*>(compression), "sowt")) {
        text += GetFormatText(FormatText::LittleEndian);
        text += ", ";
    }
    text += RatePart(rate, int64_t{rate} * channels * bits);
    text += ChannelWord(channels);
    std::snprintf(description, sizeof description, "%s", text.c_str());
    return description;
}

// ---- AiffFormatList ----

AiffFormatList::AiffFormatList(AiffKind kind)
{
    const auto add = [&](int bits, int channels, const char* id, uint32_t extra) {
        AiffFormat f;
        f.kind = kind;
        f.bits = bits;
        f.channels = channels;
        f.SetCompression(id);
        f.flags = Sap::FormatAnyRate | extra;
        Append(f);
    };
    if (kind == AiffKind::Amiga) {
        add(8, 2, "NONE", Sap::FormatDefault);
        add(8, 1, "NONE", Sap::FormatDefault);
        return;
    }
    // Four widths in stereo and mono make 8 entries. AIFF-C adds 6 compressions in both, which
    // makes 20.
    for (int bits : {8, 16, 24, 32})
        for (int channels : {2, 1})
            add(bits, channels, "NONE", bits == 16 ? uint32_t{Sap::FormatDefault} : 0u);
    // The lookup result is used without a null test, so each id listed here must have an entry in
    // kCompressions. The ids twos, in24 and in32 are read but not listed; StartReading decodes
    // them exactly as NONE of the same width.
    if (kind == AiffKind::AppleC)
        for (const char* id : {"raw ", "ulaw", "alaw", "sowt", "fl32", "fl64"})
            for (int channels : {2, 1})
                add(FindCompression(id)->bits, channels, id, 0);
}

// ---- Aiff: reading ----

// What the chunk walk found.
struct Aiff::Walk {
    struct Marker {
        // Joins a marker to its text: AddCues compares it with the first half of each pair in
        // comments.
        uint16_t id;
        uint32_t position;
        std::string name;
    };
    int bits = 0; // 0 while unknown
    // -1 while unknown. ReadHeader presets 1 for 8SVX, which a CHAN chunk can raise to 2.
    int channels = -1;
    int64_t rate = -1;
    int64_t frames = 0;
    // What COMM claims, until ReadSsnd finds that the chunk holds less.
    int64_t dataBytes = 0;
    // -1 until SSND or BODY is met; StartReading reports no audio if it stays so.
    int64_t dataStart = -1;
    bool recountFrames = false; // the frames follow from the sound data's size
    bool dataFound = false;
    bool channelsApart = false; // stereo 8SVX: the left channel, then the right one
    bool markRead = false;
    bool commentsRead = false;
    char compression[4] = {'N', 'O', 'N', 'E'};
    std::vector<Marker> markers;
    std::vector<std::pair<uint16_t, std::string>> comments;
};

// An object dropped in the middle of a write still goes through CloseWrite, which leads to the
// step that fills in the sizes left at zero in the header.
Aiff::~Aiff()
{
    Aiff::CloseRead();
    Aiff::CloseWrite();
}

const char* Aiff::GetName() noexcept
{
    return KindName(kind);
}

// The phases of reading: the FORM header, the chunk walk, the bad-data question and the checks of what the walk
// found, then the decoder and the cues.
int Aiff::ReadHeader(const SourceRef& source, Sap::Format*)
{
    // The same object may read one source after another, so the earlier reader is closed and the
    // question about damaged sizes may be asked again.
    CloseRead();
    sizeAsked = false;
    SourceCursor file(*source);
    const int64_t fileSize = source->Size();
    int64_t formEnd = 0;
    int status = ReadFormHeader(file, fileSize, formEnd);
    if (status != 0)
        return status;
    Walk walk;
    // VHDR is read only for the rate, and BODY divides by the channels, so both values must be set
    // before the walk.
    if (kind == AiffKind::Amiga) {
        walk.bits = 8;
        walk.channels = 1;
    }
    // The status of the walk is passed on rather than returned at once, because a damaged file may
    // still be opened with the user's consent.
    status = CheckSamples(WalkChunks(file, fileSize, formEnd, walk), walk);
    if (status != 0)
        return status;
    return StartReading(source, walk);
}

int Aiff::ReadFormHeader(SourceCursor& file, int64_t fileSize, int64_t& formEnd)
{
    uint8_t head[12];
    if (!file.Read(head, 4) || !IdIs(head, "FORM"))
        return Serr::StatusTypeNotSupported;
    if (!file.Read(head + 4, 8))
        return Serr::StatusTypeNotSupported;
    int64_t formSize = GetBe32(head + 4);
    // The stored size leaves out the form's id and the size field itself, 8 bytes together. A form
    // that claims more than the file holds is cut to the file if the user agrees.
    if (formSize > fileSize - 8) {
        if (Ask(GetFormatText(FormatText::DamagedSizeQuestion), Sap::AskNo | Sap::AskYes, Sap::AskYes) != Sap::AskYes)
            return Serr::StatusCancelled;
        formSize = fileSize - 8;
        // Tells WalkChunks that the user has agreed already, so chunks that are too long are cut
        // without a second question.
        sizeAsked = true;
    }
    // The form type decides the kind and replaces the one this object was made with.
    if (IdIs(head + 8, "AIFC"))
        kind = AiffKind::AppleC;
    else if (IdIs(head + 8, "AIFF"))
        kind = AiffKind::Apple;
    else if (IdIs(head + 8, "8SVX"))
        kind = AiffKind::Amiga;
    else
        return Serr::StatusTypeNotSupported;
    formEnd = formSize + 8;
    return Serr::StatusOk;
}

int Aiff::WalkChunks(SourceCursor& file, int64_t fileSize, int64_t formEnd, Walk& walk)
{
    // The first chunk follows the 12 bytes of FORM, size and form type.
    int64_t position = 12;
    while (formEnd - position >= 8) {
        uint8_t header[8];
        // Each turn seeks to its own header, so the chunk readers may stop anywhere inside their
        // chunk.
        if (!file.Seek(position) || !file.Read(header, 8))
            return Serr::StatusCorrupt;
        const int64_t start = position + 8;
        int64_t size = GetBe32(header + 4);
        if (size > formEnd - start) {
            if (!sizeAsked && Ask(GetFormatText(FormatText::DamagedSizeQuestion), Sap::AskNo | Sap::AskYes,
                                  Sap::AskYes) != Sap::AskYes)
                return Serr::StatusCancelled;
            // Ending the chunk at the form's end also makes it the last one of the walk.
            size = formEnd - start;
            sizeAsked = true;
        }
        int status = Serr::StatusOk;
        const bool amiga = kind == AiffKind::Amiga;
        // Chunks of the other family are refused: COMM and SSND in an 8SVX form, VHDR and BODY in
        // an AIFF one.
        if (IdIs(header, "COMM")) {
            status = amiga ? Serr::StatusIncompatibleStreams : ReadComm(file, size, fileSize, walk);
        } else if (IdIs(header, "SSND")) {
            status = amiga ? Serr::StatusIncompatibleStreams : ReadSsnd(file, start, size, walk);
        } else if (IdIs(header, "VHDR") || IdIs(header, "CHAN") || IdIs(header, "BODY")) {
            // AIFF has a CHAN chunk of its own (a channel layout), which this reader has no use for.
            if (amiga)
                status = Read8svxChunk(file, header, start, size, walk);
            else if (!IdIs(header, "CHAN"))
                status = Serr::StatusIncompatibleStreams;
        } else if (IdIs(header, "FVER")) {
            status = size == 4 ? Serr::StatusOk : Serr::StatusCorrupt;
        } else if (IdIs(header, "MARK")) {
            // The first MARK chunk counts, and it is read only when there is a cue list to fill.
            // The flag is set before the reading, so a chunk that fails is not replaced by a later
            // one.
            if (!walk.markRead && cues != nullptr) {
                walk.markRead = true;
                ReadMarkers(file, size, walk);
            }
        } else if (IdIs(header, "COMT")) {
            if (!walk.commentsRead && cues != nullptr) {
                walk.commentsRead = true;
                ReadComments(file, size, walk);
            }
        } else if (info != nullptr && size != 0) {
            // Unknown ids come here too and have no effect, since they match no entry of
            // kInfoChunks.
            ReadInfoChunk(file, header, size);
        }
        if (status != 0)
            return status;
        // Chunks are padded to an even length, but the stored size leaves the pad out: a 5-byte
        // chunk whose data starts at 20 puts the next header at 26. Even an empty chunk advances
        // by its 8-byte header, so the loop comes to an end.
        position = start + size + (size & 1);
    }
    return Serr::StatusOk;
}

int Aiff::ReadComm(SourceCursor& file, int64_t size, int64_t fileSize, Walk& walk)
{
    // The plain fields take 18 bytes: 2 for the channels, 4 for the frames, 2 for the bits and 10
    // for the rate.
    if (size < 18)
        return Serr::StatusCorrupt;
    uint8_t comm[22];
    // An AIFF-C COMM of 22 bytes or fewer is read like a plain one, and the walk keeps its initial
    // NONE.
    const bool compressed = kind == AiffKind::AppleC && size > 22;
    if (!file.Read(comm, compressed ? 22 : 18))
        return Serr::StatusCorrupt;
    walk.channels = GetBe16(comm);
    walk.frames = GetBe32(comm + 2);
    walk.bits = GetBe16(comm + 6);
    if (compressed) {
        // Done before the lookup, so that the table, the stored format and the choice of decoder
        // deal with one spelling.
        NormaliseCompression(reinterpret_cast<char*>(comm + 18));
        const CompressionEntry* entry = FindCompression(reinterpret_cast<const char*>(comm + 18));
        // An entry with 0 bits leaves the width to the header. The others insist on their own, so
        // ulaw with 16 bits is refused.
        if (entry == nullptr || (entry->bits != 0 && entry->bits != walk.bits))
            return Serr::StatusFormatNotSupported;
        std::memcpy(walk.compression, comm + 18, 4);
    }
    const int bits = walk.bits;
    if ((bits != 8 && bits != 12 && bits != 16 && bits != 24 && bits != 32 && bits != 64) || walk.channels >= 3)
        return Serr::StatusFormatNotSupported;
    // An infinite, NaN or unreasonable rate says the header is damaged; nothing may be computed from it.
    const double rate = ReadExtended(comm + 8) + 0.1;
    // Written as a negated range so that NaN, for which every comparison is false, is refused as
    // well. The upper bound keeps the rate within an int. Thanks to the 0.1 added above, a rate
    // stored as 44099.95 still truncates to 44100.
    if (!(rate >= 0.0 && rate < 2147483648.0))
        return Serr::StatusCorrupt;
    walk.rate = static_cast<int64_t>(rate);
    // 1000 frames of 16-bit stereo make 2 * 1000 * 2 = 4000 bytes. A claim larger than the whole
    // file is taken as damage.
    walk.dataBytes = int64_t{walk.channels} * walk.frames * (bits / 8);
    if (fileSize < walk.dataBytes)
        return Serr::StatusCorrupt;
    return Serr::StatusOk;
}

int Aiff::ReadSsnd(SourceCursor& file, int64_t start, int64_t size, Walk& walk)
{
    uint8_t head[8];
    if (size < 8 || !file.Read(head, 8))
        return Serr::StatusCorrupt;
    walk.dataStart = start + 8 + GetBe32(head);
    walk.dataFound = true;
    // When the header gave no frames or claimed more than the chunk holds, the chunk's size wins
    // and CheckSamples derives the frames from it. If 4000 bytes were claimed but the chunk has
    // 3208, the data is 3200 bytes, or 800 frames of 16-bit stereo.
    if (walk.frames == 0 || size - 8 < walk.dataBytes) {
        walk.dataBytes = size - 8;
        walk.recountFrames = true;
    }
    return Serr::StatusOk;
}

int Aiff::Read8svxChunk(SourceCursor& file, const uint8_t* id, int64_t start, int64_t size, Walk& walk)
{
    if (IdIs(id, "VHDR")) {
        uint8_t vhdr[20];
        if (size < 20 || !file.Read(vhdr, 20))
            return Serr::StatusCorrupt;
        // Byte 15 names the compression, and only uncompressed samples can be decoded here.
        if (vhdr[15] != 0)
            return Serr::StatusFormatNotSupported;
        walk.rate = GetBe16(vhdr + 12);
        return Serr::StatusOk;
    }
    if (IdIs(id, "CHAN")) {
        uint8_t value[4];
        if (size != 4 || !file.Read(value, 4))
            return Serr::StatusCorrupt;
        // A value that is not stereo in either byte order leaves the single channel that was
        // preset.
        if (GetBe32(value) == kStereo || SxSys::GetLe32(value) == kStereo) {
            walk.channels = 2;
            walk.channelsApart = GetBe32(value) == kStereo;
        }
        return Serr::StatusOk;
    }
    // BODY
    if (walk.dataFound)
        return Serr::StatusIncompatibleStreams;
    walk.dataFound = true;
    walk.dataBytes = size;
    walk.dataStart = start;
    // Provisional, because CheckSamples divides again by the final channel count: 2000 bytes are
    // 2000 frames until a later CHAN makes them 1000.
    walk.frames = size / walk.channels;
    walk.recountFrames = true; // a CHAN chunk may still follow
    return Serr::StatusOk;
}

void Aiff::ReadMarkers(SourceCursor& file, int64_t size, Walk& walk)
{
    if (size < 2)
        return;
    std::vector<uint8_t> bytes(static_cast<size_t>(std::min(size, kMaxMarkerBytes)));
    const int64_t have = static_cast<int64_t>(bytes.size());
    // A failed read costs the cues but not the sound; the walk goes on.
    if (!file.Read(bytes.data(), have))
        return;
    // A result of -1 simply makes the loop below run zero times.
    const int count = ChooseCount(bytes.data(), have, size, 7, MarkerEnd);
    int64_t at = 2;
    for (int i = 0; i < count; ++i) {
        const int64_t end = MarkerEnd(bytes.data(), have, at);
        if (end < 0)
            break;
        const uint8_t* m = bytes.data() + at;
        const size_t length = std::min<size_t>(m[6], static_cast<size_t>(have - at - 7));
        walk.markers.push_back({GetBe16(m), GetBe32(m + 2), std::string(reinterpret_cast<const char*>(m + 7), length)});
        // Cuts the name at its first zero byte, since it is handed on as a C string.
        walk.markers.back().name.resize(std::strlen(walk.markers.back().name.c_str()));
        at = end;
    }
}

void Aiff::ReadComments(SourceCursor& file, int64_t size, Walk& walk)
{
    if (size < 2)
        return;
    std::vector<uint8_t> bytes(static_cast<size_t>(std::min(size, kMaxCommentBytes)));
    const int64_t have = static_cast<int64_t>(bytes.size());
    if (!file.Read(bytes.data(), have))
        return;
    const int count = ChooseCount(bytes.data(), have, size, 8, CommentEnd);
    int64_t at = 2;
    for (int i = 0; i < count; ++i) {
        const int64_t end = CommentEnd(bytes.data(), have, at);
        if (end < 0)
            break;
        // Bytes 0 to 3 are the timestamp, which is skipped; 4 and 5 hold the marker id, 6 and 7
        // the length of the text.
        const uint8_t* c = bytes.data() + at;
        const size_t length = std::min<size_t>(GetBe16(c + 6), static_cast<size_t>(have - at - 8));
        std::string text(reinterpret_cast<const char*>(c + 8), length);
        text.resize(std::strlen(text.c_str()));
        walk.comments.emplace_back(GetBe16(c + 4), std::move(text));
        at = end;
    }
}

void Aiff::ReadInfoChunk(SourceCursor& file, const uint8_t* id, int64_t size)
{
    for (const InfoChunk& chunk : kInfoChunks) {
        if (!IdIs(id, chunk.id) && !(chunk.alias[0] != '\0' && IdIs(id, chunk.alias)))
            continue;
        if (!Empty(info->Get(chunk.field)))
            return; // the first chunk of a field wins
        std::string text;
        // A text that cannot be read leaves its field empty, so a later chunk may still fill it. A
        // text that cannot be stored ends the reading.
        if (file.ReadText(static_cast<uint32_t>(std::min<int64_t>(size, kMaxText)), kMaxText, text) &&
            !info->Set(chunk.field, text.c_str()))
            throw Serr::Exception(Serr::StatusNoMemory);
        return;
    }
}

// What the walk found must describe whole frames of a supported kind. A damaged walk that still found bits, rate
// and data may be opened anyway when the user says so.
int Aiff::CheckSamples(int walked, Walk& walk)
{
    // The user has already declined, so the second question is not asked.
    if (walked == Serr::StatusCancelled)
        return walked;
    if (walked != 0) {
        if (walk.bits == 0 || walk.rate < 0 || walk.dataBytes == 0 ||
            Ask(GetFormatText(FormatText::BadDataQuestion), Sap::AskNo | Sap::AskYes, Sap::AskYes) != Sap::AskYes)
            return walked;
    }
    if (walk.bits == 0 || walk.rate < 0 || walk.channels < 0)
        return Serr::StatusCorrupt;
    if (walk.frames == 0 && walk.dataBytes == 0)
        return Serr::StatusNoAudio;
    // Everything below divides by the channels and the bytes of a sample.
    if (walk.channels < 1 || walk.channels > 2 || walk.bits * walk.channels < 8 ||
        (walk.bits * walk.channels) / 8 != ((walk.bits + 7) / 8) * walk.channels || walk.rate < 1)
        return Serr::StatusCorrupt;
    // The test above lets only widths of whole bytes through, so this is at least 1. For 12-bit
    // mono it compares 12 / 8 = 1 with 2 and refuses; for 16-bit stereo it compares 4 with 4.
    const int64_t frameBytes = int64_t{walk.channels} * (walk.bits / 8);
    if (walk.frames == 0 || walk.recountFrames)
        walk.frames = walk.dataBytes / frameBytes;
    readFormat.kind = kind;
    readFormat.bits = walk.bits;
    readFormat.channels = walk.channels;
    readFormat.rate = static_cast<int>(walk.rate);
    readFormat.SetCompression(walk.compression);
    // A file that has been read has one definite rate.
    readFormat.flags &= ~uint32_t{Sap::FormatAnyRate};
    return Serr::StatusOk;
}

int Aiff::StartReading(const SourceRef& source, const Walk& walk)
{
    if (walk.dataBytes <= 0 || walk.frames <= 0 || walk.dataStart < 0)
        return Serr::StatusNoAudio;
    std::unique_ptr<CodecReader> reader = MakeDataReader(source, walk.dataStart, walk.dataBytes);
    // Only channels stored apart need weaving; an 8SVX file with interleaved frames goes straight
    // to the byte decoder.
    if (kind == AiffKind::Amiga && walk.channels == 2 && walk.channelsApart)
        reader = std::make_unique<ChannelsApartReader>(std::move(reader), walk.frames);
    const int channels = walk.channels;
    const int bits = walk.bits;
    const auto id = [&](const char* name) { return std::memcmp(walk.compression, name, 4) == 0; };
    std::unique_ptr<AudioDecoder> fresh;
    // These ids all mean big-endian integers, so the width alone picks the decoder, and single
    // bytes need no swapping. Each release() gives the reader up to the decoder; on a refusing
    // branch it is still held here and is freed on return.
    if (id("NONE") || id("twos") || id("in24") || id("in32")) {
        if (bits <= 8)
            fresh = std::make_unique<BasicDecoder<char>>(reader.release(), channels);
        else if (bits <= 16)
            fresh = std::make_unique<BasicSwapDecoder<short>>(reader.release(), channels);
        else if (bits <= 24)
            fresh = std::make_unique<BasicSwapDecoder<pcm24>>(reader.release(), channels);
        else if (bits <= 32)
            fresh = std::make_unique<BasicSwapDecoder<int>>(reader.release(), channels);
        else
            return Serr::StatusFormatNotSupported;
    } else if (id("raw ")) {
        fresh = std::make_unique<BasicDecoder<unsigned char>>(reader.release(), channels);
    } else if (id("ulaw") || id("alaw")) {
        fresh = std::make_unique<BasicDecoderFn<unsigned char>>(reader.release(), channels,
                                                                id("ulaw") ? MuLawToFloat : ALawToFloat);
    } else if (id("sowt")) {
        fresh = std::make_unique<BasicDecoder<short>>(reader.release(), channels);
    } else if (id("fl32")) {
        fresh = std::make_unique<BasicSwapDecoder<float>>(reader.release(), channels);
    } else if (id("fl64")) {
        fresh = std::make_unique<BasicSwapDecoder<double>>(reader.release(), channels);
    } else {
        return Serr::StatusFormatNotSupported;
    }
    // Placed after the last refusal, so a file that is not opened adds no cues.
    AddCues(walk);
    StartDecoder(std::move(fresh), walk.frames);
    return Serr::StatusOk;
}

void Aiff::AddCues(const Walk& walk)
{
    if (cues == nullptr || !walk.markRead)
        return;
    const double rate = static_cast<double>(walk.rate);
    // Matched only after the walk, because MARK and COMT may come in either order. The first
    // comment with the marker's id supplies the text.
    for (const Walk::Marker& marker : walk.markers) {
        const char* text = "";
        for (const auto& [id, comment] : walk.comments)
            if (id == marker.id) {
                text = comment.c_str();
                break;
            }
        // Markers count frames while cues count seconds: frame 66150 at 44100 Hz is 1.5.
        // CheckSamples has made sure that the rate is at least 1.
        Sap::Cue cue{marker.position / rate, const_cast<char*>(marker.name.c_str()), const_cast<char*>(text)};
        cues->Add(&cue);
    }
}

// ---- Aiff: writing ----

int Aiff::OpenWrite(const char* path, Sap::Format* format) noexcept
{
    // One write at a time: the current one must be closed before another can begin.
    if (encoder)
        return Serr::StatusNotAvailable;
    auto* aiff = dynamic_cast<AiffFormat*>(format);
    AiffKind named = AiffKind::Apple;
    if (aiff == nullptr || path == nullptr || !KindOfName(aiff->GetTypeName(), named))
        return Serr::StatusFormatNotSupported;
    const CompressionEntry* entry = FindCompression(aiff->compression);
    // Only what the header can describe: a rate, one or two channels, and the compression with the bits it
    // carries (plain AIFF and 8SVX know no compression; 8SVX holds bytes).
    if (aiff->rate <= 0 || aiff->bits < 1 || aiff->bits > 64 || aiff->channels < 1 || aiff->channels > 2 ||
        entry == nullptr || (entry->bits != 0 && entry->bits != aiff->bits) ||
        (aiff->kind != AiffKind::AppleC && std::memcmp(aiff->compression, "NONE", 4) != 0) ||
        (aiff->kind == AiffKind::Amiga && (aiff->rate >= 65536 || aiff->bits != 8)) ||
        (entry->bits == 0 && aiff->bits > 32))
        return Serr::StatusFormatNotSupported;
    // The order matters. The header is built from writeFormat and sets dataStart, which maxFrames
    // needs, and it must be in the file before the encoder adds samples behind it.
    return StartingWrite([&] {
        writeFormat = *aiff;
        CreateOutput(path);
        WriteHeader();
        const int channels = writeFormat.channels;
        const int bits = writeFormat.bits;
        std::unique_ptr<CodecWriter> writer = std::make_unique<CodecFileWriter>(&output);
        // WriteHeader declares stereo 8SVX as one channel after the other, so the samples have to
        // be split to match.
        if (writeFormat.kind == AiffKind::Amiga && channels == 2)
            writer = std::make_unique<ChannelsApartWriter>(&output, path);
        const auto id = [&](const char* name) { return std::memcmp(writeFormat.compression, name, 4) == 0; };
        std::unique_ptr<AudioEncoder> fresh;
        if (id("raw "))
            fresh = std::make_unique<BasicEncoder<unsigned char>>(writer.release(), channels);
        else if (id("ulaw") || id("alaw"))
            fresh = std::make_unique<BasicEncoderFn<unsigned char>>(writer.release(), channels,
                                                                    id("ulaw") ? FloatToMuLaw : FloatToALaw);
        else if (id("sowt"))
            fresh = std::make_unique<BasicEncoder<short>>(writer.release(), channels);
        else if (id("fl32"))
            fresh = std::make_unique<BasicSwapEncoder<float>>(writer.release(), channels);
        else if (id("fl64"))
            fresh = std::make_unique<BasicSwapEncoder<double>>(writer.release(), channels);
        else if (bits <= 8)
            fresh = std::make_unique<BasicEncoder<char>>(writer.release(), channels);
        else if (bits <= 16)
            fresh = std::make_unique<BasicSwapEncoder<short>>(writer.release(), channels);
        else if (bits <= 24)
            fresh = std::make_unique<BasicSwapEncoder<pcm24>>(writer.release(), channels);
        else
            fresh = std::make_unique<BasicSwapEncoder<int>>(writer.release(), channels);
        StartEncoder(std::move(fresh));
        // The frame count and the sound chunk's size are 32-bit fields.
        const int64_t frameBytes = int64_t{channels} * ((bits + 7) / 8);
        // A 16-bit stereo AIFF has dataStart 54 and 4-byte frames, so its limit is (4294967295 -
        // 16 - 54) / 4 = 1073741806 frames.
        maxFrames = std::min<int64_t>(0xFFFFFFFF, (int64_t{0xFFFFFFFF} - 16 - dataStart) / frameBytes);
    });
}

// Builds the header in memory and writes it in one piece. FinishWriting later patches the sound
// chunk's size by counting back from dataStart, so nothing may be added after that chunk's fields
// without changing the offsets there.
void Aiff::WriteHeader()
{
    const AiffFormat& f = writeFormat;
    ByteWriter head;
    head.Id("FORM");
    head.Be32(0); // completed when the write finishes
    if (f.kind == AiffKind::Amiga) {
        head.Id("8SVX");
        head.Id("VHDR");
        head.Be32(20);
        frameCountAt = static_cast<int64_t>(head.Size());
        head.Be32(0); // one-shot samples: the frames, completed at the end
        head.Be32(0);
        head.Be32(0);
        // This lands at offset 12 of the chunk, where Read8svxChunk looks for the rate. The zero
        // byte after the next one is the compression at offset 15, which that reader requires to
        // be 0.
        head.Be16(static_cast<uint16_t>(f.rate));
        head.U8(1);
        head.U8(0);
        head.Be32(65536);
        if (f.channels == 2) {
            head.Id("CHAN");
            head.Be32(4);
            // Stored big-endian, which the reader takes to mean channels apart, just as
            // ChannelsApartWriter lays them out.
            head.Be32(kStereo);
        }
        head.Id("BODY");
        head.Be32(0);
    } else {
        const bool compressed = f.kind == AiffKind::AppleC;
        const bool none = std::memcmp(f.compression, "NONE", 4) == 0;
        head.Id(compressed ? "AIFC" : "AIFF");
        if (compressed) {
            head.Id("FVER");
            head.Be32(4);
            head.Raw(kTimestamp, 4);
        }
        head.Id("COMM");
        // Beyond the 18 plain bytes come a 4-byte id and a padded name with its length byte. The
        // name written for NONE takes 1 + 14 + 1 = 16 bytes, which makes 38; an empty name takes
        // 2, which makes 24.
        head.Be32(!compressed ? 18 : none ? 38 : 24);
        head.Be16(static_cast<uint16_t>(f.channels));
        frameCountAt = static_cast<int64_t>(head.Size());
        head.Be32(0);
        head.Be16(static_cast<uint16_t>(f.bits));
        uint8_t rate[10];
        WriteExtended(rate, static_cast<uint32_t>(f.rate));
        head.Raw(rate, 10);
        if (compressed) {
            head.Raw(f.compression, 4);
            if (none) {
                head.U8(14);
                head.Raw("not compressed", 14);
                head.U8(0);
            } else {
                head.U8(0);
                head.U8(0);
            }
        }
        head.Id("SSND");
        head.Be32(0);
        // The offset and the block size are both zero, so the first sample stands directly after
        // them.
        head.Be32(0);
        head.Be32(0);
    }
    WriteOutput(head.Data(), head.Size());
    dataStart = static_cast<int64_t>(head.Size());
}

int Aiff::CloseWrite() noexcept
{
    return FinishingWrite([&] { FinishWriting(); });
}

// The phases of finishing: the encoder's last bytes, the sizes and the frame count, the pad byte, the cue and
// information chunks, and the form's size.
void Aiff::FinishWriting()
{
    // Must come first: for stereo 8SVX, closing the encoder appends the right channel, and only
    // then is the end of the file the end of the samples.
    FinishEncoder();
    const int64_t end = output.Seek(0, File::End);
    const int64_t dataBytes = end - dataStart;
    uint8_t word[4];
    const auto put = [&](int64_t at, uint32_t value) {
        SxSys::PutBe32(word, value);
        WriteOutputAt(at, word, 4);
    };
    put(frameCountAt, static_cast<uint32_t>(written));
    // In 8SVX the size is the last field of the header. In AIFF the offset and block size follow
    // it, so it stands 12 bytes before the samples, at 42 when dataStart is 54, and it counts
    // those 8 bytes as well.
    if (writeFormat.kind == AiffKind::Amiga)
        put(dataStart - 4, static_cast<uint32_t>(dataBytes));
    else
        put(dataStart - 12, static_cast<uint32_t>(dataBytes + 8));
    ByteWriter tail;
    // The pad counts toward the form's size but not toward the sound chunk's, which was written
    // above without it.
    if (dataBytes & 1)
        tail.U8(0);
    AppendCueChunks(tail);
    AppendInfoChunks(tail);
    WriteOutputAt(end, tail.Data(), tail.Size());
    const int64_t total = end + static_cast<int64_t>(tail.Size());
    // maxFrames does not account for the length of cues and texts, so the total is tested again
    // before it is narrowed to 32 bits.
    if (total - 8 > 0xFFFFFFFF)
        throw Serr::Exception(Serr::StatusBeyondRange);
    put(4, static_cast<uint32_t>(total - 8));
    output.Close();
}

// Writes a MARK record for each cue and, if some cues have a text, a COMT chunk after it. The
// cue's index serves as the marker id that joins the two. Records are padded to an even size, so
// neither chunk needs a pad of its own.
void Aiff::AppendCueChunks(ByteWriter& tail) const
{
    if (cues == nullptr || cues->count <= 0)
        return;
    // Marker ids and both counts are 16-bit: a list longer than that cannot be stored.
    if (cues->count > kMaxCues)
        throw Serr::Exception(Serr::StatusBeyondRange);
    const int n = cues->count;
    const double rate = writeFormat.rate;
    tail.Id("MARK");
    // Kept as an offset rather than a pointer, because the buffer may move while it grows.
    const size_t markSize = tail.Size();
    tail.Be32(0);
    tail.Be16(static_cast<uint16_t>(n));
    int withText = 0;
    for (int i = 0; i < n; ++i) {
        const Sap::Cue* cue = cues->Get(i);
        // Rounds to the nearest frame: 1.5 seconds at 44100 Hz gives 66150. A null cue is still
        // written, at position 0 and without a name, so that the count already stored stays true.
        const double at = cue != nullptr ? std::trunc(cue->position * rate + 0.5) : 0.0;
        // A position too high for 32 bits becomes the highest value, and a negative one or NaN
        // becomes 0; casting such numbers directly would be undefined.
        const uint32_t position = at >= 0.0 && at <= 4294967295.0 ? static_cast<uint32_t>(at) : (at > 0 ? ~0u : 0u);
        const char* name = cue != nullptr && cue->name != nullptr ? cue->name : "";
        const size_t length = std::min(std::strlen(name), kMaxName);
        tail.Be16(static_cast<uint16_t>(i));
        tail.Be32(position);
        tail.U8(static_cast<uint8_t>(length));
        tail.Raw(name, length);
        if ((length & 1) == 0)
            tail.U8(0);
        // Must agree with the test in the second loop, because COMT stores this count ahead of its
        // records.
        withText += cue != nullptr && !Empty(cue->text);
    }
    // The size leaves out its own 4-byte field, hence the 4.
    SxSys::PutBe32(tail.bytes.data() + markSize, static_cast<uint32_t>(tail.Size() - markSize - 4));
    if (withText == 0)
        return;
    tail.Id("COMT");
    const size_t comtSize = tail.Size();
    tail.Be32(0);
    tail.Be16(static_cast<uint16_t>(withText));
    for (int i = 0; i < n; ++i) {
        const Sap::Cue* cue = cues->Get(i);
        if (cue == nullptr || Empty(cue->text))
            continue;
        const size_t length = std::min(std::strlen(cue->text), kMaxComment);
        tail.Raw(kTimestamp, 4);
        tail.Be16(static_cast<uint16_t>(i));
        tail.Be16(static_cast<uint16_t>(length));
        tail.Raw(cue->text, length);
        if (length & 1)
            tail.U8(0);
    }
    SxSys::PutBe32(tail.bytes.data() + comtSize, static_cast<uint32_t>(tail.Size() - comtSize - 4));
}

void Aiff::AppendInfoChunks(ByteWriter& tail) const
{
    if (info == nullptr)
        return;
    for (const InfoChunk& chunk : kInfoChunks) {
        const char* text = info->Get(chunk.field);
        if (Empty(text))
            continue;
        const size_t length = std::min<size_t>(std::strlen(text), 0xFFFFFFF0u);
        // The main id is used even for a text that was read under the alias.
        tail.Id(chunk.id);
        tail.Be32(static_cast<uint32_t>(length));
        tail.Raw(text, length);
        if (length & 1)
            tail.U8(0);
    }
}

// ---- formats ----

Sap::FormatList* Aiff::CreateFormatList() noexcept
{
    // An exception leaving a noexcept function would end the program, so a failed allocation
    // becomes null.
    try {
        return new AiffFormatList(kind);
    } catch (...) {
        return nullptr;
    }
}

// A rate of 0 means that no file has been read yet; then a default for the kind is made that
// accepts any rate. Either way the caller gets a new object, or null when memory runs out.
Sap::Format* Aiff::GetFormat() noexcept
{
    if (readFormat.rate != 0)
        return readFormat.Clone();
    auto* format = new (std::nothrow) AiffFormat();
    if (format == nullptr)
        return nullptr;
    format->kind = kind;
    if (kind == AiffKind::Amiga) {
        format->channels = 1;
        format->bits = 8;
        format->rate = 11025;
    } else {
        format->rate = 44100;
    }
    format->flags |= Sap::FormatAnyRate;
    return format;
}

// ---- registrations ----

namespace {

// The kind given to the constructor is a starting value; ReadFormHeader replaces it with what the
// file says.
Sap::AudioFile* MakeApple()
{
    return new Aiff(AiffKind::Apple);
}
Sap::AudioFile* MakeAppleC()
{
    return new Aiff(AiffKind::AppleC);
}
Sap::AudioFile* MakeAmiga()
{
    return new Aiff(AiffKind::Amiga);
}

} // namespace

// The record is built on the first call and stays until the program ends, so the returned pointer
// can be kept. All three kinds share one probe.
const AudioRegister* AppleRegister()
{
    static const AudioRegister record = {GetFormatText(FormatText::TypeApple), Aiff::kAbilities, "aiff, aif",
                                         ProbeApple, MakeApple};
    return &record;
}

const AudioRegister* AppleCRegister()
{
    static const AudioRegister record = {GetFormatText(FormatText::TypeAppleC), Aiff::kAbilities, "aifc, afc",
                                         ProbeApple, MakeAppleC};
    return &record;
}

const AudioRegister* AmigaRegister()
{
    // The abilities are a literal here, while the other two records use Aiff::kAbilities, so a
    // change to that constant does not reach this one.
    static const AudioRegister record = {GetFormatText(FormatText::TypeAmiga), 0x1C0, "iff", ProbeApple, MakeAmiga};
    return &record;
}
