/*
 * Builds the requests for a CDDB disc database, takes its replies apart and keeps the titles found
 * in one cache file per disc. A lookup starts with a query made of the disc id and track offsets,
 * goes on to the exact entry or the listed entries of the reply, and ends with a read request
 * whose KEY=value answer fills the DiscLookup. Nothing here talks to the network: replies arrive
 * already split into lines, with the status line at index 0. Cache files hold the same KEY=value
 * lines, so both sources go through ApplyDiscTitles.
 */
#include "tools/net/DiscDatabase.h"

#include "platform/system/AsciiCase.h"
#include "tools/net/HttpExchange.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <system_error>
#include <unistd.h>

namespace {

constexpr size_t kMaxListedEntries = 1000;
// A cache file is a few kilobytes; anything far larger is not one.
constexpr std::uintmax_t kMaxCacheFile = std::uintmax_t{1} << 20;
constexpr const char* kNoInformationText = "没有找到可用信息。";

// The caller's format picks the letter case: lower in the query, upper in DiscIdText, which also
// names the cache file, so changing it there would orphan existing files on a case-sensitive file
// system.
std::string Hex8(uint32_t id, const char* format)
{
    char text[16];
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(id));
    return text;
}

// The version goes in as it is, so callers pass it through PercentEncoded first.
std::string HelloText(const std::string& version)
{
    return "&hello=anonymous+localhost+Sonatrix+" + version + "&proto=" + std::to_string(kDatabaseProtocol);
}

// Every byte but the unreserved ones as %XX: a value cannot add a parameter or end the request line.
std::string PercentEncoded(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        // A plain char may be negative and would widen to FFFFFFC3 for the byte C3; unsigned, it
        // prints as the two digits that fit the buffer.
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '.' || b == '-' ||
            b == '_' || b == '~') {
            out += c;
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", b);
            out += escaped;
        }
    }
    return out;
}

bool IsCategory(const std::string& text)
{
    return !text.empty() && text.size() <= 32 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// True for empty text as well; callers add their own rule on length.
bool IsHexDigits(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

bool IsDiscIdText(const std::string& text)
{
    return text.size() == 8 && IsHexDigits(text);
}

bool IsListEnd(const std::string& line)
{
    return line == ".";
}

// "KEY=value" lines from line 1 to the "." line, joined per key: one pass for all keys.
std::map<std::string, std::string> XmcdValues(const std::vector<std::string>& lines)
{
    std::map<std::string, std::string> values;
    for (size_t i = 1; i < lines.size() && !IsListEnd(lines[i]); ++i) {
        const size_t equals = lines[i].find('=');
        // Only the first '=' splits, so a value may contain more of them. A long title sent as
        // "TTITLE0=Long ti" and "TTITLE0=tle" joins to "Long title".
        if (equals != std::string::npos && equals > 0)
            values[lines[i].substr(0, equals)] += lines[i].substr(equals + 1);
    }
    return values;
}

// A key missing from the entry leaves the field as it was. ReplyText sees the joined value, so a
// character whose bytes were split between two lines is whole again.
void TakeValue(const std::map<std::string, std::string>& values, const std::string& key, std::string& field)
{
    const auto found = values.find(key);
    if (found != values.end())
        field = ReplyText(found->second);
}

// The lines of a cache file, or false when there is no readable file of a sane size.
bool ReadCacheLines(const std::string& path, std::vector<std::string>& lines)
{
    std::error_code error;
    if (path.empty() || !std::filesystem::is_regular_file(path, error))
        return false;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    std::ifstream in(path, std::ios::binary);
    if (error || !in)
        return false;
    std::string text;
    if (size <= kMaxCacheFile)
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    lines = SplitReplyLines(text);
    return true;
}

} // namespace

std::string DiscIdText(uint32_t id)
{
    return Hex8(id, "%08X");
}

// Offsets are in frames, 75 to the second, but the disc's length goes last in whole seconds:
// tracks at 150 and 18000 with the lead-out at 225000 give "150+18000+3000".
std::string QueryOffsetsText(const DiscToc& toc)
{
    std::string text;
    for (const DiscTocTrack& track : toc.Tracks)
        text += std::to_string(track.Frames) + "+";
    return text + std::to_string(toc.LeadOutFrames / 75);
}

std::string DatabaseQueryRequest(uint32_t id, const DiscToc& toc, const std::string& version)
{
    return "?cmd=cddb+query+" + Hex8(id, "%08x") + "+" + std::to_string(toc.Tracks.size()) + "+" +
           QueryOffsetsText(toc) + HelloText(PercentEncoded(version));
}

// Category and id come from a server's entry line, so they are checked before use; an empty result
// means there is no request to send.
std::string DatabaseReadRequest(const std::string& category, const std::string& id, const std::string& version)
{
    if (!IsCategory(category) || !IsDiscIdText(id))
        return {};
    return "?cmd=cddb+read+" + PercentEncoded(category) + "+" + PercentEncoded(id) + HelloText(PercentEncoded(version));
}

// Accepts an id still being typed, even an empty one; DatabaseReadRequest insists on all eight
// digits.
bool IsTypedDiscId(const std::string& text)
{
    return text.size() <= 8 && IsHexDigits(text);
}

// Sets next just past the separator, or to size + 1 when no text is left, so calls can be chained
// without a check. Two separators in a row yield an empty word. Since start is a copy, one
// variable can serve as both start and next.
std::string NextWord(const std::string& text, size_t start, char separator, size_t& next)
{
    if (start >= text.size()) {
        next = text.size() + 1;
        return {};
    }
    const size_t end = text.find(separator, start);
    if (end == std::string::npos) {
        next = text.size() + 1;
        return text.substr(start);
    }
    next = end + 1;
    return text.substr(start, end - start);
}

// The second digit of the status code says that lines follow up to a ".": 210 and 211 pass, 200
// does not.
bool IsListReply(const std::vector<std::string>& lines)
{
    return !lines.empty() && lines[0].size() >= 2 && lines[0][1] == '1';
}

std::vector<std::string> ListedEntries(const std::vector<std::string>& lines)
{
    std::vector<std::string> entries;
    if (!IsListReply(lines))
        return entries;
    for (size_t i = 1; i < lines.size() && !IsListEnd(lines[i]) && entries.size() < kMaxListedEntries; ++i)
        entries.push_back(lines[i]);
    return entries;
}

// Skips the three-digit code and its space: "200 rock a50b2c0d Artist / Album" becomes "rock
// a50b2c0d Artist / Album".
std::string ExactEntry(const std::vector<std::string>& lines)
{
    return lines.empty() || lines[0].size() <= 4 ? std::string() : lines[0].substr(4);
}

void SplitEntry(const std::string& entry, std::string& category, std::string& id)
{
    size_t next = 0;
    category = NextWord(entry, 0, ' ', next);
    id = NextWord(entry, next, ' ', next);
}

std::string EntryCaption(const std::string& entry)
{
    size_t next = 0;
    const std::string category = NextWord(entry, 0, ' ', next);
    NextWord(entry, next, ' ', next);
    // After an entry of only two words next is size + 1, where substr would throw.
    const std::string rest = next < entry.size() ? entry.substr(next) : std::string();
    return ReplyText("[" + category + "] " + rest);
}

// Codes starting with 2 are successes, but 202 means that no match was found.
bool IsUsableDatabaseReply(const std::vector<std::string>& lines)
{
    return !lines.empty() && lines[0].size() >= 3 && lines[0][0] == '2' && lines[0][2] != '2';
}

// Sets information when the server answered properly but had no match (202), and clears it for any
// other failure, including no reply at all.
std::string DatabaseFailureText(const std::vector<std::string>& lines, bool& information)
{
    const std::string status = lines.empty() ? std::string() : lines[0];
    information = status.size() >= 3 && status[0] == '2' && status[2] == '2';
    std::string text = kNoInformationText;
    if (!status.empty() && status[0] >= '1' && status[0] <= '9') {
        // A status line is short; a long one is cut, at the start of a character.
        std::string shown = ReplyText(status);
        // Steps back over UTF-8 continuation bytes: a three-byte character at 199 to 201 moves the
        // cut from 200 to 199.
        size_t end = std::min<size_t>(shown.size(), 200);
        while (end < shown.size() && (static_cast<unsigned char>(shown[end]) & 0xC0) == 0x80)
            --end;
        text += "\n" + shown.substr(0, end);
    }
    return text;
}

std::string GetXmcdValue(const std::vector<std::string>& lines, const std::string& key)
{
    std::string value;
    // With the "=" included, TTITLE1 does not match a TTITLE10 line.
    const std::string start = key + "=";
    for (size_t i = 1; i < lines.size() && !IsListEnd(lines[i]); ++i)
        if (lines[i].compare(0, start.size(), start) == 0)
            value += lines[i].substr(start.size());
    return value;
}

void ApplyDiscTitles(DiscLookup& lookup, const std::vector<std::string>& lines)
{
    const auto values = XmcdValues(lines);
    DiscTitles& titles = lookup.Titles;
    TakeValue(values, "DTITLE", titles.Album);
    TakeValue(values, "DYEAR", titles.Year);
    TakeValue(values, "DGENRE", titles.Genre);
    // The disc's own track count decides, so Toc must be filled first; titles for further tracks
    // in the entry are ignored.
    titles.Tracks.resize(lookup.Toc.Tracks.size());
    for (size_t n = 0; n < titles.Tracks.size(); ++n)
        TakeValue(values, "TTITLE" + std::to_string(n), titles.Tracks[n]);
    // Cleared before the callback, which therefore sees the titles as unchanged.
    lookup.TitlesChanged = false;
    if (lookup.OnTitlesApplied)
        lookup.OnTitlesApplied();
}

std::vector<std::string> MakeDiscTitleLines(const DiscLookup& lookup)
{
    // Each value stays on its line: a line break inside one would start a key of its own.
    const auto line = [](const char* key, const std::string& value) { return key + ReplyText(value); };
    std::vector<std::string> lines = {"DDISCID=" + DiscIdText(lookup.DiscId), line("DTITLE=", lookup.Titles.Album),
                                      line("DYEAR=", lookup.Titles.Year), line("DGENRE=", lookup.Titles.Genre)};
    for (size_t n = 0; n < lookup.Titles.Tracks.size(); ++n)
        lines.push_back("TTITLE" + std::to_string(n) + "=" + ReplyText(lookup.Titles.Tracks[n]));
    return lines;
}

// Only the user's folder is ever created; the common one must already exist. Without create, the
// path comes back unchecked.
std::string TitleCachePath(const DiscLookup& lookup, bool allUsers, bool create)
{
    const std::string& base = allUsers ? lookup.CommonFolder : lookup.UserFolder;
    if (base.empty())
        return {};
    const std::filesystem::path folder = std::filesystem::path(base) / kTitleCacheFolder;
    std::error_code error;
    if (create && !allUsers)
        std::filesystem::create_directories(folder, error);
    if (create && !std::filesystem::is_directory(folder, error))
        return {};
    return (folder / DiscIdText(lookup.DiscId)).string();
}

// The user's file wins over the common one. True means a file was read, even if it was too short
// to apply any titles.
bool LoadCachedTitles(DiscLookup& lookup)
{
    std::vector<std::string> lines;
    if (!ReadCacheLines(TitleCachePath(lookup, false), lines) && !ReadCacheLines(TitleCachePath(lookup, true), lines))
        return false;
    if (lines.size() > 1) {
        // The cache's lines are an entry without its status line.
        lines.insert(lines.begin(), std::string());
        ApplyDiscTitles(lookup, lines);
    }
    return true;
}

bool SaveCachedTitles(const DiscLookup& lookup)
{
    const std::string path = TitleCachePath(lookup, false, true);
    if (path.empty())
        return false;
    std::string text;
    for (const std::string& line : MakeDiscTitleLines(lookup))
        text += line + "\r\n";
    // mkstemp writes the real name over the X's. The temporary file shares the target's folder, so
    // the rename stays within one file system and replaces the old cache in a single step.
    std::string temporary = path + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0)
        return false;
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n <= 0)
            break;
        written += static_cast<size_t>(n);
    }
    // The data is flushed before the rename, so that the final name does not come to stand for a
    // half-written file after a crash.
    const bool ok = written == text.size() && fsync(fd) == 0;
    // close comes first in the condition so that the descriptor is released even when writing
    // failed.
    if (close(fd) != 0 || !ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}
