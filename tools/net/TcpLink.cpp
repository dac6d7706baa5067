#include "tools/net/TcpLink.h"

#include "platform/system/LibrarySet.h"
#include "plugins/PluginManager.h"

#include <sys/stat.h>

namespace {

constexpr const char* kModuleName = "libsonatrix-net.so";

std::string& ChosenModule()
{
    static std::string path;
    return path;
}

// Beside the program; a program of the build that lives elsewhere (a test, a benchmark) loads the one that was built.
std::string ModulePath()
{
    if (!ChosenModule().empty())
        return ChosenModule();
    const std::string beside = ExecutableFolder() + kModuleName;
    struct stat info {};
    return stat(beside.c_str(), &info) == 0 ? beside : SX_NET_MODULE;
}

SxSys::LibrarySet& Module()
{
    static SxSys::LibrarySet module({ModulePath()}, "no network connections");
    return module;
}

} // namespace

std::unique_ptr<TcpLink> MakeTcpLink(TcpLink::Events events, int64_t readBuffer)
{
    if (!Module().Available())
        return nullptr;
    using Make = TcpLink* (*)(const TcpLink::Events*, int64_t);
    static const auto make = reinterpret_cast<Make>(Module().Function(0, "SxMakeTcpLink"));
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
