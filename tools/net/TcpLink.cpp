#include "tools/net/TcpLink.h"

#include "platform/system/LibrarySet.h"
#include "plugins/PluginManager.h"

#include <filesystem>
#include <sys/stat.h>

namespace {

constexpr const char* kModuleName = "libsonatrix-net.so";
constexpr const char* kMakeLink = "SxMakeTcpLink"; // the module's one function

std::string& ChosenModule()
{
    static std::string path;
    return path;
}

// Whether the running program lies inside the build tree it was built in (a test, a benchmark), not a copy of it
// placed or installed elsewhere.
bool InsideItsBuildTree()
{
    std::error_code error;
    const std::filesystem::path tree = std::filesystem::weakly_canonical(SX_BUILD_TREE, error);
    if (error || tree.empty())
        return false;
    const std::string folder = ExecutableFolder();
    const std::string prefix = tree.string() + "/";
    return folder.compare(0, prefix.size(), prefix) == 0;
}

// Beside the program; a program of the build that lives elsewhere in its build tree (a test, a benchmark) loads the
// one that was built. A program outside that tree never loads from it: what stands there may be another build's.
std::string ModulePath()
{
    if (!ChosenModule().empty())
        return ChosenModule();
    const std::string beside = ExecutableFolder() + kModuleName;
    struct stat info {};
    return stat(beside.c_str(), &info) == 0 || !InsideItsBuildTree() ? beside : SX_NET_MODULE;
}

SxSys::LibrarySet& Module()
{
    static SxSys::LibrarySet module({ModulePath()}, "no network connections");
    [[maybe_unused]] static const bool needs = (module.Need(0, kMakeLink), true);
    return module;
}

} // namespace

std::unique_ptr<TcpLink> MakeTcpLink(TcpLink::Events events, int64_t readBuffer)
{
    if (!Module().Available())
        return nullptr;
    using Make = TcpLink* (*)(const TcpLink::Events*, int64_t);
    static const auto make = reinterpret_cast<Make>(Module().Function(0, kMakeLink));
    return std::unique_ptr<TcpLink>(make(&events, readBuffer));
}

bool NetworkLoaded()
{
    return Module().Loaded();
}

void UseNetworkModule(const std::string& path)
{
    ChosenModule() = path;
}
