// The refresh thread of the visual panes. A periodic timer of round(1000 / rate) ms wakes it; each tick runs
// the compute pass (the visuals draw) and then the blit pass (changed surfaces go to the screen). Ticks that
// come while a frame runs are merged into it: after a frame the pending ticks are dropped, so a slow frame
// lowers the effective rate instead of queueing frames behind it.
//
// Threads: the owner (the GUI thread) constructs, sets the passes, resumes, changes the rate and stops; the
// passes run on the refresh thread. Stop waits for a running frame to end, so it must not be called while
// holding a lock that the passes take (the visual lock, a pane's lock), nor from inside a pass.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

class VisualThread {
public:
    using Pass = std::function<void()>;

    // Makes the timer at that rate; the thread itself starts with Resume. When no timer can be made the thread
    // has no ticks and ends at its first wait: no visual is refreshed.
    explicit VisualThread(int framesPerSecond);
    ~VisualThread(); // Stop
    VisualThread(const VisualThread&) = delete;
    VisualThread& operator=(const VisualThread&) = delete;

    // The two passes; set them before Resume (either may stay empty).
    void SetCompute(Pass compute) { compute_ = std::move(compute); }
    void SetBlit(Pass blit) { blit_ = std::move(blit); }

    // Starts the thread; once.
    void Resume();

    // Restarts the timer at the new rate (below 1 counts as 1). Any thread.
    void SetRate(int framesPerSecond);
    int Rate() const { return rate_.load(std::memory_order_relaxed); }

    // Stops the timer, wakes the thread, waits until its frame (if one runs) has ended and the thread is gone.
    // Idempotent.
    void Stop();

    bool HasTicks() const { return timer_ >= 0; }
    bool Running() const { return thread_.joinable(); }
    // The period the timer is armed with, in ms; 0 when it is not armed.
    int ArmedDelay() const;
    // Frames run so far.
    uint64_t Frames() const { return frames_.load(std::memory_order_acquire); }

    // round(1000 / rate) ms, at least 1 ms; a rate below 1 counts as 1.
    static int TimerDelay(int framesPerSecond);

private:
    void Execute();
    bool WaitForTick();
    void DropPendingTicks();

    Pass compute_;
    Pass blit_;
    int timer_ = -1; // periodic timer (timerfd); -1 when none could be made
    int wake_ = -1;  // eventfd that Stop signals
    std::atomic<int> rate_{0};
    std::atomic<bool> terminated_{false};
    std::atomic<uint64_t> frames_{0};
    std::thread thread_;
};
