/*
 * Recognises file types from their leading bytes, in some cases together with the extension. Most
 * tests compare signatures through At, while the MATLAB, temporary and extended audio tests also
 * check header numbers. Each test checks the byte count before it reads at fixed offsets, so the
 * order of the conditions matters. The numerical-text test relies on a small hand-written scanner
 * that, unlike a library scan, needs no terminating NUL.
 */
#include "formats/TypeProbes.h"

#include "platform/system/ByteOrder.h"

#include <cstring>

namespace {

bool At(const uint8_t* bytes, int count, int offset, const char* text)
{
    const size_t n = std::strlen(text);
    // The length is checked before memcmp runs, so a short file fails the test instead of being
    // read past its end.
    return offset >= 0 && static_cast<size_t>(count) >= offset + n && std::memcmp(bytes + offset, text, n) == 0;
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

bool ProbeWave(const char*, const uint8_t* bytes, int count, const char* extension)
{
    return count >= 36 && std::strcmp(extension ? extension : "", ".mp2") != 0 && At(bytes, count, 0, "RIFF") &&
           At(bytes, count, 8, "WAVE");
}

bool ProbeApple(const char*, const uint8_t* bytes, int count, const char*)
{
    return count >= 38 && At(bytes, count, 0, "FORM") &&
           (At(bytes, count, 8, "AIFF") || At(bytes, count, 8, "AIFC") || At(bytes, count, 8, "8SVX"));
}

bool ProbeExtendedAudio(const char*, const uint8_t* bytes, int count, const char*)
{
    // The minimum count also covers the eight bytes read at 24, which At does not check.
    return count > 96 && At(bytes, count, 0, "XACFF100") && At(bytes, count, 16, "FORMAT  ") &&
           SxSys::GetLe64(bytes + 24) == 40;
}

bool ProbeSun(const char*, const uint8_t* bytes, int count, const char*)
{
    return count >= 25 && (At(bytes, count, 0, ".snd") || At(bytes, count, 0, "dns."));
}

bool ProbeSoundBlaster(const char*, const uint8_t* bytes, int count, const char*)
{
    return count >= 27 && At(bytes, count, 0, "Creative Voice File\x1A");
}

bool ProbeMidiSample(const char*, const uint8_t* bytes, int count, const char*)
{
    // Byte 20 is the furthest one read, so at least 21 bytes are needed.
    return count > 20 && bytes[0] == 0xF0 && bytes[1] == 0x7E && bytes[3] == 0x01 && bytes[20] == 0xF7;
}

bool ProbeSampleVision(const char*, const uint8_t* bytes, int count, const char*)
{
    return count >= 117 && At(bytes, count, 0, "SOUND SAMPLE DATA ");
}

bool ProbeMatlab(const char*, const uint8_t* bytes, int count, const char* extension)
{
    if (std::strcmp(extension ? extension : "", ".mat") != 0 || count <= 20)
        return false;
    // A big-endian file whose first word is 1000 (bytes 00 00 03 E8) reads little-endian as
    // 0xE8030000, far above 9000, so its words are taken swapped.
    const bool swapped = SxSys::GetLe32(bytes) >= 9000;
    const auto word = [&](int i) {
        return static_cast<int32_t>(swapped ? SxSys::GetBe32(bytes + 4 * i) : SxSys::GetLe32(bytes + 4 * i));
    };
    const int32_t type = word(0);
    const int32_t nameLength = word(4);
    // The tens digit of the type word: 1030 gives 3. A negative word gives -1 and is refused
    // below.
    const int elementType = type >= 0 ? type / 10 % 10 : -1;
    return nameLength >= 0 && nameLength <= 100 && elementType >= 0 && elementType <= 4;
}

int ScanNumericalTextHeader(const char* text, int length, unsigned values[4])
{
    static const char pattern[] = "[ASCII %uHz, Channels: %u, Samples: %u, Flags: %u]";
    int at = 0;
    // Past the end this yields NUL, which matches no blank, digit or pattern character, so the
    // scan stops there without bounds checks elsewhere.
    auto current = [&]() -> char { return at < length ? text[at] : '\0'; };
    int scanned = 0;
    for (const char* p = pattern; *p;) {
        if (IsSpace(*p)) {
            while (IsSpace(current()))
                ++at;
            ++p;
        } else if (p[0] == '%' && p[1] == 'u') {
            while (IsSpace(current()))
                ++at;
            bool negative = false;
            if (current() == '+' || current() == '-') {
                negative = current() == '-';
                ++at;
            }
            if (!IsDigit(current()))
                return scanned;
            unsigned value = 0;
            while (IsDigit(current())) {
                value = value * 10u + static_cast<unsigned>(current() - '0'); // wraps like the library's conversion
                ++at;
            }
            // A minus sign wraps as unsigned: "-1" is stored as 4294967295. Entries beyond the
            // returned count are left unset.
            values[scanned++] = negative ? 0u - value : value;
            p += 2;
        } else {
            if (current() == '\0' || current() != *p)
                return scanned;
            ++at;
            ++p;
        }
    }
    return scanned;
}

bool ProbeNumericalText(const char*, const uint8_t* bytes, int count, const char*)
{
    if (count < 80)
        return false;
    // The header line is taken as a text of at most 79 characters.
    const char* text = reinterpret_cast<const char*>(bytes);
    const int length = static_cast<int>(strnlen(text, 79));
    unsigned values[4];
    // The scan already returns 4 once the last number is read, whether or not the bracket follows,
    // so "]" is looked for separately.
    return ScanNumericalTextHeader(text, length, values) == 4 && std::memchr(text, ']', length) != nullptr;
}

bool ProbeTemporary(const char*, const uint8_t* bytes, int count, const char* extension)
{
    // The count is tested before the fields are read; the last of them ends at byte 11.
    return std::strcmp(extension ? extension : "", ".tmp") == 0 && count >= 13 && At(bytes, count, 0, "SXTM") &&
           SxSys::GetLe16(bytes + 8) <= 2 && SxSys::GetLe32(bytes + 4) <= 200000 && SxSys::GetLe16(bytes + 10) == 0;
}
