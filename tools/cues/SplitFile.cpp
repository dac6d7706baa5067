#include "tools/cues/SplitFile.h"

#include "engine/AudioEditor.h"
#include "engine/DocumentTrain.h"
#include "engine/EngineMessages.h"
#include "engine/File.h"
#include "engine/ProgressFactory.h"
#include "engine/SXLists.h"
#include "engine/Serr.h"
#include "engine/Texts.h"
#include "formats/AudioManager.h"
#include "formats/SaveFormatList.h"
#include "platform/system/FileReplacement.h"
#include "plugins/PluginManager.h"
#include "tools/common/EncoderNotice.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <vector>

namespace {

constexpr int kWriteBlock = 8192;

void ShowWithName(const std::string& path, const char* text)
{
    Messages().ShowError((FileNamePart(path) + "\n" + text).c_str(), "");
}

// The writer of the chosen format: a file object of the format's type and a stamped copy of the format. Any-rate
// formats take the sound's rate.
bool MakeFormatWriter(AudioEditor& sound, Sap::Format* source, PluginPtr<Sap::AudioFile>& file,
                      PluginPtr<Sap::Format>& format)
{
    if (!source)
        return false;
    Sap::AudioFile* made = nullptr;
    Sap::Format* copy = nullptr;
    if (!CreateAudioFileForFormat(source, made, copy))
        return false;
    file.reset(made);
    format.reset(copy);
    if (format->GetFlags() & Sap::FormatAnyRate)
        format->SetRate(sound.GetRate());
    return true;
}

// The sound file's extension without the dot, or empty when it is too short to be one.
std::string SoundExtension(const AudioEditor& sound)
{
    const std::string extension = std::filesystem::path(sound.GetFileName()).extension().string();
    return extension.size() < 3 ? std::string() : extension.substr(1);
}

// The name of piece j > 0 in the cue-name modes: the cue's name, or the expanded pattern followed by it.
std::string CueNamedPiece(const SplitRequest& request, const Sap::Cue& cue, int counter)
{
    std::string name = cue.name;
    if (request.naming == SplitNaming::CueNamesAndNumbers)
        name = ExpandNamePattern(request.pattern, request.hashes, request.startNumber + counter) + name;
    return request.prefix + name;
}

std::string CleanFileName(std::string name)
{
    for (char& c : name)
        if (IsBadFileNameChar(static_cast<unsigned char>(c)))
            c = ' ';
    return name;
}

} // namespace

std::string ExpandNamePattern(const std::string& pattern, int width, int number)
{
    char digits[32];
    std::snprintf(digits, sizeof digits, "%0*d", std::clamp(width, 0, 16), number);
    std::string out = pattern;
    size_t next = 0;
    for (char& c : out)
        if (c == '#' && digits[next] != '\0')
            c = digits[next++];
    return out;
}

bool CheckNamePattern(const std::string& pattern, int highest, int& hashes)
{
    const int digits = static_cast<int>(std::trunc(std::log10(std::max(highest, 1)))) + 1;
    hashes = 0;
    for (const char c : pattern) {
        if (IsBadFileNameChar(static_cast<unsigned char>(c))) {
            Messages().ShowError(InterfaceText(Text::InvalidFileName), "");
            return false;
        }
        hashes += c == '#' ? 1 : 0;
    }
    if (hashes < digits) {
        char text[256];
        std::snprintf(text, sizeof text, InterfaceText(Text::BaseNameNeedsHashes), digits);
        Messages().ShowError(text, "");
        return false;
    }
    if (hashes >= 9) {
        Messages().ShowError(InterfaceText(Text::BaseNameTooManyHashes), "");
        return false;
    }
    return true;
}

namespace {

// Why a target may not be written: nothing, it exists and overwriting is off, or something holds it.
enum class TargetRefusal { None, Exists, InUse };

TargetRefusal RefuseTarget(const std::string& path, bool overwrite)
{
    if (!DoesFileExist(path.c_str()))
        return TargetRefusal::None;
    if (!overwrite)
        return TargetRefusal::Exists;
    // A target no replacement takes is refused by the replacement itself, as the piece is written, with the saving's
    // own message; a pipe is never opened here, where opening it would wait for a writer.
    if (SxSys::LookAtTarget(path).kind == SxSys::ReplacementTarget::Kind::Refused)
        return TargetRefusal::None;
    return CanOpenExclusive(path.c_str()) ? TargetRefusal::None : TargetRefusal::InUse;
}

const char* RefusalText(TargetRefusal refusal)
{
    return InterfaceText(refusal == TargetRefusal::Exists ? Text::FileExistsNotOverwritten : Text::FileInUse);
}

// The pieces a split left out because their files may not be written, told in one box at the end: a split into a
// hundred pieces over an earlier one is one message, not a hundred.
class SkippedPieces {
public:
    void Add(const std::string& path, TargetRefusal refusal)
    {
        (refusal == TargetRefusal::Exists ? existing_ : inUse_).push_back(FileNamePart(path));
    }
    bool Empty() const { return existing_.empty() && inUse_.empty(); }
    void Report() const
    {
        std::string text;
        for (const auto& [names, refusal] :
             {std::pair{&existing_, TargetRefusal::Exists}, std::pair{&inUse_, TargetRefusal::InUse}}) {
            if (names->empty())
                continue;
            if (!text.empty())
                text += "\n\n";
            text += Group(*names, refusal);
        }
        if (!text.empty())
            Messages().ShowError(text.c_str(), "");
    }

private:
    // One piece reads as a single check reads; several are listed (the first few by name) under one sentence.
    static std::string Group(const std::vector<std::string>& names, TargetRefusal refusal)
    {
        if (names.size() == 1)
            return names.front() + "\n" + RefusalText(refusal);
        std::string text = refusal == TargetRefusal::Exists
                               ? std::to_string(names.size()) + " 个文件已存在，没有覆盖它们(可更改覆盖设置)："
                               : std::to_string(names.size()) + " 个文件已被 Sonatrix 或其它程序使用，因此无法覆盖：";
        const size_t shown = std::min(names.size(), kNamesShown);
        for (size_t i = 0; i < shown; ++i)
            text += "\n" + names[i];
        if (names.size() > shown)
            text += "\n……(另外 " + std::to_string(names.size() - shown) + " 个)";
        return text;
    }
    static constexpr size_t kNamesShown = 10;

    std::vector<std::string> existing_;
    std::vector<std::string> inUse_;
};

} // namespace

bool CheckTargetFile(const std::string& path, bool overwrite)
{
    const TargetRefusal refusal = RefuseTarget(path, overwrite);
    if (refusal == TargetRefusal::None)
        return true;
    ShowWithName(path, RefusalText(refusal));
    return false;
}

bool SaveTrainToFile(const std::string& path, Sap::AudioFile* file, Sap::Format* format, Train& train, int64_t count)
{
    SxSys::FileReplacement replacement; // its file removed on every way out but the rename
    int status =
        !replacement.Begin(path) ? Serr::StatusCannotCreate : file->OpenWrite(replacement.Temporary().c_str(), format);
    if (status != 0) {
        if (!NotifyMissingMp3Encoder(status, format))
            ShowWithName(path, StatusText(status));
        return false;
    }
    Sfx::Progress* progress = train.GetProgress();
    if (progress) {
        progress->Start((std::string(InterfaceText(Text::Save)) + " " + FileNamePart(path)).c_str(), 0,
                        static_cast<double>(count));
        progress->Show();
    }
    bool systemException = false;
    try {
        std::vector<float> buffer(static_cast<size_t>(std::max(train.Channels(), 1)) * kWriteBlock);
        for (int64_t written = 0; status == 0 && written < count;) {
            const int got =
                train.Read(buffer.data(), static_cast<int>(std::min<int64_t>(count - written, kWriteBlock)));
            if (got < 0) {
                status = -got; // a failing stage, not the end of the stream
                break;
            }
            if (got == 0)
                break;
            status = file->Write(buffer.data(), got);
            written += got;
            if (status == 0 && progress && !progress->Update(static_cast<double>(written)))
                status = Serr::StatusCancelled;
        }
    } catch (const Serr::Exception& e) {
        status = e.code;
    } catch (...) {
        status = Serr::StatusCancelled;
        systemException = true;
    }
    int closed = 0;
    try {
        closed = file->CloseWrite();
    } catch (...) {
        systemException = true;
        status = Serr::StatusCancelled;
    }
    if (systemException)
        Messages().ShowError(InterfaceText(Text::SystemException), "");
    if (status == 0)
        status = closed;
    if (progress)
        progress->Finish();
    if (status == 0 && !replacement.Finish())
        status = Serr::StatusCannotWrite;
    if (status == 0 && !replacement.PutInPlace())
        status = replacement.Refused() ? Serr::StatusCannotCreate : Serr::StatusTargetInUse;
    if (status != 0 && status != Serr::StatusCancelled && !systemException)
        ShowWithName(path, StatusText(status));
    return status == 0;
}

bool MakeCDWaveWriter(PluginPtr<Sap::AudioFile>& file, PluginPtr<Sap::Format>& format)
{
    AudioManager* manager = CurrentAudioManager();
    if (!manager)
        return false;
    file.reset(manager->CreateAudioFile(BuiltinModuleName, "Wave"));
    if (!file)
        return false;
    PluginPtr<Sap::FormatList> list(file->CreateFormatList());
    for (int i = 0; list && i < list->count; ++i) {
        Sap::Format* choice = list->Get(i);
        if (!choice)
            continue;
        choice->SetRate(44100);
        if (choice->GetBitRate() == 1411200 && choice->GetRate() == 44100 && choice->GetChannels() == 2) {
            format.reset(choice->Clone());
            format->moduleName = BuiltinModuleName;
            return true;
        }
    }
    file.reset();
    return false;
}

namespace {

// The writer and the extension of the request's format.
bool MakeSplitWriter(AudioEditor& sound, SplitFormat kind, PluginPtr<Sap::AudioFile>& file,
                     PluginPtr<Sap::Format>& format, std::string& extension)
{
    if (kind == SplitFormat::DefaultSave) {
        PluginPtr<Sap::Format> preferred(DefaultSaveFormat());
        if (preferred && MakeFormatWriter(sound, preferred.get(), file, format))
            return true;
        kind = SplitFormat::Current;
    }
    if (kind == SplitFormat::Current) {
        extension = SoundExtension(sound);
        if (!MakeFormatWriter(sound, sound.GetFormat(), file, format))
            return false;
    } else if (!MakeCDWaveWriter(file, format)) {
        return false;
    }
    if (extension.empty() && format)
        extension = format->GetExtension();
    return true;
}

} // namespace

int SplitSound(AudioEditor& sound, const SplitRequest& request)
{
    PluginPtr<Sap::AudioFile> file;
    PluginPtr<Sap::Format> format;
    std::string extension;
    if (!MakeSplitWriter(sound, request.format, file, format, extension) || !format ||
        !(file->GetAbilities() & Sap::FileCanWrite)) {
        Messages().ShowError(InterfaceText(Text::NoFileWriter), "");
        return 0;
    }
    std::string folder = request.folder.empty() ? FolderPart(sound.GetFileName()) : request.folder;
    if (!folder.empty() && folder.back() != '/')
        folder += '/';

    const int64_t length = sound.TotalLength();
    TrainEffect train(&sound, 0, length, NewProgress());
    // Its answer is false also when nothing needed converting, so the result is what counts.
    AdaptTrainToFormat(&train, format.get());
    if ((format->GetRate() > 0 && train.Rate() != format->GetRate()) || train.Channels() != format->GetChannels()) {
        Messages().ShowError(InterfaceText(Text::NoFileWriter), "");
        return 0;
    }
    SXCueList cues(sound.Cues());
    cues.Sort();
    SXCueList pieceCues;
    SXInfoList info(sound.Info());
    file->Attach(&pieceCues, &info, nullptr);
    const char* track = info.Get(Sap::InfoTrack);
    const bool numberTracks = track && std::strcmp(track, "##") == 0;
    const char* title = info.Get(Sap::InfoTitle);
    const bool hasTitle = title && title[0];

    const double soundRate = sound.GetRate();
    const double rate = format->GetRate();
    const auto end = static_cast<int64_t>(std::trunc(length / soundRate * rate + 0.5));
    const bool byCueNames = request.naming != SplitNaming::CueNumbers;
    const bool cd = request.format == SplitFormat::CdWave;
    std::set<std::string> produced;
    SkippedPieces skipped;
    int64_t previous = 0;
    int counter = 0;
    int files = 0;
    bool cancelled = false;
    for (int j = 0; j <= cues.count; ++j) {
        const bool last = j == cues.count;
        int64_t boundary =
            last ? end : std::min(end, static_cast<int64_t>(std::trunc(cues.At(j)->position * rate + 0.5)));
        int64_t pieceLength = boundary - previous;
        // Whole CD sectors; the rest joins the next piece, and the last piece, which has none, keeps it.
        if (cd && !last) {
            pieceLength = std::max<int64_t>(pieceLength, 0) / 588 * 588;
            boundary = previous + pieceLength;
        }
        if (pieceLength <= 0) {
            previous = std::max(previous, boundary);
            continue;
        }
        std::string name;
        if (byCueNames) {
            if (j == 0) {
                // The part before the first cue is left out; a long one is asked about first.
                if (boundary > 0.25 * rate &&
                    Messages().Confirm(InterfaceText(Text::NoCueAtStart), Sap::AskOk | Sap::AskCancel, Sap::AskOk) ==
                        Sap::AskCancel) {
                    cancelled = true;
                    break;
                }
                previous = boundary;
                // The reader counts the sound's frames, the boundary the output's.
                train.Seek(static_cast<int64_t>(std::trunc(boundary * soundRate / rate + 0.5)));
                continue;
            }
            const Sap::Cue* cue = cues.At(j - 1);
            if (!cue->name || !cue->name[0])
                continue; // its frames join the next piece
            name = CueNamedPiece(request, *cue, counter);
            info.Set(Sap::InfoTitle, name.c_str());
            name = CleanFileName(name);
        } else {
            name = request.prefix + ExpandNamePattern(request.pattern, request.hashes, request.startNumber + counter);
            if (!hasTitle)
                info.Set(Sap::InfoTitle, name.c_str());
        }
        const std::string path = folder + name + "." + extension;
        if (numberTracks)
            info.Set(Sap::InfoTrack, std::to_string(counter + 1).c_str());
        if (!produced.insert(path).second) {
            ShowWithName(path, InterfaceText(Text::DuplicateFileNames));
            break;
        }
        pieceCues.Clear();
        if (j > 0) {
            Sap::Cue first{0.0, cues.At(j - 1)->name, cues.At(j - 1)->text};
            pieceCues.Add(&first);
        }
        if (const TargetRefusal refusal = RefuseTarget(path, request.overwrite); refusal != TargetRefusal::None) {
            // The other pieces are still written: the train skips this one, and the end tells of it.
            skipped.Add(path, refusal);
            train.Seek(static_cast<int64_t>(std::trunc(boundary * soundRate / rate + 0.5)));
            previous = boundary;
            ++counter;
            continue;
        }
        if (!SaveTrainToFile(path, file.get(), format.get(), train, pieceLength)) {
            cancelled = true;
            break;
        }
        previous = boundary;
        ++counter;
        ++files;
    }
    file->Attach(nullptr, nullptr, nullptr);
    if (skipped.Empty() && files == 0 && !cancelled)
        Messages().ShowError(InterfaceText(Text::UnsplittableCues), "");
    skipped.Report();
    return files;
}
