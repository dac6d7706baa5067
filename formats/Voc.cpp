#include "formats/Voc.h"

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

constexpr char kSignature[] = "Creative Voice File\x1A";
constexpr int kVocMinRate = 1000;
constexpr int kVocMaxRate = 192000;
// The classic block says the rate as a time constant 256 - 1000000 / rate, which holds rates from 3907 Hz on.
constexpr int kMinClassicRate = 3907;
constexpr int kMaxClassicRate = 23000;
// A writer known to state its typed sound blocks short leaves this many bytes of samples after the stated size,
// then its terminator as the file's last byte.
constexpr int64_t kStrayBytes = 8;

bool KnownVocEncoding(int encoding)
{
    return encoding == VocFormat::Unsigned8 || encoding == VocFormat::Signed16 || encoding == VocFormat::ALaw ||
           encoding == VocFormat::MuLaw;
}

int SampleBytes(int encoding)
{
    return encoding == VocFormat::Signed16 ? 2 : 1;
}

} // namespace

// ---- VocFormat ----

VocFormat::VocFormat(const VocFormat& other)
    : Sap::Format(), encoding(other.encoding), channels(other.channels), rate(other.rate), flags(other.flags)
{
}

VocFormat& VocFormat::operator=(const VocFormat& other)
{
    if (this != &other) {
        encoding = other.encoding;
        channels = other.channels;
        rate = other.rate;
        flags = other.flags;
        description[0] = '\0';
    }
    return *this;
}

int VocFormat::SetChannels(int count) noexcept
{
    if (count < 1 || count > 2)
        return Serr::StatusNotSupported;
    channels = count;
    return Serr::StatusOk;
}

int VocFormat::SetRate(int hz) noexcept
{
    if (hz < kVocMinRate || hz > kVocMaxRate)
        return Serr::StatusNotSupported;
    rate = hz;
    return Serr::StatusOk;
}

int VocFormat::SetBitRate(int) noexcept
{
    return Serr::StatusNotSupported;
}

int VocFormat::GetBitRate() noexcept
{
    const int64_t bps = int64_t{rate} * channels * 8 * SampleBytes(encoding);
    return static_cast<int>(std::clamp<int64_t>(bps, 0, std::numeric_limits<int>::max()));
}

bool VocFormat::Equals(const Sap::Format* other) noexcept
{
    auto* them = dynamic_cast<const VocFormat*>(other);
    if (them == nullptr || std::strcmp(const_cast<VocFormat*>(them)->GetTypeName(), GetTypeName()) != 0 ||
        channels != them->channels || encoding != them->encoding)
        return false;
    return rate == them->rate || (flags & Sap::FormatAnyRate) || (them->flags & Sap::FormatAnyRate);
}

Sap::Format* VocFormat::Clone() noexcept
{
    return new (std::nothrow) VocFormat(*this);
}

const char* VocFormat::GetTypeName() noexcept
{
    return GetFormatText(FormatText::TypeSoundBlaster);
}

const char* VocFormat::GetDescription() noexcept
{
    char encodingPart[64];
    if (encoding == Unsigned8 || encoding == Signed16)
        std::snprintf(encodingPart, sizeof encodingPart, "%s %s %d bit", GetFormatText(FormatText::Pcm),
                      GetFormatText(encoding == Signed16 ? FormatText::Signed : FormatText::Unsigned),
                      encoding == Signed16 ? 16 : 8);
    else
        std::snprintf(encodingPart, sizeof encodingPart, "%s",
                      encoding == ALaw ? GetFormatText(FormatText::ALaw) : GetFormatText(FormatText::MuLaw));
    std::snprintf(description, sizeof description, "%s, %s%s", encodingPart, RatePart(rate, GetBitRate()).c_str(),
                  ChannelWord(channels));
    return description;
}

VocFormatList::VocFormatList()
{
    for (int encoding : {VocFormat::Unsigned8, VocFormat::Signed16, VocFormat::MuLaw, VocFormat::ALaw})
        for (int channels : {2, 1}) {
            VocFormat f;
            f.encoding = encoding;
            f.channels = channels;
            if (encoding == VocFormat::Signed16)
                f.flags |= Sap::FormatDefault;
            Append(f);
        }
}

// ---- VocReader ----

void VocReader::Add(int64_t position, int64_t size)
{
    if (size <= 0)
        return;
    blocks.push_back({position, size});
    starts.push_back(starts.back() + size);
}

void VocReader::Extend(int64_t position, int64_t size)
{
    if (!blocks.empty() && blocks.back().position == position) {
        blocks.pop_back();
        starts.pop_back();
    }
    Add(position, size);
}

void VocReader::Trim(int64_t total)
{
    while (!blocks.empty() && starts[starts.size() - 2] >= total) {
        blocks.pop_back();
        starts.pop_back();
    }
    if (!blocks.empty() && Total() > total) {
        blocks.back().size -= Total() - total;
        starts.back() = total;
    }
}

void VocReader::Open()
{
    CodecSourceReader::Open();
    current = 0;
    within = 0;
}

bool VocReader::ContiguousRun(FileRun& run) const
{
    if (!source || blocks.size() != 1)
        return false;
    run = {source, blocks[0].position, blocks[0].size};
    return true;
}

bool VocReader::Seek(int64_t offset)
{
    if (!source || offset < 0 || offset > Total())
        return false;
    // The extent that holds the offset: the last one that starts at or before it.
    const auto after = std::upper_bound(starts.begin(), starts.end() - 1, offset);
    current = static_cast<size_t>(after - starts.begin()) - 1;
    within = offset - starts[current];
    return true;
}

int VocReader::Read(void* buffer, int bytes)
{
    auto* to = static_cast<uint8_t*>(buffer);
    int done = 0;
    while (source && done < bytes && current < blocks.size()) {
        const Block& block = blocks[current];
        if (within >= block.size) {
            ++current;
            within = 0;
            continue;
        }
        const int want = static_cast<int>(std::min<int64_t>(bytes - done, block.size - within));
        const int got = source->ReadAt(to + done, want, block.position + within);
        if (got < 0)
            throw Serr::Exception(Serr::StatusCannotRead);
        if (got == 0)
            break; // the file ends inside the extent
        done += got;
        within += got;
    }
    return done;
}

// ---- VocWriter ----

void VocWriter::CloseBlock(int64_t end)
{
    uint8_t size[3];
    SxSys::PutLe24(size, static_cast<uint32_t>(end - blockStart));
    file->Seek(blockStart - 3, File::Begin);
    CodecFileWriter::Write(size, 3);
    file->Seek(end, File::Begin);
}

void VocWriter::Write(const void* buffer, int bytes)
{
    const auto* from = static_cast<const uint8_t*>(buffer);
    while (bytes > 0) {
        const int64_t end = file->Seek(0, File::Current);
        if (end < 0)
            throw Serr::Exception(Serr::StatusCannotWrite);
        if (end > blockStart && end - blockStart + bytes > kMaxBlock) {
            CloseBlock(end);
            const uint8_t continuation[4] = {2, 0, 0, 0};
            CodecFileWriter::Write(continuation, 4);
            blockStart = end + 4;
        }
        const int n = static_cast<int>(std::min<int64_t>(bytes, kMaxBlock));
        CodecFileWriter::Write(from, n);
        from += n;
        bytes -= n;
    }
}

void VocWriter::Close()
{
    const int64_t end = file->Seek(0, File::Current);
    if (end < 0)
        throw Serr::Exception(Serr::StatusCannotWrite);
    const uint8_t terminator = 0;
    CodecFileWriter::Write(&terminator, 1);
    CloseBlock(end);
    file->Seek(end + 1, File::Begin);
}

// ---- Voc ----

struct Voc::Scan {
    int64_t rate = 0;  // 0 while unknown
    int channels = -1; // -1 while unknown
    int encoding = VocFormat::Unknown;
    bool extended = false;
    const char* question = nullptr; // asked before a file damaged after its sound opens
};

Voc::~Voc()
{
    Voc::CloseRead();
    Voc::CloseWrite();
}

const char* Voc::GetName() noexcept
{
    return GetFormatText(FormatText::TypeSoundBlaster);
}

int Voc::ReadHeader(const SourceRef& source, Sap::Format*)
{
    CloseRead();
    const int64_t fileSize = source->Size();
    uint8_t header[kHeaderBytes];
    SourceCursor file(*source);
    if (!file.Read(header, 20) || std::memcmp(header, kSignature, 20) != 0)
        return Serr::StatusTypeNotSupported;
    if (!file.Read(header + 20, kHeaderBytes - 20))
        return Serr::StatusCorrupt;
    const uint16_t headerSize = SxSys::GetLe16(header + 20);
    const uint16_t version = SxSys::GetLe16(header + 22);
    if (SxSys::GetLe16(header + 24) != static_cast<uint16_t>(0x1233 - version))
        return Serr::StatusCorrupt;
    // The blocks start after the header the file states, which must lie within the file.
    if (headerSize > fileSize)
        return Serr::StatusCorrupt;
    readFormat.rate = 0;
    readFormat.channels = 0;
    readFormat.encoding = VocFormat::Unknown;
    auto reader = std::make_unique<VocReader>(source);
    Scan scan;
    const int status = ScanBlocks(file, headerSize, fileSize, *reader, scan);
    if (status != 0)
        return status;
    if (scan.rate < kVocMinRate || scan.rate > kVocMaxRate || scan.channels < 1 || scan.channels > 2)
        return Serr::StatusCorrupt;
    readFormat.rate = static_cast<int>(scan.rate);
    readFormat.channels = scan.channels;
    readFormat.encoding = scan.encoding;
    readFormat.flags &= ~uint32_t{Sap::FormatAnyRate};
    const int channels = scan.channels;
    // The stream ends at its last whole frame, so that a single block's run holds whole frames only.
    const int64_t frameBytes = int64_t{channels} * SampleBytes(scan.encoding);
    const int64_t frames = reader->Total() / frameBytes;
    reader->Trim(frames * frameBytes);
    std::unique_ptr<AudioDecoder> fresh;
    switch (scan.encoding) {
    case VocFormat::Unsigned8:
        fresh = std::make_unique<BasicDecoder<unsigned char>>(reader.release(), channels);
        break;
    case VocFormat::Signed16:
        fresh = std::make_unique<BasicDecoder<short>>(reader.release(), channels);
        break;
    case VocFormat::ALaw:
        fresh = std::make_unique<BasicDecoderFn<unsigned char>>(reader.release(), channels, ALawToFloat);
        break;
    case VocFormat::MuLaw:
        fresh = std::make_unique<BasicDecoderFn<unsigned char>>(reader.release(), channels, MuLawToFloat);
        break;
    default:
        return Serr::StatusFormatNotSupported;
    }
    if (frames == 0)
        return Serr::StatusNoAudio;
    // Asked only once the sound before the damage is known to open: a No leaves the file refused as damaged.
    if (scan.question != nullptr && Ask(scan.question, Sap::AskNo | Sap::AskYes, Sap::AskYes) != Sap::AskYes)
        return Serr::StatusCorrupt;
    StartDecoder(std::move(fresh), frames);
    return Serr::StatusOk;
}

int Voc::ScanBlocks(SourceCursor& file, int64_t position, int64_t fileSize, VocReader& reader, Scan& scan)
{
    bool heard = false;     // a sound block has been read
    int64_t soundData = -1; // where the samples of the block just read start, when it was a sound block
    bool typed = false;     // the block just read was a typed sound block
    // Damage ends the scan; after sound the file opens as far as the blocks before it go, if the user agrees.
    const auto damaged = [&](FormatText question) {
        if (!heard)
            return Serr::StatusCorrupt;
        scan.question = GetFormatText(question);
        return Serr::StatusOk;
    };
    const auto endsWithTerminator = [&] {
        uint8_t last;
        return file.Seek(fileSize - 1) && file.Read(&last, 1) && last == 0;
    };
    for (;;) {
        uint8_t head[4];
        if (!file.Seek(position) || !file.Read(head, 1) || head[0] == 0)
            return Serr::StatusOk;
        const int64_t left = fileSize - position;
        const bool whole = left >= 4 && file.Read(head + 1, 3);
        if (!whole && soundData < 0)
            return Serr::StatusOk; // too few bytes for a block: the list ends
        const int type = head[0];
        const int64_t size = whole ? SxSys::GetLe24(head + 1) : 0;
        const int64_t data = position + 4;
        const int64_t held = fileSize - data;
        const bool sound = type == 1 || type == 2 || type == 8 || type == 9; // samples may follow their fields
        const int64_t fieldBytes = type == 1 ? 2 : type == 8 ? 4 : type == 9 ? 12 : 0;
        const bool known = type < 20; // begins a block, even where the file ends inside its header
        const bool pastEnd = !whole || size > held;
        Scan trial = scan; // what a block says is kept only when the block is read
        uint8_t fields[12];
        if (known && !pastEnd && fieldBytes <= size) {
            if (fieldBytes > 0 && !file.Read(fields, fieldBytes))
                return Serr::StatusCorrupt;
            if (const int status = TakeFields(type, fields, trial); status != Serr::StatusOk)
                return status;
            scan = trial;
            soundData = sound ? data + fieldBytes : -1;
            typed = type == 9;
            if (sound) {
                heard = true;
                reader.Add(soundData, size - fieldBytes);
            }
            position = data + size;
            continue;
        }
        // A writer known to state its typed blocks 8 bytes short leaves exactly that many bytes of samples after the
        // block, then its terminator as the file's last byte. Whatever those bytes hold they are its samples, also
        // where they begin like a block.
        if (typed && left == kStrayBytes + 1 && endsWithTerminator()) {
            reader.Extend(soundData, fileSize - 1 - soundData);
            return Serr::StatusOk;
        }
        // A block of a known type the file ends inside is that block, cut: never samples of the block before. A sound
        // block adds the samples the file holds of it, when its fields agree with the sound before.
        if (known && pastEnd) {
            if (sound && whole && fieldBytes <= held && file.Seek(data) &&
                (fieldBytes == 0 || file.Read(fields, fieldBytes)) &&
                TakeFields(type, fields, trial) == Serr::StatusOk) {
                scan = trial;
                heard = true;
                reader.Add(data + fieldBytes, held - fieldBytes);
            }
            return damaged(FormatText::DamagedSizeQuestion);
        }
        // The file ends among as many bytes as that writer leaves after a typed block: perhaps its file cut short, but
        // as likely a few bytes of junk in place of a terminator. They are not samples, as they are not to sox and
        // ffmpeg.
        if (typed && !known && left <= kStrayBytes)
            return damaged(FormatText::DamagedSizeQuestion);
        return damaged(FormatText::BadDataQuestion);
    }
}

int Voc::TakeFields(int type, const uint8_t* fields, Scan& scan)
{
    // A second value of the encoding or of the channels that differs from the first makes the blocks inconsistent.
    const auto take = [](int& field, int value) {
        if (field >= 0 && field != value)
            return false;
        field = value;
        return true;
    };
    switch (type) {
    case 1:
        if ((scan.encoding >= 0 && scan.encoding != VocFormat::Unsigned8) ||
            (!scan.extended && scan.channels > 0 && scan.channels != 1))
            return Serr::StatusIncompatibleStreams;
        if (fields[1] != 0)
            return Serr::StatusFormatNotSupported; // packed 8-bit data
        if (scan.rate == 0)
            scan.rate = 1000000 / (256 - fields[0]);
        scan.encoding = VocFormat::Unsigned8;
        if (!scan.extended)
            scan.channels = 1;
        return Serr::StatusOk;
    case 8: {
        const int mode = fields[3];
        if (mode > 1)
            return Serr::StatusFormatNotSupported;
        if (scan.rate == 0)
            scan.rate = 256000000 / (65536 - SxSys::GetLe16(fields)) / (mode + 1);
        if (!take(scan.encoding, fields[2]) || !take(scan.channels, mode + 1))
            return Serr::StatusIncompatibleStreams;
        scan.extended = true;
        return Serr::StatusOk;
    }
    case 9: {
        const int channels = fields[5];
        if (channels > 2)
            return Serr::StatusCorrupt;
        if (!take(scan.encoding, SxSys::GetLe16(fields + 6)) || !take(scan.channels, channels))
            return Serr::StatusIncompatibleStreams;
        if (scan.rate == 0)
            scan.rate = SxSys::GetLe32(fields);
        return Serr::StatusOk;
    }
    default:
        return Serr::StatusOk; // continuations carry bare samples; silence, markers, texts, repeats and the rest none
    }
}

int Voc::OpenWrite(const char* path, Sap::Format* format) noexcept
{
    if (encoder)
        return Serr::StatusNotAvailable;
    auto* voc = dynamic_cast<VocFormat*>(format);
    if (voc == nullptr || path == nullptr || std::strcmp(voc->GetTypeName(), GetName()) != 0 ||
        voc->rate < kVocMinRate || voc->rate > kVocMaxRate || voc->channels < 1 || voc->channels > 2 ||
        !KnownVocEncoding(voc->encoding))
        return Serr::StatusFormatNotSupported;
    return StartingWrite([&] {
        writeFormat = *voc;
        CreateOutput(path);
        WriteHeader();
        auto writer = std::make_unique<VocWriter>(&output, 30);
        const int channels = writeFormat.channels;
        std::unique_ptr<AudioEncoder> fresh;
        switch (writeFormat.encoding) {
        case VocFormat::Unsigned8:
            fresh = std::make_unique<BasicEncoder<unsigned char>>(writer.release(), channels);
            break;
        case VocFormat::Signed16:
            fresh = std::make_unique<BasicEncoder<short>>(writer.release(), channels);
            break;
        case VocFormat::ALaw:
            fresh = std::make_unique<BasicEncoderFn<unsigned char>>(writer.release(), channels, FloatToALaw);
            break;
        default:
            fresh = std::make_unique<BasicEncoderFn<unsigned char>>(writer.release(), channels, FloatToMuLaw);
            break;
        }
        StartEncoder(std::move(fresh));
    });
}

// The header and the first block up to its samples: the classic block for 8-bit mono at a rate its time constant
// holds, the typed block otherwise. The block's size is completed when the write finishes.
void Voc::WriteHeader()
{
    const VocFormat& f = writeFormat;
    const bool classic =
        f.encoding == VocFormat::Unsigned8 && f.channels == 1 && f.rate >= kMinClassicRate && f.rate <= kMaxClassicRate;
    const uint16_t version = classic ? 0x010A : 0x0114;
    SxSys::ByteWriter head;
    head.Raw(kSignature, 20);
    head.Le16(kHeaderBytes);
    head.Le16(version);
    head.Le16(static_cast<uint16_t>(0x1233 - version));
    if (classic) {
        head.U8(1);
        head.Le24(0);
        head.U8(static_cast<uint8_t>(256 - 1000000 / f.rate));
        head.U8(0);
    } else {
        head.U8(9);
        head.Le24(0);
        head.Le32(static_cast<uint32_t>(f.rate));
        head.U8(static_cast<uint8_t>(8 * SampleBytes(f.encoding)));
        head.U8(static_cast<uint8_t>(f.channels));
        head.Le16(static_cast<uint16_t>(f.encoding));
        head.Le32(0);
    }
    WriteOutput(head.Data(), head.Size());
}

Sap::FormatList* Voc::CreateFormatList() noexcept
{
    try {
        return new VocFormatList();
    } catch (...) {
        return nullptr;
    }
}

Sap::Format* Voc::GetFormat() noexcept
{
    if (readFormat.encoding >= 0 && readFormat.rate != 0 && readFormat.channels != 0)
        return readFormat.Clone();
    return new (std::nothrow) VocFormat();
}

namespace {

Sap::AudioFile* MakeVoc()
{
    return new Voc();
}

} // namespace

const AudioRegister* VocRegister()
{
    static const AudioRegister record = {GetFormatText(FormatText::TypeSoundBlaster), Voc::kAbilities, "voc",
                                         ProbeSoundBlaster, MakeVoc};
    return &record;
}
