// The program's main thread, for the checks of calls that only it may make: the installed engine hooks (messages,
// progress windows, transport services) and the windows they open. The thread is recorded when the program starts
// (static initialisation runs on the main thread), before any other thread exists. Callable from any thread.
#pragma once

#include <cassert>

namespace SxSys {

// Whether the calling thread is the program's main thread.
bool OnMainThread() noexcept;

// Stops the program when called from any other thread than the main one. Like every assertion it is compiled out
// where NDEBUG is defined: this line is the one place that decides whether the check runs.
inline void AssertMainThread() noexcept
{
    assert(OnMainThread());
}

} // namespace SxSys
