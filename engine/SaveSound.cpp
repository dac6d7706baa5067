#include "engine/SaveSound.h"

#include "engine/AudioFileStorage.h"
#include "engine/DocumentTrain.h"
#include "engine/EngineMessages.h"
#include "engine/File.h"
#include "engine/Holders.h"
#include "engine/Options.h"
#include "engine/Resample.h"
#include "engine/Serr.h"
#include "engine/Texts.h"
#include "engine/Transform.h"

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

struct PluginRelease {
    template <class T> void operator()(T* object) const noexcept
    {
        if (object != nullptr)
            object->Release();
    }
};
template <class T> using Owned = std::unique_ptr<T, PluginRelease>;

// The temporary file of a save: removed on every way out unless it was renamed over the target.
class TemporaryFile {
public:
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile()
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

// Flushes a written file to the disk; false when the system refuses.
bool SyncFile(const std::string& name)
{
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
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

// Appends a stage the chain takes over; a refused stage is destroyed and status 20 raised.
void AppendStage(Train& train, std::unique_ptr<Sfx::Transform> stage)
{
    if (!train.Append(stage.get()))
        throw Serr::Exception(Serr::StatusInvalidParameter);
    stage.release();
}

// Replaces the sound's samples by the file just written, opened again for reading in the new format. Throws on
// any failure, leaving the sound as it was.
void TakeWrittenFile(AudioEditor& sound, Owned<Sap::AudioFile> file, Sap::Format* format, const std::string& name)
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

int CheckSave(AudioEditor& sound, const char* target, Sap::AudioFile* file, Sap::Format* format, bool& writeCueSheet,
              bool& cueSheetWithoutAsking)
{
    writeCueSheet = false;
    cueSheetWithoutAsking = false;
    const std::string name = target != nullptr ? target : "";
    const uint32_t flags = format->GetFlags();
    if ((flags & Sap::FormatAnyRate) && format->SetRate(sound.GetRate()) != 0) {
        Messages().ShowError(WithTarget(name, InterfaceText(180)).c_str(), "");
        return Serr::StatusCancelled;
    }
    if (!(flags & Sap::FormatNo4GbCheck)) {
        const double bytes = static_cast<double>(format->GetBitRate()) *
                             (static_cast<double>(sound.TotalLength()) / sound.GetRate()) * 0.125;
        if (bytes > 4294901760.0) {
            Messages().ShowError(WithTarget(name, InterfaceText(183)).c_str(), "");
            return Serr::StatusCancelled;
        }
    }
    const uint32_t abilities = file->GetAbilities();
    const bool warn = (StartupOptions & StartupNoSaveWarnings) == 0;
    bool hasInfo = false;
    for (int field = 0; field < Sap::InfoFieldCount; ++field) {
        const char* text = sound.Info().Get(field);
        hasInfo = hasInfo || (field != Sap::InfoTool && text != nullptr && text[0] != '\0');
    }
    if (hasInfo && !(abilities & Sap::FileStoresInfo) && warn &&
        Messages().Confirm(WithTarget(name, InterfaceText(184)).c_str(), Sap::AskOk | Sap::AskCancel, Sap::AskOk) ==
            Sap::AskCancel)
        return Serr::StatusCancelled;
    if (sound.Cues().count > 0 && !(abilities & Sap::FileStoresCues)) {
        if (Options.UseCueFile) {
            writeCueSheet = true;
            cueSheetWithoutAsking = true;
        } else if (warn) {
            const int answer = Messages().Confirm(WithTarget(name, InterfaceText(185)).c_str(),
                                                  Sap::AskYes | Sap::AskNo | Sap::AskCancel, Sap::AskYes);
            if (answer == Sap::AskCancel)
                return Serr::StatusCancelled;
            writeCueSheet = answer == Sap::AskYes;
        }
    }
    sound.Cues().Sort();
    return Serr::StatusOk;
}

int SaveSoundAs(AudioEditor& sound, const char* path, Sap::Format* format, bool adopt)
{
    if (path == nullptr || path[0] == '\0' || format == nullptr)
        return Serr::StatusInvalidParameter;
    const std::string fullName = FullName(path);
    sound.SetNewSound(false);

    // The file actually replaced: a symbolic link is followed to its target, which is renamed over, so the link
    // stays a link.
    std::string target = fullName;
    TemporaryFile temporary;
    struct stat existing {};
    const bool exists = ::stat(fullName.c_str(), &existing) == 0;
    if (exists) {
        // A file nobody may write counts as read-only, also for a user whom the system would let write it.
        if (!S_ISREG(existing.st_mode) || (existing.st_mode & 0222) == 0 || ::access(fullName.c_str(), W_OK) != 0)
            return Serr::StatusTargetInUse;
        if (char* resolved = ::realpath(fullName.c_str(), nullptr)) {
            target = resolved;
            std::free(resolved);
        }
        temporary.name = MakeTempFileName(target);
        if (temporary.name.empty())
            return Serr::StatusCannotCreate;
    }
    const std::string written = exists ? temporary.name : fullName;

    SaveFileTypes& types = FileTypes();
    if (format->moduleName == nullptr || !types.HasModule(format->moduleName))
        return Serr::StatusTypeNotSupported;
    Owned<Sap::Format> clone(format->Clone());
    if (!clone)
        return Serr::StatusNoMemory;
    clone->moduleName = format->moduleName;
    Owned<Sap::AudioFile> file(types.CreateAudioFile(format->moduleName, clone->GetTypeName()));
    if (!file)
        return Serr::StatusTypeNotSupported;

    bool writeCueSheet = false;
    bool cueSheetWithoutAsking = false;
    int status = CheckSave(sound, fullName.c_str(), file.get(), clone.get(), writeCueSheet, cueSheetWithoutAsking);
    if (status != 0)
        return status;

    // A new target is written in place; remove it again unless the save completes.
    TemporaryFile partial;
    if (!exists)
        partial.name = fullName;
    file->Attach(&sound.Cues(), &sound.Info(), sound.GetAsker());
    status = file->OpenWrite(written.c_str(), clone.get());
    if (status != 0)
        return status;

    const int64_t total = sound.TotalLength();
    const int soundRate = sound.GetRate();
    const int rate = clone->GetRate();
    const int channels = clone->GetChannels();
    try {
        // The file gets floor(rate x total / sound rate) frames.
        const double frames = std::floor(static_cast<double>(rate) * static_cast<double>(total) / soundRate);
        TrainEffect train(&sound, 0, total, nullptr);
        if (channels < sound.GetChannels())
            AppendStage(train, std::make_unique<TransformToMono>(2));
        if (rate != soundRate)
            AppendStage(train, std::make_unique<TransformResample>(soundRate, rate, static_cast<int64_t>(frames)));
        if (channels > sound.GetChannels())
            AppendStage(train, std::make_unique<TransformToStereo>());

        const std::string title = std::string(InterfaceText(31)) + " " + fullName;
        ProgressHandle progress = sound.StartProgress(title.c_str(), 0.0, frames);
        if (progress)
            progress->Show();
        std::vector<float> buffer(16384);
        const int block = static_cast<int>(buffer.size()) / std::max(std::max(channels, sound.GetChannels()), 1);
        int64_t done = 0;
        for (;;) {
            const int got = train.Read(buffer.data(), std::min(block, Sfx::BlockFrames));
            if (got < 0) {
                status = -got;
                break;
            }
            if (got == 0)
                break;
            status = file->Write(buffer.data(), got);
            if (status != 0)
                break;
            done += got;
            if (progress && !progress->Update(static_cast<double>(done))) {
                status = Serr::StatusCancelled;
                break;
            }
        }
    } catch (const Serr::Exception& e) {
        status = e.code > 0 ? e.code : Serr::StatusUnknown;
    } catch (const std::bad_alloc&) {
        status = Serr::StatusNoMemory;
    }
    const int closed = file->CloseWrite();
    if (status == 0)
        status = closed;
    if (status != 0)
        return status;

    if (!SyncFile(written))
        return Serr::StatusCannotWrite;
    if (exists) {
        ::chmod(written.c_str(), existing.st_mode & 07777);
        if (::rename(written.c_str(), target.c_str()) != 0)
            return Serr::StatusTargetInUse;
        temporary.Keep();
    }
    partial.Keep();
    SyncFolderOf(target);

    ClearUndoAndRedo(sound);
    sound.SetModified(false);

    if (adopt) {
        const bool differs = rate != soundRate || channels != sound.GetChannels();
        bool take = true;
        if (differs)
            take = Messages().Confirm(InterfaceText(145), Sap::AskYes | Sap::AskNo, Sap::AskYes) == Sap::AskYes;
        if (take && differs) {
            try {
                TakeWrittenFile(sound, std::move(file), clone.get(), fullName);
            } catch (...) {
                Messages().ShowError(InterfaceText(172), "");
                take = false;
            }
        }
        if (take) {
            if (rate != soundRate) {
                sound.SetRate(rate);
                sound.SetStart(0);
                sound.SetFinish(sound.TotalLength());
            }
            sound.SetCursorPosition(0);
            sound.SetChannelSelection(-1);
            clone->moduleName = format->moduleName;
            sound.SetFormat(clone.release());
            sound.SetFileName(fullName);
        }
    }

    if (writeCueSheet && installedCueSheets != nullptr) {
        std::string sheet = std::filesystem::path(fullName).replace_extension(".cue").string();
        installedCueSheets->WriteCueSheet(sound, sheet, cueSheetWithoutAsking);
    }
    return Serr::StatusOk;
}

int SaveSound(AudioEditor& sound)
{
    return SaveSoundAs(sound, sound.GetFileName().c_str(), sound.GetFormat(), false);
}
