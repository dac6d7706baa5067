#include "engine/File.h"

#include "platform/system/PosixFile.h"

#include <cstring>
#include <new>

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
    const int64_t position = handle == -1 ? -1 : SxSys::SeekDescriptor(handle, offset, origin);
    if (position < 0 && throwing) {
        throw Serr::Exception(Serr::StatusCannotSeek);
    }
    return position;
}

int64_t File::Size()
{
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
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

SxSys::TempFile MakeTempFile(const std::string& path)
{
    // Beside the name, on the same file system, so that it can later be renamed over the name.
    return CreateTempFile("sxv", FolderPart(path).c_str());
}

std::unique_ptr<char[]> CreateTempFileName(const char* prefix, const char* folder)
{
    SxSys::TempFile file = CreateTempFile(prefix, folder);
    if (file.Empty()) {
        return nullptr;
    }
    auto name = DuplicateString(file.Name().c_str());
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
