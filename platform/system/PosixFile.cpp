#include "platform/system/PosixFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace SxSys {
namespace {

bool Lock(int fd, int share) noexcept
{
    const int operation = (share == ShareExclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    int rc;
    do {
        rc = flock(fd, operation);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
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
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode) || !Lock(fd, share)) {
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
    if (!Lock(fd, ShareExclusive) || ftruncate(fd, 0) != 0) {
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
    const int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
    if (whence < 0) {
        errno = EINVAL;
        return -1;
    }
    static_assert(sizeof(off_t) == 8, "file positions must be 64-bit");
    return static_cast<int64_t>(lseek(fd, static_cast<off_t>(offset), whence));
}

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

int WriteComplete(int fd, const void* buffer, int count) noexcept
{
    if (count < 0 || (buffer == nullptr && count > 0)) {
        return -1;
    }
    const auto* bytes = static_cast<const char*>(buffer);
    int done = 0;
    while (done < count) {
        const ssize_t n = write(fd, bytes + done, static_cast<size_t>(count - done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (n == 0) {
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

std::string CreateUniqueFile(const std::string& folder, const char* prefix)
{
    if (folder.empty()) {
        return {};
    }
    std::string pattern = folder;
    if (pattern.back() != '/') {
        pattern += '/';
    }
    pattern += prefix != nullptr ? prefix : "";
    pattern += "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    close(fd);
    return std::string(name.data());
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
    std::string text = path.lexically_normal().string();
    // A trailing separator (from "dir/" or "dir/.") is not part of the name.
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

bool PathExists(const char* name) noexcept
{
    struct stat info {};
    return name != nullptr && stat(name, &info) == 0;
}

bool IsFolder(const char* name) noexcept
{
    struct stat info {};
    return name != nullptr && stat(name, &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace SxSys
