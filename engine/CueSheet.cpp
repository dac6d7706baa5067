#include "engine/CueSheet.h"

#include "engine/EngineMessages.h"
#include "engine/File.h"
#include "engine/SXLists.h"
#include "engine/TextEncoding.h"
#include "engine/Texts.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A sheet larger than this is not a cue sheet; reading it whole would only cost memory.
constexpr int64_t kLargestSheet = 64 * 1024 * 1024;

std::string WithFileName(const std::string& path, Text text)
{
    return FileNamePart(path) + "\n" + InterfaceText(text);
}

// ---- writing ----

// Enclosed in double quotes, each quote inside doubled.
std::string Quoted(const char* text)
{
    std::string out = "\"";
    for (const char* c = text; c && *c; ++c) {
        out += *c;
        if (*c == '"')
            out += '"';
    }
    return out + "\"";
}

// One line: a backslash doubled, CR LF and then a lone LF as backslash-"n".
std::string EscapedDescription(const char* text)
{
    std::string out;
    for (const char* c = text; *c; ++c) {
        if (*c == '\\')
            out += "\\\\";
        else if (*c == '\r' && c[1] == '\n')
            out += "\\n", ++c;
        else if (*c == '\n')
            out += "\\n";
        else
            out += *c;
    }
    return out;
}

// ---- reading ----

bool StartsWithWord(std::string_view line, std::string_view word)
{
    return line.size() >= word.size() && ::strncasecmp(line.data(), word.data(), word.size()) == 0;
}

// Trims white space and control characters at both ends.
std::string_view Trimmed(std::string_view text)
{
    auto weak = [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; };
    while (!text.empty() && weak(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && weak(text.back()))
        text.remove_suffix(1);
    return text;
}

// The title after the keyword: a quoted text loses its quotes (doubled quotes inside become one, anything after
// the closing quote goes; a missing closing quote takes the rest of the line), else the trimmed rest.
std::string TitleOf(std::string_view rest)
{
    rest = Trimmed(rest);
    if (rest.empty() || rest.front() != '"')
        return std::string(rest);
    std::string title;
    for (size_t i = 1; i < rest.size(); ++i) {
        if (rest[i] != '"') {
            title += rest[i];
        } else if (i + 1 < rest.size() && rest[i + 1] == '"') {
            title += '"';
            ++i;
        } else {
            break;
        }
    }
    return title;
}

// Backslash-"n" becomes CR LF and a doubled backslash one backslash; any other backslash stays.
std::string DescriptionOf(std::string_view rest)
{
    rest = Trimmed(rest);
    std::string out;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '\\' && i + 1 < rest.size() && rest[i + 1] == 'n') {
            out += "\r\n";
            ++i;
        } else if (rest[i] == '\\' && i + 1 < rest.size() && rest[i + 1] == '\\') {
            out += '\\';
            ++i;
        } else {
            out += rest[i];
        }
    }
    return out;
}

// "INDEX n m:s:f" with n = 1: the position in seconds; negative when the line is anything else.
double IndexPosition(std::string_view line)
{
    // Only the head of the line matters; a bounded copy keeps a huge line from being scanned twice.
    const std::string head(line.substr(0, 64));
    int number = 0, minutes = 0, seconds = 0, frames = 0;
    if (std::sscanf(head.c_str() + 5, "%d %d:%d:%d", &number, &minutes, &seconds, &frames) != 4 || number != 1)
        return -2.0;
    if (minutes < 0 || seconds < 0 || frames < 0)
        return -1.0;
    return minutes * 60.0 + seconds + frames / 75.0;
}

// One track being read.
struct Track {
    double position = -1.0;
    std::string title;
    std::string description;
};

// Adds the finished track's cue when its INDEX 01 was read.
void FinishTrack(const Track& track, Sap::CueList& cues, CueSheetParse& result)
{
    if (track.position < 0) {
        ++result.skipped;
        return;
    }
    std::string name = track.title.empty() ? std::to_string(cues.count) : track.title;
    std::string text = track.description;
    Sap::Cue cue{track.position, name.data(), text.data()};
    if (cues.Add(&cue))
        ++result.added;
    else
        ++result.skipped;
}

// The line as UTF-8: well-formed UTF-8 as it is, else from GBK; false for bytes that are neither.
bool LineText(std::string_view raw, std::string& out)
{
    if (IsUtf8(raw)) {
        out.assign(raw);
        return true;
    }
    return AnsiToUtf8(raw, out);
}

// The whole file, or false when it cannot be read (or is too large to be a sheet).
bool ReadWholeFile(const std::string& path, std::string& text)
{
    File file;
    if (!file.Open(path.c_str(), File::OpenRead | File::ShareDenyNone))
        return false;
    const int64_t size = file.Size();
    if (size < 0 || size > kLargestSheet)
        return false;
    text.resize(static_cast<size_t>(size));
    return size == 0 || file.Read(text.data(), static_cast<int>(size)) == size;
}

} // namespace

std::string CueIndexTime(double seconds)
{
    const double x = seconds + 1.0 / 150.0;
    const auto whole = static_cast<int64_t>(std::trunc(x));
    const auto frames = static_cast<int>(std::trunc((x - static_cast<double>(whole)) * 75.0));
    char text[48];
    std::snprintf(text, sizeof text, "%02lld:%02d:%02d", static_cast<long long>(whole / 60),
                  static_cast<int>(whole % 60), frames);
    return text;
}

const char* CueSheetTypeKeyword(const char* typeName)
{
    const std::string_view type = typeName ? typeName : "";
    if (type == "Wave")
        return "WAVE";
    if (type == "MPEG Audio")
        return "MP3";
    if (type == "Apple")
        return "AIFF";
    return "BINARY";
}

std::string CueSheetText(const SXCueList& cues, const std::string& soundFile, const char* typeName)
{
    SXCueList sorted(cues);
    sorted.Sort();
    std::string text = "FILE " + Quoted(soundFile.c_str()) + " " + CueSheetTypeKeyword(typeName) + "\r\n";
    for (int i = 0; i < sorted.count; ++i) {
        const Sap::Cue* cue = sorted.At(i);
        char track[32];
        std::snprintf(track, sizeof track, "  TRACK %02d AUDIO\r\n", i + 1);
        text += track;
        text += "    TITLE " + Quoted(cue->name) + "\r\n";
        text += "    INDEX 01 " + CueIndexTime(cue->position) + "\r\n";
        if (cue->text && cue->text[0])
            text += "    REM SX " + EscapedDescription(cue->text) + "\r\n";
    }
    return text;
}

CueSheetParse ParseCueSheetText(std::string_view text, Sap::CueList& cues)
{
    CueSheetParse result;
    Track track;
    bool inTrack = false;
    std::string line;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view raw = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!raw.empty() && raw.back() == '\r')
            raw.remove_suffix(1);
        if (!LineText(raw, line)) {
            ++result.skipped;
            continue;
        }
        std::string_view rest(line);
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
            rest.remove_prefix(1);
        if (StartsWithWord(rest, "TRACK")) {
            if (inTrack)
                FinishTrack(track, cues, result);
            track = Track();
            inTrack = true;
        } else if (!inTrack) {
            continue; // the FILE line and any disc-wide line
        } else if (StartsWithWord(rest, "INDEX")) {
            const double position = IndexPosition(rest);
            if (position > -2.0)
                track.position = position; // a bad time makes the track unusable
        } else if (StartsWithWord(rest, "TITLE")) {
            track.title = TitleOf(rest.substr(5));
        } else if (StartsWithWord(rest, "REM SX")) {
            track.description = DescriptionOf(rest.substr(6));
        }
    }
    if (inTrack)
        FinishTrack(track, cues, result);
    return result;
}

bool ReadCueSheet(const std::string& path, Sap::CueList& cues, bool quiet)
{
    std::string text;
    if (!ReadWholeFile(path, text)) {
        if (!quiet)
            Messages().ShowError(WithFileName(path, Text::CannotFindCueFile).c_str(), "");
        return false;
    }
    const CueSheetParse result = ParseCueSheetText(text, cues);
    if (result.added == 0 && !quiet)
        Messages().ShowError(WithFileName(path, Text::CannotParseCueFile).c_str(), "");
    return result.added > 0;
}

bool ConfirmCueOverwrite(const std::string& sheetPath)
{
    return Messages().Confirm(WithFileName(sheetPath, Text::OverwriteCueFileQuestion).c_str(),
                              Sap::AskOk | Sap::AskCancel, Sap::AskOk) == Sap::AskOk;
}

bool WriteCueSheetFile(const SXCueList& cues, const std::string& soundFile, const char* typeName,
                       const std::string& sheetPath, bool overwrite)
{
    if (cues.count == 0)
        return true;
    std::string target = sheetPath;
    if (target.empty() && !soundFile.empty())
        target = std::filesystem::path(soundFile).replace_extension(".cue").string();
    if (target.empty()) {
        Messages().ShowError(InterfaceText(Text::CueFileNeedsName), "");
        return false;
    }
    if (!overwrite && DoesFileExist(target.c_str()) && !ConfirmCueOverwrite(target))
        return false;
    if (!ReplaceFileWithText(target, CueSheetText(cues, soundFile, typeName))) {
        Messages().ShowError(WithFileName(target, Text::CannotCreateCueFile).c_str(), "");
        return false;
    }
    return true;
}

bool WriteSoundCueSheet(AudioEditor& sound, const std::string& sheetPath, bool overwrite)
{
    Sap::Format* format = sound.GetFormat();
    return WriteCueSheetFile(sound.Cues(), sound.GetFileName(), format ? format->GetTypeName() : "", sheetPath,
                             overwrite);
}

void QuietCueSheetReader::ReadCueSheet(const char* path, Sap::CueList& cues)
{
    ::ReadCueSheet(path ? path : "", cues, true);
}

void SoundCueSheetWriter::WriteCueSheet(AudioEditor& sound, const std::string& path, bool overwrite)
{
    WriteSoundCueSheet(sound, path, overwrite);
}
