/*
 * Runs two callbacks in turn on a worker thread, paced by a kernel timer that poll watches
 * together with an eventfd. Setting the rate arms the timer, Resume starts the thread, and Stop
 * ends it for good, since it closes both descriptors and nothing here clears the terminated flag.
 */
#include "visuals/VisualThread.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

VisualThread::VisualThread(int framesPerSecond)
{
    timer_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // Without the eventfd Stop could not interrupt the wait, so the timer is given up too and
    // WaitForTick fails at once.
    if (timer_ >= 0 && wake_ < 0) {
        close(timer_);
        timer_ = -1;
    }
    SetRate(framesPerSecond);
}

VisualThread::~VisualThread()
{
    Stop();
}

int VisualThread::TimerDelay(int framesPerSecond)
{
    const int rate = std::max(1, framesPerSecond);
    // A rate of 60 gives 16.67, rounded to 17 ms; 3000 rounds to 0 and is raised to 1, because a
    // zero time would disarm the timer.
    return std::max(1, static_cast<int>(std::lround(1000.0 / rate)));
}

void VisualThread::SetRate(int framesPerSecond)
{
    rate_.store(std::max(1, framesPerSecond), std::memory_order_relaxed);
    if (timer_ < 0 || terminated_.load(std::memory_order_acquire))
        return;
    const long delay = TimerDelay(framesPerSecond);
    itimerspec period{};
    period.it_interval.tv_sec = delay / 1000;
    period.it_interval.tv_nsec = (delay % 1000) * 1000000L;
    period.it_value = period.it_interval;
    // Re-arming replaces the running period at once, as killing and restarting the timer would.
    timerfd_settime(timer_, 0, &period, nullptr);
}

int VisualThread::ArmedDelay() const
{
    itimerspec period{};
    if (timer_ < 0 || timerfd_gettime(timer_, &period) != 0)
        return 0;
    return static_cast<int>(period.it_interval.tv_sec * 1000 + period.it_interval.tv_nsec / 1000000L);
}

void VisualThread::Resume()
{
    if (thread_.joinable() || terminated_.load(std::memory_order_acquire))
        return;
    thread_ = std::thread([this] { Execute(); });
}

void VisualThread::Stop()
{
    if (timer_ >= 0) {
        const itimerspec off{};
        timerfd_settime(timer_, 0, &off, nullptr);
    }
    // The flag ends a loop that is busy in a pass, the eventfd one that sleeps in poll.
    terminated_.store(true, std::memory_order_release);
    if (wake_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(wake_, &one, sizeof one);
    }
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach(); // a pass that stops its own thread must not wait for itself
        else
            thread_.join();
    }
    if (timer_ >= 0)
        close(timer_);
    if (wake_ >= 0)
        close(wake_);
    timer_ = -1;
    wake_ = -1;
}

bool VisualThread::WaitForTick()
{
    if (timer_ < 0)
        return false;
    pollfd fds[2] = {{timer_, POLLIN, 0}, {wake_, POLLIN, 0}};
    for (;;) {
        const int n = poll(fds, 2, -1);
        if (n < 0 && errno == EINTR)
            continue;
        // Tested before the timer, so a stop wins over a tick that is ready at the same moment.
        if (n <= 0 || (fds[1].revents & POLLIN) || (fds[0].revents & (POLLERR | POLLNVAL)))
            return false;
        if (fds[0].revents & POLLIN) {
            uint64_t expirations = 0;
            if (read(timer_, &expirations, sizeof expirations) == static_cast<ssize_t>(sizeof expirations))
                return true;
            // EAGAIN means the expiry vanished between poll and read, as when SetRate re-arms the
            // timer; the loop then waits again.
            if (errno != EAGAIN && errno != EINTR)
                return false;
        }
    }
}

void VisualThread::DropPendingTicks()
{
    uint64_t expirations = 0;
    [[maybe_unused]] const ssize_t n = read(timer_, &expirations, sizeof expirations);
}

void VisualThread::Execute()
{
    while (!terminated_.load(std::memory_order_acquire)) {
        if (!WaitForTick() || terminated_.load(std::memory_order_acquire))
            break;
        if (compute_)
            compute_();
        if (blit_)
            blit_();
        frames_.fetch_add(1, std::memory_order_acq_rel);
        // A slow frame causes no burst: at 17 ms, one lasting 40 ms drops the ticks at 17 and 34,
        // and the next starts at 51.
        DropPendingTicks();
    }
}
