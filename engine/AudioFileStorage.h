// The storage of a sound read in place from its file: frames come straight from the open audio-file object on
// demand. Every live storage is in one process-wide list, so that a second document opened on the same file
// shares the storage and its open file object.
//
// A file is known by its device and inode, never by its name: two names that differ only in letter case are two
// files, and two names of one file (a link, another spelling of the folder) are one. Saving over a file replaces
// it by renaming a new file over the name; the storage keeps reading the old file through the descriptor its file
// object holds, so a storage is never detached or reopened, and after such a save the name no longer finds it.
#pragma once

#include "engine/File.h"
#include "engine/Holders.h"
#include "engine/Region.h"
#include "sdk/Sap.h"

#include <cstdint>
#include <mutex>
#include <string>

class AudioFileStorage : public AudioStorage {
public:
    // Shares the open file object (opened for reading) of the file `identity` names; the length is its length in
    // frames. Appends itself to the open-file list.
    AudioFileStorage(std::string name, Referencer<Sap::AudioFile> file, int channels, const FileIdentity& identity);
    // The same for a file known only by its name: the identity is what the name leads to now.
    AudioFileStorage(std::string name, Referencer<Sap::AudioFile> file, int channels);
    ~AudioFileStorage() override;

    // Seeks the file object and reads under the storage's lock, so reader threads never interleave a seek and a
    // read. A refused seek throws status 5; a failed read throws the file object's status.
    int Read(float* frames, int64_t position, int count) override;
    // The storage is read-only: status 4.
    void Write(const float* frames, int64_t position, int count) override;

    // Where the file object keeps the frames, when it keeps them as plain 16-bit samples (see Pcm16Frames); the
    // frames below Length() lie there. Any thread.
    bool Pcm16FramesOf(Pcm16Frames& where);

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

    Referencer<Sap::AudioFile> file_;
    std::mutex lock_;
    std::string name_;
    PluginPtr<Sap::CueList> cues_;
    PluginPtr<Sap::InfoList> info_;
    // Identity of the file read; unknown when the name could not be examined.
    FileIdentity identity_;
    // Links of the open-file list.
    AudioFileStorage* previous_ = nullptr;
    AudioFileStorage* next_ = nullptr;
};

// The first live storage that reads the file of that identity (same device and inode), with a reference added for
// the caller; null when none does or the identity is unknown.
Ref<AudioFileStorage> FindOpenFileStorage(const FileIdentity& identity);
// The same for the file the path names now.
Ref<AudioFileStorage> FindOpenFileStorage(const char* path);
