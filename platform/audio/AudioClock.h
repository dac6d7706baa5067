// The time base and the service beat of the device threads. The program uses the steady clock and a timerfd beat;
// tests use a manual clock and a stepped beat, so a device thread runs for real at virtual times the test chooses.
//
// Threads: a clock may be read from any thread. A ticker has one waiter (its device thread); Wake may be called
// from any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace SxAudio {

class AudioClock {
public:
    virtual ~AudioClock() = default;
    // Nanoseconds since an arbitrary start; never goes back.
    virtual int64_t NowNs() const = 0;
};

// CLOCK_MONOTONIC.
class SteadyAudioClock : public AudioClock {
public:
    int64_t NowNs() const override;
};

// Moves only when told to.
class ManualAudioClock : public AudioClock {
public:
    int64_t NowNs() const override { return now_.load(std::memory_order_acquire); }
    void Advance(int64_t ns) { now_.fetch_add(ns, std::memory_order_acq_rel); }
    void AdvanceMs(double ms) { Advance(static_cast<int64_t>(ms * 1e6)); }

private:
    std::atomic<int64_t> now_{0};
};

// The process-wide steady clock.
AudioClock& SteadyClock();

// What a device thread waits on: the periodic service beat and the wake-up of a posted request.
class ServiceTicker {
public:
    enum : unsigned { Tick = 1, Woken = 2 };
    virtual ~ServiceTicker() = default;
    // Starts the beat: the first tick is due at once, then one every period.
    virtual void Start(int periodMs) = 0;
    // Blocks until a tick is due or Wake was called; answers the bits of what happened (both may be set). A wake
    // is consumed by the Wait that reports it.
    virtual unsigned Wait() = 0;
    virtual void Wake() = 0;
};

// A timerfd and an eventfd polled together.
class TimerTicker : public ServiceTicker {
public:
    TimerTicker();
    ~TimerTicker() override;
    TimerTicker(const TimerTicker&) = delete;
    TimerTicker& operator=(const TimerTicker&) = delete;

    void Start(int periodMs) override;
    unsigned Wait() override;
    void Wake() override;

private:
    int timer_ = -1;
    int event_ = -1;
};

// Ticks only when a test steps it. Step returns once the device thread has finished the pass of that tick and
// is waiting again, so a test reads the device's state right after a pass.
class SteppedTicker : public ServiceTicker {
public:
    void Start(int periodMs) override {}
    unsigned Wait() override;
    void Wake() override;
    // Posts one tick and waits until the waiter has handled it. The waiter must be running (a device thread).
    void Step();

private:
    std::mutex lock_;
    std::condition_variable changed_;
    uint64_t posted_ = 0;
    uint64_t taken_ = 0;
    uint64_t done_ = 0;
    bool woken_ = false;
};

// A new ticker for a device thread of the program.
std::unique_ptr<ServiceTicker> MakeTimerTicker();

} // namespace SxAudio
