#include "engine/EngineMessages.h"

#include <cassert>
#include <thread>

namespace {

// Static initialisation runs on the program's main thread.
const std::thread::id mainThread = std::this_thread::get_id();

EngineMessages headless;
EngineMessages* installed = nullptr;

} // namespace

void EngineMessages::ShowError(const char*, const char*) {}

int EngineMessages::Confirm(const char*, int, int defaultAnswer)
{
    return defaultAnswer;
}

void SetEngineMessages(EngineMessages* messages)
{
    assert(std::this_thread::get_id() == mainThread);
    installed = messages;
}

EngineMessages& Messages()
{
    assert(std::this_thread::get_id() == mainThread);
    return installed ? *installed : headless;
}
