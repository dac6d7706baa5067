#include "formats/Id3.h"

#include "engine/TextEncoding.h"
#include "platform/system/AsciiCase.h"
#include "platform/system/ByteOrder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

using SxSys::GetBe16;
using SxSys::GetBe24;
using SxSys::GetBe32;

constexpr const char* kGenres[kId3GenreCount] = {
    "Blues",
    "Classic Rock",
    "Country",
    "Dance",
    "Disco",
    "Funk",
    "Grunge",
    "Hip-Hop",
    "Jazz",
    "Metal",
    "New Age",
    "Oldies",
    "Other",
    "Pop",
    "R&B",
    "Rap",
    "Reggae",
    "Rock",
    "Techno",
    "Industrial",
    "Alternative",
    "Ska",
    "Death Metal",
    "Pranks",
    "Soundtrack",
    "Euro-Techno",
    "Ambient",
    "Trip-Hop",
    "Vocal",
    "Jazz+Funk",
    "Fusion",
    "Trance",
    "Classical",
    "Instrumental",
    "Acid",
    "House",
    "Game",
    "Sound Clip",
    "Gospel",
    "Noise",
    "AlternRock",
    "Bass",
    "Soul",
    "Punk",
    "Space",
    "Meditative",
    "Instrumental Pop",
    "Instrumental Rock",
    "Ethnic",
    "Gothic",
    "Darkwave",
    "Techno-Industrial",
    "Electronic",
    "Pop-Folk",
    "Eurodance",
    "Dream",
    "Southern Rock",
    "Comedy",
    "Cult",
    "Gangsta",
    "Top 40",
    "Christian Rap",
    "Pop/Funk",
    "Jungle",
    "Native American",
    "Cabaret",
    "New Wave",
    "Psychadelic",
    "Rave",
    "Showtunes",
    "Trailer",
    "Lo-Fi",
    "Tribal",
    "Acid Punk",
    "Acid Jazz",
    "Polka",
    "Retro",
    "Musical",
    "Rock & Roll",
    "Hard Rock",
    "Folk",
    "Folk-Rock",
    "National Folk",
    "Swing",
    "Fast Fusion",
    "Bebob",
    "Latin",
    "Revival",
    "Celtic",
    "Bluegrass",
    "Avantgarde",
    "Gothic Rock",
    "Progressive Rock",
    "Psychedelic Rock",
    "Symphonic Rock",
    "Slow Rock",
    "Big Band",
    "Chorus",
    "Easy Listening",
    "Acoustic",
    "Humour",
    "Speech",
    "Chanson",
    "Opera",
    "Chamber Music",
    "Sonata",
    "Symphony",
    "Booty Bass",
    "Primus",
    "Porn Groove",
    "Satire",
    "Slow Jam",
    "Club",
    "Tango",
    "Samba",
    "Folklore",
    "Ballad",
    "Power Ballad",
    "Rhythmic Soul",
    "Freestyle",
    "Duet",
    "Punk Rock",
    "Drum Solo",
    "A capella",
    "Euro-House",
    "Dance Hall",
    "Goa",
    "Drum & Bass",
    "Club House",
    "Hardcore",
    "Terror",
    "Indie",
    "BritPop",
    "NegerPunk",
    "Polsk Punk",
    "Beat",
    "Christian Gangsta",
    "Heavy Metal",
    "Black Metal",
    "Crossover",
    "Contemporary C",
    "Christian Rock",
    "Merengue",
    "Salsa",
    "Thrash Metal",
    "Anime",
    "JPop",
    "SynthPop",
};

// The frames of the information fields, by field index: version 2.3/2.4 ids and version 2.2 ids.
constexpr const char* kFrameIds[Sap::InfoFieldCount] = {"TALB", "TPE1", "TCOP", "COMM", "TYER", "TCON",
                                                        "TIT2", "WOAR", "TSSE", "TRCK", "TSRC", "TPE2"};
constexpr const char* kFrameIds22[Sap::InfoFieldCount] = {"TAL", "TP1", "TCR", "COM", "TYE", "TCO",
                                                          "TT2", "WAR", "TSS", "TRK", "TRC", "TP2"};
constexpr int kDateField = Sap::InfoDate;

// The most of a tag read into memory: text frames come first, and what lies beyond (pictures) is left unread.
constexpr size_t kMostTagBytes = 16u << 20;

uint32_t SyncSafe(const uint8_t* p)
{
    return uint32_t{p[0] & 0x7Fu} << 21 | uint32_t{p[1] & 0x7Fu} << 14 | uint32_t{p[2] & 0x7Fu} << 7 | (p[3] & 0x7Fu);
}

bool IsSyncSafe(const uint8_t* p)
{
    return ((p[0] | p[1] | p[2] | p[3]) & 0x80) == 0;
}

// The tag header's facts, when the ten bytes are a header of a version read here.
struct TagHeader {
    int major = 0;
    uint8_t flags = 0;
    uint32_t size = 0; // behind the header, without a footer
    int64_t End() const { return 10 + int64_t{size} + (major == 4 && (flags & 0x10) ? 10 : 0); }
};

bool ParseHeader(const uint8_t* h, TagHeader& header)
{
    if (std::memcmp(h, "ID3", 3) != 0 || h[3] < 2 || h[3] > 4 || h[4] == 0xFF || !IsSyncSafe(h + 6))
        return false;
    header.major = h[3];
    header.flags = h[5];
    header.size = SyncSafe(h + 6);
    return true;
}

// Undoes unsynchronisation: every 0xFF 0x00 becomes 0xFF.
std::vector<uint8_t> Resync(const uint8_t* p, size_t n)
{
    std::vector<uint8_t> out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        out.push_back(p[i]);
        if (p[i] == 0xFF && i + 1 < n && p[i + 1] == 0x00)
            ++i;
    }
    return out;
}

// Line breaks become blanks: a field is one line.
void Flatten(std::string& text)
{
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::replace(text.begin(), text.end(), '\r', ' ');
}

// A text of the one-byte encodings: up to its first NUL.
std::string_view UpToNul(const uint8_t* p, size_t n)
{
    const auto* begin = reinterpret_cast<const char*>(p);
    const void* nul = std::memchr(p, 0, n);
    return std::string_view(begin, nul ? static_cast<const uint8_t*>(nul) - p : n);
}

// ISO 8859-1 as the tag's standard says, unless the bytes are UTF-8 or GBK (what the Windows program wrote).
std::string ByteText(std::string_view bytes, bool utf8)
{
    if (utf8 && IsUtf8(bytes))
        return std::string(bytes);
    std::string out;
    if (!utf8 && AnsiToUtf8(bytes, out))
        return out;
    return Latin1ToUtf8(bytes);
}

void AppendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | cp >> 6));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | cp >> 12));
        out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | cp >> 18));
        out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// UTF-16 text (a trailing odd byte ignored). Each string may open with its byte-order mark; without one the order
// of the previous mark holds (big-endian for encoding 2). With `joinDescription` the description and the text of a
// comment are joined by a blank, else the text ends at the first terminator. Every U+FEFF is dropped, and one
// leading blank.
std::string Utf16Text(const uint8_t* p, size_t n, bool bigEndian, bool joinDescription)
{
    std::string out;
    bool joined = false;
    uint32_t high = 0; // a pending high surrogate
    for (size_t i = 0; i + 1 < n; i += 2) {
        uint32_t unit = bigEndian ? GetBe16(p + i) : SxSys::GetLe16(p + i);
        if (unit == 0xFEFF)
            continue;
        if (unit == 0xFFFE) {
            bigEndian = !bigEndian;
            continue;
        }
        if (unit == 0) {
            if (!joinDescription || joined)
                break;
            joined = true;
            out.push_back(' ');
            continue;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            high = unit;
            continue;
        }
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            if (high != 0)
                AppendUtf8(out, 0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
            else
                AppendUtf8(out, 0xFFFD);
            high = 0;
            continue;
        }
        if (high != 0)
            AppendUtf8(out, 0xFFFD);
        high = 0;
        AppendUtf8(out, unit);
    }
    if (!out.empty() && out[0] == ' ')
        out.erase(0, 1);
    return out;
}

// The text of a frame's bytes in its encoding; false for an encoding no tag defines. With `skipDescription` (a
// comment) the short description before the text is left out.
bool FrameText(const uint8_t* p, size_t n, int encoding, bool skipDescription, std::string& text)
{
    switch (encoding) {
    case 0:
    case 3: {
        if (skipDescription) {
            const void* nul = std::memchr(p, 0, n);
            if (!nul)
                return false;
            const size_t skip = static_cast<size_t>(static_cast<const uint8_t*>(nul) - p) + 1;
            p += skip;
            n -= skip;
        }
        text = ByteText(UpToNul(p, n), encoding == 3);
        break;
    }
    case 1:
    case 2:
        text = Utf16Text(p, n, encoding == 2, skipDescription);
        break;
    default:
        return false;
    }
    Flatten(text);
    return true;
}

int FieldOf(const char* id, int major)
{
    const auto& ids = major == 2 ? kFrameIds22 : kFrameIds;
    const size_t length = major == 2 ? 3 : 4;
    for (int field = 0; field < Sap::InfoFieldCount; ++field)
        if (std::memcmp(ids[field], id, length) == 0)
            return field;
    // Version 2.4 names the recording time where 2.3 had the year.
    if (major == 4 && std::memcmp(id, "TDRC", 4) == 0)
        return kDateField;
    return -1;
}

// One frame's payload (its flags already undone) into the list; false stops the reading.
bool ReadFrame(int field, const uint8_t* p, size_t n, Sap::InfoList* info)
{
    std::string text;
    if (field == Sap::InfoUrl) {
        // URL frames carry no encoding byte: the address in ISO 8859-1.
        text = ByteText(UpToNul(p, n), false);
    } else if (field == Sap::InfoDescription) {
        if (n < 4)
            return true; // too short for its encoding and language: left out
        const std::string_view language(reinterpret_cast<const char*>(p + 1), 3);
        // English, or a language left open ("XXX" or nothing at all).
        if (!SxSys::EqualsNoCase(language, "ENG") && !SxSys::EqualsNoCase(language, "XXX") &&
            language != std::string_view("\0\0\0", 3))
            return true;
        if (!FrameText(p + 4, n - 4, p[0], true, text))
            return true;
    } else {
        if (n < 1)
            return true;
        if (!FrameText(p + 1, n - 1, p[0], false, text))
            return false;
    }
    if (!text.empty())
        info->Set(field, text.c_str());
    return true;
}

// The frames of the tag body (what follows the 10-byte header, the tag's unsynchronisation undone).
void ReadFrames(const std::vector<uint8_t>& body, const TagHeader& header, Sap::InfoList* info)
{
    const int major = header.major;
    size_t at = 0;
    if (header.flags & 0x40) {
        if (major == 2)
            return; // a compressed version 2.2 tag: nothing here can be read
        if (body.size() < 4)
            return;
        // The extended header: its size counts itself in 2.4, not in 2.3.
        const uint64_t extended = major == 4 ? uint64_t{SyncSafe(body.data())} : uint64_t{GetBe32(body.data())} + 4;
        if (extended > body.size())
            return;
        at = static_cast<size_t>(extended);
    }
    const size_t headerSize = major == 2 ? 6 : 10;
    const bool tagUnsync = (header.flags & 0x80) != 0;
    while (body.size() - at > headerSize) {
        const uint8_t* h = body.data() + at;
        if (h[0] == 0)
            break; // padding
        uint64_t size;
        if (major == 2)
            size = GetBe24(h + 3);
        else if (major == 3)
            size = GetBe32(h + 4);
        else
            size = SyncSafe(h + 4);
        if (size == 0 || size > body.size() - at - headerSize)
            break;
        const uint8_t* payload = h + headerSize;
        size_t n = static_cast<size_t>(size);
        at += headerSize + n;

        char id[5] = {};
        std::memcpy(id, h, major == 2 ? 3 : 4);
        const int field = FieldOf(id, major);
        if (field < 0)
            continue;
        std::vector<uint8_t> undone;
        if (major == 3) {
            const uint8_t format = h[9];
            if (format & 0xC0)
                continue;        // compressed or encrypted
            if (format & 0x20) { // grouping
                ++payload;
                --n;
            }
        } else if (major == 4) {
            const uint8_t format = h[9];
            if (format & 0x0C)
                continue; // compressed or encrypted
            if ((format & 0x40) && n > 0) {
                ++payload;
                --n;
            }
            if (format & 0x01) { // data length indicator
                if (n < 4)
                    continue;
                payload += 4;
                n -= 4;
            }
            if ((format & 0x02) || tagUnsync) {
                undone = Resync(payload, n);
                payload = undone.data();
                n = undone.size();
            }
        }
        if (!ReadFrame(field, payload, n, info))
            break;
    }
}

std::string Trimmed(const uint8_t* p, size_t n)
{
    std::string_view text = UpToNul(p, n);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return ByteText(text, false);
}

void SetIfAny(Sap::InfoList* info, int field, const std::string& text)
{
    if (!text.empty())
        info->Set(field, text.c_str());
}

// ---- writing ----

bool IsAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; });
}

// The text in the frame's encoding: plain bytes (encoding 0) for ASCII, else UTF-16 with its byte-order mark
// (encoding 1), which every reader understands, where ISO 8859-1 cannot hold the program's texts.
void PutText(SxSys::ByteWriter& out, std::string_view text, bool utf16)
{
    if (!utf16) {
        out.Raw(text.data(), text.size());
        return;
    }
    out.U8(0xFF);
    out.U8(0xFE);
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<uint8_t>(text[i]);
        const int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        uint32_t cp = 0xFFFD;
        if (extra >= 0 && i + static_cast<size_t>(extra) < text.size()) {
            cp = extra == 0 ? c : c & (0x7Fu >> (extra + 1));
            for (int k = 1; k <= extra; ++k)
                cp = cp << 6 | (static_cast<uint8_t>(text[i + static_cast<size_t>(k)]) & 0x3Fu);
            i += static_cast<size_t>(extra) + 1;
        } else {
            ++i;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.Le16(static_cast<uint16_t>(0xD800 + (cp >> 10)));
            out.Le16(static_cast<uint16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.Le16(static_cast<uint16_t>(cp));
        }
    }
}

void PutFrameHeader(SxSys::ByteWriter& out, const char* id, size_t size)
{
    out.Id(id);
    out.Be32(static_cast<uint32_t>(size));
    out.U8(0);
    out.U8(0);
}

bool WriteBytes(File& file, const SxSys::ByteWriter& bytes)
{
    try {
        return file.Write(bytes.Data(), static_cast<int>(bytes.Size())) == static_cast<int>(bytes.Size());
    } catch (const Serr::Exception&) {
        return false;
    }
}

bool LengthDigits(double seconds, char (&digits)[16])
{
    const double ms = seconds * 1000.0 + 0.5;
    if (!(ms >= 0.0) || ms >= 1e12)
        return false;
    std::snprintf(digits, sizeof digits, "%012lld", static_cast<long long>(ms));
    return true;
}

} // namespace

const char* Id3GenreName(int number) noexcept
{
    return number >= 0 && number < kId3GenreCount ? kGenres[number] : nullptr;
}

int64_t Id3v2TagEnd(const SourceFile& source) noexcept
{
    uint8_t h[10];
    TagHeader header;
    if (source.ReadAt(h, 10, 0) != 10 || !ParseHeader(h, header))
        return 0;
    // A tag that claims more than the file holds is no tag: the audio is looked for from the start.
    return header.End() <= source.Size() ? header.End() : 0;
}

bool ParseId3v2(const uint8_t* tag, size_t size, Sap::InfoList* info)
{
    TagHeader header;
    if (size < 10 || !ParseHeader(tag, header))
        return false;
    if (!info)
        return true;
    const size_t bodySize = std::min<size_t>({size - 10, size_t{header.size}, kMostTagBytes});
    const uint8_t* body = tag + 10;
    // Versions up to 2.3 unsynchronise the whole tag; 2.4 does it frame by frame.
    std::vector<uint8_t> bytes = (header.flags & 0x80) && header.major < 4
                                     ? Resync(body, bodySize)
                                     : std::vector<uint8_t>(body, body + bodySize);
    ReadFrames(bytes, header, info);
    return true;
}

bool ParseId3v1(const uint8_t* tag, Sap::InfoList* info)
{
    if (!SxSys::EqualsNoCase(std::string_view(reinterpret_cast<const char*>(tag), 3), "tag"))
        return false;
    if (!info)
        return true;
    const uint8_t* comment = tag + 97;
    const bool track = comment[28] == 0 && comment[29] != 0; // the 1.1 form
    if (tag[3])
        SetIfAny(info, Sap::InfoTitle, Trimmed(tag + 3, 30));
    if (tag[33])
        SetIfAny(info, Sap::InfoArtist, Trimmed(tag + 33, 30));
    if (tag[63])
        SetIfAny(info, Sap::InfoAlbum, Trimmed(tag + 63, 30));
    if (tag[93])
        SetIfAny(info, Sap::InfoDate, Trimmed(tag + 93, 4));
    if (track)
        SetIfAny(info, Sap::InfoTrack, std::to_string(comment[29]));
    if (comment[0])
        SetIfAny(info, Sap::InfoDescription, Trimmed(comment, track ? 28 : 30));
    if (const char* genre = Id3GenreName(tag[127]))
        info->Set(Sap::InfoGenre, genre);
    return true;
}

bool ReadId3Tags(const SourceFile& source, Sap::InfoList* info, int64_t& dataStart) noexcept
{
    dataStart = 0;
    try {
        const int64_t end = Id3v2TagEnd(source);
        if (end > 0) {
            dataStart = end;
            if (!info)
                return true;
            const size_t size = static_cast<size_t>(std::min<int64_t>(end, int64_t{kMostTagBytes} + 10));
            std::vector<uint8_t> tag(size);
            if (source.ReadAt(tag.data(), static_cast<int>(size), 0) != static_cast<int>(size))
                return false;
            return ParseId3v2(tag.data(), size, info);
        }
        if (!info || source.Size() < 128)
            return false;
        uint8_t tag[128];
        if (source.ReadAt(tag, 128, source.Size() - 128) != 128)
            return false;
        return ParseId3v1(tag, info);
    } catch (...) {
        // Out of memory for a large tag: the audio opens without its information.
        return false;
    }
}

int64_t WriteId3Tag(File& file, Sap::InfoList* info, int64_t& lengthFrame)
{
    lengthFrame = 0;
    if (!info)
        return 0;
    auto field = [&](int index) -> std::string_view {
        const char* text = info->Get(index);
        return text ? std::string_view(text) : std::string_view();
    };
    bool any = false;
    for (int i = 0; i < Sap::InfoFieldCount; ++i)
        any = any || (i != Sap::InfoTool && !field(i).empty());
    if (!any)
        return 0;

    const int64_t start = file.Seek(0, File::Current);
    if (start < 0)
        return -1;
    SxSys::ByteWriter tag;
    tag.Raw("ID3", 3);
    tag.U8(3);
    tag.U8(0);
    tag.U8(0);
    tag.Zeros(4); // the size, once known
    for (int i = 0; i < Sap::InfoFieldCount; ++i) {
        const std::string_view text = field(i);
        if (text.empty() || i == Sap::InfoDescription)
            continue;
        SxSys::ByteWriter payload;
        if (i == Sap::InfoUrl) {
            payload.Raw(text.data(), text.size());
        } else {
            const bool utf16 = !IsAscii(text);
            payload.U8(utf16 ? 1 : 0);
            PutText(payload, text, utf16);
        }
        PutFrameHeader(tag, kFrameIds[i], payload.Size());
        tag.Raw(payload.Data(), payload.Size());
    }
    if (const std::string_view text = field(Sap::InfoDescription); !text.empty()) {
        const bool utf16 = !IsAscii(text);
        SxSys::ByteWriter payload;
        payload.U8(utf16 ? 1 : 0);
        payload.Raw("ENG", 3);
        PutText(payload, "", utf16); // an empty short description
        payload.Zeros(utf16 ? 2 : 1);
        PutText(payload, text, utf16);
        PutFrameHeader(tag, "COMM", payload.Size());
        tag.Raw(payload.Data(), payload.Size());
    }
    lengthFrame = start + static_cast<int64_t>(tag.Size());
    char digits[16];
    LengthDigits(0.0, digits);
    PutFrameHeader(tag, "TLEN", 13);
    tag.U8(0);
    tag.Raw(digits, 12);
    const uint32_t size = static_cast<uint32_t>(tag.Size() - 10);
    for (int k = 0; k < 4; ++k)
        tag.bytes[6 + static_cast<size_t>(k)] = static_cast<uint8_t>(size >> (7 * (3 - k)) & 0x7F);
    if (!WriteBytes(file, tag)) {
        lengthFrame = 0;
        return -1;
    }
    return static_cast<int64_t>(tag.Size());
}

bool WriteId3Length(File& file, double seconds)
{
    char digits[16];
    if (!LengthDigits(seconds, digits))
        return false;
    SxSys::ByteWriter frame;
    PutFrameHeader(frame, "TLEN", 13);
    frame.U8(0);
    frame.Raw(digits, 12);
    return WriteBytes(file, frame);
}
