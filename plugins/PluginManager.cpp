/*
 * Finds, opens and queries plug-in modules for the templates of the header. A manager starts from
 * the executable's folder and lists the module names in its own folder below it; each module then
 * opens its library and looks up the entry function. The handle unloads the library when it is
 * destroyed, so the record, its entries and the objects made from it must not be used after that.
 */
#include "plugins/PluginManager.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

std::string ExecutableFolder()
{
    char exe[PATH_MAX];
    // readlink writes no terminating NUL, so the string is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    // With no folder, a manager's path turns into a relative one such as "Effect/", which
    // ListModules refuses, so no library is loaded.
    if (n <= 0)
        return {};
    std::string path(exe, static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    path.resize(slash + 1);
    return path;
}

namespace PluginLibrary {

namespace {

bool IsRegularFile(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

void Closer::operator()(void* handle) const noexcept
{
    if (handle)
        dlclose(handle);
}

Handle Open(const std::string& path)
{
    // A relative name would be looked up along the library search path and the current folder; only the file
    // the caller named may be loaded.
    if (path.empty() || path.front() != '/' || !IsRegularFile(path))
        return Handle();
    // RTLD_NOW makes a missing function fail here and not in a later call; RTLD_LOCAL keeps apart
    // modules that export the same entry name.
    return Handle(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
}

void* Symbol(const Handle& library, const char* name) noexcept
{
    if (!library || !name)
        return nullptr;
    return dlsym(library.get(), name);
}

std::vector<std::string> ListModules(const std::string& folder)
{
    std::vector<std::string> names;
    if (folder.empty() || folder.front() != '/')
        return names;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return names;
    std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, closedir);
    constexpr std::string_view extension = ".pis";
    while (const dirent* entry = readdir(dir)) {
        const std::string_view file(entry->d_name);
        if (file.size() <= extension.size() || !file.ends_with(extension))
            continue;
        std::string full = folder;
        if (full.back() != '/')
            full += '/';
        full += file;
        if (!IsRegularFile(full))
            continue;
        names.emplace_back(file.substr(0, file.size() - extension.size()));
    }
    // readdir promises no order. Sorting settles which of two names that differ only in case is
    // loaded first and so keeps the name.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace PluginLibrary

int EffectModule::FindBuiltinEffect(std::string_view displayName) const
{
    if (!record)
        return -1;
    try {
        // The entry table lives in the module's memory.
        return GuardedCall([this, displayName]() -> int {
            for (int i = 0; i < record->count; ++i) {
                const char* entryName = record->entries[i].name;
                // Entries without a name are passed over but still count, since GetEffectIcon uses
                // the index on the same table.
                if (entryName && displayName == entryName)
                    return i;
            }
            return -1;
        });
    } catch (...) {
        return -1;
    }
}

EffectIconSource EffectModule::GetEffectIcon(const char* effectName) const
{
    EffectIconSource icon;
    const bool builtin = !library;
    if (!effectName) {
        if (name == BuiltinModuleName) {
            icon.kind = EffectIconSource::Kind::ApplicationIcon;
        } else if (!builtin && path.size() > 4) {
            icon.kind = EffectIconSource::Kind::File;
            icon.file = path.substr(0, path.size() - 4) + ".png";
        }
        return icon;
    }
    const int index = FindBuiltinEffect(effectName);
    if (index < 0)
        return icon;
    try {
        // An icon field of 0x10003 gives id 3, and so Echo.3.png for the library Echo.pis. A fault
        // during the read leaves the kind at None.
        icon.id = GuardedCall([this, index] { return static_cast<int>(record->entries[index].icon & 0xFFFFu); });
    } catch (...) {
        return icon;
    }
    if (builtin) {
        icon.kind = EffectIconSource::Kind::ProgramResource;
    } else if (path.size() > 4) {
        icon.kind = EffectIconSource::Kind::File;
        icon.file = path.substr(0, path.size() - 4) + "." + std::to_string(icon.id) + ".png";
    }
    return icon;
}

std::string MakePluginLocation(std::string_view moduleName, std::string_view objectName)
{
    std::string location;
    location.reserve(objectName.size() + moduleName.size() + 3);
    location += objectName;
    location += " <";
    location += moduleName;
    location += '>';
    return location;
}

void SplitPluginLocation(std::string_view location, std::string& moduleName, std::string& objectName)
{
    // The last "<" is taken because an object name may hold one itself: "A<B <Mod>" gives "A<B"
    // and "Mod".
    const size_t open = location.rfind('<');
    if (open == std::string_view::npos) {
        moduleName.clear();
        objectName.clear();
        return;
    }
    // The character before "<" is the separating blank.
    objectName.assign(location.substr(0, open > 0 ? open - 1 : 0));
    const std::string_view after = location.substr(open + 1);
    // The last character is dropped whatever it is; a text that ends in "<" gives an empty module
    // name.
    moduleName.assign(after.substr(0, after.empty() ? 0 : after.size() - 1));
}
