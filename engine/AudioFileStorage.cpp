#include "engine/AudioFileStorage.h"

#include "engine/SException.h"
#include "engine/Serr.h"

#include <utility>

// The open-file list: links kept in the storages themselves, so the list needs no memory of its own and stays
// usable to the end of the process whatever order statics are destroyed in.
class OpenFileStorages {
public:
    static void Append(AudioFileStorage* storage) noexcept
    {
        std::lock_guard<std::mutex> guard(lock);
        storage->previous_ = last;
        storage->next_ = nullptr;
        (last ? last->next_ : first) = storage;
        last = storage;
    }

    static void Remove(AudioFileStorage* storage) noexcept
    {
        std::lock_guard<std::mutex> guard(lock);
        (storage->previous_ ? storage->previous_->next_ : first) = storage->next_;
        (storage->next_ ? storage->next_->previous_ : last) = storage->previous_;
        storage->previous_ = storage->next_ = nullptr;
    }

    static Ref<AudioFileStorage> Find(const FileIdentity& identity) noexcept
    {
        std::lock_guard<std::mutex> guard(lock);
        for (AudioFileStorage* s = first; s; s = s->next_) {
            // A storage whose last reference is being dropped waits here to leave the list: it is not shared.
            // Storages are found and finally dropped by the documents on the main thread, so a count seen above
            // zero here cannot fall to zero before the reference below is added.
            if (s->identity_.SameFile(identity) && s->References() > 0)
                return Ref<AudioFileStorage>::Retain(s);
        }
        return nullptr;
    }

private:
    static inline constinit std::mutex lock{};
    static inline constinit AudioFileStorage* first = nullptr;
    static inline constinit AudioFileStorage* last = nullptr;
};

AudioFileStorage::AudioFileStorage(std::string name, Referencer<Sap::AudioFile> file, int channels,
                                   const FileIdentity& identity)
    : AudioStorage(0, channels), file_(std::move(file)), name_(std::move(name)), identity_(identity)
{
    if (Sap::AudioFile* object = file_.Get()) {
        const int64_t length = GuardedCall([object] { return object->GetLength(); });
        PublishLength(length > 0 ? length : 0);
    }
    OpenFileStorages::Append(this);
}

AudioFileStorage::AudioFileStorage(std::string name, Referencer<Sap::AudioFile> file, int channels)
    : AudioFileStorage(name, std::move(file), channels, FileIdentity::OfName(name.c_str()))
{
}

AudioFileStorage::~AudioFileStorage()
{
    std::lock_guard<std::mutex> guard(lock_);
    OpenFileStorages::Remove(this);
    if (Sap::AudioFile* object = file_.Get())
        ReleaseGuarded([object] { object->CloseRead(); });
    // The last reference to the file object releases it through the release guard.
    file_.Clear();
}

int AudioFileStorage::Read(float* frames, int64_t position, int count)
{
    std::lock_guard<std::mutex> guard(lock_);
    count = ClipCount(position, count);
    Sap::AudioFile* object = file_.Get();
    if (count <= 0 || !object)
        return 0;
    if (GuardedCall([object, position] { return object->Seek(position); }) != Serr::StatusOk)
        throw Serr::Exception(Serr::StatusCannotSeek);
    // A decoder may hand out a block in several pieces: read until the request is met or the file ends.
    int delivered = 0;
    while (delivered < count) {
        float* at = frames + static_cast<int64_t>(delivered) * Channels();
        const int wanted = count - delivered;
        const int got = GuardedCall([object, at, wanted] { return object->Read(at, wanted); });
        if (got < 0)
            throw Serr::Exception(-got);
        if (got == 0)
            break;
        delivered += got < wanted ? got : wanted;
    }
    return delivered;
}

bool AudioFileStorage::Pcm16FramesOf(Pcm16Frames& where)
{
    std::lock_guard<std::mutex> guard(lock_);
    const auto* layout = dynamic_cast<const Pcm16Layout*>(file_.Get());
    return layout != nullptr && layout->Pcm16FramesOf(where) && where.channels == Channels();
}

void AudioFileStorage::Write(const float*, int64_t, int)
{
    throw Serr::Exception(Serr::StatusCannotWrite);
}

void AudioFileStorage::SetLists(Sap::CueList* cues, Sap::InfoList* info) noexcept
{
    cues_.reset(cues);
    info_.reset(info);
}

Ref<AudioFileStorage> FindOpenFileStorage(const FileIdentity& identity)
{
    return identity.known ? OpenFileStorages::Find(identity) : nullptr;
}

Ref<AudioFileStorage> FindOpenFileStorage(const char* path)
{
    return FindOpenFileStorage(FileIdentity::OfName(path));
}
