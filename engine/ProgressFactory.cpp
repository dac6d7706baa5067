/*
 * Makes progress objects through one replaceable factory, and stands in for a progress window
 * where none exists. NewProgress and StartProgress both ask CurrentProgressFactory at the moment
 * of the call, so installing another factory affects only objects made afterwards.
 */
#include "engine/ProgressFactory.h"

#include "platform/system/MainThread.h"

namespace {

HeadlessProgressFactory headlessFactory;
ProgressFactory* installedFactory = nullptr;

} // namespace

void SetProgressFactory(ProgressFactory* factory)
{
    SxSys::AssertMainThread();
    installedFactory = factory;
}

ProgressFactory& CurrentProgressFactory()
{
    SxSys::AssertMainThread();
    return installedFactory ? *installedFactory : headlessFactory;
}

Sfx::Progress* NewProgress()
{
    return CurrentProgressFactory().NewProgress();
}

Sfx::Progress* StartProgress(const char* caption, double from, double to)
{
    Sfx::Progress* progress = NewProgress();
    if (progress)
        progress->Start(caption, from, to);
    return progress;
}

void HeadlessProgress::Start(const char* text, double first, double last)
{
    if (text)
        caption = text;
    from = first;
    to = last;
    ++starts;
}

void HeadlessProgress::Show()
{
    cancelled = false; // as a window's cancel latch, cleared by showing it again
    ++shows;
}

bool HeadlessProgress::Update(double at)
{
    position = at;
    ++updates;
    // With cancelAfterUpdates 2, the first two updates answer true and the third cancels. Show
    // clears the latch but not the count, so the next update after it cancels again.
    if (cancelAfterUpdates >= 0 && updates > cancelAfterUpdates)
        cancelled = true;
    return !cancelled;
}

void HeadlessProgress::Finish()
{
    ++finishes;
}

Sfx::Progress* HeadlessProgressFactory::NewProgress()
{
    auto* progress = new HeadlessProgress; // released by its user through Release
    progress->cancelAfterUpdates = cancelAfterUpdates;
    ++created;
    return progress;
}
