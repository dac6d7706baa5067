// Opening a sound file: the document's storage is either the file itself, read in place, or the whole file
// decoded into a new storage for types that cannot be read at random.
#include "engine/AudioEditor.h"

#include "engine/AudioFileStorage.h"
#include "engine/Options.h"
#include "engine/SException.h"
#include "engine/Serr.h"
#include "engine/Texts.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kDecodeFrames = 32768;

class NoFileOpener : public AudioEditor::FileOpener {
public:
    Sap::AudioFile* OpenAudioFile(const SourceRef&, Sap::CueList*, Sap::InfoList*, Sap::Asker*, bool) override
    {
        throw Serr::Exception(Serr::StatusTypeNotSupported);
    }
};

class NoCueSheetReader : public AudioEditor::CueSheetReader {
public:
    void ReadCueSheet(const char*, Sap::CueList&) override {}
};

NoFileOpener noFileOpener;
NoCueSheetReader noCueSheetReader;
AudioEditor::FileOpener* installedOpener = nullptr;
AudioEditor::CueSheetReader* installedSheetReader = nullptr;

bool IsFile(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Whether reading the name is refused for want of permission (the file's own or a folder's on the way), as opposed to
// a name that leads nowhere or to something that is no sound.
bool ReadingRefused(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    return errno == EACCES || errno == EPERM;
}

} // namespace

void AudioEditor::SetFileOpener(FileOpener* opener) noexcept
{
    installedOpener = opener;
}

void AudioEditor::SetCueSheetReader(CueSheetReader* reader) noexcept
{
    installedSheetReader = reader;
}

AudioEditor::AudioEditor(const std::string& path, int storageMode, Sfx::Progress* progressOwner, bool quiet)
{
    storageMode_ = storageMode == StorageOptions ? (Options.UseRam ? StorageMemory : StorageFile) : storageMode;
    progressOwner_ = progressOwner;

    // The one open of this opening: the storage of another sound is found by the identity of the file the name
    // leads to, and everything that reads the file for this sound reads it through `source`.
    SourceRef source = SourceFile::Open(path.c_str());
    if (!source) {
        if (ReadingRefused(path))
            throw Serr::ReadRefused();
        throw Serr::Exception(Serr::StatusCannotOpen);
    }
    const FileIdentity identity = source->Identity();

    Referencer<Sap::AudioFile> file;
    Ref<AudioFileStorage> shared = FindOpenFileStorage(identity);
    if (shared) {
        source.reset();
        file = shared->SharedFile();
        if (shared->Cues())
            cues_.AssignFrom(*shared->Cues());
        if (shared->Info())
            info_ = *shared->Info();
    } else {
        FileOpener& opener = installedOpener ? *installedOpener : noFileOpener;
        file.Reset(opener.OpenAudioFile(source, &cues_, &info_, &asker_, quiet));
        source.reset(); // the file object holds it as long as it reads the file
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

    RegionRef storage = shared ? RegionRef(std::move(shared)) : OpenStorage(file, *format, path, identity);
    if (storage)
        AppendLink(RegionLink(std::move(storage)));
    closer.file = nullptr; // from here the storage (if any) owns the file object

    fileName_ = path;
    InitState();
    progressOwner_ = progressOwner;

    if (Options.UseCueFile && cues_.count == 0) {
        const std::string sheet = std::filesystem::path(path).replace_extension(".cue").string();
        CueSheetReader& reader = installedSheetReader ? *installedSheetReader : noCueSheetReader;
        if (IsFile(sheet))
            reader.ReadCueSheet(sheet.c_str(), cues_);
    }
}

RegionRef AudioEditor::OpenStorage(const Referencer<Sap::AudioFile>& file, Sap::Format& format, const std::string& path,
                                   const FileIdentity& identity)
{
    Sap::AudioFile* const object = file.Get();
    Sap::Format* const theFormat = &format;
    const uint32_t flags = GuardedCall([theFormat] { return theFormat->GetFlags(); });
    const int channels = GuardedCall([theFormat] { return theFormat->GetChannels(); });
    RegionRef storage;
    if (flags & Sap::FormatDecodeWhole) {
        // The storage starts empty and grows with the frames as they are decoded: the file's length may be a
        // count or an estimate from a header field far beyond what the data holds, and reserving it up front
        // could claim gigabytes for a file of kilobytes.
        storage = CreateStorage(0, channels, storageMode_, true);
        if (!storage)
            throw Serr::Exception(Serr::StatusInvalidParameter);
        DecodeFile(*object, *storage, channels); // a failure drops the new storage on its way out
        ReleaseGuarded([object] { object->CloseRead(); });
    } else {
        auto inPlace = MakeRegion<AudioFileStorage>(path, file, channels, identity);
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
