#include "platform/ffmpeg/FfmpegLibraries.h"

#include "platform/system/LibrarySet.h"

extern "C" {
#include <libavcodec/version.h>
#include <libavformat/version.h>
#include <libavutil/version.h>
#include <libswresample/version.h>
}

namespace SxFfmpeg {

namespace {

// The libraries of the major versions the program was built against, in the order they depend on one another (the
// order of Library).
SxSys::LibrarySet& Libraries()
{
    static SxSys::LibrarySet libraries({"libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
                                        "libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR),
                                        "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
                                        "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR)},
                                       "no codecs and no media decoding");
    return libraries;
}

} // namespace

bool Available()
{
    return Libraries().Available();
}

bool Loaded()
{
    return Libraries().Loaded();
}

void UseLibraryFolder(const std::string& folder)
{
    Libraries().UseFolder(folder);
}

void* Function(Library library, const char* name)
{
    return Libraries().Function(static_cast<size_t>(library), name);
}

void NeedFunction(Library library, const char* name)
{
    Libraries().Need(static_cast<size_t>(library), name);
}

} // namespace SxFfmpeg
