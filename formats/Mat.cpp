/*
 * Reads and writes sound stored in MATLAB level-4 matrix files. For reading, ReadHeader lets
 * ScanMatrices walk the file; SoundTest and RateTest put what they find into a Scan, SoundTest
 * also sets the sample layout in readFormat, and a decoder is then started over the sound's
 * elements. For writing, OpenWrite puts out the rate matrix and a gap, the samples follow, and
 * CloseWrite fills the gap with the sound matrix's header once the frame count is known.
 */
#include "formats/Mat.h"

#include "engine/Serr.h"
#include "formats/FormatTexts.h"
#include "formats/TypeProbes.h"
#include "platform/system/AsciiCase.h"
#include "platform/system/ByteOrder.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace {

constexpr int kHeaderBytes = 20;

// Names of 0..100 bytes; longer ones mean a damaged file.
constexpr int32_t kMaxName = 100;

} // namespace

// ---- MatHeader ----

int MatHeader::ElementBytes() const noexcept
{
    static constexpr int sizes[] = {8, 4, 4, 2, 2, 1};
    const int p = Element();
    // The sign is tested apart from the digit: a type of -5 still gives P = 0 and would pass for
    // 8-byte elements.
    return type >= 0 && p >= 0 && p <= 5 ? sizes[p] : 0;
}

MatHeader MatHeader::Parse(const uint8_t* bytes) noexcept
{
    MatHeader h;
    // A big-endian type word read the wrong way round becomes huge: 1010 is stored as 00 00 03 F2
    // and reads as 0xF2030000, while a little-endian type of four digits below 9000 stays as it
    // is.
    h.bigEndian = SxSys::GetLe32(bytes) >= 9000;
    int32_t words[5];
    for (int i = 0; i < 5; ++i)
        words[i] = static_cast<int32_t>(h.bigEndian ? SxSys::GetBe32(bytes + 4 * i) : SxSys::GetLe32(bytes + 4 * i));
    h.type = words[0];
    h.rows = words[1];
    h.columns = words[2];
    h.imaginary = words[3];
    h.nameLength = words[4];
    return h;
}

// ---- MatFormat ----

MatFormat::MatFormat()
{
    encoding = IeeeFloat;
    bits = 32;
    channels = 1;
    // OpenWrite refuses a rate of 0, so a fresh format needs a rate before it can be written.
    rate = 0;
    flags = Sap::FormatAnyRate;
}

Sap::Format* MatFormat::Clone() noexcept
{
    return new (std::nothrow) MatFormat(*this);
}

const char* MatFormat::GetTypeName() noexcept
{
    return GetFormatText(FormatText::TypeMatlab);
}

MatFormatList::MatFormatList()
{
    const auto add = [&](int encoding, int bits, bool isSigned, bool big, int channels, uint32_t extra) {
        MatFormat f;
        f.encoding = encoding;
        f.bits = bits;
        f.isSigned = isSigned ? 1 : 0;
        f.byteOrder = big ? 1 : 0;
        f.channels = channels;
        f.flags = Sap::FormatAnyRate | extra;
        Append(f);
    };
    // Eight 16-bit entries; only the signed little-endian ones, stereo and mono, carry the default
    // flag.
    for (bool big : {false, true})
        for (bool isSigned : {false, true})
            for (int channels : {2, 1})
                add(RawFormat::Pcm, 16, isSigned, big, channels, isSigned && !big ? uint32_t{Sap::FormatDefault} : 0u);
    for (bool big : {false, true})
        for (int channels : {2, 1})
            add(RawFormat::Pcm, 32, true, big, channels, 0);
    for (int bits : {32, 64})
        for (bool big : {false, true})
            for (int channels : {2, 1})
                add(RawFormat::IeeeFloat, bits, true, big, channels, 0);
}

// ---- Mat: reading ----

struct Mat::Scan {
    // Set once SoundTest accepts a matrix; until then the position, frames and channels mean
    // nothing.
    bool sound = false;
    int64_t dataPosition = 0;
    int64_t frames = 0;
    int channels = 0;
    int64_t rate = 0; // 0: none found
};

Mat::~Mat()
{
    Mat::CloseRead();
    // Closed here while writeFormat still exists: a base destructor could no longer reach this
    // override, and the sound header would stay zeros.
    Mat::CloseWrite();
}

const char* Mat::GetName() noexcept
{
    return GetFormatText(FormatText::TypeMatlab);
}

int Mat::ReadHeader(const SourceRef& source, Sap::Format*)
{
    CloseRead();
    // Every file describes itself: nothing of an earlier file (its rate above all) carries over.
    readFormat = MatFormat();
    SourceCursor file(*source);
    Scan scan;
    const int status = ScanMatrices(file, source->Size(), scan);
    if (status != 0)
        return status;
    if (!scan.sound || scan.frames < 4)
        return Serr::StatusNoAudio;
    // Zero stands for no rate matrix and also for a stored rate that truncates to 0, such as 0.5.
    if (scan.rate == 0)
        scan.rate = 11025;
    // RateTest's -1 for an impossible value is caught here too.
    if (scan.rate < 2 || scan.rate > 192000)
        return Serr::StatusCorrupt;
    readFormat.rate = static_cast<int>(scan.rate);
    readFormat.channels = scan.channels;
    readFormat.flags &= ~uint32_t{Sap::FormatAnyRate};
    // Computed in 64 bits: two channels of 8-byte samples over 2^31 - 1 columns come to about 34
    // GB.
    const int64_t bytes = int64_t{readFormat.BytesPerSample()} * scan.channels * scan.frames;
    if (bytes == 0)
        return Serr::StatusNoAudio;
    std::unique_ptr<AudioDecoder> fresh = readFormat.CreateDecoder(MakeDataReader(source, scan.dataPosition, bytes));
    if (!fresh)
        return Serr::StatusFormatNotSupported;
    StartDecoder(std::move(fresh), scan.frames);
    return Serr::StatusOk;
}

int Mat::ScanMatrices(SourceCursor& file, int64_t fileSize, Scan& scan)
{
    int64_t position = 0;
    // The walk ends early once both sound and rate are known, in either order. Running out of file
    // is no error here: ReadHeader judges what was found.
    while (fileSize - position >= kHeaderBytes) {
        uint8_t bytes[kHeaderBytes];
        if (!file.Seek(position) || !file.Read(bytes, kHeaderBytes))
            return Serr::StatusCannotRead;
        const MatHeader header = MatHeader::Parse(bytes);
        if (header.nameLength < 0 || header.nameLength > kMaxName)
            return Serr::StatusCorrupt;
        // One byte longer than the longest name and zeroed, so the name is terminated even when
        // its stored length counts no terminator.
        char name[kMaxName + 1] = {};
        if (!file.Read(name, header.nameLength))
            return Serr::StatusCorrupt;
        const int64_t data = position + kHeaderBytes + header.nameLength;
        // The data are skipped by their size, which a negative count, an unknown element type or a size beyond the
        // file would make endless or meaningless.
        const int elementBytes = header.ElementBytes();
        if (header.rows < 0 || header.columns < 0 || elementBytes == 0)
            return Serr::StatusCorrupt;
        const int64_t left = fileSize - data;
        const int64_t perColumn = int64_t{header.rows} * elementBytes * (header.imaginary != 0 ? 2 : 1);
        // The division avoids a product that could overflow 64 bits. With 4 bytes per column and
        // 1000 left, 251 columns exceed 250, so the walk ends after this matrix. An empty matrix
        // skips the division and still advances by its header and name.
        const int64_t next =
            perColumn != 0 && header.columns > left / perColumn ? fileSize : data + perColumn * header.columns;

        if (SxSys::EqualsNoCase(name, "wavedata")) {
            // A matrix with this name must be usable: its refusal fails the whole file, unlike
            // that of the fallback below.
            const int status = SoundTest(header, data, scan);
            if (status != 0)
                return status;
            if (scan.rate != 0)
                return Serr::StatusOk;
        } else if (std::strcmp(name, "samplingrate") == 0 || std::strcmp(name, "samplerate") == 0) {
            const int status = RateTest(file, header, data, scan.rate);
            if (status != 0)
                return status;
            if (scan.sound)
                return Serr::StatusOk;
        } else if (!scan.sound) {
            // The status is dropped because an unsuitable matrix is merely passed over. A match
            // does not end the walk, so a later "wavedata" can replace it, unless a rate matrix
            // comes between them and ends the search.
            SoundTest(header, data, scan);
        }
        position = next;
    }
    return Serr::StatusOk;
}

int Mat::SoundTest(const MatHeader& header, int64_t dataPosition, Scan& scan)
{
    // Type 1010 passes: order 1, reserved 0, element 1, kind 0. Complex matrices are refused.
    if ((header.Order() != 0 && header.Order() != 1) || header.Reserved() != 0 || header.Kind() != 0 ||
        header.imaginary != 0)
        return Serr::StatusFormatNotSupported;
    // The layout is collected here and copied only after the last check, so a refused matrix
    // leaves readFormat and the scan as they were.
    MatFormat format;
    switch (header.Element()) {
    case 0:
        format.encoding = RawFormat::IeeeFloat, format.bits = 64;
        break;
    case 1:
        format.encoding = RawFormat::IeeeFloat, format.bits = 32;
        break;
    case 2:
        format.encoding = RawFormat::Pcm, format.bits = 32;
        break;
    case 3:
        format.encoding = RawFormat::Pcm, format.bits = 16;
        break;
    case 4:
        format.encoding = RawFormat::Pcm, format.bits = 16, format.isSigned = 0;
        break;
    default:
        // Element 5, single bytes, lands here: its size is known so that it can be skipped, but it
        // is not taken as sound.
        return Serr::StatusFormatNotSupported;
    }
    // Elements are stored column by column, so several long columns would hold one channel after
    // the other instead of interleaved frames.
    if (header.rows >= 3 && header.columns >= 2)
        return Serr::StatusFormatNotSupported;
    // A 2 x 1000 matrix gives 1000 stereo frames, a 1000 x 1 matrix 1000 mono frames.
    const bool framesAcross = header.rows <= 2 && header.columns > 2;
    const int channels = framesAcross ? header.rows : header.columns;
    const int64_t frames = framesAcross ? header.columns : header.rows;
    if (channels >= 3)
        return Serr::StatusFormatNotSupported;
    // A 0 x 10 matrix has no channel, and a 2 x 2 matrix counts as only two frames.
    if (channels < 1 || frames < 4)
        return Serr::StatusNoAudio;
    format.byteOrder = header.bigEndian ? 1 : 0;
    readFormat.encoding = format.encoding;
    readFormat.bits = format.bits;
    readFormat.isSigned = format.isSigned;
    readFormat.byteOrder = format.byteOrder;
    scan.sound = true;
    scan.dataPosition = dataPosition;
    scan.frames = frames;
    scan.channels = channels;
    return Serr::StatusOk;
}

int Mat::RateTest(SourceCursor& file, const MatHeader& header, int64_t dataPosition, int64_t& rate)
{
    if ((header.Order() != 0 && header.Order() != 1) || header.Kind() != 0 || header.imaginary != 0 ||
        header.rows != 1 || header.columns != 1)
        return Serr::StatusFormatNotSupported;
    uint8_t element[8] = {};
    // Elements 0 to 4 take at most 8 bytes, the size of the buffer read into below.
    if (header.Element() > 4)
        return Serr::StatusFormatNotSupported;
    if (!file.Seek(dataPosition) || !file.Read(element, header.ElementBytes()))
        return Serr::StatusCorrupt;
    const bool big = header.bigEndian;
    double value = 0.0;
    switch (header.Element()) {
    case 0: {
        const uint64_t stored = big ? SxSys::GetBe64(element) : SxSys::GetLe64(element);
        double v;
        std::memcpy(&v, &stored, 8);
        value = v;
        break;
    }
    case 1: {
        const uint32_t stored = big ? SxSys::GetBe32(element) : SxSys::GetLe32(element);
        float v;
        std::memcpy(&v, &stored, 4);
        value = v;
        break;
    }
    case 2:
        value = static_cast<int32_t>(big ? SxSys::GetBe32(element) : SxSys::GetLe32(element));
        break;
    case 3:
        value = static_cast<int16_t>(big ? SxSys::GetBe16(element) : SxSys::GetLe16(element));
        break;
    default:
        value = big ? SxSys::GetBe16(element) : SxSys::GetLe16(element);
        break;
    }
    // A rate that is no number, or beyond any rate, is an impossible one: the range check refuses it.
    rate = std::isfinite(value) && std::fabs(value) < 1e12 ? static_cast<int64_t>(value) : -1;
    return Serr::StatusOk;
}

// ---- Mat: writing ----

int Mat::OpenWrite(const char* path, Sap::Format* format) noexcept
{
    if (encoder)
        return Serr::StatusNotAvailable;
    auto* mat = dynamic_cast<MatFormat*>(format);
    if (mat == nullptr || path == nullptr || std::strcmp(mat->GetTypeName(), GetName()) != 0 || mat->rate <= 0 ||
        mat->channels < 1 || mat->channels > 2)
        return Serr::StatusFormatNotSupported;
    // Only samples an element type describes: 16-bit PCM either way, signed 32-bit PCM, 32- and 64-bit float.
    const bool pcm = mat->encoding == RawFormat::Pcm && (mat->bits == 16 || (mat->bits == 32 && mat->isSigned));
    const bool floats = mat->encoding == RawFormat::IeeeFloat && (mat->bits == 32 || mat->bits == 64);
    if (!pcm && !floats)
        return Serr::StatusFormatNotSupported;
    return StartingWrite([&] {
        writeFormat = *mat;
        // Made before the file, so a format without an encoder fails before CreateOutput touches
        // the path.
        std::unique_ptr<AudioEncoder> fresh = writeFormat.CreateEncoder(std::make_unique<CodecFileWriter>(&output));
        if (!fresh)
            throw Serr::Exception(Serr::StatusFormatNotSupported);
        CreateOutput(path);
        const bool big = writeFormat.byteOrder != 0;
        SxSys::ByteWriter head;
        const auto word = [&](uint32_t v) { big ? head.Be32(v) : head.Le32(v); };
        // The rate is a real 1 x 1 matrix of one 64-bit float, type 0 or 1000 by byte order; its
        // name length of 13 counts the terminating zero.
        word(big ? 1000 : 0);
        word(1);
        word(1);
        word(0);
        word(13);
        head.Raw("samplingrate", 13);
        const double rate = writeFormat.rate;
        uint64_t bits;
        std::memcpy(&bits, &rate, 8);
        big ? head.Be64(bits) : head.Le64(bits);
        // The sound header belongs at 20 + 13 + 8 = 41, and its gap of 29 bytes puts the first
        // sample at 70.
        dataStart = static_cast<int64_t>(head.Size());
        head.Zeros(kHeaderBytes + 9); // the sound matrix's header and name, written when the frames are known
        WriteOutput(head.Data(), head.Size());
        StartEncoder(std::move(fresh));
        // MatHeader holds columns as a signed 32-bit number, so a larger count would read back
        // negative and be called corrupt.
        maxFrames = std::numeric_limits<int32_t>::max(); // the columns of the sound matrix
    });
}

int Mat::CloseWrite() noexcept
{
    return FinishingWrite([&] { FinishWriting(); });
}

void Mat::FinishWriting()
{
    FinishEncoder();
    // The default, 2, is right only for signed 32-bit PCM, the one layout OpenWrite lets through
    // besides those chosen below.
    int element = 2;
    if (writeFormat.encoding == RawFormat::IeeeFloat)
        element = writeFormat.bits == 32 ? 1 : 0;
    else if (writeFormat.bits == 16)
        element = writeFormat.isSigned ? 3 : 4;
    const bool big = writeFormat.byteOrder != 0;
    SxSys::ByteWriter head;
    const auto word = [&](uint32_t v) { big ? head.Be32(v) : head.Le32(v); };
    // Signed 16-bit big-endian gives 3 * 10 + 1000 = 1030.
    word(static_cast<uint32_t>(element * 10 + (big ? 1000 : 0)));
    // Channels are the rows and frames the columns, so column order equals the interleaved order
    // of the samples. SoundTest accepts such a matrix from four frames on.
    word(static_cast<uint32_t>(writeFormat.channels));
    word(static_cast<uint32_t>(written));
    word(0);
    word(9);
    head.Raw("wavedata", 9);
    // These 20 + 9 bytes must fill the gap exactly: a longer name would overwrite the first
    // samples, and a shorter one would leave zeros read as sound.
    WriteOutputAt(dataStart, head.Data(), head.Size());
    output.Close();
}

// ---- formats ----

Sap::FormatList* Mat::CreateFormatList() noexcept
{
    // Building the list allocates, and an exception leaving a noexcept function would end the
    // program.
    try {
        return new MatFormatList();
    } catch (...) {
        return nullptr;
    }
}

Sap::Format* Mat::GetFormat() noexcept
{
    // With a file open for reading this is a copy of its format, otherwise the default with rate
    // 0; null when memory runs out.
    if (decoder)
        return readFormat.Clone();
    return new (std::nothrow) MatFormat();
}

// ---- registration ----

namespace {

Sap::AudioFile* MakeMat()
{
    return new Mat();
}

} // namespace

const AudioRegister* MatRegister()
{
    // Built on the first call and kept for the process, so the returned pointer stays valid.
    static const AudioRegister record = {GetFormatText(FormatText::TypeMatlab), Mat::kAbilities, "mat", ProbeMatlab,
                                         MakeMat};
    return &record;
}
