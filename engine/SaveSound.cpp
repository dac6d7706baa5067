#include "engine/SaveSound.h"

#include "engine/AudioFileStorage.h"
#include "engine/DocumentTrain.h"
#include "engine/EngineMessages.h"
#include "engine/File.h"
#include "engine/Holders.h"
#include "engine/Options.h"
#include "engine/Serr.h"
#include "engine/Texts.h"
#include "engine/Train.h"
#include "platform/system/FileReplacement.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

class NoFileTypes : public SaveFileTypes {
public:
    bool HasModule(const char*) override { return false; }
    Sap::AudioFile* CreateAudioFile(const char*, const char*) override { return nullptr; }
};

NoFileTypes defaultTypes;
SaveFileTypes* installedTypes = nullptr;
CueSheetWriter* installedCueSheets = nullptr;

SaveFileTypes& FileTypes()
{
    return installedTypes != nullptr ? *installedTypes : defaultTypes;
}

// A new target written in place: removed on every way out unless the save completed.
class NewTarget {
public:
    NewTarget() = default;
    NewTarget(const NewTarget&) = delete;
    NewTarget& operator=(const NewTarget&) = delete;
    ~NewTarget()
    {
        if (!name.empty())
            ::unlink(name.c_str());
    }
    void Keep() { name.clear(); }

    std::string name;
};

// A message box's text: the target's name, two line breaks, the message.
std::string WithTarget(const std::string& target, const char* text)
{
    return target + "\n\n" + (text != nullptr ? text : "");
}

// The full name of a path: absolute, with "." and ".." taken out.
std::string FullName(const char* path)
{
    std::error_code error;
    std::filesystem::path full = std::filesystem::absolute(path, error);
    if (error)
        return path;
    return full.lexically_normal().string();
}

void SyncFolderOf(const std::string& name)
{
    const std::string folder = std::filesystem::path(name).parent_path().string();
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd); // the rename itself reaches the disk; a refusal here loses nothing already written
        ::close(fd);
    }
}

// Drops every undo and redo record: a record added without keeping the redo list empties that list, and trimming
// to none empties the undo list.
void ClearUndoAndRedo(AudioEditor& sound)
{
    class Nothing : public AudioEditor::UndoData {
    public:
        Nothing() : UndoData(std::string()) {}
        void Undo(AudioEditor&) override {}
        void Redo(AudioEditor&) override {}
    };
    sound.AddUndo(std::make_unique<Nothing>(), false);
    sound.TrimUndo(0);
}

// Replaces the sound's samples by the file just written, opened again for reading in the new format. Throws on
// any failure, leaving the sound as it was.
void TakeWrittenFile(AudioEditor& sound, PluginPtr<Sap::AudioFile> file, Sap::Format* format, const std::string& name)
{
    file->Attach(nullptr, nullptr, nullptr);
    const int opened = file->OpenRead(name.c_str(), format);
    if (opened != 0)
        throw Serr::Exception(opened);
    const int channels = format->GetChannels();
    RegionRef storage;
    if (format->GetFlags() & Sap::FormatDecodeWhole) {
        // The whole file is decoded into storage of the sound's own.
        storage = sound.CreateStorage(0, channels, AudioEditor::StorageOptions, true);
        if (!storage)
            throw Serr::Exception(Serr::StatusNoMemory);
        std::vector<float> buffer(static_cast<size_t>(Sfx::BlockFrames) * channels);
        int64_t at = 0;
        for (;;) {
            const int got = file->Read(buffer.data(), Sfx::BlockFrames);
            if (got < 0)
                throw Serr::Exception(-got);
            if (got == 0)
                break;
            storage->Write(buffer.data(), at, got);
            at += got;
        }
    } else {
        // The storage reads the file in place from now on; a failed hand-over releases the file object.
        Referencer<Sap::AudioFile> shared;
        shared.Reset(file.release());
        storage = MakeRegion<AudioFileStorage>(name, shared, channels);
    }
    AudioEditor::ChangeScope change(sound);
    sound.SetChannels(channels);
    sound.ReplaceRange(std::move(storage), 0, sound.TotalLength(), nullptr);
}

} // namespace

void SetSaveFileTypes(SaveFileTypes* types)
{
    installedTypes = types;
}

void SetCueSheetWriter(CueSheetWriter* writer)
{
    installedCueSheets = writer;
}

// ---- the checks before anything is written ----

namespace {

// A rate the format cannot take: text 180.
bool RateRefused(AudioEditor& sound, const std::string& name, Sap::Format* format)
{
    if (!(format->GetFlags() & Sap::FormatAnyRate) || format->SetRate(sound.GetRate()) == 0)
        return false;
    Messages().ShowError(WithTarget(name, InterfaceText(Text::CannotSetRate)).c_str(), "");
    return true;
}

// More bytes than the 4 GB limit of the format: text 183.
bool TooBig(const AudioEditor& sound, const std::string& name, Sap::Format* format)
{
    if (format->GetFlags() & Sap::FormatNo4GbCheck)
        return false;
    const double bytes = static_cast<double>(format->GetBitRate()) *
                         (static_cast<double>(sound.TotalLength()) / sound.GetRate()) * 0.125;
    if (bytes <= 4294901760.0)
        return false;
    Messages().ShowError(WithTarget(name, InterfaceText(Text::TooLargeForFormat)).c_str(), "");
    return true;
}

// Information the type cannot store (the software field aside): text 184, cancelled by the user.
bool InformationRefused(AudioEditor& sound, const std::string& name, uint32_t abilities, bool warn)
{
    bool hasInfo = false;
    for (int field = 0; field < Sap::InfoFieldCount; ++field) {
        const char* text = sound.Info().Get(field);
        hasInfo = hasInfo || (field != Sap::InfoTool && text != nullptr && text[0] != '\0');
    }
    return hasInfo && !(abilities & Sap::FileStoresInfo) && warn &&
           Messages().Confirm(WithTarget(name, InterfaceText(Text::InformationNotSaved)).c_str(),
                              Sap::AskOk | Sap::AskCancel, Sap::AskOk) == Sap::AskCancel;
}

// Cues the type cannot store: a cue sheet without asking with the option set, else text 185 asks whether to write
// one. False when the user cancelled.
bool DecideCueSheet(AudioEditor& sound, const std::string& name, uint32_t abilities, bool warn, bool& writeCueSheet,
                    bool& cueSheetWithoutAsking)
{
    if (sound.Cues().count == 0 || (abilities & Sap::FileStoresCues))
        return true;
    if (Options.UseCueFile) {
        writeCueSheet = true;
        cueSheetWithoutAsking = true;
    } else if (warn) {
        const int answer = Messages().Confirm(WithTarget(name, InterfaceText(Text::CuesNotSavedQuestion)).c_str(),
                                              Sap::AskYes | Sap::AskNo | Sap::AskCancel, Sap::AskYes);
        if (answer == Sap::AskCancel)
            return false;
        writeCueSheet = answer == Sap::AskYes;
    }
    return true;
}

} // namespace

int CheckSave(AudioEditor& sound, const char* target, Sap::AudioFile* file, Sap::Format* format, bool& writeCueSheet,
              bool& cueSheetWithoutAsking)
{
    writeCueSheet = false;
    cueSheetWithoutAsking = false;
    const std::string name = target != nullptr ? target : "";
    if (RateRefused(sound, name, format) || TooBig(sound, name, format))
        return Serr::StatusCancelled;
    const uint32_t abilities = file->GetAbilities();
    const bool warn = (StartupOptions & StartupNoSaveWarnings) == 0;
    if (InformationRefused(sound, name, abilities, warn) ||
        !DecideCueSheet(sound, name, abilities, warn, writeCueSheet, cueSheetWithoutAsking))
        return Serr::StatusCancelled;
    sound.Cues().Sort();
    return Serr::StatusOk;
}

// ---- saving ----

namespace {

// What one save works on: the names, an existing target and the file that is written first.
struct SaveJob {
    std::string fullName; // the name the sound takes
    // The file actually written: a symbolic link is followed to the file it names, so the link stays a link.
    std::string target;
    bool exists = false;
    // An existing target is replaced through a temporary file beside it, removed on every way out but the rename.
    SxSys::FileReplacement replacement;
    NewTarget partial; // a new target written in place: removed again unless the save completes

    const std::string& Written() const { return exists ? replacement.Temporary() : target; }
};

// What a save makes of the place of its target: 0, 1 (links in a loop) or 9 (a file no writer replaces).
int PlaceStatus(const SxSys::ReplacementTarget& place)
{
    using Kind = SxSys::ReplacementTarget::Kind;
    if (place.kind == Kind::BadLinks)
        return Serr::StatusCannotCreate;
    return place.kind == Kind::Refused ? Serr::StatusTargetInUse : Serr::StatusOk;
}

// Looks at the target as every replacement does: an existing one must be a regular file someone may write, and a
// symbolic link is followed. 0, 1 (links in a loop) or 9.
int InspectTarget(SaveJob& job)
{
    const SxSys::ReplacementTarget place = SxSys::LookAtTarget(job.fullName);
    job.target = place.replaced;
    job.exists = place.kind == SxSys::ReplacementTarget::Kind::File;
    return PlaceStatus(place);
}

// Removes what earlier saves into the target's folder left behind and no process holds (a save killed mid-write),
// then makes the temporary file beside an existing target. 0 or 1.
int MakeTemporaryFile(SaveJob& job)
{
    RemoveStaleTempFiles(FolderPart(job.target));
    if (!job.exists)
        return Serr::StatusOk;
    return job.replacement.Begin(job.target) ? Serr::StatusOk : Serr::StatusCannotCreate;
}

// The format's copy (stamped with its module's name) and a file object of its type. 0 or the status that ends
// the save.
int MakeFileObject(Sap::Format* format, PluginPtr<Sap::Format>& clone, PluginPtr<Sap::AudioFile>& file)
{
    SaveFileTypes& types = FileTypes();
    if (format->moduleName == nullptr || !types.HasModule(format->moduleName))
        return Serr::StatusTypeNotSupported;
    clone.reset(format->Clone());
    if (!clone)
        return Serr::StatusNoMemory;
    clone->moduleName = format->moduleName;
    file.reset(types.CreateAudioFile(format->moduleName, clone->GetTypeName()));
    return file ? Serr::StatusOk : Serr::StatusTypeNotSupported;
}

// Copies the chain's output into the file object under a progress window. 0, the file object's write status, the
// chain's failure or 17 when the user cancelled.
int CopyThroughChain(AudioEditor& sound, Train& train, Sap::AudioFile& file, int channels, double frames,
                     const std::string& fullName)
{
    const std::string title = std::string(InterfaceText(Text::Save)) + " " + fullName;
    ProgressHandle progress = sound.StartProgress(title.c_str(), 0.0, frames);
    if (progress)
        progress->Show();
    std::vector<float> buffer(16384);
    const int block = static_cast<int>(buffer.size()) / std::max(std::max(channels, sound.GetChannels()), 1);
    int64_t done = 0;
    for (;;) {
        const int got = train.Read(buffer.data(), std::min(block, Sfx::BlockFrames));
        if (got < 0)
            return -got;
        if (got == 0)
            return Serr::StatusOk;
        const int status = file.Write(buffer.data(), got);
        if (status != 0)
            return status;
        done += got;
        if (progress && !progress->Update(static_cast<double>(done)))
            return Serr::StatusCancelled;
    }
}

// Opens the file object on the file to write, writes the whole sound through it and closes it. 0 or the first
// failure.
int WriteSound(AudioEditor& sound, SaveJob& job, Sap::AudioFile& file, Sap::Format& clone)
{
    if (!job.exists)
        job.partial.name = job.target;
    file.Attach(&sound.Cues(), &sound.Info(), sound.GetAsker());
    int status = file.OpenWrite(job.Written().c_str(), &clone);
    if (status != 0)
        return status;
    try {
        // The file gets floor(rate x total / sound rate) frames.
        const int64_t total = sound.TotalLength();
        const double frames =
            std::floor(static_cast<double>(clone.GetRate()) * static_cast<double>(total) / sound.GetRate());
        TrainEffect train(&sound, 0, total, nullptr);
        AdaptTrainToFormat(&train, &clone, static_cast<int64_t>(frames));
        // A stage the chain refused leaves its output short of the format's channels or rate.
        if (train.Channels() != clone.GetChannels() || train.Rate() != clone.GetRate())
            throw Serr::Exception(Serr::StatusInvalidParameter);
        status = CopyThroughChain(sound, train, file, clone.GetChannels(), frames, job.fullName);
    } catch (const Serr::Exception& e) {
        status = e.code > 0 ? e.code : Serr::StatusUnknown;
    } catch (const std::bad_alloc&) {
        status = Serr::StatusNoMemory;
    }
    const int closed = file.CloseWrite();
    return status != 0 ? status : closed;
}

// Puts the written file in place: flushed, and when it replaces a file, given that file's permissions and renamed
// over it. 0, 4 when the flush fails, 9 when the rename does.
int PutInPlace(SaveJob& job)
{
    if (!(job.exists ? job.replacement.Finish() : SxSys::FlushFile(job.Written())))
        return Serr::StatusCannotWrite;
    if (job.exists && !job.replacement.PutInPlace())
        return Serr::StatusTargetInUse;
    job.partial.Keep();
    SyncFolderOf(job.target);
    return Serr::StatusOk;
}

// Whether the sound's own file name now names the file just written (the same name, or a link to it).
bool WroteOwnFile(const AudioEditor& sound, const SaveJob& job)
{
    std::error_code error;
    return !sound.GetFileName().empty() && std::filesystem::equivalent(sound.GetFileName(), job.target, error);
}

// The sound stays as it was, with its name and format, after a save in another rate or channel count that it did not
// take. Its own file no longer holds it when that was the file written, and edits saved only in the other file are
// in no file of its own: either way it is modified, so that closing it asks.
void KeepUnadopted(AudioEditor& sound, const SaveJob& job, bool wasModified)
{
    if (wasModified || WroteOwnFile(sound, job))
        sound.SetModified(true);
}

// The sound takes the written file's format and name; when its rate or channels differ, text 145 asks first and
// the sound's samples are replaced by the written file (text 172 when that fails, and nothing is adopted).
void AdoptWrittenFile(AudioEditor& sound, const SaveJob& job, Sap::Format* format, PluginPtr<Sap::Format> clone,
                      PluginPtr<Sap::AudioFile> file, bool wasModified)
{
    const int rate = clone->GetRate();
    const int channels = clone->GetChannels();
    const bool differs = rate != sound.GetRate() || channels != sound.GetChannels();
    if (differs) {
        if (Messages().Confirm(InterfaceText(Text::UpdateWindowQuestion), Sap::AskYes | Sap::AskNo, Sap::AskYes) !=
            Sap::AskYes) {
            KeepUnadopted(sound, job, wasModified);
            return;
        }
        try {
            TakeWrittenFile(sound, std::move(file), clone.get(), job.fullName);
        } catch (...) {
            Messages().ShowError(InterfaceText(Text::CannotUpdateWindow), "");
            KeepUnadopted(sound, job, wasModified);
            return;
        }
    }
    if (rate != sound.GetRate()) {
        sound.SetRate(rate);
        sound.SetStart(0);
        sound.SetFinish(sound.TotalLength());
    }
    sound.SetCursorPosition(0);
    sound.SetChannelSelection(-1);
    clone->moduleName = format->moduleName;
    sound.SetFormat(clone.release());
    sound.SetFileName(job.fullName);
}

void WriteCueSheetBeside(AudioEditor& sound, const std::string& fullName, bool withoutAsking)
{
    if (installedCueSheets == nullptr)
        return;
    std::string sheet = std::filesystem::path(fullName).replace_extension(".cue").string();
    installedCueSheets->WriteCueSheet(sound, sheet, withoutAsking);
}

} // namespace

int SaveSoundAs(AudioEditor& sound, const char* path, Sap::Format* format, bool adopt)
{
    if (path == nullptr || path[0] == '\0' || format == nullptr)
        return Serr::StatusInvalidParameter;
    SaveJob job;
    job.fullName = FullName(path);
    sound.SetNewSound(false);
    int status = InspectTarget(job);
    if (status == 0)
        status = MakeTemporaryFile(job);
    if (status != 0)
        return status;
    PluginPtr<Sap::Format> clone;
    PluginPtr<Sap::AudioFile> file;
    status = MakeFileObject(format, clone, file);
    if (status != 0)
        return status;
    bool writeCueSheet = false;
    bool cueSheetWithoutAsking = false;
    status = CheckSave(sound, job.fullName.c_str(), file.get(), clone.get(), writeCueSheet, cueSheetWithoutAsking);
    if (status != 0)
        return status;
    status = WriteSound(sound, job, *file, *clone);
    if (status != 0)
        return status;
    status = PutInPlace(job);
    if (status != 0)
        return status;

    const bool wasModified = sound.IsModified();
    ClearUndoAndRedo(sound);
    sound.SetModified(false);
    if (adopt)
        AdoptWrittenFile(sound, job, format, std::move(clone), std::move(file), wasModified);
    if (writeCueSheet)
        WriteCueSheetBeside(sound, job.fullName, cueSheetWithoutAsking);
    return Serr::StatusOk;
}

int SaveTargetStatus(const char* path)
{
    if (path == nullptr || path[0] == '\0')
        return Serr::StatusInvalidParameter;
    const SxSys::ReplacementTarget place = SxSys::LookAtTarget(FullName(path));
    if (place.kind != SxSys::ReplacementTarget::Kind::None)
        return PlaceStatus(place);
    // A new file is made in the folder of the file the name leads to (a link's target may be elsewhere).
    const std::string folder = FolderPart(place.replaced);
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || ::access(folder.c_str(), W_OK | X_OK) != 0)
        return Serr::StatusCannotCreate;
    return Serr::StatusOk;
}

int SaveSound(AudioEditor& sound)
{
    return SaveSoundAs(sound, sound.GetFileName().c_str(), sound.GetFormat(), false);
}
