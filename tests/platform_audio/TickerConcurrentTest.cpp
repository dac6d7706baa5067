// The service beats of the device threads: the stepped beat returns only after its waiter handled the tick, a wake
// is seen by the next wait, and the timerfd beat ticks at its period.
#include "platform/audio/AudioClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace SxAudio;

namespace {

TEST(SteppedTicker, AStepReturnsAfterThePassOfItsTick)
{
    SteppedTicker ticker;
    std::atomic<int> passes{0};
    std::atomic<int> wakes{0};
    std::atomic<bool> stop{false};
    std::thread waiter([&] {
        while (!stop.load()) {
            const unsigned what = ticker.Wait();
            if (what & ServiceTicker::Tick)
                passes.fetch_add(1);
            if (what & ServiceTicker::Woken)
                wakes.fetch_add(1);
        }
    });
    for (int i = 1; i <= 20; ++i) {
        ticker.Step();
        EXPECT_EQ(passes.load(), i);
    }
    stop.store(true);
    ticker.Wake();
    waiter.join();
    EXPECT_EQ(wakes.load(), 1);
}

TEST(TimerTicker, TicksAtItsPeriodAndWakesAtOnce)
{
    TimerTicker ticker;
    ticker.Start(15);
    const auto start = std::chrono::steady_clock::now();
    int ticks = 0;
    while (ticks < 5) {
        if (ticker.Wait() & ServiceTicker::Tick)
            ++ticks;
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(ms, 4 * 15 - 5); // the first tick is due at once
    std::thread waker([&] { ticker.Wake(); });
    unsigned what = 0;
    while (!(what & ServiceTicker::Woken))
        what = ticker.Wait();
    waker.join();
}

} // namespace
