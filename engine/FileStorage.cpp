#include "engine/FileStorage.h"

#include "engine/Options.h"
#include "engine/Serr.h"
#include "platform/system/ByteOrder.h"
#include "platform/system/PosixFile.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Transfers are split so that a byte count always fits the file object's int.
constexpr int kChunkBytes = 1 << 24;

// How far each mapping reaches past its stretch: a page, more than any frame.
constexpr int64_t kWindowSlack = 4096;

} // namespace

FileStorage::FileStorage(int64_t capacity, int channels, int rate, bool growable)
    : AudioStorage(0, channels), capacity_(capacity), growable_(growable)
{
    // A failure below leaves the constructor through an exception, and the temporary file's own destructor removes
    // it.
    const std::string& folder = Options.TempoararyFolder;
    RemoveDeferredStaleSampleFiles();
    temp_ = CreateTempFile("sxv", folder.empty() ? nullptr : folder.c_str());
    if (temp_.Empty() || !file_.Create(temp_.Name().c_str()))
        throw Serr::Exception(Serr::StatusCannotCreate);

    uint8_t header[kHeaderBytes] = {'S', 'X', 'T', 'M'};
    SxSys::PutLe32(header + 4, static_cast<uint32_t>(rate));
    SxSys::PutLe32(header + 8, static_cast<uint32_t>(channels));
    if (file_.Write(header, kHeaderBytes) != kHeaderBytes)
        throw Serr::Exception(Serr::StatusCannotWrite);
    file_.throwing = 1;
}

FileStorage::~FileStorage()
{
    for (const char* window : windows_)
        SxSys::Unmap(window, static_cast<size_t>(kWindowBytes + kWindowSlack));
    // Closed before the temporary file goes with its hold.
    file_.Close();
}

int FileStorage::Read(float* frames, int64_t position, int count)
{
    const std::lock_guard<std::mutex> hold(lock_);
    count = ClipCount(position, count);
    if (count == 0)
        return 0;
    const int frameBytes = Channels() * static_cast<int>(sizeof(float));
    const int64_t at = kHeaderBytes + position * frameBytes;
    const int64_t bytes = static_cast<int64_t>(count) * frameBytes;
    int64_t done = 0;
    while (done < bytes) {
        const int piece = static_cast<int>(std::min<int64_t>(bytes - done, kChunkBytes));
        // One positioned read rather than a seek and a read: a sound read across many links makes one call per
        // piece of a link, and on a virtual machine each call into the system costs more than the copy.
        const int got = SxSys::ReadCompleteAt(file_.handle, reinterpret_cast<char*>(frames) + done, piece, at + done);
        if (got < 0)
            throw Serr::Exception(Serr::StatusCannotRead);
        if (got == 0)
            break;
        done += got;
        if (got < piece)
            break;
    }
    return static_cast<int>(done / frameBytes);
}

const char* FileStorage::Window(size_t w)
{
    if (w >= windows_.size())
        windows_.resize(w + 1, nullptr);
    if (!windows_[w])
        windows_[w] = static_cast<const char*>(SxSys::MapForReading(
            file_.handle, static_cast<int64_t>(w) * kWindowBytes, static_cast<size_t>(kWindowBytes + kWindowSlack)));
    return windows_[w];
}

const float* FileStorage::View(int64_t position, int count, int& frames)
{
    frames = 0;
    count = ClipCount(position, count);
    if (count == 0)
        return nullptr;
    const int64_t frameBytes = Channels() * static_cast<int64_t>(sizeof(float));
    const int64_t at = kHeaderBytes + position * frameBytes;
    const int64_t w = at / kWindowBytes;
    const char* window = nullptr;
    try {
        const std::lock_guard<std::mutex> hold(lock_);
        window = Window(static_cast<size_t>(w));
    } catch (const std::bad_alloc&) {
        // No room to note a mapping: Read delivers the frames.
    }
    if (!window)
        return nullptr;
    // Frames below the length are in the file (their write came before the length moved), so the mapping holds them.
    const int64_t inWindow = at - w * kWindowBytes;
    frames = static_cast<int>(std::min<int64_t>(count, (kWindowBytes + kWindowSlack - inWindow) / frameBytes));
    return reinterpret_cast<const float*>(window + inWindow);
}

void FileStorage::Write(const float* frames, int64_t position, int count)
{
    if (count <= 0)
        return;
    if (position < 0)
        throw Serr::Exception(Serr::StatusOutOfRange);
    const int64_t end = position + count;
    if (end > capacity_ && !growable_)
        throw Serr::Exception(Serr::StatusOutOfRange);

    const std::lock_guard<std::mutex> hold(lock_);
    const int frameBytes = Channels() * static_cast<int>(sizeof(float));
    file_.Seek(kHeaderBytes + position * frameBytes, File::Begin);
    const int64_t bytes = static_cast<int64_t>(count) * frameBytes;
    int64_t done = 0;
    // Frames of the pieces that reached the file count even when a later piece fails.
    auto publish = [&] {
        const int64_t written = position + done / frameBytes;
        if (written > capacity_)
            capacity_ = written;
        if (written > Length())
            PublishLength(written);
    };
    try {
        while (done < bytes) {
            const int piece = static_cast<int>(std::min<int64_t>(bytes - done, kChunkBytes));
            if (file_.Write(reinterpret_cast<const char*>(frames) + done, piece) != piece)
                throw Serr::Exception(Serr::StatusCannotWrite);
            done += piece;
        }
    } catch (...) {
        publish();
        throw;
    }
    publish();
}
