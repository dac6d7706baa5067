/*
 * Reads and writes RIFF/WAVE audio: plain PCM, float, A-law and µ-law through built-in coders,
 * other tags through the codec side. Reading walks the chunks into a temporary Walk, picks a
 * decoder from the format block, and only then publishes cues and starts decoding. Writing puts
 * down a header with open sizes, lets the encoder append the data, and on closing adds the
 * trailing chunks and fills the sizes in. The read and write formats are kept apart; the header
 * length stored in dataStart links the start of a write to its end.
 */
#include "formats/Wave.h"

#include "engine/Options.h"
#include "engine/Serr.h"
#include "formats/FormatTexts.h"
#include "formats/TypeProbes.h"
#include "platform/system/ByteOrder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>

namespace {

using SxSys::ByteWriter;
using SxSys::GetLe16;
using SxSys::GetLe32;

// The largest value a 32-bit size or count field can hold. Written values are capped at it,
// because a plain cast would wrap a large size to a small one.
constexpr uint32_t kMaxChunk32 = 0xFFFFFFFFu;
// Labels, notes and information texts longer than this are cut: a damaged size must not make us allocate the
// whole file for one text.
constexpr uint32_t kMaxText = 1 << 20;

// The information fields in index order and the chunk id each travels in.
constexpr const char* kInfoIds[Sap::InfoFieldCount] = {"IPRD", "IART", "ICOP", "ICMT", "ICRD", "IGNR",
                                                       "INAM", "iurl", "ISFT", "itrk", "isrc", "iaar"};

// The base GUID of the extensible sub-formats {xxxxxxxx-0000-0010-8000-00AA00389B71}, bytes 0-15 as stored.
constexpr uint8_t kBaseGuid[16] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                   0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Compares exactly four bytes, case included, so p must point at four readable bytes and shorter
// ids carry their trailing space, as in "fmt " and "cue ".
bool IdIs(const uint8_t* p, const char* id)
{
    return std::memcmp(p, id, 4) == 0;
}

bool Empty(const char* text)
{
    return text == nullptr || text[0] == '\0';
}

} // namespace

// ---- WaveFormatBlock ----

void WaveFormatBlock::Assign(const uint8_t* data, size_t size)
{
    // The buffer is padded with zeros to 18 bytes, so the fixed fields can be read even from a
    // 14-byte chunk, whose bits field then reads as 0.
    bytes_.assign(std::max<size_t>(size, 18), 0);
    if (size > 0)
        std::memcpy(bytes_.data(), data, size);
    if (Tag() == TagPcm)
        return; // the extra-size field is not part of a tag-1 block
    // Never let the extra size claim bytes the chunk did not hold.
    const size_t stored = size > 18 ? size - 18 : 0;
    // For example, a 20-byte chunk that claims 22 extra bytes stores only 2, so the field is
    // lowered to 2 and the block becomes 20 bytes long.
    if (ExtraSize() > stored)
        Put16(16, static_cast<uint16_t>(stored));
    // Bytes behind the declared extra data are dropped, which keeps the buffer length equal to
    // Size() for every tag but PCM.
    bytes_.resize(18 + ExtraSize());
}

// Starts a new zeroed block with room for the given extra bytes. It has to come before the
// setters, since a write outside the buffer is ignored.
void WaveFormatBlock::Make(uint16_t tag, uint16_t extra)
{
    bytes_.assign(size_t{18} + extra, 0);
    SetTag(tag);
    Put16(16, extra);
}

size_t WaveFormatBlock::Size() const noexcept
{
    // A PCM block counts as 16 bytes although its buffer holds at least 18: the extra-size field
    // is kept in memory but not written to a file.
    if (bytes_.empty())
        return 0;
    return Tag() == TagPcm ? 16 : size_t{18} + ExtraSize();
}

// Reads past the end give 0 instead of failing, so callers can ask for a field without checking
// the length of the block first.
uint16_t WaveFormatBlock::Get16(size_t at) const noexcept
{
    return at + 2 <= bytes_.size() ? GetLe16(bytes_.data() + at) : 0;
}

uint32_t WaveFormatBlock::Get32(size_t at) const noexcept
{
    return at + 4 <= bytes_.size() ? GetLe32(bytes_.data() + at) : 0;
}

// Writes that do not fit are dropped silently and the block does not grow; its length is settled
// by Assign or Make.
void WaveFormatBlock::Put16(size_t at, uint16_t v) noexcept
{
    if (at + 2 <= bytes_.size())
        SxSys::PutLe16(bytes_.data() + at, v);
}

void WaveFormatBlock::Put32(size_t at, uint32_t v) noexcept
{
    if (at + 4 <= bytes_.size())
        SxSys::PutLe32(bytes_.data() + at, v);
}

// Reduces a block to the tag that decides its coder. An extensible block whose GUID matches the
// base in bytes 2-15 yields the tag held in the first two bytes, so extensible PCM gives 1 just as
// plain PCM does. Any other GUID yields the extensible tag itself, which sends the block to the
// codec side. 0 means there is no block or it is too short to hold a GUID.
int FormatCode(const WaveFormatBlock& block) noexcept
{
    if (!block.Present())
        return 0;
    const uint16_t tag = block.Tag();
    if (tag != WaveFormatBlock::TagExtensible)
        return tag;
    // The 22 bytes are the valid bits (2), the channel mask (4) and the GUID (16); the GUID
    // therefore starts at 18 + 6 = 24.
    if (block.ExtraSize() < 22)
        return 0;
    const uint8_t* guid = block.Data() + 18 + 6;
    if (std::memcmp(guid + 2, kBaseGuid + 2, 14) == 0)
        return GetLe16(guid);
    return WaveFormatBlock::TagExtensible;
}

// Also serves as the test for a built-in encoding: nullptr means the block belongs to a codec, and
// SetChannels and SetRate refuse to alter such a block because its other fields cannot be
// recomputed here.
const char* BuiltinEncodingName(const WaveFormatBlock& block) noexcept
{
    switch (FormatCode(block)) {
    case WaveFormatBlock::TagPcm:
        // Only a plain tag-1 block of more than 16 bits gets the obsolete name; the same samples
        // in an extensible block are named as ordinary PCM.
        return GetFormatText(block.Tag() == WaveFormatBlock::TagPcm && block.Bits() > 16 ? FormatText::ObsoletePcm
                                                                                         : FormatText::Pcm);
    case WaveFormatBlock::TagFloat:
        return GetFormatText(FormatText::IeeeFloat);
    case WaveFormatBlock::TagALaw:
        return GetFormatText(FormatText::ALaw);
    case WaveFormatBlock::TagMuLaw:
        return GetFormatText(FormatText::MuLaw);
    default:
        return nullptr;
    }
}

// ---- WaveFormat ----

WaveFormat::WaveFormat(const WaveFormat& other) : Sap::Format(), block(other.block), flags(other.flags) {}

// The description is emptied, not copied, because GetDescription builds it anew from the block on
// each call. The base class part is left as it is.
WaveFormat& WaveFormat::operator=(const WaveFormat& other)
{
    if (this != &other) {
        block = other.block;
        flags = other.flags;
        description[0] = '\0';
    }
    return *this;
}

// Changes the channel count and the two fields derived from it. An unchanged count succeeds before
// the range check, so a block that already has more than two channels accepts its own count.
int WaveFormat::SetChannels(int channels) noexcept
{
    if (BuiltinEncodingName(block) == nullptr)
        return Serr::StatusNotSupported;
    if (channels == block.Channels())
        return Serr::StatusOk;
    if (channels < 1 || channels > 2)
        return Serr::StatusNotSupported;
    block.SetChannels(static_cast<uint16_t>(channels));
    // The block size must be set before the byte rate, which is computed from it. Going from
    // stereo to mono at 16 bits and 44100 Hz gives 1 * 16 / 8 = 2 bytes a frame and 2 * 44100 =
    // 88200 bytes a second.
    block.SetBlockAlign(static_cast<uint16_t>(channels * block.Bits() / 8));
    block.SetBytesPerSecond(block.BlockAlign() * block.Rate());
    return Serr::StatusOk;
}

int WaveFormat::SetRate(int hz) noexcept
{
    if (BuiltinEncodingName(block) == nullptr)
        return Serr::StatusNotSupported;
    if (hz == GetRate())
        return Serr::StatusOk;
    if (hz <= 0)
        return Serr::StatusNotSupported;
    block.SetRate(static_cast<uint32_t>(hz));
    // The frame size does not depend on the rate, so the byte rate is the only other field to
    // follow.
    block.SetBytesPerSecond(block.BlockAlign() * static_cast<uint32_t>(hz));
    return Serr::StatusOk;
}

int WaveFormat::SetBitRate(int) noexcept
{
    return Serr::StatusNotSupported;
}

int WaveFormat::GetBitRate() noexcept
{
    // The product is formed in 64 bits, since eight times a 32-bit byte rate can overflow, and is
    // then capped at the largest int.
    return static_cast<int>(std::min<uint64_t>(uint64_t{block.BytesPerSecond()} * 8, 0x7FFFFFFF));
}

// Tells whether two formats are interchangeable, which is looser than equal bytes: for a built-in
// encoding one side with the any-rate flag is enough for the rate to be ignored. A 16-bit stereo
// list entry with rate 0 thus equals the same format at 44100 Hz. Without that flag, and for codec
// formats, the rates and sizes count.
bool WaveFormat::Equals(const Sap::Format* other) noexcept
{
    auto* them = dynamic_cast<const WaveFormat*>(other);
    // The const_cast is needed only because GetTypeName is not a const method.
    if (them == nullptr || std::strcmp(const_cast<WaveFormat*>(them)->GetTypeName(), GetTypeName()) != 0)
        return false;
    const WaveFormatBlock& b = them->block;
    if (block.Tag() != b.Tag() || block.Channels() != b.Channels() || block.Bits() != b.Bits())
        return false;
    if (BuiltinEncodingName(block) != nullptr && ((flags & Sap::FormatAnyRate) || (them->flags & Sap::FormatAnyRate) ||
                                                  block.BytesPerSecond() == b.BytesPerSecond()))
        return true;
    return block.BlockAlign() == b.BlockAlign() && block.Rate() == b.Rate() &&
           block.BytesPerSecond() == b.BytesPerSecond();
}

Sap::Format* WaveFormat::Clone() noexcept
{
    return new (std::nothrow) WaveFormat(*this);
}

const char* WaveFormat::GetTypeName() noexcept
{
    return GetFormatText(FormatText::TypeWave);
}

// Builds the text in the object's own buffer, so the returned pointer lives as long as the format
// and its contents change with the next call.
const char* WaveFormat::GetDescription() noexcept
{
    if (const char* name = BuiltinEncodingName(block)) {
        char ratePart[64] = "";
        // Formats that stand for any rate have rate 0 and leave this part out. For 16-bit stereo
        // at 44100 Hz it reads "44100 Hz, 1411 kbps, ", from 176400 * 8 / 1000.
        if (block.Rate() != 0)
            std::snprintf(ratePart, sizeof ratePart, "%d Hz, %d kbps, ", static_cast<int>(block.Rate()),
                          static_cast<int>(uint64_t{block.BytesPerSecond()} * 8 / 1000));
        char bitsPart[64] = "";
        // Only PCM and float state a sample width; for A-law and µ-law the name alone settles it.
        const bool pcmOrFloat = std::strcmp(name, GetFormatText(FormatText::Pcm)) == 0 ||
                                std::strcmp(name, GetFormatText(FormatText::ObsoletePcm)) == 0 ||
                                std::strcmp(name, GetFormatText(FormatText::IeeeFloat)) == 0;
        if (pcmOrFloat)
            std::snprintf(bitsPart, sizeof bitsPart, " %s %d bit",
                          GetFormatText(block.Bits() <= 8 ? FormatText::Unsigned : FormatText::Signed),
                          static_cast<int>(block.Bits()));
        const char* channelWord = GetFormatText(block.Channels() == 1 ? FormatText::Mono : FormatText::Stereo);
        std::snprintf(description, sizeof description, "%s%s, %s%s", name, bitsPart, ratePart, channelWord);
        return description;
    }
    DescribeCodecFormat(block, description, sizeof description);
    return description;
}

// ---- WaveFormatList ----

WaveFormatList::~WaveFormatList()
{
    // The list holds one reference to each format and gives it up here, last added first.
    for (auto it = formats.rbegin(); it != formats.rend(); ++it)
        (*it)->Release();
}

// The pointer is handed out without an added reference, and an index out of range gives nullptr.
Sap::Format* WaveFormatList::Get(int index) noexcept
{
    return index >= 0 && index < count ? formats[static_cast<size_t>(index)] : nullptr;
}

void WaveFormatList::Append(WaveFormat* format)
{
    // The list owns the format from the moment of the call: if push_back throws, the unique_ptr
    // deletes it. The pointer is let go only once the vector holds it.
    std::unique_ptr<WaveFormat> owned(format);
    formats.push_back(owned.get());
    owned.release();
    // Get checks its index against count, so the two have to be brought into step after each
    // addition.
    count = static_cast<int>(formats.size());
}

// ---- Wave: reading ----

struct Wave::Walk {
    // What one pass over the chunks has found. It lives only during ReadHeader, so a header that
    // is refused can be dropped without undoing anything in the cue list.
    bool fmtRead = false;
    bool dataFound = false;
    int64_t dataSize = 0;
    int64_t dataPosition = 0;
    // Stays 0 when the file has no usable "fact" chunk. Only the codec branch uses it, since the
    // built-in encodings compute their length from the data size.
    uint32_t factCount = 0;
    bool cueRead = false;
    bool adtlRead = false;
    bool infoRead = false;
    std::vector<WaveCue> cues;
    std::unordered_map<uint32_t, size_t> cueIndex; // cue id -> place in `cues`

    // Finds the cue with this id or adds one, so a label may arrive before the cue chunk that
    // gives its position. The reference points into a vector and is good only until the next call
    // that adds a cue.
    WaveCue& CueById(uint32_t id, bool* created)
    {
        auto found = cueIndex.find(id);
        if (found != cueIndex.end()) {
            *created = false;
            return cues[found->second];
        }
        cues.emplace_back();
        cues.back().id = id;
        cueIndex.emplace(id, cues.size() - 1);
        *created = true;
        return cues.back();
    }
};

Wave::~Wave()
{
    // Closing the write here also finishes it: a Wave destroyed in the middle of a write still
    // gets its trailing chunks and sizes. Each call does nothing when its side is not open.
    Wave::CloseRead();
    Wave::CloseWrite();
}

const char* Wave::GetName() noexcept
{
    return GetFormatText(FormatText::TypeWave);
}

// The phases of reading a header: the RIFF header, the chunk walk, the damaged-data question, the decoder the
// format asks for with the length it gives, the length questions of compressed data, and the cues and the decoder
// handed over once the file is known to open. Each phase answers 0 to go on or the status to stop with.
int Wave::ReadHeader(const SourceRef& source, Sap::Format*)
{
    // An earlier read is ended first, because the steps below overwrite the format that belongs to
    // it.
    if (decoder)
        CloseRead();
    SourceCursor file(*source);
    int64_t limit = 0;
    int status = ReadRiffHeader(file, source->Size(), limit);
    if (status != 0)
        return status;

    // Cleared before the walk, so that a file without a "fmt " chunk cannot be judged by the
    // format of the file read before it.
    readFormat.block.Clear();
    readFormat.flags = 0;
    Walk walk;
    status = AcceptDamagedData(WalkChunks(file, limit, walk), walk);
    if (status != 0)
        return status;

    std::unique_ptr<AudioDecoder> fresh;
    int64_t frames = 0;
    status = ChooseDecoder(source, walk, fresh, frames);
    if (status != 0)
        return status;
    // Checked after the decoder is chosen, so a bad format is reported as corrupt before missing
    // data is reported as no audio.
    if (!walk.dataFound)
        return Serr::StatusNoAudio;
    AddCues(walk);
    StartDecoder(std::move(fresh), frames);
    return Serr::StatusOk;
}

int Wave::ReadRiffHeader(SourceCursor& file, int64_t fileSize, int64_t& limit)
{
    uint8_t head[12];
    if (fileSize < 12 || !file.Read(head, 4) || !IdIs(head, "RIFF"))
        return Serr::StatusTypeNotSupported;
    if (!file.Read(head + 4, 8))
        return Serr::StatusTypeNotSupported;
    // The RIFF size leaves out the id and the size field itself, so a file of 1000 bytes can
    // declare at most 992. A larger claim is cut to that if the user agrees.
    int64_t riffSize = GetLe32(head + 4);
    if (riffSize > fileSize - 8) {
        if (Ask(GetFormatText(FormatText::DamagedSizeQuestion), Sap::AskNo | Sap::AskYes, Sap::AskYes) != Sap::AskYes)
            return Serr::StatusCancelled;
        riffSize = fileSize - 8;
    }
    if (!IdIs(head + 8, "WAVE"))
        return Serr::StatusTypeNotSupported;
    // The walk tolerates chunks that end up to four bytes past the RIFF size (writers that forgot the type word),
    // but never past the end of the file itself.
    limit = std::min(riffSize + 12, fileSize);
    return Serr::StatusOk;
}

// Lets the user go on with a file whose walk broke off after the format and some data were found,
// for example at a second, malformed "fmt " chunk. A cancelled walk is not asked about again, as
// the user has just answered no.
int Wave::AcceptDamagedData(int walked, const Walk& walk)
{
    if (walked != 0 && walked != Serr::StatusCancelled && walk.fmtRead && walk.dataSize != 0 &&
        Ask(GetFormatText(FormatText::BadDataQuestion), Sap::AskNo | Sap::AskYes, Sap::AskYes) == Sap::AskYes)
        return Serr::StatusOk;
    return walked;
}

// Checks the block against its encoding, sets the frame count and builds the matching decoder. The
// decoder takes over the reader, hence the release() calls. No decoder has started yet, so any
// status returned here leaves nothing to close.
int Wave::ChooseDecoder(const SourceRef& source, const Walk& walk, std::unique_ptr<AudioDecoder>& fresh,
                        int64_t& frames)
{
    const WaveFormatBlock& block = readFormat.block;
    const int channels = block.Channels();
    const int64_t rate = block.Rate();
    const int blockAlign = block.BlockAlign();
    const int bits = block.Bits();
    // Everything below divides by these, so they are refused first.
    if (blockAlign == 0 || channels == 0 || rate < 1)
        return Serr::StatusCorrupt;

    // An empty data chunk reads as nothing (never as the chunks that follow it).
    std::unique_ptr<CodecFileReader> reader = MakeDataReader(source, walk.dataPosition, walk.dataSize);
    switch (FormatCode(block)) {
    case 0:
        return Serr::StatusCorrupt;
    case WaveFormatBlock::TagPcm:
        readFormat.flags |= Sap::FormatAnyRate;
        // Each sample must fill whole bytes: 12 bits take 2 bytes and 20 bits take 3, so 20-bit
        // stereo needs a block size of 6.
        if (channels > 2 || bits > 32 || bits < 1 || blockAlign != channels * ((bits + 7) / 8))
            return Serr::StatusCorrupt;
        // The division drops an incomplete last frame: 1001 bytes of 4-byte frames give 250.
        frames = walk.dataSize / blockAlign;
        if (bits <= 8)
            fresh = std::make_unique<BasicDecoder<unsigned char>>(reader.release(), channels);
        else if (bits <= 16)
            fresh = std::make_unique<BasicDecoder<short>>(reader.release(), channels);
        else if (bits <= 24)
            fresh = std::make_unique<BasicDecoder<pcm24>>(reader.release(), channels);
        else
            fresh = std::make_unique<BasicDecoder<int>>(reader.release(), channels);
        break;
    case WaveFormatBlock::TagFloat:
        readFormat.flags |= Sap::FormatAnyRate;
        if (channels > 2 || (bits != 32 && bits != 64) || blockAlign != channels * bits / 8)
            return Serr::StatusCorrupt;
        frames = walk.dataSize / blockAlign;
        if (bits == 32)
            fresh = std::make_unique<BasicDecoder<float>>(reader.release(), channels);
        else
            fresh = std::make_unique<BasicDecoder<double>>(reader.release(), channels);
        break;
    case WaveFormatBlock::TagALaw:
    case WaveFormatBlock::TagMuLaw:
        readFormat.flags |= Sap::FormatAnyRate;
        if (bits != 8 || channels > 2)
            return Serr::StatusCorrupt;
        // Each sample is one byte here, so the frame size is the channel count and the stored
        // block size is not relied on.
        frames = walk.dataSize / channels;
        fresh = std::make_unique<BasicDecoderFn<unsigned char>>(
            reader.release(), channels, FormatCode(block) == WaveFormatBlock::TagALaw ? ALawToFloat : MuLawToFloat);
        break;
    default:
        // Compressed data: the codec side settles the length, with its own questions.
        if (channels > 2)
            return Serr::StatusCorrupt;
        return OpenCodecDecoder(walk.dataSize, walk.factCount, reader, fresh, frames);
    }
    // Reached when the data is shorter than one frame, such as 3 bytes of 4-byte frames. An empty
    // data chunk raises no question.
    if (frames == 0 && walk.dataSize != 0 &&
        Ask(GetFormatText(FormatText::NoDataQuestion), Sap::AskNo | Sap::AskYes, Sap::AskYes) != Sap::AskYes)
        return Serr::StatusCancelled;
    return Serr::StatusOk;
}

void Wave::AddCues(const Walk& walk)
{
    // The cues join the sound's list only once the file is known to open, so a refused header leaves no cues
    // behind for the format question's second attempt.
    if (cues == nullptr)
        return;
    // ChooseDecoder has already refused a rate below 1, which makes this rate fit to divide by.
    const double rate = static_cast<double>(readFormat.block.Rate());
    for (const WaveCue& cue : walk.cues) {
        if (cue.position < 0.0)
            continue;
        // Positions go from frames to seconds: frame 22050 at 44100 Hz becomes 0.5. The name and
        // text point into the walk's strings and are valid only while the walk exists.
        Sap::Cue entry{cue.position / rate, const_cast<char*>(cue.label.c_str()), const_cast<char*>(cue.note.c_str())};
        cues->Add(&entry);
    }
}

// Visits the chunks in file order, reading the small ones and only noting where the data lies.
// Each round seeks to its own position, so it does not matter how much of a chunk its branch has
// read. Unknown chunks are passed over.
int Wave::WalkChunks(SourceCursor& file, int64_t limit, Walk& walk)
{
    int64_t position = 12;
    for (;;) {
        // With eight bytes or fewer left there is no chunk with contents to come. Ending here is a
        // success only if a format was found.
        if (position >= limit - 8)
            return walk.fmtRead ? Serr::StatusOk : Serr::StatusCorrupt;
        uint8_t header[8];
        if (!file.Seek(position) || !file.Read(header, 8))
            return walk.fmtRead ? Serr::StatusOk : Serr::StatusCorrupt;
        const int64_t start = position + 8;
        int64_t size = GetLe32(header + 4);
        // The size is held in 64 bits so this sum cannot wrap. A claimed size of 0xFFFFFFFF at
        // offset 44 of a 1000-byte file is cut to 956 if the user agrees.
        if (start + size > limit) {
            if (start > limit)
                return Serr::StatusCorrupt;
            if (Ask(GetFormatText(FormatText::DamagedSizeQuestion), Sap::AskNo | Sap::AskYes, Sap::AskYes) !=
                Sap::AskYes)
                return Serr::StatusCancelled;
            size = limit - start;
        }
        const uint32_t size32 = static_cast<uint32_t>(size);

        if (IdIs(header, "fmt ")) {
            // 14 bytes is the shortest block, one without the bits field; the upper bound keeps a
            // damaged size from causing a large allocation.
            if (size < 14 || size > 65535)
                return Serr::StatusCorrupt;
            std::vector<uint8_t> bytes(static_cast<size_t>(size));
            if (!file.Read(bytes.data(), size))
                return Serr::StatusCorrupt;
            readFormat.block.Assign(bytes.data(), bytes.size());
            walk.fmtRead = true;
        } else if (IdIs(header, "data")) {
            // The first data chunk counts and later ones are skipped.
            if (!walk.dataFound) {
                walk.dataFound = true;
                walk.dataSize = size;
                walk.dataPosition = start;
            }
        } else if (IdIs(header, "fact")) {
            uint8_t count[4];
            if (size >= 4 && file.Read(count, 4))
                walk.factCount = GetLe32(count);
        } else if (IdIs(header, "cue ")) {
            // Cue and information chunks are read only if the caller supplied somewhere to put
            // them. ReadCueChunk, ReadAdtl and ReadInfo rely on these checks, and ReadInfo uses
            // info without testing it again.
            if (!walk.cueRead && cues != nullptr) {
                walk.cueRead = true;
                ReadCueChunk(file, start, size32, walk);
            }
        } else if (IdIs(header, "LIST")) {
            uint8_t type[4];
            if (size >= 4 && file.Read(type, 4)) {
                if (IdIs(type, "INFO") && !walk.infoRead && info != nullptr) {
                    walk.infoRead = true;
                    ReadInfo(file, start + 4, size32 - 4);
                } else if (IdIs(type, "adtl") && !walk.adtlRead && cues != nullptr) {
                    walk.adtlRead = true;
                    ReadAdtl(file, start + 4, size32 - 4, walk);
                }
            }
        }
        // Chunks start at even distances, and the pad byte is not part of the size: 5 bytes of
        // contents at 100 put the next header at 106.
        position = start + size + (size & 1);
    }
}

void Wave::ReadCueChunk(SourceCursor& file, int64_t start, uint32_t size, Walk& walk)
{
    uint8_t word[4];
    if (size <= 3 || !file.Seek(start) || !file.Read(word, 4))
        return;
    const uint32_t count = GetLe32(word);
    // The check runs in 64 bits because a damaged count times 24 can overflow 32. Three cues, for
    // instance, need a chunk of at least 76 bytes.
    if (uint64_t{size} < uint64_t{count} * 24 + 4)
        return;
    // Entries are read 1024 at a time, 24576 bytes, so memory for reading does not grow with the
    // count. If a read fails, the cues taken so far stay.
    constexpr uint32_t kBatch = 1024;
    std::vector<uint8_t> entries(size_t{kBatch} * 24);
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = std::min(kBatch, count - done);
        if (!file.Read(entries.data(), int64_t{n} * 24))
            return;
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* e = entries.data() + size_t{i} * 24;
            const uint32_t id = GetLe32(e);
            uint32_t sample = GetLe32(e + 4);
            const uint32_t offset = GetLe32(e + 20);
            // An entry holds its play position at byte 4 and its sample offset at byte 20. The
            // offset is used when the position is 0, for files that fill in only the offset.
            if (sample == 0 && offset != 0)
                sample = offset;
            bool created = false;
            WaveCue& cue = walk.CueById(id, &created);
            // Set on a found cue as well, so a label read earlier gets its position here, and of
            // two entries with the same id the later one wins.
            cue.position = sample;
            cue.unit = 1;
        }
        done += n;
    }
}

namespace {

// Walks the sub-chunks of a LIST chunk (its contents after the list type), never past its end. The visitor
// gets each sub-chunk's 8-byte header and size with the cursor at its data; false stops the walk.
template <typename Visit> void ForEachSubChunk(SourceCursor& file, int64_t start, uint32_t size, Visit visit)
{
    int64_t at = start;
    const int64_t end = start + size;
    while (end - at >= 8) {
        uint8_t header[8];
        if (!file.Seek(at) || !file.Read(header, 8))
            return;
        const uint32_t n = GetLe32(header + 4);
        // A sub-chunk that claims to run past the list ends the walk before the visitor sees it,
        // so visitors can rely on n lying inside the list.
        if (at + 8 + int64_t{n} > end || !visit(header, n))
            return;
        at += 8 + int64_t{n} + (n & 1);
    }
}

} // namespace

void Wave::ReadAdtl(SourceCursor& file, int64_t start, uint32_t size, Walk& walk)
{
    ForEachSubChunk(file, start, size, [&](const uint8_t* header, uint32_t n) {
        const bool label = IdIs(header, "labl");
        // Six bytes are the cue id (4), one character and its terminator; anything shorter holds
        // no text worth keeping.
        if ((label || IdIs(header, "note")) && n >= 6) {
            uint8_t id[4];
            std::string text;
            if (!file.Read(id, 4) || !file.ReadText(n - 4, kMaxText, text))
                return false;
            bool created = false;
            // Looked up only after the text has been read, so a failed read adds no empty cue to
            // the walk.
            WaveCue& cue = walk.CueById(GetLe32(id), &created);
            (label ? cue.label : cue.note) = std::move(text);
        }
        return true;
    });
}

void Wave::ReadInfo(SourceCursor& file, int64_t start, uint32_t size)
{
    ForEachSubChunk(file, start, size, [&](const uint8_t* header, uint32_t n) {
        for (int field = 0; field < Sap::InfoFieldCount; ++field) {
            // A size of 1 leaves room only for a terminator, so such a field is not set. A field
            // that occurs twice is set twice, in file order.
            if (n > 1 && IdIs(header, kInfoIds[field])) {
                std::string text;
                if (!file.ReadText(n, kMaxText, text))
                    return false;
                info->Set(field, text.c_str());
                break;
            }
        }
        return true;
    });
}

// ---- Wave: writing ----

int Wave::OpenWrite(const char* path, Sap::Format* format) noexcept
{
    // Only one write can be open at a time; the running encoder marks it.
    if (encoder)
        return Serr::StatusNotAvailable;
    auto* wave = dynamic_cast<WaveFormat*>(format);
    if (wave == nullptr || path == nullptr || std::strcmp(wave->GetTypeName(), GetName()) != 0 ||
        wave->GetRate() == 0 || !wave->block.Present())
        return Serr::StatusFormatNotSupported;
    const int status = Status([&] {
        // A copy is kept because the block is needed again when the write is closed, by which time
        // the caller's format may have changed.
        writeFormat = *wave;
        StartWriting(path);
    });
    if (status != 0) {
        // The encoder goes first because it writes through output. Clearing it also lets a later
        // OpenWrite pass the check at the top.
        encoder.reset();
        output.Close();
    }
    return status;
}

// The phases of starting a write: the file, its header chunks up to the data chunk's header, and the encoder of
// the format.
void Wave::StartWriting(const char* path)
{
    CreateOutput(path);
    // The header has to be in the file before any encoder exists, so that the encoded bytes follow
    // directly behind it.
    WriteHeaderChunks();
    std::unique_ptr<AudioEncoder> fresh = ChooseEncoder();
    // No encoder means the tag or sample width has none; OpenWrite turns the exception into its
    // status and cleans up.
    if (!fresh)
        throw Serr::Exception(Serr::StatusNoCodec);
    StartEncoder(std::move(fresh));
}

void Wave::WriteHeaderChunks()
{
    const WaveFormatBlock& block = writeFormat.block;
    const size_t blockSize = block.Size();
    ByteWriter head;
    head.Id("RIFF");
    head.Le32(0); // the RIFF and data sizes are filled in when the write finishes
    head.Id("WAVE");
    head.Id("fmt ");
    head.Le32(static_cast<uint32_t>(blockSize));
    head.Raw(block.Data(), blockSize);
    head.Id("data");
    head.Le32(0);
    WriteOutput(head.Data(), head.Size());
    // With a 16-byte PCM block this is 12 + 8 + 16 + 8 = 44. PatchSizes depends on the data size
    // field being the last four bytes before this point.
    dataStart = static_cast<int64_t>(head.Size());
}

std::unique_ptr<AudioEncoder> Wave::ChooseEncoder()
{
    const WaveFormatBlock& block = writeFormat.block;
    // The writer holds a pointer to output, so the encoder that takes it over must be destroyed
    // before output is closed.
    auto writer = std::make_unique<CodecFileWriter>(&output);
    const int channels = block.Channels();
    const int bits = block.Bits();
    // Samples are stored in the smallest whole number of bytes that holds their width. Widths
    // without an encoder give nullptr, which StartWriting reports as a missing codec.
    switch (FormatCode(block)) {
    case WaveFormatBlock::TagPcm:
        if (bits <= 8)
            return std::make_unique<BasicEncoder<unsigned char>>(writer.release(), channels);
        if (bits <= 16)
            return std::make_unique<BasicEncoder<short>>(writer.release(), channels);
        if (bits <= 24)
            return std::make_unique<BasicEncoder<pcm24>>(writer.release(), channels);
        if (bits <= 32)
            return std::make_unique<BasicEncoder<int>>(writer.release(), channels);
        return nullptr;
    case WaveFormatBlock::TagFloat:
        if (bits == 32)
            return std::make_unique<PassthroughEncoder>(writer.release(), channels);
        if (bits == 64)
            return std::make_unique<BasicEncoder<double>>(writer.release(), channels);
        return nullptr;
    case WaveFormatBlock::TagALaw:
        return std::make_unique<BasicEncoderFn<unsigned char>>(writer.release(), channels, FloatToALaw);
    case WaveFormatBlock::TagMuLaw:
        return std::make_unique<BasicEncoderFn<unsigned char>>(writer.release(), channels, FloatToMuLaw);
    default:
        return OpenCodecEncoder(writer);
    }
}

int Wave::CloseWrite() noexcept
{
    if (!encoder)
        return Serr::StatusNotAvailable;
    const int status = Status([&] { FinishWriting(); });
    // This clean-up runs whether finishing worked or not. FinishWriting closes output only when it
    // gets to its end, so the close here covers a failure before that.
    encoder.reset();
    output.Close();
    written = 0;
    return status;
}

// The phases of finishing a write: the encoder's last bytes, the chunks after the data (the pad byte, "fact", the
// cues with their labels and notes, the information), and the sizes the header left open.
void Wave::FinishWriting()
{
    // The encoder may still hold samples, so it must be emptied before the file's end is taken as
    // the end of the data.
    FinishEncoder();
    const int64_t end = output.Seek(0, File::End);
    // The data size is capped so that header and data together still fit a 32-bit size.
    const int64_t dataBytes = std::min<int64_t>(end - dataStart, int64_t{kMaxChunk32} - dataStart);
    ByteWriter tail;
    // The pad byte keeps the next chunk at an even distance; it is left out of the data size but
    // counted in the RIFF size.
    if (dataBytes & 1)
        tail.U8(0);
    AppendFactChunk(tail);
    AppendCueChunks(tail);
    AppendInfoChunk(tail);
    WriteOutput(tail.Data(), tail.Size());
    // Comes after the tail is written, because the RIFF size covers those chunks too.
    PatchSizes(dataBytes);
    output.Close();
}

// The test is on the tag, not the sample type, so PCM in an extensible block gets this chunk as
// well.
void Wave::AppendFactChunk(ByteWriter& tail) const
{
    // Every format but plain PCM says how many frames its data holds.
    if (writeFormat.block.Tag() == WaveFormatBlock::TagPcm)
        return;
    tail.Id("fact");
    tail.Le32(4);
    tail.Le32(static_cast<uint32_t>(std::min<int64_t>(written, kMaxChunk32)));
}

// Writes the cue positions first and then a list with their names and notes, tied together by the
// cue's index in the list, which serves as its id. ReadCueChunk and ReadAdtl join them again by
// that id.
void Wave::AppendCueChunks(ByteWriter& tail) const
{
    if (cues == nullptr || cues->count <= 0)
        return;
    const double rate = writeFormat.block.Rate();
    struct Named {
        uint32_t id;
        const char* text;
    };
    // These hold the cue list's own text pointers, so the list must not change until the chunks
    // are built.
    std::vector<Named> labels, notes;
    const int n = cues->count;
    tail.Id("cue ");
    tail.Le32(static_cast<uint32_t>(std::min<uint64_t>(uint64_t(n) * 24 + 4, kMaxChunk32)));
    tail.Le32(static_cast<uint32_t>(n));
    for (int i = 0; i < n; ++i) {
        const Sap::Cue* cue = cues->Get(i);
        // Seconds are rounded to the nearest frame: 1.00001 s at 44100 Hz is 44100.441 and becomes
        // 44100. A missing cue is still written, at 0, because the count in front has already
        // promised n entries.
        const double at = cue != nullptr ? std::trunc(rate * cue->position + 0.5) : 0.0;
        // The range is tested before the cast, as converting a double that does not fit in 32 bits
        // is undefined. Values too large are capped, and negative ones become 0.
        const uint32_t position =
            at >= 0.0 && at <= double(kMaxChunk32) ? static_cast<uint32_t>(at) : (at > 0.0 ? kMaxChunk32 : 0);
        tail.Le32(static_cast<uint32_t>(i));
        tail.Le32(position);
        tail.Id("data");
        tail.Le32(0);
        tail.Le32(0);
        tail.Le32(position);
        if (cue != nullptr && !Empty(cue->name))
            labels.push_back({static_cast<uint32_t>(i), cue->name});
        if (cue != nullptr && !Empty(cue->text))
            notes.push_back({static_cast<uint32_t>(i), cue->text});
    }
    tail.Id("LIST");
    // Remembers where the size field is, as the list's length is known only after the sub-chunks
    // are added.
    const size_t listSize = tail.Size();
    tail.Le32(0);
    tail.Id("adtl");
    const auto sub = [&](const char* id, const Named& named) {
        const size_t length = std::strlen(named.text);
        tail.Id(id);
        // The size covers the id and the terminator but not the pad byte. The name "Drum" gives 4
        // + 1 + 4 = 9 and is followed by one pad byte.
        tail.Le32(static_cast<uint32_t>(length + 1 + 4));
        tail.Le32(named.id);
        tail.Raw(named.text, length + 1);
        if ((length + 1) & 1)
            tail.U8(0);
    };
    for (const Named& l : labels)
        sub("labl", l);
    for (const Named& t : notes)
        sub("note", t);
    // Counts all that follows the size field, including the list type; with no names or notes it
    // is 4.
    tail.PatchLe32(listSize, static_cast<uint32_t>(tail.Size() - listSize - 4));
}

void Wave::AppendInfoChunk(ByteWriter& tail) const
{
    if (info == nullptr)
        return;
    // Looks for a filled field first, so that a sound without information gets no empty list.
    bool any = false;
    for (int field = 0; field < Sap::InfoFieldCount; ++field)
        any = any || !Empty(info->Get(field));
    if (!any)
        return;
    tail.Id("LIST");
    const size_t listSize = tail.Size();
    tail.Le32(0);
    tail.Id("INFO");
    for (int field = 0; field < Sap::InfoFieldCount; ++field) {
        const char* text = info->Get(field);
        if (Empty(text))
            continue;
        const size_t length = std::strlen(text);
        tail.Id(kInfoIds[field]);
        tail.Le32(static_cast<uint32_t>(length + 1));
        tail.Raw(text, length + 1);
        if ((length + 1) & 1)
            tail.U8(0);
    }
    tail.PatchLe32(listSize, static_cast<uint32_t>(tail.Size() - listSize - 4));
}

void Wave::PatchSizes(int64_t dataBytes)
{
    // Taken before the patches, while the file position is still behind the last chunk written.
    const int64_t total = output.Seek(0, File::Current);
    const auto put = [&](int64_t at, uint32_t value) {
        uint8_t word[4];
        SxSys::PutLe32(word, value);
        WriteOutputAt(at, word, 4);
    };
    // Plain PCM with 1000 bytes of data and no further chunks gets 1000 at offset 40 and 1044 - 8
    // = 1036 at offset 4.
    put(dataStart - 4, static_cast<uint32_t>(dataBytes));
    put(4, static_cast<uint32_t>(std::min<int64_t>(total - 8, kMaxChunk32)));
}

// ---- formats ----

Sap::Format* Wave::GetFormat() noexcept
{
    auto* format = new (std::nothrow) WaveFormat();
    if (format == nullptr)
        return nullptr;
    if (readFormat.block.Present()) {
        *format = readFormat;
        return format;
    }
    // Make allocates the block, and an exception must not leave a noexcept function, so a failure
    // becomes nullptr.
    try {
        format->block.Make(WaveFormatBlock::TagPcm);
        format->block.SetChannels(2);
        format->block.SetRate(44100);
        format->block.SetBytesPerSecond(176400);
        format->block.SetBlockAlign(4);
        format->block.SetBits(16);
        format->flags = Sap::FormatAnyRate;
    } catch (...) {
        delete format;
        return nullptr;
    }
    return format;
}

// Builds the list of built-in formats, or gives nullptr if the list itself cannot be made. An
// exception later on ends the building but keeps the formats already added.
std::unique_ptr<WaveFormatList> Wave::PlainFormats()
{
    auto list = std::unique_ptr<WaveFormatList>(new (std::nothrow) WaveFormatList());
    if (!list)
        return nullptr;
    // Any failure while building a group ends that group quietly.
    try {
        // A rate of 0 is left for the caller to choose and makes the byte rate 0 too. The returned
        // pointer is only a view, since the list owns the format.
        const auto add = [&](uint16_t tag, int channels, int bits, uint32_t flags, uint32_t rate = 0) {
            auto format = std::make_unique<WaveFormat>();
            const bool extensible = tag == WaveFormatBlock::TagExtensible;
            format->block.Make(tag, extensible ? 22 : 0);
            format->block.SetChannels(static_cast<uint16_t>(channels));
            format->block.SetBits(static_cast<uint16_t>(bits));
            format->block.SetBlockAlign(static_cast<uint16_t>(channels * bits / 8));
            format->block.SetRate(rate);
            format->block.SetBytesPerSecond(rate * format->block.BlockAlign());
            if (extensible) {
                // Offset 18 holds the valid bits and offset 24 the GUID. The channel mask between
                // them, at 20, stays 0.
                format->block.Put16(18, static_cast<uint16_t>(bits));
                std::memcpy(format->block.Data() + 24, kBaseGuid, 16);
                // The tag goes over the first two GUID bytes, so it must be written after the
                // copy, which sets them to 0.
                format->block.Put16(24, WaveFormatBlock::TagPcm);
            }
            format->flags = flags;
            WaveFormat* raw = format.release();
            list->Append(raw);
            return raw;
        };
        for (int bits : {8, 16, 24, 32}) {
            for (int channels : {2, 1}) {
                // Both 16-bit entries carry the default flag; the stereo one comes first in the
                // list.
                const uint32_t flags = Sap::FormatAnyRate | (bits == 16 ? Sap::FormatDefault : 0u);
                if (bits <= 16) {
                    add(WaveFormatBlock::TagPcm, channels, bits, flags);
                } else {
                    // Widths above 16 bits are offered as extensible blocks. 24 bits is also
                    // offered as a plain tag-1 block, placed after it.
                    add(WaveFormatBlock::TagExtensible, channels, bits, flags);
                    if (bits == 24)
                        add(WaveFormatBlock::TagPcm, channels, bits, flags);
                }
            }
        }
        for (int bits : {32, 64})
            for (int channels : {2, 1})
                add(WaveFormatBlock::TagFloat, channels, bits, Sap::FormatAnyRate);
        for (uint16_t tag : {WaveFormatBlock::TagMuLaw, WaveFormatBlock::TagALaw}) {
            add(tag, 2, 8, Sap::FormatAnyRate);
            add(tag, 1, 8, Sap::FormatAnyRate);
            // The one fixed-rate entry for each tag: 8000 Hz mono, 8000 bytes a second, without
            // the any-rate flag.
            add(tag, 1, 8, 0, 8000);
        }
    } catch (...) {
    }
    return list;
}

Sap::FormatList* Wave::CreatePlainFormatList() noexcept
{
    return PlainFormats().release();
}

Sap::FormatList* Wave::CreateFormatList() noexcept
{
    std::unique_ptr<WaveFormatList> list = PlainFormats();
    if (!list)
        return nullptr;
    // Codec formats follow the built-in ones unless the startup option turns them off. If adding
    // them fails, the caller still gets the list as far as it was filled.
    if ((StartupOptions & StartupNoCodecs) == 0) {
        try {
            AppendCodecFormats(*list);
        } catch (...) {
        }
    }
    return list.release();
}

// ---- registration ----

namespace {

Sap::AudioFile* MakeWave()
{
    return new Wave();
}

} // namespace

// The record is built on the first call and lasts until the program ends, so callers may keep the
// pointer and must not delete it.
const AudioRegister* WaveRegister()
{
    static const AudioRegister record = {GetFormatText(FormatText::TypeWave), Wave::kAbilities, "wav", ProbeWave,
                                         MakeWave};
    return &record;
}
