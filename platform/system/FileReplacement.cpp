#include "platform/system/FileReplacement.h"

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace SxSys {
namespace {

// As many links as the system itself follows in one name.
constexpr int kMostLinks = 40;

// The user's file-creation mask as it is now: read at every use, since the program (or a test) may change it while
// it runs. Linux tells it in /proc without changing it; setting and restoring it would race with other threads
// creating files.
mode_t CreationMask()
{
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        unsigned value = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status))
            found = std::sscanf(line, "Umask: %o", &value) == 1;
        std::fclose(status);
        if (found)
            return static_cast<mode_t>(value & 0777);
    }
    const mode_t old = ::umask(022);
    ::umask(old);
    return old;
}

// The folder part of a name, with its '/'; "./" for a bare name.
std::string FolderOf(const std::string& name)
{
    const size_t slash = name.rfind('/');
    return slash == std::string::npos ? std::string("./") : name.substr(0, slash + 1);
}

} // namespace

std::string ReplacedFile(const std::string& target)
{
    std::string name = target;
    for (int links = 0; links <= kMostLinks; ++links) {
        struct stat info {};
        // A name that cannot be looked at (no file yet, above all) is the file made there.
        if (::lstat(name.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return name;
        std::error_code error;
        const std::filesystem::path to = std::filesystem::read_symlink(name, error);
        if (error)
            return {};
        // A relative link names a file from the link's own folder.
        name = to.is_absolute() ? to.string() : (std::filesystem::path(name).parent_path() / to).string();
    }
    return {};
}

ReplacementTarget LookAtTarget(const std::string& target)
{
    ReplacementTarget place;
    place.replaced = ReplacedFile(target);
    if (place.replaced.empty())
        return place;
    struct stat existing {};
    if (::stat(place.replaced.c_str(), &existing) != 0)
        place.kind = ReplacementTarget::Kind::None;
    else if (!S_ISREG(existing.st_mode) || (existing.st_mode & 0222) == 0 ||
             ::access(place.replaced.c_str(), W_OK) != 0)
        place.kind = ReplacementTarget::Kind::Refused;
    else
        place.kind = ReplacementTarget::Kind::File;
    return place;
}

bool FlushFile(const std::string& name)
{
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool flushed = ::fsync(fd) == 0;
    ::close(fd);
    return flushed;
}

bool FileReplacement::Begin(const std::string& target, const char* prefix)
{
    temporary_.Remove();
    state_ = State::Writing;
    refused_ = false;
    target_ = target;
    const ReplacementTarget place = LookAtTarget(target);
    replaced_ = place.replaced;
    if (place.kind == ReplacementTarget::Kind::Refused || place.kind == ReplacementTarget::Kind::BadLinks)
        return false;
    // Beside the file replaced, on its file system, so that the rename can put it there.
    return temporary_.Create(FolderOf(replaced_), prefix);
}

bool FileReplacement::Finish()
{
    if (state_ != State::Writing)
        return state_ == State::Finished;
    struct stat existing {};
    const bool replaces = ::stat(replaced_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    if (!private_)
        ::chmod(Temporary().c_str(), replaces ? existing.st_mode & 0777 : 0666 & ~CreationMask());
    // A flush that failed once is not tried again: a later one may report success for data already lost.
    state_ = FlushFile(Temporary()) ? State::Finished : State::Failed;
    return state_ == State::Finished;
}

bool FileReplacement::StillTheSameTarget() const
{
    using Kind = ReplacementTarget::Kind;
    // The same check as Begin's, on the name as it is now: a rename would put a plain file in place of a pipe, or
    // over a link that now leads elsewhere while the file it led to keeps its old content.
    const ReplacementTarget place = LookAtTarget(target_);
    if (place.kind == Kind::BadLinks || place.replaced != replaced_)
        return false;
    if (place.kind != Kind::Refused)
        return true;
    // A folder is left to the rename, which never puts a file in its place and keeps the result for the writer.
    struct stat existing {};
    return ::stat(replaced_.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode);
}

bool FileReplacement::PutInPlace()
{
    refused_ = false;
    if (Empty() || !Finish())
        return false;
    if (!StillTheSameTarget()) {
        refused_ = true;
        temporary_.Remove();
        return false;
    }
    if (::rename(Temporary().c_str(), replaced_.c_str()) != 0)
        return false;
    temporary_.Keep();
    return true;
}

} // namespace SxSys
