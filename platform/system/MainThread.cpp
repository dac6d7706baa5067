#include "platform/system/MainThread.h"

#include <thread>

namespace {

// Static initialisation runs on the program's main thread.
const std::thread::id mainThread = std::this_thread::get_id();

} // namespace

bool SxSys::OnMainThread() noexcept
{
    return std::this_thread::get_id() == mainThread;
}
