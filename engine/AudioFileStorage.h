// The storage of a sound read in place from its file: frames come straight from the open audio-file object on
// demand. Every live storage is in one process-wide list, so that a second document opened on the same file
// shares the storage and its open file object.
//
// A file is known by its device and inode, never by its name: two names that differ only in letter case are two
// files, and two names of one file (a link, another spelling of the folder) are one. Saving over a file replaces
// it by renaming a new file over the name; the storage keeps reading the old file through the descriptor its file
// object holds, so a storage is never detached or reopened, and after such a save the name no longer finds it.
#pragma once

#include "engine/Holders.h"
#include "engine/Region.h"
#include "sdk/Sap.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>

class AudioFileStorage : public AudioStorage {
public:
    // Shares the open file object (opened for reading); the length is its length in frames. Appends itself to the
    // open-file list.
    AudioFileStorage(std::string name, Referencer<Sap::AudioFile> file, int channels);
    ~AudioFileStorage() override;

    // Seeks the file object and reads under the storage's lock, so reader threads never interleave a seek and a
    // read. A refused seek throws status 5; a failed read throws the file object's status.
    int Read(float* frames, int64_t position, int count) override;
    // The storage is read-only: status 4.
    void Write(const float* frames, int64_t position, int count) override;

    const std::string& Name() const noexcept { return name_; }
    Sap::AudioFile* FileObject() const noexcept { return file_.Get(); }
    const Referencer<Sap::AudioFile>& SharedFile() const noexcept { return file_; }

    // Copies of the cue and information lists read when the file was opened, kept for the documents that open the
    // same file later. The storage takes over the lists (null clears) and releases them when it goes.
    void SetLists(Sap::CueList* cues, Sap::InfoList* info) noexcept;
    Sap::CueList* Cues() const noexcept { return cues_.get(); }
    Sap::InfoList* Info() const noexcept { return info_.get(); }

private:
    friend class OpenFileStorages;

    struct ListRelease {
        template <class T> void operator()(T* list) const noexcept { list->Release(); }
    };

    Referencer<Sap::AudioFile> file_;
    std::mutex lock_;
    std::string name_;
    std::unique_ptr<Sap::CueList, ListRelease> cues_;
    std::unique_ptr<Sap::InfoList, ListRelease> info_;
    // Identity of the file read, taken when the storage is made; unknown when the name could not be examined.
    bool identified_ = false;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    // Links of the open-file list.
    AudioFileStorage* previous_ = nullptr;
    AudioFileStorage* next_ = nullptr;
};

// The first live storage that reads the file the path names now (same device and inode), with a reference added
// for the caller; null when none does or the path names no file.
Ref<AudioFileStorage> FindOpenFileStorage(const char* path);
