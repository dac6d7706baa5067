/*
 * Runs the refresh thread's two passes, Compute and then Blit, over the panes, each pass holding
 * one lock from start to end. The setters take the same lock, so a pane or feed is swapped between
 * passes and not inside one. The feed pointer is never null: a silent default fills it.
 */
#include "visuals/VisualPanes.h"

namespace {

// The feed of a control window that has none yet: nothing plays or records.
class SilentFeed final : public VisualFeed {
public:
    void Gather(VisualFrame&) override {}
};

SilentFeed silentFeed;

} // namespace

VisualPanes::VisualPanes(int framesPerSecond) : feed_(&silentFeed), thread_(framesPerSecond)
{
    // Set before a caller can Resume, because the loop reads both callbacks without a lock.
    thread_.SetCompute([this] { Compute(); });
    thread_.SetBlit([this] { Blit(); });
}

VisualPanes::~VisualPanes()
{
    thread_.Stop();
}

void VisualPanes::SetPane(int index, VisualPane* pane)
{
    if (index < 0 || index >= PaneCount)
        return;
    std::lock_guard<std::mutex> hold(lock_);
    panes_[static_cast<size_t>(index)] = pane;
}

void VisualPanes::SetFeed(VisualFeed* feed)
{
    std::lock_guard<std::mutex> hold(lock_);
    feed_ = feed ? feed : &silentFeed;
}

void VisualPanes::SetRate(int framesPerSecond)
{
    thread_.SetRate(framesPerSecond);
    std::lock_guard<std::mutex> hold(lock_);
    for (VisualPane* pane : panes_)
        if (pane)
            pane->SetFrameRate(thread_.Rate());
}

void VisualPanes::Compute()
{
    std::lock_guard<std::mutex> hold(lock_);
    VisualFrame frame;
    feed_->Gather(frame);
    for (VisualPane* pane : panes_) {
        if (!pane)
            continue;
        // States precede the data, so a visual drawing in HandOver already knows them.
        pane->SetPlayState(frame.playState);
        pane->SetRecordState(frame.recordState);
        pane->HandOver(frame.time, frame.samples, frame.spectrum, frame.dataState);
    }
}

void VisualPanes::Blit()
{
    std::lock_guard<std::mutex> hold(lock_);
    for (VisualPane* pane : panes_)
        if (pane)
            pane->Blit();
}
