// The storage of sounds that do not live in memory: a temporary file of raw float frames behind a 12-byte
// header ("SXTM", rate, channels), created with the storage and deleted when its last reference goes.
#pragma once

#include "engine/File.h"
#include "engine/Region.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class FileStorage : public AudioStorage {
public:
    static constexpr int kHeaderBytes = 12;

    // Makes a new "sxv" file in the configured temporary folder (else the system's) and writes its header.
    // Throws status 1 when no file can be created, 4 when the header cannot be written (the file is removed).
    FileStorage(int64_t capacity, int channels, int rate, bool growable);
    ~FileStorage() override;

    // Delivers only frames that were written.
    int Read(float* frames, int64_t position, int count) override;
    // Written frames where the system keeps the file's pages, through a read-only mapping of the file made on first
    // use and kept until the storage goes: a chain reads them there rather than having them copied out by a read
    // call. Null where the system maps nothing (Read delivers them then). Any thread.
    const float* View(int64_t position, int count, int& frames) override;
    // Beyond the capacity of a storage that is not growable: status 14, nothing written. A failed write
    // (a full disk) throws status 4 and leaves the length where it was, so no reader is ever offered frames
    // that are not in the file.
    void Write(const float* frames, int64_t position, int count) override;

    const std::string& Name() const noexcept { return temp_.Name(); }
    int64_t Capacity() const noexcept { return capacity_; }

    // The stretch of file each mapping covers, from a multiple of it on; a mapping reaches a page further, so that a
    // frame that starts inside its stretch always lies whole in it.
    static constexpr int64_t kWindowBytes = int64_t{1} << 26;

private:
    // The mapping of stretch w, made when first asked for; null when the system refuses one. Called under lock_.
    const char* Window(size_t w);

    // Held in use while the storage lives, so that no clean-up of stale temporary files takes it; removed with it.
    SxSys::TempFile temp_;
    File file_;
    int64_t capacity_;
    // Makes each seek-and-transfer pair atomic: a recording writes while other threads read.
    std::mutex lock_;
    bool growable_;
    // Stretch w's mapping, or null; never moved or taken away while the storage lives, so a view stays good.
    std::vector<const char*> windows_;
};
