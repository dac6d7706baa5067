// POSIX side of the file layer: descriptors with advisory sharing locks, complete reads and writes, unique
// temporary files and path helpers. Names are UTF-8 byte strings.
#pragma once

#include <cstdint>
#include <string>

namespace SxSys {

// Sharing modes of an open file (as the Windows share bits): 0 exclusive, 1 deny others writing, 2 deny others
// reading, 3 deny nothing. They become advisory flock locks on the open file: exclusive takes LOCK_EX, every other
// mode LOCK_SH, so an exclusive open fails while anyone else (in any process of ours) has the file open and vice
// versa. Programs that do not take flock locks are not kept out.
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

// Writes all `count` bytes, retrying partial writes. `count` on success; -1 when the system stops with an error
// (a full disk, a file-size limit) even after part was written: never a silent short write.
int WriteComplete(int fd, const void* buffer, int count) noexcept;

// The system temporary folder with a trailing '/': $TMPDIR when it names a folder, else /tmp/.
std::string SystemTempFolder();

// Creates a new empty file "<folder><prefix>XXXXXX" (mkstemp, mode 0600) and returns its name; empty on failure.
// `folder` should end in '/'; one is added when missing.
std::string CreateUniqueFile(const std::string& folder, const char* prefix);

// The absolute, lexically normal form of a name (no symbolic links resolved); empty on failure.
std::string AbsolutePath(const char* name);

// Whether anything of that name can be reached.
bool PathExists(const char* name) noexcept;

// Whether the name is a folder.
bool IsFolder(const char* name) noexcept;

} // namespace SxSys
