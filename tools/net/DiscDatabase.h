// The CD database lookup without a window: what the CD reader dialog holds for it (the table of contents, the disc
// id, the titles and the server settings), the query and read requests of the database protocol, the reading of its
// replies (status lines, lists of matches, xmcd entries) and the offline title cache, one file per disc.
//
// Everything here comes from the network or from files another program may have written, and is bounded: lists stop
// at their "." line, every index is checked, a category or disc id goes into a request only in its protocol form,
// and texts become well-formed UTF-8 without control characters before the program holds them.
//
// Plain data and functions; any thread, one DiscLookup per caller.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The database server of a fresh installation, and the protocol level sent with every request (its replies are
// Latin-1; UTF-8 is also accepted).
constexpr const char* kDefaultDatabaseUrl = "http://gnudb.gnudb.org/~cddb/cddb.cgi";
constexpr int kDatabaseProtocol = 5;
// The folder of the title cache inside a data folder.
constexpr const char* kTitleCacheFolder = "SonatrixCDDB";

// One track of the table of contents: its start as the drive's table gives it, in frames of 1/75 s counted with the
// two-second lead-in (MSF 00:02:00 is 150), never moved to the end of a session.
struct DiscTocTrack {
    int Frames = 0;
    bool Data = false;
};

struct DiscToc {
    std::vector<DiscTocTrack> Tracks; // without the lead-out
    int LeadOutFrames = 0;            // the lead-out's start, in the same frames
};

// What the titles of a disc are: the album, year and genre fields and one title per track of the table.
struct DiscTitles {
    std::string Album;
    std::string Year;
    std::string Genre;
    std::vector<std::string> Tracks;
};

// The CD reader dialog's share of a lookup.
struct DiscLookup {
    DiscToc Toc;
    uint32_t DiscId = 0;
    DiscTitles Titles; // Tracks has one entry per track of Toc
    std::string Url = kDefaultDatabaseUrl;
    std::string Proxy;
    bool PromptID = false;
    // The data folders the title cache lives in: the user's own (read first, and the only one written) and the one
    // shared by all users (read only; empty when there is none).
    std::string UserFolder;
    std::string CommonFolder;
    bool TitlesChanged = false;
    // Called after titles were applied: the dialog rebuilds its captions.
    std::function<void()> OnTitlesApplied;
};

// The disc id as 8 upper-case hexadecimal digits.
std::string DiscIdText(uint32_t id);

// The start of each track in frames followed by "+", then the lead-out's start in whole seconds: 150+13650+362.
std::string QueryOffsetsText(const DiscToc& toc);
// "?cmd=cddb+query+<id>+<tracks>+<offsets>&hello=anonymous+localhost+Sonatrix+<version>&proto=5".
std::string DatabaseQueryRequest(uint32_t id, const DiscToc& toc, const std::string& version);
// "?cmd=cddb+read+<category>+<id>&hello=...": empty unless the category is lower-case letters and the id 8
// hexadecimal digits, the forms the protocol gives them.
std::string DatabaseReadRequest(const std::string& category, const std::string& id, const std::string& version);

// Whether a typed id is a hexadecimal number of at most 8 digits (the empty text passes).
bool IsTypedDiscId(const std::string& text);

// The text from start up to the separator (the whole rest when there is none); next is just after the separator,
// or past the end. A start past the end gives an empty text.
std::string NextWord(const std::string& text, size_t start, char separator, size_t& next);

// Whether line 0 announces a list of matches (its second character is "1": 210, 211).
bool IsListReply(const std::vector<std::string>& lines);
// The matches of a list reply: the lines after the status line up to the "." line or the end (at most 1000); empty
// for any other reply.
std::vector<std::string> ListedEntries(const std::vector<std::string>& lines);
// The entry of an exact match: line 0 without its first four characters ("200 ").
std::string ExactEntry(const std::vector<std::string>& lines);
// How a list shows an entry: "[" + category + "] " + what follows the disc id.
std::string EntryCaption(const std::string& entry);
// The category and id of an entry (its first two words at single blanks).
void SplitEntry(const std::string& entry, std::string& category, std::string& id);

// Whether a reply can be used: at least one line, and line 0 begins with "2" and its third character is not "2"
// (202, no match, is not usable).
bool IsUsableDatabaseReply(const std::vector<std::string>& lines);
// The message of a reply that cannot be used: "没有找到可用信息。", then line 0 on a line of its own when it begins
// with a digit from 1 to 9. information: an answer that there is no match (2x2), which is no fault.
std::string DatabaseFailureText(const std::vector<std::string>& lines, bool& information);

// The value of an xmcd key: what follows "key=" on every line from line 1 to the "." line, joined (long values come
// split over several lines). Bytes as they came.
std::string GetXmcdValue(const std::vector<std::string>& lines, const std::string& key);

// Takes DTITLE, DYEAR, DGENRE and TTITLE0.. of the lines into the titles (a key the lines do not hold leaves its
// field as it was), clears TitlesChanged and calls OnTitlesApplied.
void ApplyDiscTitles(DiscLookup& lookup, const std::vector<std::string>& lines);
// The cache file's lines: DDISCID, DTITLE, DYEAR, DGENRE, then TTITLEn for each track.
std::vector<std::string> MakeDiscTitleLines(const DiscLookup& lookup);

// The cache file of the disc in the user's folder or, with allUsers, the shared one: <folder>/SonatrixCDDB/<ID>.
// With create the folder is made when missing (the shared folder never is); empty when there is no folder.
std::string TitleCachePath(const DiscLookup& lookup, bool allUsers, bool create = false);
// Reads the user's cache file, else the shared one, and applies it when it holds more than one line. True whenever
// a file was there.
bool LoadCachedTitles(DiscLookup& lookup);
// Writes the titles to the user's cache file, replacing it whole (a new file renamed over the old). False when it
// could not be written.
bool SaveCachedTitles(const DiscLookup& lookup);
