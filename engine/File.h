// A thin file object with 64-bit positions that either returns error values or, once its throwing flag is set,
// throws status exceptions; the shared read-only file a sound is opened from; and the file-name helpers of the
// document and the tools.
#pragma once

#include "engine/Serr.h"
#include "platform/system/PosixFile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class File {
public:
    // Open flags (one byte).
    enum : uint8_t {
        OpenRead = 0x01,
        OpenWrite = 0x02,
        ShareMask = 0x0C, // (flags & ShareMask) >> 2: 0 exclusive, 1 deny writing, 2 deny reading, 3 deny nothing
        ShareExclusive = 0x00,
        ShareDenyWrite = 0x04,
        ShareDenyRead = 0x08,
        ShareDenyNone = 0x0C,
        OpenAtEnd = 0x10, // position at the end after opening
    };
    // Seek origins.
    enum : int { Begin = 0, Current = 1, End = 2 };

    int handle = -1;      // the system's descriptor; -1 while closed
    uint8_t throwing = 0; // when set, failed Read/Write/Seek throw status 3/4/5 instead of returning a negative value

    File() = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    virtual ~File();

    // Opens an existing file with the access and sharing of the flags; false (and closed) when neither access bit
    // is set or the system refuses. A file still open in this object is closed first.
    bool Open(const char* name, uint8_t flags);
    // Creates or truncates the file, for reading and writing, exclusive; the mode is accepted and ignored. A file
    // still open in this object is closed first.
    bool Create(const char* name, int mode = 0);
    void Close();
    int64_t Seek(int64_t offset, int origin);
    // The end position; the current position is kept.
    int64_t Size();
    // Bytes read (short only at the end of the file), -1 on failure.
    virtual int Read(void* buffer, int count);
    // All `count` bytes or -1: a partial write is retried until done or a real error (full disk) stops it.
    virtual int Write(const void* buffer, int count);
};

// Who a file is: the device and inode of the file a name led to, never the name itself (two names of one file, a
// link or another spelling of its folder, are one file; two names that differ in letter case are two), with the
// size it had then.
struct FileIdentity {
    bool known = false; // false: the name led to nothing
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;

    bool SameFile(const FileIdentity& other) const noexcept
    {
        return known && other.known && device == other.device && inode == other.inode;
    }
    // The file the name leads to now (one stat); unknown when it leads nowhere.
    static FileIdentity OfName(const char* name) noexcept;
};

// A sound file opened for reading once per opening and shared by everything that reads it during and after that
// opening: the type probes read its first bytes, the type's header reader its chunks, the decoder its audio data.
// All of them read at explicit positions, so none disturbs another's place; the file stays open while anyone
// holds it, with the shared sharing lock every reader of sound files takes (an exclusive open of ours fails
// meanwhile).
//
// Immutable once open; any thread may read through it.
class SourceFile {
public:
    // Resolves the name once: its absolute, lexically normal path, one open and one fstat. Null when the name
    // leads to no file that can be opened for reading (a folder included); out of memory: status 7.
    static std::shared_ptr<SourceFile> Open(const char* name);

    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;
    ~SourceFile();

    const std::string& Path() const noexcept { return path_; }
    const FileIdentity& Identity() const noexcept { return identity_; }
    // The size the file had when it was opened.
    int64_t Size() const noexcept { return identity_.size; }
    // Up to `count` bytes at `position` (short only at the end of the file); -1 when the system fails.
    int ReadAt(void* buffer, int count, int64_t position) const noexcept;

private:
    SourceFile() = default;

    int handle_ = -1;
    std::string path_;
    FileIdentity identity_;
};
using SourceRef = std::shared_ptr<SourceFile>;

// Where a file object's frames lie in its file when they lie there as they are, in one unbroken run: interleaved
// signed 16-bit samples in the processor's byte order, frame n at `offset` + n x channels x 2 of `source`, within
// `bytes` from `offset`.
// A reader that folds many frames at once (the display's min/max summary) reads them there, on several threads
// and without converting them, instead of through the object's one seek-and-read road.
struct Pcm16Frames {
    SourceRef source;
    int64_t offset = 0;
    int64_t bytes = 0;
    int channels = 0;
};

// Answered by the file objects that know their frames' place (see Pcm16Frames).
class Pcm16Layout {
public:
    // False when the frames are stored in any other way (encoded, in another byte order, in several pieces of the
    // file), or nothing is open for reading. The caller keeps the file object from closing meanwhile.
    virtual bool Pcm16FramesOf(Pcm16Frames& where) const noexcept = 0;

protected:
    ~Pcm16Layout() = default;
};

// Reads an open source file in order from a place of its own, as a type's header reader walks its chunks: the
// source's other readers never see this place move.
class SourceCursor {
public:
    explicit SourceCursor(const SourceFile& source) noexcept : source_(source) {}

    int64_t Position() const noexcept { return position_; }
    // False for a negative position; a position past the end is allowed (reads there find nothing).
    bool Seek(int64_t position) noexcept;
    // Exactly `count` bytes, moving past them; false (the place unknown) when the file holds fewer or fails.
    bool Read(void* buffer, int64_t count) noexcept;
    // A text of `count` stored bytes, ending at its first NUL. At most `limit` bytes are read (a damaged size must
    // not make one text take the whole file); false when the file holds fewer.
    bool ReadText(uint32_t count, uint32_t limit, std::string& text);

private:
    const SourceFile& source_;
    int64_t position_ = 0;
};

// A new unique, empty temporary file "<prefix>XXXXXX" in the folder, or in the system temporary folder when the
// folder is null or refuses, held in use until the object goes (and then removed) or hands it over with Keep; an
// empty object when both folders refuse. The program writes every temporary file through one of these, so that
// RemoveStaleTempFiles never takes a file that is in use.
SxSys::TempFile CreateTempFile(const char* prefix, const char* folder);

// The folder part of a path: everything up to and including the last '/'; "./" for a bare name.
std::string FolderPart(const std::string& path);

// The file name part of a path: what follows the last '/' (empty when the path ends in one), as a window title
// shows it.
std::string FileNamePart(const std::string& path);

// The characters a file name the program makes may not hold: < > \ / : | " * ? and the codes 0 to 31 (bytes of
// 128 and above are allowed).
bool IsBadFileNameChar(int character);

// A new held temporary file with the prefix "sxv" in the folder part of `path`, falling back to the system
// temporary folder: on the same file system as `path`, so that it can be renamed over it.
SxSys::TempFile MakeTempFile(const std::string& path);

// Replaces the target with the text whole, as SxSys::FileReplacement replaces a file (a link is followed, a target
// that is not a regular file or that nobody may write is refused, and the new file takes the permissions of the file
// replaced, else what the file-creation mask allows). False leaves the target as it was and removes the temporary
// file.
bool ReplaceFileWithText(const std::string& target, std::string_view text);

// CreateTempFile and MakeTempFile for callers that want only a name: the file exists afterwards but is not held.
std::unique_ptr<char[]> CreateTempFileName(const char* prefix, const char* folder);
std::string MakeTempFileName(const std::string& path);

// Removes the program's temporary files ("sxv" names) in the folder that no process holds any more: what a save
// killed mid-write or a crashed run left behind. Returns how many went.
int RemoveStaleTempFiles(const std::string& folder);

// Moves a complete result that could not take its target's name to the first free "<name> (n).<ext>" beside the
// target: a name RemoveStaleTempFiles leaves alone, so the user's only copy is not removed later. An existing file is
// never replaced. The new name, or empty when none could be taken (the result then stays where it is).
std::string KeepBesideTarget(const std::string& temporary, const std::string& target);

// A copy of the text including its terminator; null for null.
std::unique_ptr<char[]> DuplicateString(const char* text);

// When `name` exists: its full path (names on Linux are stored exactly as given, so the last component is kept)
// into `out`, true. Otherwise `out` is `name` unchanged, false.
bool LongFullPathName(const char* name, std::string& out);

// False for null; else whether a file (not a folder) of that name exists.
bool DoesFileExist(const char* name);

// Whether the file can be opened for reading exclusively right now (it exists and none of ours has it open).
bool CanOpenExclusive(const char* name);
