/*
 * Supplies the steady time and two kinds of beat for a device thread. TimerTicker sleeps in poll
 * on a timer and an event descriptor, while SteppedTicker hands over ticks through counters under
 * one mutex, so that Step can wait for the end of a pass. In both, Wait reports ticks and wakes as
 * bits and uses up what it reports.
 */
#include "platform/audio/AudioClock.h"

#include <cerrno>
#include <ctime>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace SxAudio {

int64_t SteadyAudioClock::NowNs() const
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Widened before multiplying, so the product is computed in 64 bits.
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

AudioClock& SteadyClock()
{
    static SteadyAudioClock clock;
    return clock;
}

TimerTicker::TimerTicker()
    : timer_(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC)), event_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

TimerTicker::~TimerTicker()
{
    if (timer_ >= 0)
        close(timer_);
    if (event_ >= 0)
        close(event_);
}

void TimerTicker::Start(int periodMs)
{
    if (timer_ < 0)
        return;
    itimerspec beat{};
    // A period of 1500 ms becomes 1 s and 500000000 ns, as the nanosecond part must stay below one
    // second.
    beat.it_interval.tv_sec = periodMs / 1000;
    beat.it_interval.tv_nsec = static_cast<long>(periodMs % 1000) * 1000000;
    // A due time of zero would disarm the timer: the first tick comes after one nanosecond instead.
    beat.it_value.tv_nsec = 1;
    timerfd_settime(timer_, 0, &beat, nullptr);
}

unsigned TimerTicker::Wait()
{
    pollfd fds[2] = {{timer_, POLLIN, 0}, {event_, POLLIN, 0}};
    for (;;) {
        // poll skips negative descriptors, so one that could not be created simply never reports.
        const int n = poll(fds, 2, -1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return 0;
        unsigned what = 0;
        uint64_t count = 0;
        // The read takes the count of all expirations since the last one, so several missed beats
        // come out as a single Tick.
        if ((fds[0].revents & POLLIN) && read(timer_, &count, sizeof count) == sizeof count)
            what |= Tick;
        if ((fds[1].revents & POLLIN) && read(event_, &count, sizeof count) == sizeof count)
            what |= Woken;
        if (what)
            return what;
    }
}

void TimerTicker::Wake()
{
    const uint64_t one = 1;
    // A full counter already means "woken"; nothing is lost when the write fails.
    [[maybe_unused]] const ssize_t n = write(event_, &one, sizeof one);
}

unsigned SteppedTicker::Wait()
{
    std::unique_lock lock(lock_);
    // Coming back here means the pass of the tick taken last is over.
    if (done_ != taken_) {
        done_ = taken_;
        changed_.notify_all();
    }
    changed_.wait(lock, [this] { return woken_ || posted_ > taken_; });
    unsigned what = 0;
    // Takes one tick per call even if more are posted. That tick counts as done only when the
    // thread enters Wait again.
    if (posted_ > taken_) {
        ++taken_;
        what |= Tick;
    }
    if (woken_) {
        woken_ = false;
        what |= Woken;
    }
    return what;
}

void SteppedTicker::Wake()
{
    std::lock_guard lock(lock_);
    // A flag, not a count: several wakes before the next Wait are reported as one.
    woken_ = true;
    changed_.notify_all();
}

void SteppedTicker::Step()
{
    std::unique_lock lock(lock_);
    // The first Step posts 1, Wait takes 1, and the following Wait sets done_ to 1, which releases
    // this Step.
    const uint64_t mine = ++posted_;
    changed_.notify_all();
    changed_.wait(lock, [this, mine] { return done_ >= mine; });
}

std::unique_ptr<ServiceTicker> MakeTimerTicker()
{
    return std::make_unique<TimerTicker>();
}

} // namespace SxAudio
