/*
 * Joins sound files end to end into one new output, and turns playlists into lists of existing
 * paths. MergeFiles opens the writer on a temporary file, then for each input adds a cue at the
 * current output time and lets AppendFile pull the converted frames through a train. The two share
 * `written`, the count of output frames over all files so far, and one block buffer. The first
 * non-zero status ends the loop, and the writer is closed either way. Only a merge that ends with
 * status 0 takes the output's place, and the cue sheet, if asked for, comes last.
 */
#include "tools/cues/MergeFiles.h"

#include "engine/CueSheet.h"
#include "engine/EngineMessages.h"
#include "engine/File.h"
#include "engine/Holders.h"
#include "engine/ProgressFactory.h"
#include "engine/SException.h"
#include "engine/SXLists.h"
#include "engine/Serr.h"
#include "engine/TextEncoding.h"
#include "engine/Texts.h"
#include "engine/Train.h"
#include "formats/AudioManager.h"
#include "platform/system/FileReplacement.h"
#include "tools/cues/SplitFile.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <strings.h>

namespace {

// Frames per read. MergeFiles sizes the shared buffer as this times the output's channels, and
// AppendFile relies on that size.
constexpr int kBlockFrames = 32768;
// The most frames a rate conversion is allowed to end short by; they are made up with silence.
constexpr int64_t kEndSlack = 64;

bool EndsWithNoCase(const std::string& text, const char* end)
{
    const size_t n = std::strlen(end);
    // The length test comes first, since a text shorter than the ending would put the pointer
    // before its start.
    return text.size() >= n && ::strcasecmp(text.c_str() + text.size() - n, end) == 0;
}

std::string TrimmedLine(std::string line)
{
    // Everything up to the space counts as blank, including the carriage return that a binary read
    // leaves at the end of a CRLF line. The unsigned type matters: as negative chars, UTF-8 bytes
    // from 0x80 up would be trimmed too.
    const auto weak = [](unsigned char c) { return c <= 0x20; };
    while (!line.empty() && weak(static_cast<unsigned char>(line.back())))
        line.pop_back();
    size_t start = 0;
    while (start < line.size() && weak(static_cast<unsigned char>(line[start])))
        ++start;
    return line.substr(start);
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "%XX" escapes decoded.
std::string PercentDecoded(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Both digits must be present and valid, otherwise the '%' is copied as it stands: "%20"
        // becomes 2 * 16 + 0 = 32, a space, while "100%" is unchanged.
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The path an entry names, or empty for an address that is not a file.
std::string EntryPath(std::string entry, const std::filesystem::path& folder)
{
    if (entry.compare(0, 7, "file://") == 0) {
        entry = PercentDecoded(entry.substr(7));
        if (entry.compare(0, 9, "localhost") == 0)
            entry = entry.substr(9);
    } else if (entry.find("://") != std::string::npos) {
        return {};
    }
    // Must precede the path's construction, as a backslash is an ordinary character in a POSIX
    // name. With the folder "/lists", the entry "..\a.wav" then becomes "/a.wav". The normalising
    // also lets ReadPlaylist recognise one missing file spelled in two ways.
    std::replace(entry.begin(), entry.end(), '\\', '/');
    std::filesystem::path path(entry);
    if (path.is_relative())
        path = folder / path;
    return path.lexically_normal().string();
}

// What went wrong with one file: its path, two line breaks and the text.
std::string FileMessage(const std::string& path, const char* text)
{
    return path + "\n\n" + text;
}

// Appends one file to the output. 0, or the status that ends the merge.
int AppendFile(const std::string& path, Sap::AudioFile& output, Sap::Format& format, std::vector<float>& buffer,
               int64_t& written, Sfx::Progress* progress, int index)
{
    Sap::AudioFile* input = OpenAudioFileWithoutLists(path.c_str(), true);
    Train train(nullptr, CreateFileTransform(input));
    AdaptTrainToFormat(&train, &format);
    PluginPtr<Sap::Format> inputFormat(input->GetFormat());
    // The length counts frames at the file's own rate, so that rate turns it into seconds. The
    // train's rate serves only when the format gives none.
    const int inputRate = inputFormat && inputFormat->GetRate() > 0 ? inputFormat->GetRate() : train.Rate();
    const double duration = static_cast<double>(input->GetLength()) / std::max(inputRate, 1); // seconds
    if (progress)
        progress->Update(index);
    // A file without audio ends the whole merge rather than being skipped. The test also protects
    // the division by the duration in the progress step.
    if (!(duration > 0))
        return Serr::StatusNoAudio;
    // The file's length at the output rate: a rate conversion may end a few frames short of it, and the next
    // file's cue must still sit at the exact time.
    const auto expected = static_cast<int64_t>(duration * format.GetRate() + 0.5);
    // The loop ends when a read gives 0 frames and no padding is due. Take 33075 frames at 22050
    // Hz, which last 1.5 s, so 66150 are expected at 44100. If the train stops at 66140, the
    // missing 10 are written as zeros, and the next read of 0 finds nothing short and returns. A
    // gap above kEndSlack is left as it is.
    int64_t fileFrames = 0;
    for (;;) {
        int got = train.Read(buffer.data(), kBlockFrames);
        // The train reports a failure as a negated status, so the sign is turned back here.
        if (got < 0)
            return -got;
        if (got == 0 && fileFrames < expected && expected - fileFrames <= kEndSlack) {
            got = static_cast<int>(expected - fileFrames);
            std::fill_n(buffer.begin(), static_cast<size_t>(got) * std::max(format.GetChannels(), 1), 0.0f);
        }
        if (got == 0)
            return 0;
        if (output.Write(buffer.data(), got) != 0)
            return Serr::StatusCannotWrite;
        written += got;
        fileFrames += got;
        // Each file counts as one unit of progress, whatever its length: halfway through the third
        // file, index 2, the value is 2.5. A false answer from Update means the user cancelled.
        if (progress && !progress->Update(index + fileFrames / static_cast<double>(format.GetRate()) / duration))
            return Serr::StatusCancelled;
    }
}

} // namespace

bool IsPlaylist(const std::string& path)
{
    return EndsWithNoCase(path, ".m3u") || EndsWithNoCase(path, ".m3u8");
}

std::vector<std::string> ReadPlaylist(const std::string& path, std::vector<std::string>* missing)
{
    std::vector<std::string> files;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return files;
    const bool utf8 = EndsWithNoCase(path, ".m3u8");
    const std::filesystem::path folder = std::filesystem::absolute(path).parent_path();
    std::set<std::string> reported;
    std::string raw;
    bool first = true;
    while (std::getline(in, raw)) {
        // The byte order mark is not blank to TrimmedLine and would otherwise become part of the
        // first entry's path, or hide a leading '#'.
        if (first && raw.compare(0, 3, "\xEF\xBB\xBF") == 0)
            raw = raw.substr(3);
        first = false;
        std::string line = TrimmedLine(raw);
        if (line.empty() || line[0] == '#')
            continue;
        // A failed conversion keeps the line's bytes unchanged. This runs before the
        // percent-decoding in EntryPath, so decoded bytes are not converted.
        if (!utf8) {
            std::string converted;
            if (AnsiToUtf8(line, converted))
                line = converted;
        }
        const std::string entry = EntryPath(line, folder);
        if (entry.empty())
            continue;
        // An existing file named twice is listed twice, so a repeated track is also merged twice.
        // Only the missing names are reduced to one each.
        if (DoesFileExist(entry.c_str()))
            files.push_back(entry);
        else if (missing && reported.insert(entry).second)
            missing->push_back(entry);
    }
    return files;
}

bool MergeFiles(const MergeRequest& request, SXCueList& cues)
{
    if (!request.format || request.files.empty())
        return false;
    SxSys::FileReplacement work;
    const std::string sheet = std::filesystem::path(request.output).replace_extension(".cue").string();
    // Asked before anything is created, so a refusal leaves both the output and the old sheet
    // alone.
    if (request.cueSheet && DoesFileExist(sheet.c_str()) && !ConfirmCueOverwrite(sheet))
        return false;
    Sap::AudioFile* made = nullptr;
    Sap::Format* copy = nullptr;
    if (!work.Begin(request.output)) {
        // An output no replacement takes (a pipe, a file nobody may write), or a folder that takes no new file.
        Messages().ShowError(FileMessage(request.output, StatusText(Serr::StatusCannotCreate)).c_str(), "");
        return false;
    }
    if (!CreateAudioFileForFormat(request.format, made, copy))
        return false;
    PluginPtr<Sap::AudioFile> output(made);
    PluginPtr<Sap::Format> format(copy);
    if (format->GetFlags() & Sap::FormatAnyRate)
        format->SetRate(request.rate);
    // The writer holds a pointer to the caller's list, which the loop below is still filling. It
    // stays attached until after CloseWrite and is detached on the failing path as well.
    output->Attach(&cues, nullptr, nullptr);
    if (const int status = output->OpenWrite(work.Temporary().c_str(), format.get())) {
        Messages().ShowError(FileMessage(request.output, StatusText(status)).c_str(), "");
        output->Attach(nullptr, nullptr, nullptr);
        return false;
    }

    std::string message;
    // The block below limits the life of the progress handle, which is gone before the output is
    // put in place and before a final error is shown.
    int status = 0;
    {
        ProgressHandle progress(StartProgress(InterfaceText(Text::MergeFiles), 0, request.files.size()), true);
        if (progress)
            progress->Show();
        std::vector<float> buffer(static_cast<size_t>(kBlockFrames) * std::max(format->GetChannels(), 1));
        int64_t written = 0;
        for (size_t i = 0; i < request.files.size() && status == 0; ++i) {
            const std::string& path = request.files[i];
            std::string name = std::filesystem::path(path).stem().string(), text;
            // The cue is added before the file's frames, while `written` still marks where the
            // file starts. After 66150 frames at 44100 Hz the next cue sits at 1.5 s.
            Sap::Cue cue{static_cast<double>(written) / format->GetRate(), name.data(), text.data()};
            cues.Add(&cue);
            try {
                status = GuardedCall([&] {
                    return AppendFile(path, *output, *format, buffer, written, progress.Get(), static_cast<int>(i));
                });
                if (status != 0 && status != Serr::StatusCancelled)
                    message = FileMessage(path, StatusText(status));
            } catch (const Serr::Exception& e) {
                status = e.code;
                if (status != Serr::StatusCancelled)
                    message = FileMessage(path, StatusText(status));
            } catch (...) {
                // The cancelled status only stops the loop here. The message is set as well, and
                // it is the message that decides below whether the user is told.
                status = Serr::StatusCancelled;
                message = FileMessage(path, InterfaceText(Text::SystemException));
            }
        }
        // Closed after a failure or cancel too, but its own status counts only when nothing failed
        // earlier, so the first error is the one reported.
        const int closed = output->CloseWrite();
        if (status == 0 && closed != 0) {
            status = closed;
            message = FileMessage(request.output, StatusText(closed));
        }
    }
    output->Attach(nullptr, nullptr, nullptr);
    // Finish must succeed before the rename is tried, so an incomplete temporary file does not
    // replace an existing output.
    if (status == 0 && !work.Finish()) {
        status = Serr::StatusCannotWrite;
        message = FileMessage(request.output, StatusText(status));
    }
    if (status == 0 && !work.PutInPlace()) {
        if (work.Refused()) {
            // Another program put what no replacement takes in the output's place meanwhile: refused as at the start.
            status = Serr::StatusCannotCreate;
            message = FileMessage(request.output, StatusText(status));
        } else {
            status = Serr::StatusTargetInUse;
            // The merged sound is kept under a name no clean-up takes, and the message says where.
            std::string kept = KeepBesideTarget(work.Temporary(), work.Replaced());
            message =
                std::string(InterfaceText(Text::CannotReplaceOriginal)) + (kept.empty() ? work.Temporary() : kept);
            // Keeps the merged sound from being removed with `work`, as the message may point the
            // user to the temporary path.
            work.Held().Keep();
        }
    }
    if (status != 0) {
        // A cancel by the user leaves the message empty and so ends without a box.
        if (!message.empty())
            Messages().ShowError(message.c_str(), "");
        return false;
    }
    // The sheet names the output's own type, so that players read its header as a header.
    return !request.cueSheet || WriteCueSheetFile(cues, request.output, format->GetTypeName(), sheet, true);
}
