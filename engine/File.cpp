/*
 * Implements file access over the SxSys descriptor calls, and the helpers that name, hold and
 * replace files. File works at the descriptor's single moving position, whereas SourceFile reads
 * at explicit positions and each SourceCursor keeps a place of its own. Temporary files are
 * objects that remove their file unless Keep is called, which the name-only variants do before
 * returning. ReplaceFileWithText completes and closes its temporary file before putting it in
 * place of the target.
 */
#include "engine/File.h"

#include "platform/system/FileReplacement.h"
#include "platform/system/PosixFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <new>
#include <unistd.h>

File::~File()
{
    Close();
}

bool File::Open(const char* name, uint8_t flags)
{
    const bool read = (flags & OpenRead) != 0;
    const bool write = (flags & OpenWrite) != 0;
    Close(); // a file still open is not leaked
    if (!read && !write) {
        return false;
    }
    handle = SxSys::OpenExisting(name, read, write, (flags & ShareMask) >> 2);
    if (handle == -1) {
        return false;
    }
    if (flags & OpenAtEnd) {
        Seek(0, End);
    }
    return true;
}

bool File::Create(const char* name, int)
{
    Close();
    handle = SxSys::CreateTruncated(name);
    return handle != -1;
}

void File::Close()
{
    if (handle != -1) {
        SxSys::CloseDescriptor(handle);
        handle = -1;
    }
}

int64_t File::Seek(int64_t offset, int origin)
{
    // A closed file counts as a failed seek, so it takes the same road as a system error: -1, or
    // an exception when throwing is set. Read and Write do likewise.
    const int64_t position = handle == -1 ? -1 : SxSys::SeekDescriptor(handle, offset, origin);
    if (position < 0 && throwing) {
        throw Serr::Exception(Serr::StatusCannotSeek);
    }
    return position;
}

int64_t File::Size()
{
    // The size is found by moving to the end and back, so the place is remembered first; a file
    // standing at 100 of 5000 bytes answers 5000 and stands at 100 again.
    const int64_t position = Seek(0, Current);
    if (position < 0) {
        return position;
    }
    const int64_t end = Seek(0, End);
    Seek(position, Begin);
    return end;
}

int File::Read(void* buffer, int count)
{
    const int n = handle == -1 ? -1 : SxSys::ReadComplete(handle, buffer, count);
    if (n < 0 && throwing) {
        throw Serr::Exception(Serr::StatusCannotRead);
    }
    return n;
}

int File::Write(const void* buffer, int count)
{
    const int n = handle == -1 ? -1 : SxSys::WriteComplete(handle, buffer, count);
    if (n < 0 && throwing) {
        throw Serr::Exception(Serr::StatusCannotWrite);
    }
    return n;
}

SxSys::TempFile CreateTempFile(const char* prefix, const char* folder)
{
    SxSys::TempFile file;
    if (folder != nullptr && *folder != '\0' && file.Create(folder, prefix)) {
        return file;
    }
    file.Create(SxSys::SystemTempFolder(), prefix);
    return file;
}

std::string FolderPart(const std::string& path)
{
    // A bare name lives in the current folder.
    const size_t slash = path.rfind('/');
    // Keeping the slash makes "/song.wav" give "/" rather than an empty string, which
    // CreateTempFile would take as no folder at all.
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

std::string FileNamePart(const std::string& path)
{
    return std::filesystem::path(path).filename().string();
}

bool IsBadFileNameChar(int character)
{
    if (character >= 0 && character < 32)
        return true;
    // strchr also finds the terminator when asked for 0, but that code has already been answered
    // above. Bytes of 128 and more, which arrive negative from a signed char, pass both tests.
    return character > 0 && character < 128 && std::strchr("<>\\/:|\"*?", character) != nullptr;
}

SxSys::TempFile MakeTempFile(const std::string& path)
{
    // Beside the name, on the same file system, so that it can later be renamed over the name.
    return CreateTempFile("sxv", FolderPart(path).c_str());
}

FileIdentity FileIdentity::OfName(const char* name) noexcept
{
    SxSys::FileStatus status;
    if (!SxSys::StatusOfName(name, status))
        return {};
    return FileIdentity{true, status.device, status.inode, status.size};
}

std::shared_ptr<SourceFile> SourceFile::Open(const char* name)
{
    std::shared_ptr<SourceFile> source;
    try {
        // The constructor is private, so make_shared cannot reach it.
        source.reset(new SourceFile());
        source->path_ = SxSys::AbsolutePath(name);
    } catch (const std::bad_alloc&) {
        throw Serr::Exception(Serr::StatusNoMemory);
    }
    if (source->path_.empty())
        return nullptr;
    source->handle_ = SxSys::OpenExisting(source->path_.c_str(), true, false, SxSys::ShareDenyWrite);
    SxSys::FileStatus status;
    if (source->handle_ < 0 || !SxSys::StatusOfDescriptor(source->handle_, status))
        return nullptr; // the descriptor, if any, closes with the source
    // The identity comes from the open descriptor, not from the name, so it describes the file
    // actually being read even if the name is pointed elsewhere meanwhile.
    source->identity_ = FileIdentity{true, status.device, status.inode, status.size};
    return source;
}

SourceFile::~SourceFile()
{
    if (handle_ != -1)
        SxSys::CloseDescriptor(handle_);
}

int SourceFile::ReadAt(void* buffer, int count, int64_t position) const noexcept
{
    return SxSys::ReadCompleteAt(handle_, buffer, count, position);
}

bool SourceCursor::Seek(int64_t position) noexcept
{
    if (position < 0)
        return false;
    position_ = position;
    return true;
}

bool SourceCursor::Read(void* buffer, int64_t count) noexcept
{
    auto* at = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        // ReadAt counts in int, so a long read goes in pieces of at most 1 GiB; 3 GiB takes at
        // least three rounds.
        const int piece = static_cast<int>(count < (1 << 30) ? count : (1 << 30));
        const int got = source_.ReadAt(at, piece, position_);
        // Earlier pieces have already moved the position, so after a failure the caller has to
        // Seek before reading on.
        if (got <= 0)
            return false;
        at += got;
        count -= got;
        position_ += got;
    }
    return true;
}

bool SourceCursor::ReadText(uint32_t count, uint32_t limit, std::string& text)
{
    // Only the bytes taken are passed over: with count 5000 and limit 256 the cursor ends 256
    // bytes further on, and a caller walking chunks must seek past the rest itself.
    const uint32_t take = count < limit ? count : limit;
    text.assign(take, '\0');
    if (take > 0 && !Read(text.data(), take))
        return false;
    // The string's own terminator bounds the strlen when the stored bytes hold no NUL; the eight
    // bytes of "abc" padded with NULs shrink to three characters.
    text.resize(std::strlen(text.c_str()));
    return true;
}

std::unique_ptr<char[]> CreateTempFileName(const char* prefix, const char* folder)
{
    SxSys::TempFile file = CreateTempFile(prefix, folder);
    if (file.Empty()) {
        return nullptr;
    }
    auto name = DuplicateString(file.Name().c_str());
    // Keep waits for the copy of the name: if memory runs out, the file is still held and goes
    // with the object instead of staying behind unnamed.
    if (name) {
        file.Keep();
    }
    return name;
}

std::string MakeTempFileName(const std::string& path)
{
    SxSys::TempFile file = MakeTempFile(path);
    std::string name = file.Name();
    file.Keep();
    return name;
}

std::string KeepBesideTarget(const std::string& temporary, const std::string& target)
{
    const std::filesystem::path path(target);
    const std::string stem = (path.parent_path() / path.stem()).string();
    const std::string extension = path.extension().string();
    // For the target "/m/take.wav" the names tried are "/m/take (1).wav", "/m/take (2).wav" and so
    // on up to 999.
    for (int n = 1; n <= 999; ++n) {
        const std::string name = stem + " (" + std::to_string(n) + ")" + extension;
        // The kernel checks for the name and renames in one step, so a file created by another
        // process in between is not overwritten, as it could be with a separate existence test.
        if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0)
            return name;
        if (errno == EEXIST)
            continue;
        // Only a taken name is worth another number; errors such as a missing permission end the
        // search and leave the temporary file where it is.
        if (errno != EINVAL && errno != ENOSYS)
            return {};
        // A file system without the no-replace rename: a new link fails as well when the name is taken.
        if (::link(temporary.c_str(), name.c_str()) == 0) {
            ::unlink(temporary.c_str());
            return name;
        }
        if (errno != EEXIST)
            return {};
    }
    return {};
}

int RemoveStaleTempFiles(const std::string& folder)
{
    return SxSys::RemoveUnheldFiles(folder, "sxv");
}

std::unique_ptr<char[]> DuplicateString(const char* text)
{
    if (text == nullptr) {
        return nullptr;
    }
    const size_t size = std::strlen(text) + 1;
    // The nothrow form turns an allocation failure into a null result, which CreateTempFileName
    // relies on.
    std::unique_ptr<char[]> copy(new (std::nothrow) char[size]);
    if (copy) {
        std::memcpy(copy.get(), text, size);
    }
    return copy;
}

bool LongFullPathName(const char* name, std::string& out)
{
    if (name != nullptr && SxSys::PathExists(name)) {
        std::string full = SxSys::AbsolutePath(name);
        if (!full.empty()) {
            out = std::move(full);
            return true;
        }
    }
    out = name != nullptr ? name : "";
    return false;
}

bool DoesFileExist(const char* name)
{
    return name != nullptr && SxSys::PathExists(name) && !SxSys::IsFolder(name);
}

bool CanOpenExclusive(const char* name)
{
    const int fd = SxSys::OpenExisting(name, true, false, SxSys::ShareExclusive);
    if (fd < 0) {
        return false;
    }
    SxSys::CloseDescriptor(fd);
    return true;
}

bool ReplaceFileWithText(const std::string& target, std::string_view text)
{
    // File::Write counts in int, so a longer text is refused before any temporary file is made
    // instead of having its size cut by the cast.
    if (text.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
        return false;
    SxSys::FileReplacement replacement;
    if (!replacement.Begin(target))
        return false;
    {
        // The inner block closes the file before PutInPlace runs, on the failing returns as well.
        // An empty text writes 0 bytes, which equals its size, and so yields an empty file.
        File file;
        if (!file.Create(replacement.Temporary().c_str()))
            return false;
        const int size = static_cast<int>(text.size());
        if (file.Write(text.data(), size) != size)
            return false;
    }
    return replacement.PutInPlace();
}
