#include "tools/net/HttpExchange.h"

#include "engine/TextEncoding.h"
#include "platform/system/AsciiCase.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace {

constexpr std::string_view kScheme = "http://";

// The text without a leading "http://"; false when it names another scheme, which this client does not speak.
bool DropScheme(std::string_view& text)
{
    if (SxSys::StartsWithNoCase(text, kScheme)) {
        text.remove_prefix(kScheme.size());
        return true;
    }
    const size_t scheme = text.find("://");
    return scheme == std::string_view::npos || text.find('/') < scheme;
}

// Bytes that would end the request line or a header line early, or split its words.
bool HoldsBreakingByte(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b <= 0x20 || b == 0x7F;
    });
}

bool ParsePort(std::string_view text, uint16_t& port)
{
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > 65535)
        return false;
    port = static_cast<uint16_t>(value);
    return true;
}

// Splits "host", "host:port" or "[v6]:port" into the host to connect to and its port (80 when none is given).
bool SplitAuthority(std::string_view authority, std::string& host, uint16_t& port)
{
    port = 80;
    const size_t bracket = authority.rfind(']');
    const size_t colon = authority.rfind(':');
    std::string_view name = authority;
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
        if (!ParsePort(authority.substr(colon + 1), port))
            return false;
        name = authority.substr(0, colon);
    }
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']')
        name = name.substr(1, name.size() - 2);
    host = std::string(name);
    return !host.empty() && !HoldsBreakingByte(host);
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The code points Windows-1252 gives the bytes 0x80 to 0x9F (0 where it gives none).
constexpr char16_t kWindows1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                           0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string SingleByteText(const std::string& raw)
{
    std::string out;
    for (const char c : raw) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x80 && b < 0xA0) {
            if (kWindows1252High[b - 0x80])
                AppendUtf8(out, kWindows1252High[b - 0x80]);
        } else {
            AppendUtf8(out, b);
        }
    }
    return out;
}

// Blanks in place of the C0 and C1 control characters and DEL of well-formed UTF-8.
std::string WithoutControls(std::string text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x20 || b == 0x7F) {
            out += ' ';
        } else if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            out += ' '; // U+0080 to U+009F
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace

HttpTarget MakeHttpTarget(const std::string& url, const std::string& proxy)
{
    HttpTarget target;
    std::string_view address = url;
    if (!DropScheme(address) || HoldsBreakingByte(address))
        return target;
    const size_t slash = address.find('/');
    const std::string_view authority = address.substr(0, slash);
    target.HostLine = std::string(authority);
    if (proxy.empty()) {
        target.Path = slash == std::string_view::npos ? std::string() : std::string(address.substr(slash));
        target.Valid = SplitAuthority(authority, target.Host, target.Port);
        return target;
    }
    std::string_view server = Trimmed(proxy);
    if (!DropScheme(server))
        return target;
    server = server.substr(0, server.find('/'));
    target.ViaProxy = true;
    target.Path = std::string(kScheme) + std::string(address);
    target.Valid = !authority.empty() && SplitAuthority(server, target.Host, target.Port);
    return target;
}

std::string HttpRequestText(const HttpTarget& target)
{
    std::string request = "GET " + target.Path + " HTTP/1.0\r\n";
    if (!target.ViaProxy)
        request += "Host: " + target.HostLine + "\r\n";
    return request + "\r\n";
}

void HttpReplyReader::Start()
{
    buffer_.clear();
    state_ = ReadingStatus;
    failed_ = false;
    hasLength_ = false;
    length_ = 0;
}

bool HttpReplyReader::Fail()
{
    failed_ = true;
    state_ = Idle;
    buffer_.clear();
    buffer_.shrink_to_fit();
    return false;
}

bool HttpReplyReader::Feed(std::string_view bytes)
{
    if (failed_)
        return false;
    if (state_ == Idle)
        return true;
    const size_t cap = state_ == ReadingBody ? (hasLength_ ? length_ : bodyCap_) : kHeaderCap + bodyCap_;
    if (state_ == ReadingBody && hasLength_)
        bytes = bytes.substr(0, cap - std::min<size_t>(cap, buffer_.size())); // bytes past the length are not the body
    else if (buffer_.size() + bytes.size() > cap)
        return Fail();
    buffer_.append(bytes);
    if (state_ == ReadingStatus)
        ReadStatusLine();
    if (state_ == ReadingHeader)
        ReadHeader();
    if (state_ == ReadingBody)
        ReadBody();
    return !failed_;
}

void HttpReplyReader::ReadStatusLine()
{
    if (buffer_.size() < 12)
        return;
    const std::string_view start(buffer_.data(), 12);
    if (SxSys::EqualsNoCase(start, "HTTP/1.1 200") || SxSys::EqualsNoCase(start, "HTTP/1.0 200"))
        state_ = ReadingHeader;
    else
        Fail();
}

void HttpReplyReader::ReadHeader()
{
    const size_t end = buffer_.find("\r\n\r\n");
    if (end == std::string::npos) {
        if (buffer_.size() > kHeaderCap)
            Fail();
        return;
    }
    if (end > kHeaderCap) {
        Fail();
        return;
    }
    constexpr std::string_view kLengthName = "Content-Length:";
    size_t line = buffer_.find("\r\n"); // the status line is not a header line
    while (line < end) {
        const size_t from = line + 2;
        const size_t to = std::min(buffer_.find("\r\n", from), end);
        const std::string_view text(buffer_.data() + from, to - from);
        line = to;
        if (!SxSys::StartsWithNoCase(text, kLengthName))
            continue;
        const std::string_view number = Trimmed(text.substr(kLengthName.size()));
        const auto [stop, error] = std::from_chars(number.data(), number.data() + number.size(), length_);
        if (error != std::errc() || stop != number.data() + number.size() || length_ > bodyCap_) {
            Fail();
            return;
        }
        hasLength_ = true;
        break;
    }
    buffer_.erase(0, end + 4);
    state_ = ReadingBody;
}

void HttpReplyReader::ReadBody()
{
    if (hasLength_ && buffer_.size() > length_)
        buffer_.resize(length_);
    if (buffer_.size() > bodyCap_)
        Fail();
}

bool HttpReplyReader::Close()
{
    if (failed_)
        return false;
    if (state_ != ReadingBody || (hasLength_ && buffer_.size() != length_))
        return Fail();
    state_ = Idle;
    return true;
}

std::string HttpReplyReader::ProgressText() const
{
    char text[32];
    if (hasLength_) {
        const uint64_t share = length_ == 0 ? 100 : uint64_t{buffer_.size()} * 100 / length_;
        std::snprintf(text, sizeof text, "%llu%%", static_cast<unsigned long long>(share));
    } else {
        std::snprintf(text, sizeof text, "%zu", buffer_.size());
    }
    return text;
}

std::vector<std::string> SplitReplyLines(const std::string& body)
{
    // Line ends as a text list reads them: CR LF, LF, or a CR alone.
    std::vector<std::string> lines;
    size_t from = 0;
    while (from < body.size()) {
        const size_t end = body.find_first_of("\r\n", from);
        if (end == std::string::npos) {
            lines.push_back(body.substr(from));
            break;
        }
        lines.push_back(body.substr(from, end - from));
        from = end + (body.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return lines;
}

bool ParseVersionText(std::string_view text, unsigned& major, unsigned& minor)
{
    text = Trimmed(text);
    const size_t dot = text.find('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == text.size() || text.size() > 20)
        return false;
    const auto number = [](std::string_view digits, unsigned& value) {
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        return error == std::errc() && end == digits.data() + digits.size();
    };
    return number(text.substr(0, dot), major) && number(text.substr(dot + 1), minor);
}

bool IsNewerVersion(std::string_view offered, std::string_view program)
{
    unsigned offeredMajor, offeredMinor, major, minor;
    if (!ParseVersionText(offered, offeredMajor, offeredMinor) || !ParseVersionText(program, major, minor))
        return false;
    return offeredMajor != major ? offeredMajor > major : offeredMinor > minor;
}

std::string ReplyText(const std::string& raw)
{
    return WithoutControls(IsUtf8(raw) ? raw : SingleByteText(raw));
}
