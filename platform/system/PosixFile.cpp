/*
 * Wraps POSIX descriptors for opening, reading, writing, mapping, temporary files and folder
 * clean-up, reporting failure through return values. Sharing rests on advisory flock locks: an
 * open takes one without waiting, and it lasts until the descriptor is closed. TempFile objects
 * also enter their file's device and inode in a list guarded by heldLock, which the open functions
 * consult so that this process can reopen what it already holds. RemoveUnheldFiles relies on the
 * same locks to tell abandoned temporary files from those in use.
 */
#include "platform/system/PosixFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace SxSys {
namespace {

// Tries the lock without waiting: LOCK_NB makes a conflict fail at once. Only ShareExclusive asks
// for an exclusive lock, any other share value for a shared one. A flock lock belongs to one open
// of the file, so a second open in the same process conflicts just as one from another process
// would.
bool Lock(int fd, int share) noexcept
{
    const int operation = (share == ShareExclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    int rc;
    do {
        rc = flock(fd, operation);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

// The files this process holds through TempFile objects, by device and inode: its own opens of them take no lock,
// which the hold would refuse.
struct FileId {
    uint64_t device;
    uint64_t inode;
    bool operator==(const FileId&) const = default;
};

// Guards the list that HeldFiles returns; each reader and writer of the list takes it first.
std::mutex heldLock;
std::vector<FileId>& HeldFiles()
{
    // Never destroyed: a storage that another static object keeps (the clipboard sound) lets its file go at exit,
    // after function statics made later than that object are gone.
    static auto* held = new std::vector<FileId>();
    return *held;
}

FileId IdOf(const struct stat& info) noexcept
{
    return FileId{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

bool HeldHere(const struct stat& info) noexcept
{
    const std::lock_guard<std::mutex> hold(heldLock);
    const std::vector<FileId>& held = HeldFiles();
    return std::find(held.begin(), held.end(), IdOf(info)) != held.end();
}

// mkstemp's alphabet: letters and digits.
bool IsUniqueName(const std::string& name, const std::string& prefix) noexcept
{
    // Six is the length of the XXXXXX part that mkostemp fills in: with prefix "sxw", "sxwA1b2C3"
    // matches, while "sxw12345" is one character short.
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    for (size_t i = prefix.size(); i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
            return false;
        }
    }
    return true;
}

std::string WithSlash(const std::string& folder)
{
    // An empty folder stays empty; adding a slash would turn it into the root.
    return folder.empty() || folder.back() == '/' ? folder : folder + '/';
}

} // namespace

int OpenExisting(const char* name, bool read, bool write, int share) noexcept
{
    if (name == nullptr || (!read && !write)) {
        return -1;
    }
    const int access = read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    const int fd = open(name, access | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    struct stat info {};
    // open accepts a folder for reading, so folders are turned away here. The held check comes
    // before the lock because the exclusive lock of a TempFile would refuse this second open; for
    // such a file `share` has no effect.
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode) || (!HeldHere(info) && !Lock(fd, share))) {
        close(fd);
        return -1;
    }
    return fd;
}

int CreateTruncated(const char* name) noexcept
{
    if (name == nullptr) {
        return -1;
    }
    // Not O_TRUNC: a file somebody else holds must not lose its contents before we know we may have it.
    const int fd = open(name, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        return -1;
    }
    struct stat info {};
    // The order of the conditions matters: ftruncate runs only when this process already holds the
    // file or has just locked it.
    if (fstat(fd, &info) != 0 || (!HeldHere(info) && !Lock(fd, ShareExclusive)) || ftruncate(fd, 0) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool CloseDescriptor(int fd) noexcept
{
    // Linux frees the descriptor even when close reports EINTR, so it is never retried.
    return close(fd) == 0;
}

int64_t SeekDescriptor(int fd, int64_t offset, int origin) noexcept
{
    // Origins 0, 1 and 2 mean start, current position and end; any other value ends in EINVAL
    // without a seek.
    const int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
    if (whence < 0) {
        errno = EINVAL;
        return -1;
    }
    static_assert(sizeof(off_t) == 8, "file positions must be 64-bit");
    return static_cast<int64_t>(lseek(fd, static_cast<off_t>(offset), whence));
}

// Repeats read until `count` bytes have arrived, since one call may deliver fewer. Asked for 10,
// reads of 6 and 4 give 10, while 6 followed by end of file gives 6. An error returns -1 even
// after some bytes were read, and the file position has then already moved.
int ReadComplete(int fd, void* buffer, int count) noexcept
{
    if (count < 0 || (buffer == nullptr && count > 0)) {
        return -1;
    }
    auto* bytes = static_cast<char*>(buffer);
    int done = 0;
    while (done < count) {
        const ssize_t n = read(fd, bytes + done, static_cast<size_t>(count - done));
        if (n < 0) {
            if (errno == EINTR) {
                // The interrupted call moved no bytes, so the same request is made again.
                continue;
            }
            return -1;
        }
        if (n == 0) {
            break; // end of file
        }
        done += static_cast<int>(n);
    }
    return done;
}

const void* MapForReading(int fd, int64_t offset, size_t bytes) noexcept
{
    // mmap refuses a length of zero. The offset also has to be a multiple of the page size, or
    // mmap fails and the answer is null.
    if (fd < 0 || offset < 0 || bytes == 0) {
        return nullptr;
    }
    // The mapping stays valid after fd is closed. The length is not compared with the file's size:
    // touching a page wholly past the end raises SIGBUS, so callers have to stay within the file.
    void* const at = mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(offset));
    return at == MAP_FAILED ? nullptr : at;
}

void Unmap(const void* at, size_t bytes) noexcept
{
    if (at != nullptr) {
        // `bytes` has to be the length given to MapForReading, as it is not stored anywhere.
        munmap(const_cast<void*>(at), bytes);
    }
}

// Works like ReadComplete, but pread leaves the descriptor's own position alone, so reads at
// different places do not disturb each other. Starting at 1000, a first piece of 300 bytes makes
// the next one start at 1300.
int ReadCompleteAt(int fd, void* buffer, int count, int64_t position) noexcept
{
    if (count < 0 || position < 0 || (buffer == nullptr && count > 0)) {
        return -1;
    }
    auto* bytes = static_cast<char*>(buffer);
    int done = 0;
    while (done < count) {
        const ssize_t n =
            pread(fd, bytes + done, static_cast<size_t>(count - done), static_cast<off_t>(position + done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (n == 0) {
            break; // end of file
        }
        done += static_cast<int>(n);
    }
    return done;
}

namespace {

void Describe(const struct stat& info, FileStatus& status) noexcept
{
    status.device = static_cast<uint64_t>(info.st_dev);
    status.inode = static_cast<uint64_t>(info.st_ino);
    status.size = static_cast<int64_t>(info.st_size);
    status.folder = S_ISDIR(info.st_mode);
}

} // namespace

bool StatusOfDescriptor(int fd, FileStatus& status) noexcept
{
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        return false;
    }
    Describe(info, status);
    return true;
}

bool StatusOfName(const char* name, FileStatus& status) noexcept
{
    struct stat info {};
    // stat follows symbolic links, so the status is that of the target, and a dangling link
    // answers false.
    if (name == nullptr || stat(name, &info) != 0) {
        return false;
    }
    Describe(info, status);
    return true;
}

namespace {

// Null means that writes go straight to the system. The hook is not owned here.
std::atomic<WriteHook*> installedWriteHook{nullptr};

ssize_t WriteSome(int fd, const void* bytes, size_t count) noexcept
{
    if (WriteHook* hook = installedWriteHook.load(std::memory_order_acquire)) {
        // A hook has to answer as write does, with a byte count or with a negative value and errno
        // set, because WriteComplete acts on both.
        return hook->Write(fd, bytes, count);
    }
    return write(fd, bytes, count);
}

} // namespace

WriteHook* SetWriteHook(WriteHook* hook) noexcept
{
    // Handing back the previous hook lets the caller restore it later. The exchange does not wait
    // for a write already inside the old hook, so that one has to outlive such calls.
    return installedWriteHook.exchange(hook, std::memory_order_acq_rel);
}

int WriteComplete(int fd, const void* buffer, int count) noexcept
{
    if (count < 0 || (buffer == nullptr && count > 0)) {
        return -1;
    }
    const auto* bytes = static_cast<const char*>(buffer);
    int done = 0;
    while (done < count) {
        const ssize_t n = WriteSome(fd, bytes + done, static_cast<size_t>(count - done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (n == 0) {
            // Zero bytes taken for a non-empty request would make the loop spin forever, so it is
            // reported as a full disk.
            errno = ENOSPC;
            return -1;
        }
        done += static_cast<int>(n);
    }
    return done;
}

std::string SystemTempFolder()
{
    std::string folder;
    const char* tmpdir = std::getenv("TMPDIR");
    // TMPDIR counts only when it names an existing folder. The result ends in a slash either way,
    // so a file name can be appended directly.
    if (tmpdir != nullptr && *tmpdir != '\0' && IsFolder(tmpdir)) {
        folder = tmpdir;
    } else {
        folder = "/tmp";
    }
    if (folder.back() != '/') {
        folder += '/';
    }
    return folder;
}

std::string UserCacheFolder()
{
    // Relative paths in the variable are to be ignored, as if it were unset.
    std::string folder;
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && cache[0] == '/') {
        folder = cache;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        folder = std::string(home) + "/.cache";
    } else {
        return {};
    }
    folder += "/sonatrix";
    // Creates each missing level in turn, starting past the root slash: "/home/u/.cache/sonatrix"
    // tries "/home", "/home/u", "/home/u/.cache" and then the whole path, when find answers npos.
    // Levels that exist give EEXIST and are passed over; new ones are open to the user alone.
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            return {};
        }
        if (slash == std::string::npos) {
            break;
        }
    }
    // EEXIST is also the answer for a plain file of that name, hence the last check.
    return IsFolder(folder.c_str()) ? folder : std::string();
}

TempFile::TempFile(TempFile&& other) noexcept
    : name_(std::move(other.name_)), fd_(other.fd_), device_(other.device_), inode_(other.inode_)
{
    // An empty name and a descriptor of -1 make the moved-from object's destructor do nothing. The
    // entry in the held list stays, since the file is still held, now by this object.
    other.name_.clear();
    other.fd_ = -1;
}

TempFile& TempFile::operator=(TempFile&& other) noexcept
{
    if (this != &other) {
        // The file held until now is deleted before the other one is taken over.
        Remove();
        name_ = std::move(other.name_);
        fd_ = other.fd_;
        device_ = other.device_;
        inode_ = other.inode_;
        other.name_.clear();
        other.fd_ = -1;
    }
    return *this;
}

TempFile::~TempFile()
{
    Remove();
}

bool TempFile::Create(const std::string& folder, const char* prefix)
{
    // An object holds one file at a time, so the earlier one is deleted even when the creation
    // below fails.
    Remove();
    if (folder.empty()) {
        return false;
    }
    const std::string pattern = WithSlash(folder) + (prefix != nullptr ? prefix : "") + "XXXXXX";
    // A clean-up in another process may find the new file between its creation and the lock and remove it; the
    // name then no longer names the locked file, and another name is tried.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // mkostemp overwrites the X characters in place, so each attempt starts from a fresh copy
        // of the pattern.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        const int fd = mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) {
            return false;
        }
        struct stat locked {};
        struct stat named {};
        if (Lock(fd, ShareExclusive) && fstat(fd, &locked) == 0 && stat(name.data(), &named) == 0 &&
            IdOf(locked) == IdOf(named)) {
            name_ = name.data();
            fd_ = fd;
            device_ = IdOf(locked).device;
            inode_ = IdOf(locked).inode;
            const std::lock_guard<std::mutex> hold(heldLock);
            // From here on OpenExisting and CreateTruncated in this process open the file without
            // asking for a lock.
            HeldFiles().push_back(FileId{device_, inode_});
            return true;
        }
        close(fd);
    }
    return false;
}

void TempFile::Drop() noexcept
{
    if (fd_ >= 0) {
        {
            // The entry goes before the descriptor is closed: afterwards the inode number may pass
            // to a new file, which would wrongly be taken for held.
            const std::lock_guard<std::mutex> hold(heldLock);
            std::vector<FileId>& held = HeldFiles();
            const auto found = std::find(held.begin(), held.end(), FileId{device_, inode_});
            if (found != held.end()) {
                held.erase(found);
            }
        }
        close(fd_);
        fd_ = -1;
    }
    name_.clear();
}

void TempFile::Keep() noexcept
{
    // The file stays on disk but loses its lock, so RemoveUnheldFiles may take it while its name
    // still has the mkstemp form.
    Drop();
}

void TempFile::Remove() noexcept
{
    // Removed while still held, so no clean-up elsewhere ever sees it unheld.
    if (!name_.empty()) {
        unlink(name_.c_str());
    }
    Drop();
}

bool FolderTakesFiles(const std::string& folder)
{
    // O_TMPFILE makes a file without a name that vanishes on close, so the probe leaves nothing
    // behind. Not every file system supports it; a failure here, of the open or of the lock, leads
    // to the attempt with a named file below.
    const int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        const bool held = Lock(fd, ShareExclusive);
        close(fd);
        if (held) {
            return true;
        }
    }
    TempFile probe; // removed again when it goes
    return probe.Create(folder, "sxw");
}

// Gives bare names without the folder, in the order readdir delivers them. A folder that cannot be
// opened gives an empty list, just as an empty one does.
std::vector<std::string> ListFolder(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return names;
    }
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    closedir(dir);
    return names;
}

bool IsFileHeld(const char* name) noexcept
{
    // O_NONBLOCK keeps the open of a pipe from waiting for a writer.
    const int fd = name != nullptr ? open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    if (fd < 0) {
        return false;
    }
    // An exclusive lock conflicts with shared and exclusive ones alike, so either kind counts as
    // held. The held list is not consulted: a file this process holds through a TempFile counts
    // too. Closing the descriptor gives the trial lock back.
    const bool held = !Lock(fd, ShareExclusive);
    close(fd);
    return held;
}

int RemoveUnheldFiles(const std::string& folder, const char* prefix)
{
    // The open descriptor pins the folder, so the openat, fstatat and unlinkat calls below act on
    // the same one even if its path is renamed meanwhile.
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        return 0;
    }
    int removed = 0;
    for (const std::string& name : ListFolder(folder)) {
        // Only names of the prefix plus six letters or digits are candidates; anything else in the
        // folder is left alone.
        if (!IsUniqueName(name, prefix != nullptr ? prefix : "")) {
            continue;
        }
        // Neither a link nor a pipe is followed or waited on.
        const int fd = openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        // Removal is limited to regular files that belong to the effective user and have a single
        // link.
        struct stat info {};
        struct stat named {};
        // The exclusive lock is the test that nobody holds it, and keeps a new holder out while it goes; the name
        // must still name the file that was locked.
        if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() && info.st_nlink == 1 &&
            Lock(fd, ShareExclusive) && fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            IdOf(named) == IdOf(info) && unlinkat(dir, name.c_str(), 0) == 0) {
            ++removed;
        }
        close(fd);
    }
    close(dir);
    return removed;
}

std::string AbsolutePath(const char* name)
{
    if (name == nullptr || *name == '\0') {
        return {};
    }
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(name, error);
    if (error) {
        return {};
    }
    // Normalising works on the text alone: "/a/b/../c" becomes "/a/c" even where b is a symbolic
    // link, and the file need not exist.
    std::string text = path.lexically_normal().string();
    // A trailing separator (from "dir/" or "dir/.") is not part of the name.
    while (text.size() > 1 && text.back() == '/') {
        // The size test in the loop keeps the root "/" from shrinking to nothing.
        text.pop_back();
    }
    return text;
}

bool PathExists(const char* name) noexcept
{
    struct stat info {};
    // As stat follows links, a link whose target is gone does not count as existing.
    return name != nullptr && stat(name, &info) == 0;
}

bool IsFolder(const char* name) noexcept
{
    struct stat info {};
    return name != nullptr && stat(name, &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace SxSys
