/*
 * Checks whether bytes are well-formed UTF-8 and converts GBK or ISO 8859-1 text to UTF-8. The
 * check also steers the GBK conversion: only text that fails it goes through iconv.
 */
#include "engine/TextEncoding.h"

#include <iconv.h>

#include <cstdint>

bool IsUtf8(std::string_view s) noexcept
{
    size_t i = 0;
    while (i < s.size()) {
        const uint8_t c = static_cast<uint8_t>(s[i]);
        int extra;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            // C0 and C1 could only start overlong forms, so two-byte sequences need no range check
            // later.
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1, cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2, cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3, cp = c & 0x07;
        } else {
            return false;
        }
        // i + extra is the index of the last byte needed; a sequence cut off by the end of the
        // text is refused.
        if (i + extra >= s.size())
            return false;
        for (int k = 1; k <= extra; ++k) {
            const uint8_t cc = static_cast<uint8_t>(s[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = cp << 6 | (cc & 0x3F);
        }
        // E0 80 80 decodes to 0, below 0x800, and is refused as overlong.
        if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += extra + 1;
    }
    return true;
}

bool AnsiToUtf8(std::string_view text, std::string& out)
{
    if (IsUtf8(text)) {
        out.assign(text);
        return true;
    }
    iconv_t cd = iconv_open("UTF-8", "GBK");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    std::string converted(text.size() * 3 + 4, '\0');
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char* o = converted.data();
    size_t outLeft = converted.size();
    const size_t rc = iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    // An invalid or incomplete sequence fails the whole text, and out has not been touched yet.
    if (rc == static_cast<size_t>(-1) || inLeft != 0)
        return false;
    converted.resize(converted.size() - outLeft);
    out = std::move(converted);
    return true;
}

std::string Latin1ToUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size() * 2);
    for (const char ch : text) {
        const auto c = static_cast<uint8_t>(ch);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            // The byte E9 gives C0 | 3 = C3, then 80 | 29 = A9.
            out.push_back(static_cast<char>(0xC0 | c >> 6));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}
