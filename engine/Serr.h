// The engine's one status vocabulary: an integer code 0..23 carried by value.
#pragma once

#include <cstdint>

namespace Serr {

enum Status : int32_t {
    StatusOk = 0,
    StatusCannotCreate = 1,
    StatusCannotOpen = 2,
    StatusCannotRead = 3,
    StatusCannotWrite = 4,
    StatusCannotSeek = 5,
    StatusCannotClose = 6,
    StatusNoMemory = 7,
    StatusCorrupt = 8,
    StatusTargetInUse = 9,
    StatusIncompatibleStreams = 10,
    StatusNoAudio = 11,
    StatusNoCodec = 12,
    StatusMath = 13,
    StatusOutOfRange = 14,
    StatusTypeNotSupported = 15,
    StatusFormatNotSupported = 16,
    StatusCancelled = 17,
    StatusNotSupported = 18,
    StatusNotAvailable = 19,
    StatusInvalidParameter = 20,
    StatusCopyProtected = 21,
    StatusBeyondRange = 22,
    StatusUnknown = 23,
};

// Thrown by value and caught by type; it carries nothing but the status code.
struct Exception {
    int32_t code;
    constexpr explicit Exception(int32_t c) noexcept : code(c) {}
};

// The cannot-open status of a file that is there but that this process may not read: the user can mend that, so
// the message names it. Caught as an Exception it is StatusCannotOpen.
struct ReadRefused : Exception {
    constexpr ReadRefused() noexcept : Exception(StatusCannotOpen) {}
};

} // namespace Serr
