// Opening a sound file: the document's storage is either the file itself, read in place, or the whole file
// decoded into a new storage for types that cannot be read at random.
#include "engine/AudioEditor.h"

#include "engine/AudioFileStorage.h"
#include "engine/Options.h"
#include "engine/SException.h"
#include "engine/Serr.h"
#include "engine/Texts.h"

#include <filesystem>
#include <memory>
#include <new>
#include <sys/stat.h>

namespace {

constexpr int kDecodeFrames = 32768;

AudioEditor::FileOpener fileOpener = nullptr;
AudioEditor::CueSheetReader cueSheetReader = nullptr;

bool IsFile(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

void AudioEditor::SetFileOpener(FileOpener opener) noexcept
{
    fileOpener = opener;
}

void AudioEditor::SetCueSheetReader(CueSheetReader reader) noexcept
{
    cueSheetReader = reader;
}

AudioEditor::AudioEditor(const std::string& path, int storageMode, Sfx::Progress* progressOwner, bool quiet)
{
    storageMode_ = storageMode == StorageOptions ? (Options.UseRam ? StorageMemory : StorageFile) : storageMode;
    progressOwner_ = progressOwner;

    Referencer<Sap::AudioFile> file;
    Ref<AudioFileStorage> shared = FindOpenFileStorage(path.c_str());
    if (shared) {
        file = shared->SharedFile();
        if (shared->Cues())
            cues_.AssignFrom(*shared->Cues());
        if (shared->Info())
            info_ = *shared->Info();
    } else {
        if (!fileOpener)
            throw Serr::Exception(Serr::StatusTypeNotSupported);
        file.Reset(fileOpener(path.c_str(), &cues_, &info_, &asker_, quiet));
        if (!file)
            throw Serr::Exception(Serr::StatusCannotOpen);
    }
    Sap::AudioFile* const object = file.Get();
    // Closes the file object for reading when this constructor fails while it is the sound's own.
    struct CloseOnFailure {
        Referencer<Sap::AudioFile>* file;
        ~CloseOnFailure()
        {
            if (file && file->Get()) {
                Sap::AudioFile* const object = file->Get();
                ReleaseGuarded([object] { object->CloseRead(); });
            }
        }
    } closer{shared ? nullptr : &file};

    Sap::Format* const format = GuardedCall([object] { return object->GetFormat(); });
    if (!format)
        throw Serr::Exception(Serr::StatusNoMemory);
    format_.Reset(format);
    channels_ = GuardedCall([format] { return format->GetChannels(); });
    rate_ = GuardedCall([format] { return format->GetRate(); });
    format->moduleName = object->moduleName;
    if (rate_ <= 0 || channels_ <= 0)
        throw Serr::Exception(Serr::StatusInvalidParameter);
    if (channels_ > 2)
        throw Serr::Exception(Serr::StatusFormatNotSupported);

    RegionRef storage = shared ? RegionRef(std::move(shared)) : OpenStorage(file, *format, path);
    if (storage)
        AppendLink(RegionLink(std::move(storage)));
    closer.file = nullptr; // from here the storage (if any) owns the file object

    fileName_ = path;
    InitState();
    progressOwner_ = progressOwner;

    if (Options.UseCueFile && cues_.count == 0 && cueSheetReader) {
        const std::string sheet = std::filesystem::path(path).replace_extension(".cue").string();
        if (IsFile(sheet))
            cueSheetReader(sheet.c_str(), cues_);
    }
}

RegionRef AudioEditor::OpenStorage(const Referencer<Sap::AudioFile>& file, Sap::Format& format, const std::string& path)
{
    Sap::AudioFile* const object = file.Get();
    Sap::Format* const theFormat = &format;
    const uint32_t flags = GuardedCall([theFormat] { return theFormat->GetFlags(); });
    const int channels = GuardedCall([theFormat] { return theFormat->GetChannels(); });
    RegionRef storage;
    if (flags & Sap::FormatDecodeWhole) {
        const int64_t length = std::max<int64_t>(0, GuardedCall([object] { return object->GetLength(); }));
        storage = CreateStorage(length, channels, storageMode_, (flags & Sap::FormatLengthEstimate) != 0);
        if (!storage)
            throw Serr::Exception(Serr::StatusInvalidParameter);
        DecodeFile(*object, *storage, channels); // a failure drops the new storage on its way out
        ReleaseGuarded([object] { object->CloseRead(); });
    } else {
        auto inPlace = MakeRegion<AudioFileStorage>(path, file, channels);
        // The lists as the file delivered them, for a second sound opened on the same file.
        auto cues = std::make_unique<SXCueList>(cues_);
        auto info = std::make_unique<SXInfoList>(info_);
        inPlace->SetLists(cues.release(), info.release());
        storage = std::move(inPlace);
    }
    if (storage->Length() == 0)
        return nullptr;
    return storage;
}

void AudioEditor::DecodeFile(Sap::AudioFile& file, Region& storage, int channels)
{
    Heap<float> buffer(kDecodeFrames * channels);
    Sap::AudioFile* const object = &file;
    const int64_t length = GuardedCall([object] { return object->GetLength(); });
    ProgressHandle progress = StartProgress(InterfaceText(Text::Decompress), 0.0, static_cast<double>(length));
    if (progress)
        progress->Show();
    int64_t position = 0;
    float* const frames = buffer.items;
    for (;;) {
        const int n = GuardedCall([object, frames] { return object->Read(frames, kDecodeFrames); });
        if (n < 0)
            throw Serr::Exception(-n);
        if (n == 0)
            break;
        storage.Write(frames, position, n);
        position += n;
        if (progress && !progress->Update(static_cast<double>(position)))
            throw Serr::Exception(Serr::StatusCancelled);
    }
}
