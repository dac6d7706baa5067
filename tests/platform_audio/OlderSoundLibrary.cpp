// A sound library of an older version, for the test of a library that lacks a function the program calls: every
// function the program's forwarders call, each doing nothing, less the one the build renames away.
#include "platform/system/Forwarders.h"

#include <type_traits>

namespace {

template <class T> T Nothing()
{
    if constexpr (!std::is_void_v<T>)
        return T{};
}

} // namespace

#pragma GCC diagnostic ignored "-Wunused-parameter"
#undef SX_FORWARD_TO
#define SX_FORWARD_TO(find, need, name, result, parameters, arguments)                                                 \
    __attribute__((visibility("default"))) result name parameters                                                      \
    {                                                                                                                  \
        return Nothing<result>();                                                                                      \
    }

#include "platform/audio/SoundForwarders.cpp"
