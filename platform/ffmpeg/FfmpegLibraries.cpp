#include "platform/ffmpeg/FfmpegLibraries.h"

extern "C" {
#include <libavcodec/version.h>
#include <libavformat/version.h>
#include <libavutil/version.h>
#include <libswresample/version.h>
}

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>

namespace SxFfmpeg {

namespace {

// The libraries of the major versions the program was built against, in the order they depend on one another.
constexpr std::array<const char*, 4> kNames = {"libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
                                               "libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR),
                                               "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
                                               "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR)};

struct Libraries {
    std::once_flag once;
    std::string folder;
    std::array<void*, kNames.size()> handles{};
    bool available = false;
    std::atomic<bool> loaded{false};
};

Libraries& Loader()
{
    static Libraries libraries;
    return libraries;
}

void Load(Libraries& l)
{
    for (size_t i = 0; i < kNames.size(); ++i) {
        const std::string path = l.folder.empty() ? kNames[i] : l.folder + "/" + kNames[i];
        // Bound lazily, as the program's own links are: only the functions called are looked up.
        l.handles[i] = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (!l.handles[i]) {
            const char* why = dlerror();
            std::fprintf(stderr, "Sonatrix: %s cannot be loaded (%s); no codecs and no media decoding.\n", kNames[i],
                         why ? why : "");
            return;
        }
    }
    l.available = true;
    l.loaded.store(true, std::memory_order_release);
}

} // namespace

bool Available()
{
    Libraries& l = Loader();
    std::call_once(l.once, [&l] { Load(l); });
    return l.available;
}

bool Loaded()
{
    return Loader().loaded.load(std::memory_order_acquire);
}

void UseLibraryFolder(const std::string& folder)
{
    Loader().folder = folder;
}

void* Function(Library library, const char* name)
{
    void* function = Available() ? dlsym(Loader().handles[static_cast<size_t>(library)], name) : nullptr;
    if (!function) {
        std::fprintf(stderr, "Sonatrix: FFmpeg's %s cannot be had.\n", name);
        std::abort();
    }
    return function;
}

} // namespace SxFfmpeg
