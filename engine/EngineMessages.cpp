/*
 * Keeps one pointer to the installed message boxes and falls back to a static silent object, so
 * callers of Messages() get a usable reference without testing for null.
 */
#include "engine/EngineMessages.h"

#include "platform/system/MainThread.h"

namespace {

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
    SxSys::AssertMainThread();
    installed = messages;
}

EngineMessages& Messages()
{
    SxSys::AssertMainThread();
    return installed ? *installed : headless;
}
