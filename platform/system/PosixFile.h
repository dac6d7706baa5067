// POSIX side of the file layer: descriptors with advisory sharing locks, complete reads and writes, unique
// temporary files and path helpers. Names are UTF-8 byte strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace SxSys {

// Sharing modes of an open file (as the Windows share bits): 0 exclusive, 1 deny others writing, 2 deny others
// reading, 3 deny nothing. They become advisory flock locks on the open file: exclusive takes LOCK_EX, every other
// mode LOCK_SH, so an exclusive open fails while anyone else (in any process of ours) has the file open and vice
// versa. Programs that do not take flock locks are not kept out. A temporary file this process holds (TempFile)
// is opened without a lock of its own: the hold already keeps everybody else out.
enum Share : int { ShareExclusive = 0, ShareDenyWrite = 1, ShareDenyRead = 2, ShareDenyNothing = 3 };

// Opens an existing file (not a folder). -1 when the system refuses or the sharing lock is taken.
int OpenExisting(const char* name, bool read, bool write, int share) noexcept;

// Creates the file or truncates an existing one, for reading and writing, exclusively locked. An existing file
// that someone else holds is left untouched and -1 is returned.
int CreateTruncated(const char* name) noexcept;

// Closes the descriptor (which drops its lock). False when the system reports an error.
bool CloseDescriptor(int fd) noexcept;

// lseek with origin 0 begin, 1 current, 2 end; -1 on failure.
int64_t SeekDescriptor(int fd, int64_t offset, int origin) noexcept;

// Reads until `count` bytes or the end of the file; bytes read, -1 on error.
int ReadComplete(int fd, void* buffer, int count) noexcept;

// ReadComplete at an explicit file position (pread): the descriptor's own position neither matters nor moves, so
// several readers may share one descriptor.
int ReadCompleteAt(int fd, void* buffer, int count, int64_t position) noexcept;

// Maps `bytes` of the file from `offset` (a multiple of the page size) for reading, sharing the system's own pages
// of the file: what is written to the file shows there. Only bytes the file holds may be touched (past its end the
// access faults). Null when the system refuses. Unmap takes the mapping away.
const void* MapForReading(int fd, int64_t offset, size_t bytes) noexcept;
void Unmap(const void* at, size_t bytes) noexcept;

// What the system knows of a file: who it is (device and inode) and how large it is.
struct FileStatus {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    bool folder = false;
};
// Of an open descriptor (fstat) / of what a name leads to now (stat). False when the system refuses.
bool StatusOfDescriptor(int fd, FileStatus& status) noexcept;
bool StatusOfName(const char* name, FileStatus& status) noexcept;

// Writes all `count` bytes, retrying partial writes. `count` on success; -1 when the system stops with an error
// (a full disk, a file-size limit) even after part was written: never a silent short write.
int WriteComplete(int fd, const void* buffer, int count) noexcept;

// What every write of WriteComplete goes through: the system's write(2) unless a test installs a stand-in, such as a
// disk of a given size that several threads fill together (a tmpfs of that size needs privileges a test lacks).
class WriteHook {
public:
    // As write(2): the bytes written (fewer than asked when the room ends), or -1 with errno set (ENOSPC). Called on
    // the writing thread, from any thread.
    virtual long Write(int fd, const void* bytes, size_t count) noexcept = 0;

protected:
    ~WriteHook() = default;
};
// Installs the hook (null: the system's write) and answers the one installed before. The hook must outlive every
// write that may still be under way through it.
WriteHook* SetWriteHook(WriteHook* hook) noexcept;

// The system temporary folder with a trailing '/': $TMPDIR when it names a folder, else /tmp/.
std::string SystemTempFolder();

// The folder of what the program keeps only to spare later runs work, and may lose at any time, without a trailing
// '/': $XDG_CACHE_HOME/sonatrix when that is an absolute path, else $HOME/.cache/sonatrix. Missing folders of the
// path are made readable by the user alone; empty when there is no home or a folder cannot be made.
std::string UserCacheFolder();

// A temporary file held in use. A file is in use while some open file description, in any process, holds a flock
// lock on it; the program holds every temporary file it writes through this object for as long as it needs the
// file, so that the clean-up of stale temporary files (RemoveUnheldFiles) leaves it alone while a save killed
// mid-write or a crashed run leaves files nobody holds. Destroying the object removes the file (still held while
// it goes) unless Keep handed it over. One thread uses an object at a time.
class TempFile {
public:
    TempFile() noexcept = default;
    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&& other) noexcept;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile();

    // Removes a file this object had, then creates a new empty file "<folder><prefix>XXXXXX" (mkstemp, mode 0600;
    // a '/' is added to the folder when missing) and holds it. False when the folder refuses.
    bool Create(const std::string& folder, const char* prefix);
    const std::string& Name() const noexcept { return name_; }
    bool Empty() const noexcept { return name_.empty(); }
    // Hands the file over: the hold is dropped, the file stays and the object forgets it.
    void Keep() noexcept;
    // Removes the file now.
    void Remove() noexcept;

private:
    void Drop() noexcept;

    std::string name_;
    int fd_ = -1; // the descriptor that holds the lock
    uint64_t device_ = 0;
    uint64_t inode_ = 0;
};

// Whether the folder takes a temporary file as TempFile::Create makes one: a new file of this user that can be
// held. Asked first with an unnamed file (O_TMPFILE), which no one sees come and go in the folder and which leaves
// the folder's time as it was; where that is refused (a file system without unnamed files, or a folder that takes
// no file at all), a named file made and removed at once answers, as TempFile would. Any thread.
bool FolderTakesFiles(const std::string& folder);

// The names of a folder's entries, without "." and ".." and in no particular order; empty when it cannot be read.
std::vector<std::string> ListFolder(const std::string& folder);

// Whether some open file description holds a flock lock on the file (a TempFile, or an open through the sharing
// modes), in this process or another. False when the file cannot be opened.
bool IsFileHeld(const char* name) noexcept;

// Removes the folder's files named "<prefix>XXXXXX" (six letters or digits, as mkstemp makes them) that nobody
// holds: regular files of this user with a single link only, so that nothing else is touched. Returns how many went.
int RemoveUnheldFiles(const std::string& folder, const char* prefix);

// The absolute, lexically normal form of a name (no symbolic links resolved); empty on failure.
std::string AbsolutePath(const char* name);

// Whether anything of that name can be reached.
bool PathExists(const char* name) noexcept;

// Whether the name is a folder.
bool IsFolder(const char* name) noexcept;

} // namespace SxSys
