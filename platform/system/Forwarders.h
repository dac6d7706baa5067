// Forwarders to a library loaded at its first use (LibrarySet.h): each is defined with the library's own name and
// declaration, so that the code calling the library reads as though it were linked, and passes its arguments to the
// library's function, which `find` (called with the function's name, answering a void*) looks up at the first call.
// Each also names its function to `need` (called with the name) when the program starts, so that a library that lacks
// one counts as missing before anything of it is called.
// Hidden, so that the loaded library and those it loads never take a forwarder for their own function.
#pragma once

#define SX_FORWARD_TO(find, need, name, result, parameters, arguments)                                                 \
    __attribute__((visibility("hidden"))) result name parameters                                                       \
    {                                                                                                                  \
        static const auto forwarded = reinterpret_cast<decltype(&name)>(find(#name));                                  \
        return forwarded arguments;                                                                                    \
    }                                                                                                                  \
    [[maybe_unused]] static const bool sxNeeds_##name = (need(#name), true);
