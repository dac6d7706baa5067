// The four visual panes of the control window and the refresh thread that drives them. Each frame the compute
// pass takes the visual lock, asks the feed for the newest data and the transport state, and hands both to the
// panes in the order Status, Level, Left, Right; the blit pass takes the visual lock and lets every pane show
// what changed.
//
// The control window owns one VisualPanes, puts its four windows in, and fills the feed from its playback and
// recording devices (or a still picture); until it installs one, nothing plays. No Qt here, so the passes and
// the thread are tested under ThreadSanitizer with panes of their own.
//
// Lock order: the visual lock, then a pane's lock, then (inside Gather) a device lock. GUI-thread code that
// needs several panes at once takes Lock() first; it never calls Stop while holding it.
#pragma once

#include "sdk/Svp.h"
#include "visuals/VisualThread.h"

#include <array>
#include <mutex>

// What the refresh passes ask of one pane. The pane takes its own lock inside each call.
class VisualPane {
public:
    // Stores the frame's data and lets the pane's visual draw (nothing before the pane was first painted).
    virtual void HandOver(double time, const float* samples, const float* spectrum, int dataState) = 0;
    // Shows the surface when it changed.
    virtual void Blit() = 0;
    // State setters: each tells the visual only about a change.
    virtual void SetPlayState(int state) = 0;
    virtual void SetRecordState(int state) = 0;
    virtual void SetFrameRate(int framesPerSecond) = 0;

protected:
    ~VisualPane() = default;
};

// One frame's data and the transport state.
struct VisualFrame {
    int dataState = Svp::DataNone;
    double time = 0.0;
    const float* samples = nullptr;  // Svp::SampleFrames stereo frames; valid until the next Gather
    const float* spectrum = nullptr; // Svp::SpectrumBins (left, right) pairs; valid until the next Gather
    int playState = Svp::PlayStopped;
    int recordState = Svp::RecordOff;
};

// The control window's side of the panes: what plays or records and the data of the frame.
class VisualFeed {
public:
    virtual ~VisualFeed() = default;
    // Once per frame on the refresh thread, under the visual lock. The frame arrives reset to "nothing plays".
    virtual void Gather(VisualFrame& frame) = 0;
};

enum VisualPaneIndex : int { PaneStatus = 0, PaneLevel = 1, PaneLeft = 2, PaneRight = 3, PaneCount = 4 };

class VisualPanes {
public:
    // The thread is made at that rate and waits for Resume.
    explicit VisualPanes(int framesPerSecond);
    ~VisualPanes(); // stops the thread first
    VisualPanes(const VisualPanes&) = delete;
    VisualPanes& operator=(const VisualPanes&) = delete;

    // Puts a pane in place (null takes it out). Under the visual lock: once it returns, no pass uses the
    // pane that was there, so a window is taken out before it is destroyed.
    void SetPane(int index, VisualPane* pane);
    // Installs the feed; null puts back the default, with which nothing plays.
    void SetFeed(VisualFeed* feed);

    void Resume() { thread_.Resume(); }
    void Stop() { thread_.Stop(); }
    // The thread's rate and every pane's frames-per-second field.
    void SetRate(int framesPerSecond);

    // The visual lock.
    std::mutex& Lock() { return lock_; }

    // The two passes, as the thread runs them.
    void Compute();
    void Blit();

    VisualThread& Thread() { return thread_; }

private:
    std::mutex lock_;
    std::array<VisualPane*, PaneCount> panes_{};
    VisualFeed* feed_;
    VisualThread thread_;
};
