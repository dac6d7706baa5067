/*
 * Reads and writes typed settings under one open registry key, turning rectangles, points,
 * booleans and hexadecimal numbers into strings and back. A base path is fixed at construction;
 * OpenKey appends a subkey to it and sets key_ and openPath_ together, and both are empty while no
 * key is open. Most reads go through Fetch, which separates an absent value, answered with the
 * caller's default, from one of the wrong type, which throws. Text that is present but cannot be
 * parsed also gives the default, except for booleans, where it reads as false.
 */
#include "engine/SXRegistry.h"

#include "platform/system/AsciiCase.h"
#include "platform/system/ByteOrder.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace {

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Reads a pattern of literal characters, blanks (any run of white space, also none) and %d
// conversions the way the C library's scanner does, in the C locale. Returns the number of
// conversions made before the first mismatch; a number that does not fit an int ends the scan.
int ScanInts(std::string_view text, std::string_view pattern, int* out)
{
    // t walks through the text while p walks through the pattern. out needs room for one int per
    // %d in the pattern.
    size_t t = 0;
    int count = 0;
    for (size_t p = 0; p < pattern.size(); ++p) {
        char c = pattern[p];
        if (IsSpace(c)) {
            while (t < text.size() && IsSpace(text[t]))
                ++t;
        } else if (c == '%' && p + 1 < pattern.size() && pattern[p + 1] == 'd') {
            ++p;
            while (t < text.size() && IsSpace(text[t]))
                ++t;
            size_t start = t;
            if (t < text.size() && (text[t] == '+' || text[t] == '-'))
                ++t;
            const char* first = text.data() + t;
            const char* last = text.data() + text.size();
            // A digit must follow the optional sign directly. Without this test from_chars would
            // take a minus of its own and accept a text such as "+-5".
            if (first == last || *first < '0' || *first > '9')
                return count;
            long long v = 0;
            auto [end, ec] = std::from_chars(first, last, v);
            // The magnitude may reach 2147483648 here, because that is valid with a minus sign;
            // the test below refuses it for a positive number.
            if (ec != std::errc() || end == first || v > INT32_MAX + 1LL)
                return count;
            bool negative = start < t && text[start] == '-';
            if (!negative && v > INT32_MAX)
                return count;
            out[count++] = static_cast<int>(negative ? -v : v);
            t = static_cast<size_t>(end - text.data());
        } else {
            // A literal that does not match ends the scan but keeps the conversions made so far,
            // so a mismatch after the last number does not lower the count.
            if (t >= text.size() || text[t] != c)
                return count;
            ++t;
        }
    }
    return count;
}

// Used only to word the type errors. Both string types share a name, and an unlisted type is shown
// by its number.
std::string TypeName(uint32_t type)
{
    switch (type) {
    case Registry::TypeString:
    case Registry::TypeExpandString:
        return "string";
    case Registry::TypeDword:
        return "integer";
    case Registry::TypeBinary:
        return "binary";
    default:
        return "type " + std::to_string(type);
    }
}

} // namespace

SXRegistry::SXRegistry() : SXRegistry(std::string_view(), std::string_view()) {}

SXRegistry::SXRegistry(std::string_view subkey) : SXRegistry(std::string_view(), subkey) {}

// An empty section leaves the root key as the base. The key is opened at once, but opening may
// fail, so the other methods have to cope with key_ being 0.
SXRegistry::SXRegistry(std::string_view section, std::string_view subkey) : basePath_(RootKey)
{
    if (!section.empty()) {
        basePath_ += '\\';
        basePath_ += section;
    }
    OpenKey(subkey);
}

std::string SXRegistry::Path(std::string_view subkey) const
{
    std::string path = basePath_;
    if (!subkey.empty()) {
        path += '\\';
        path += subkey;
    }
    return path;
}

// The subkey is relative to the base path and not to the key open now, so opening "A" and then "B"
// gives base\B. The old key is let go first, and after a failure no key is open.
bool SXRegistry::OpenKey(std::string_view subkey)
{
    key_ = 0;
    openPath_.clear();
    std::string path = Path(subkey);
    key_ = Registry::OpenKey(path, true);
    if (key_)
        openPath_ = std::move(path);
    return key_ != 0;
}

bool SXRegistry::KeyExists(std::string_view relativePath) const
{
    if (!key_)
        return false;
    // Unlike OpenKey, this looks below the key that is open now.
    return Registry::KeyExists(openPath_ + "\\" + std::string(relativePath));
}

bool SXRegistry::ValueExists(std::string_view name) const
{
    // A negative size means there is no such value; a value of size 0 does exist.
    return key_ && Registry::ValueSize(key_, name) >= 0;
}

bool SXRegistry::DeleteValue(std::string_view name)
{
    return key_ && Registry::DeleteValue(key_, name);
}

void SXRegistry::GetKeyNames(std::vector<std::string>& list) const
{
    // The list is replaced, not added to, and comes back empty when no key is open.
    list = key_ ? Registry::SubkeyNames(key_) : std::vector<std::string>();
}

void SXRegistry::GetValueNames(std::vector<std::string>& list) const
{
    list = key_ ? Registry::ValueNames(key_) : std::vector<std::string>();
}

void SXRegistry::DeleteKey()
{
    if (key_)
        Registry::DeleteKey(key_);
    // The handle is dropped along with the key, so reads answer their defaults until OpenKey
    // succeeds again.
    key_ = 0;
    openPath_.clear();
}

// Empties the key by deleting it and opening the same path again, which gives a new handle. If
// reopening fails, the path is cleared too, so that it never names a key that is not open.
void SXRegistry::ClearKey()
{
    if (!key_)
        return;
    std::string path = openPath_;
    Registry::DeleteKey(key_);
    key_ = Registry::OpenKey(path, true);
    openPath_ = key_ ? path : std::string();
}

int SXRegistry::GetDataSize(std::string_view name) const
{
    if (!key_)
        return -1;
    return static_cast<int>(Registry::ValueSize(key_, name));
}

void SXRegistry::WriteString(std::string_view name, std::string_view text)
{
    // Strings are stored with their terminating NUL, as the registry reports them.
    std::string data(text);
    // The copy in data guarantees the NUL that the extra byte covers; a string_view need not be
    // followed by one.
    Registry::SetValue(key_, name, Registry::TypeString, data.c_str(), data.size() + 1);
}

void SXRegistry::WriteInteger(std::string_view name, int value)
{
    uint8_t data[4];
    // The byte order is fixed as little-endian whatever the processor uses, and ReadInteger undoes
    // it with GetLe32.
    SxSys::PutLe32(data, static_cast<uint32_t>(value));
    Registry::SetValue(key_, name, Registry::TypeDword, data, sizeof data);
}

void SXRegistry::WriteFloat(std::string_view name, double value)
{
    static_assert(sizeof(double) == 8);
    // The eight bytes are stored as they lie in memory, and ReadFloat copies them back the same
    // way.
    Registry::SetValue(key_, name, Registry::TypeBinary, &value, sizeof value);
}

void SXRegistry::WriteBinary(std::string_view name, const void* buffer, size_t size)
{
    Registry::SetValue(key_, name, Registry::TypeBinary, buffer, size);
}

void SXRegistry::WriteBool(std::string_view name, bool value)
{
    WriteString(name, value ? "1" : "0");
}

void SXRegistry::WriteHex(std::string_view name, int value)
{
    WriteString(name, HexText(value));
}

void SXRegistry::WriteRect(std::string_view name, const SXRect& rect)
{
    WriteString(name, RectText(rect));
}

void SXRegistry::WritePoint(std::string_view name, const SXPoint& point)
{
    WriteString(name, PointText(point));
}

void SXRegistry::WriteFormBounds(std::string_view name, const SXRegistryForm& form)
{
    // A maximised or minimised form keeps the last normal bounds stored.
    if (form.WindowState() == SXRegistryForm::State::Normal)
        WriteRect(name, form.BoundsRect());
}

// Answers false when no key is open or the value is absent, and true with the data moved into
// value when its type is one of those listed. Any other type throws, so a caller's default never
// hides a value stored under the wrong type.
bool SXRegistry::Fetch(std::string_view name, std::initializer_list<uint32_t> types, Registry::Value& value) const
{
    if (!key_)
        return false;
    auto found = Registry::QueryValue(key_, name);
    if (!found)
        return false;
    for (uint32_t t : types)
        if (found->type == t) {
            value = std::move(*found);
            return true;
        }
    throw Registry::Error("invalid data type for '" + std::string(name) + "': it is stored as " +
                          TypeName(found->type));
}

std::string SXRegistry::FetchString(std::string_view name, bool& found) const
{
    Registry::Value value;
    found = Fetch(name, {Registry::TypeString, Registry::TypeExpandString}, value);
    if (!found)
        return std::string();
    const char* p = reinterpret_cast<const char*>(value.data.data());
    // The text ends at the first NUL, or at the end of the data if it was stored without one.
    return std::string(p, strnlen(p, value.data.size()));
}

int SXRegistry::ReadInteger(std::string_view name, int defaultValue) const
{
    Registry::Value value;
    if (!Fetch(name, {Registry::TypeDword}, value))
        return defaultValue;
    // The type alone does not guarantee four bytes, and GetLe32 must not read past the data.
    if (value.data.size() != 4)
        throw Registry::Error("invalid data size for '" + std::string(name) + "'");
    return static_cast<int>(SxSys::GetLe32(value.data.data()));
}

std::string SXRegistry::ReadString(std::string_view name, std::string_view defaultValue) const
{
    bool found = false;
    std::string text = FetchString(name, found);
    // A stored empty string counts as found and is returned as it is; the default is only for an
    // absent value.
    return found ? text : std::string(defaultValue);
}

double SXRegistry::ReadFloat(std::string_view name, double defaultValue) const
{
    Registry::Value value;
    if (!Fetch(name, {Registry::TypeBinary}, value))
        return defaultValue;
    double result;
    if (value.data.size() != sizeof result)
        throw Registry::Error("invalid data size for '" + std::string(name) + "'");
    std::memcpy(&result, value.data.data(), sizeof result);
    return result;
}

// Answers the number of bytes copied, so 0 stands for an absent value as well as an empty one. It
// does not use Fetch because it takes every type except strings and integers.
int SXRegistry::ReadBinary(std::string_view name, void* buffer, size_t size) const
{
    if (!key_)
        return 0;
    auto found = Registry::QueryValue(key_, name);
    if (!found)
        return 0;
    uint32_t t = found->type;
    if (t == Registry::TypeString || t == Registry::TypeExpandString || t == Registry::TypeDword)
        throw Registry::Error("invalid data type for '" + std::string(name) + "': it is stored as " + TypeName(t));
    // Data that does not fit is refused whole, before the buffer is touched, rather than cut
    // short.
    if (found->data.size() > size)
        throw Registry::Error("failed to get data for '" + std::string(name) + "': the buffer is too small");
    // Empty data may have a null pointer, which memcpy must not be given even for a size of 0.
    if (!found->data.empty())
        std::memcpy(buffer, found->data.data(), found->data.size());
    return static_cast<int>(found->data.size());
}

bool SXRegistry::ReadBool(std::string_view name, bool defaultValue) const
{
    bool found = false;
    std::string text = FetchString(name, found);
    // The default applies only when the value is absent; a stored text that BoolFromText does not
    // accept gives false.
    return found ? BoolFromText(text) : defaultValue;
}

int SXRegistry::ReadHex(std::string_view name, int defaultValue) const
{
    bool found = false;
    std::string text = FetchString(name, found);
    int value;
    // found is tested first, so value is read only after ParseHex has set it.
    return found && ParseHex(text, value) ? value : defaultValue;
}

SXRect SXRegistry::ReadRect(std::string_view name, const SXRect& defaultValue) const
{
    bool found = false;
    std::string text = FetchString(name, found);
    SXRect rect;
    return found && ParseRect(text, rect) ? rect : defaultValue;
}

SXPoint SXRegistry::ReadPoint(std::string_view name, const SXPoint& defaultValue) const
{
    bool found = false;
    std::string text = FetchString(name, found);
    SXPoint point;
    return found && ParsePoint(text, point) ? point : defaultValue;
}

void SXRegistry::ReadFormBounds(std::string_view name, SXRegistryForm& form) const
{
    SXRect r = ReadRect(name, SXRect{});
    SXRect desk = form.DesktopRect();
    // Stored bounds are used only if they reach the form's minimum size and lie wholly on the
    // desktop; otherwise the form is left alone. On a desktop from (0, 0) to (1920, 1080), a
    // stored right edge of 2000 is ignored.
    if (r.Width() >= form.MinWidth() && r.Height() >= form.MinHeight() && r.Left >= desk.Left &&
        r.Right <= desk.Right && r.Top >= desk.Top && r.Bottom <= desk.Bottom)
        form.SetDesignedBounds(r);
}

std::string SXRegistry::HexText(int value)
{
    char buf[16];
    // The cast makes a negative value print as its 32-bit pattern instead of with a minus sign: -1
    // gives FFFFFFFF and 255 gives 000000FF. There are at most eight digits, so the padding count
    // below cannot go negative.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<uint32_t>(value), 16);
    const std::string digits = SxSys::ToUpperAscii(std::string(buf, end));
    return std::string(8 - digits.size(), '0') + digits;
}

// The layout must stay in step with the pattern in ParseRect, which reads it back, for example
// "(10, 20)-(110, 70)".
std::string SXRegistry::RectText(const SXRect& r)
{
    return "(" + std::to_string(r.Left) + ", " + std::to_string(r.Top) + ")-(" + std::to_string(r.Right) + ", " +
           std::to_string(r.Bottom) + ")";
}

std::string SXRegistry::PointText(const SXPoint& p)
{
    return "(" + std::to_string(p.X) + ", " + std::to_string(p.Y) + ")";
}

bool SXRegistry::ParseHex(std::string_view text, int& value)
{
    // As the C library's scanner reads "%08X": blanks first, then at most eight characters that may begin with a
    // sign and a 0x prefix; a negative number is the unsigned word's two's complement.
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    // The sign and the prefix count towards the eight characters, so "0x12345678" yields only
    // 0x123456.
    const size_t end = std::min(text.size(), i + 8);
    bool negative = false;
    if (i < end && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    bool digits = false;
    if (i + 1 < end && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        digits = true; // "0x" alone reads as the zero before the x
        i += 2;
    }
    uint32_t v = 0;
    for (; i < end; ++i) {
        const char c = text[i];
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0)
            break;
        // At most eight digits get here, so the 32-bit word cannot overflow.
        v = v * 16 + static_cast<uint32_t>(digit);
        digits = true;
    }
    // Without a digit, value is left unchanged.
    if (!digits)
        return false;
    // Subtracting from 0 in unsigned arithmetic wraps, so "-1" becomes 0xFFFFFFFF, which is -1 as
    // an int.
    value = static_cast<int>(negative ? 0u - v : v);
    return true;
}

bool SXRegistry::ParseRect(std::string_view text, SXRect& rect)
{
    int v[4];
    // All four numbers are required, in the order left, top, right, bottom; rect is untouched
    // otherwise.
    if (ScanInts(text, "(%d, %d)-(%d, %d)", v) != 4)
        return false;
    rect = SXRect{v[0], v[1], v[2], v[3]};
    return true;
}

bool SXRegistry::ParsePoint(std::string_view text, SXPoint& point)
{
    int v[2];
    if (ScanInts(text, "(%d, %d)", v) != 2)
        return false;
    point = SXPoint{v[0], v[1]};
    return true;
}

bool SXRegistry::BoolFromText(std::string_view text)
{
    if (SxSys::EqualsNoCase(text, "yes"))
        return true;
    // Any integer other than 0 is true; a text that is not wholly an integer is false.
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int64_t v = 0;
    const char* first = text.data() + i;
    // As in ScanInts, a digit is demanded here because from_chars would accept a second minus
    // sign.
    const char* last = text.data() + text.size();
    if (first == last || *first < '0' || *first > '9')
        return false;
    auto [end, ec] = std::from_chars(first, last, v);
    // The number must reach the end of the text, so "1 " and "1x" are both false.
    if (ec != std::errc() || end != last)
        return false;
    // A number outside the int range is false although it is not 0: "2147483648" is false while
    // "-2147483648" is true.
    if (negative ? v > INT32_MAX + 1LL : v > INT32_MAX)
        return false;
    return v != 0;
}
