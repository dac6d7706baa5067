// The refresh thread and the passes over four panes, with real threads and the real timer: the period the
// timer is armed with, the frames it drives at 20 and 50 per second, ticks that come during a slow frame
// merged into it, and stopping while a frame runs.
#include "visuals/VisualPanes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A pane that records what the passes tell it, under a lock of its own as a window does.
class RecordingPane final : public VisualPane {
public:
    void HandOver(double time, const float* samples, const float*, int dataState) override
    {
        std::function<void()> during;
        {
            std::lock_guard<std::mutex> hold(lock_);
            handOvers.push_back(Clock::now());
            lastTime = time;
            lastSamples = samples;
            lastState = dataState;
            during = duringDraw;
        }
        if (during)
            during();
    }
    void Blit() override
    {
        std::lock_guard<std::mutex> hold(lock_);
        ++blits;
    }
    void SetPlayState(int state) override
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (state != play)
            playChanges.push_back(state);
        play = state;
    }
    void SetRecordState(int state) override
    {
        std::lock_guard<std::mutex> hold(lock_);
        record = state;
    }
    void SetFrameRate(int framesPerSecond) override
    {
        std::lock_guard<std::mutex> hold(lock_);
        rate = framesPerSecond;
    }

    std::vector<Clock::time_point> HandOvers()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return handOvers;
    }
    int Blits()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return blits;
    }

    std::mutex lock_;
    std::vector<Clock::time_point> handOvers;
    std::function<void()> duringDraw; // runs outside the pane's lock, as a visual's Draw would
    double lastTime = -1;
    const float* lastSamples = nullptr;
    int lastState = -1;
    int blits = 0;
    int play = 0;
    int record = 0;
    int rate = 0;
    std::vector<int> playChanges;
};

// A feed that plays a counter: the frame's time counts the Gather calls.
class CountingFeed final : public VisualFeed {
public:
    void Gather(VisualFrame& frame) override
    {
        ++gathered;
        frame.dataState = Svp::DataRunning;
        frame.time = gathered;
        frame.samples = samples;
        frame.playState = gathered >= 3 ? Svp::Playing : Svp::PlayStopped;
        frame.recordState = Svp::RecordOff;
    }
    int gathered = 0; // only the refresh thread writes it, under the visual lock
    float samples[2 * Svp::SampleFrames] = {};
};

template <class Predicate> bool WaitFor(Predicate done, std::chrono::milliseconds limit)
{
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(VisualThread, TimerDelayIsTheRoundedPeriod)
{
    const struct {
        int rate;
        int delay;
    } cases[] = {{60, 17}, {25, 40}, {50, 20}, {20, 50}, {30, 33}, {1, 1000}, {0, 1000}, {-5, 1000}, {3000, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(VisualThread::TimerDelay(c.rate), c.delay) << c.rate;

    VisualThread thread(60);
    ASSERT_TRUE(thread.HasTicks());
    EXPECT_EQ(thread.ArmedDelay(), 17) << "the timer is armed with that period";
    thread.SetRate(25);
    EXPECT_EQ(thread.ArmedDelay(), 40);
    EXPECT_EQ(thread.Rate(), 25);
    thread.Stop();
    EXPECT_EQ(thread.ArmedDelay(), 0);
}

TEST(VisualPanes, FourPanesAtTwentyAndFiftyFramesASecond)
{
    for (const int rate : {20, 50}) {
        VisualPanes panes(rate);
        RecordingPane pane[PaneCount];
        CountingFeed feed;
        for (int i = 0; i < PaneCount; ++i)
            panes.SetPane(i, &pane[i]);
        panes.SetFeed(&feed);
        panes.SetRate(rate);
        const auto started = Clock::now();
        panes.Resume();
        const int wanted = rate / 2; // half a second of frames
        ASSERT_TRUE(WaitFor([&] { return pane[PaneRight].HandOvers().size() >= size_t(wanted); }, 10s)) << rate;
        panes.Stop();
        const auto stopped = Clock::now();

        const std::vector<Clock::time_point> frames = pane[PaneStatus].HandOvers();
        // A periodic timer never runs ahead of its period: no more frames than periods have passed since the
        // start (counted generously to the start of the run).
        const double periods = std::chrono::duration<double>(stopped - started).count() * rate;
        EXPECT_LE(double(frames.size()), periods + 1.0) << rate;
        // Each frame reaches the four panes in pane order, and each blit follows its hand-over.
        for (int i = 0; i < PaneCount; ++i) {
            const auto mine = pane[i].HandOvers();
            ASSERT_EQ(mine.size(), frames.size()) << "pane " << i;
            EXPECT_EQ(pane[i].Blits(), static_cast<int>(frames.size())) << "pane " << i;
            if (i > 0) {
                for (size_t f = 0; f < mine.size(); ++f)
                    EXPECT_LE(pane[i - 1].HandOvers()[f], mine[f]);
            }
            EXPECT_EQ(pane[i].rate, rate);
            EXPECT_EQ(pane[i].lastState, Svp::DataRunning);
            EXPECT_EQ(pane[i].lastSamples, feed.samples);
            EXPECT_EQ(pane[i].lastTime, double(feed.gathered));
            EXPECT_EQ(pane[i].playChanges, std::vector<int>{Svp::Playing}) << "only the change is passed on";
        }
        // The frames follow the period on the steady clock. Each frame takes a tick of its own, so the first and
        // the last lie at least (n - 1) periods apart less the first one's lateness (under a period); and the
        // spacing stays near the period, within what a loaded machine delays a thread.
        const double period = 1000.0 / rate;
        const double span = std::chrono::duration<double, std::milli>(frames.back() - frames.front()).count();
        const double n = double(frames.size());
        EXPECT_GE(span, (n - 2.0) * period - 1.0) << rate;
        EXPECT_LE(span / (n - 1.0), 3.0 * period) << rate;
    }
}

TEST(VisualPanes, TicksDuringASlowFrameMergeIntoIt)
{
    VisualPanes panes(100); // 10 ms
    RecordingPane pane;
    panes.SetPane(PaneLevel, &pane);
    std::atomic<int> calls{0};
    std::atomic<int64_t> slowEnd{0};
    pane.duringDraw = [&] {
        if (++calls == 3) {
            std::this_thread::sleep_for(55ms); // five and a half periods
            slowEnd = Clock::now().time_since_epoch().count();
        }
    };
    panes.Resume();
    ASSERT_TRUE(WaitFor([&] { return calls.load() >= 8; }, 10s));
    panes.Stop();
    const auto frames = pane.HandOvers();
    const Clock::time_point end{Clock::duration{slowEnd.load()}};
    int soonAfter = 0;
    for (const auto& at : frames)
        if (at > end && at <= end + 15ms)
            ++soonAfter;
    // Queued ticks would run five frames at once; merged, the next frame waits for the next tick.
    EXPECT_LE(soonAfter, 2);
    EXPECT_GE(frames[3] - frames[2], 55ms);
}

TEST(VisualPanes, StopWaitsForARunningFrameAndNothingRunsAfterIt)
{
    VisualPanes panes(50);
    RecordingPane pane;
    panes.SetPane(PaneLeft, &pane);
    std::mutex gate;
    std::condition_variable changed;
    bool inDraw = false, release = false;
    pane.duringDraw = [&] {
        std::unique_lock<std::mutex> hold(gate);
        inDraw = true;
        changed.notify_all();
        changed.wait(hold, [&] { return release; });
    };
    panes.Resume();
    {
        std::unique_lock<std::mutex> hold(gate);
        ASSERT_TRUE(changed.wait_for(hold, 10s, [&] { return inDraw; }));
    }
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        panes.Stop();
        stopped = true;
    });
    std::this_thread::sleep_for(60ms);
    EXPECT_FALSE(stopped.load()) << "Stop returned while the frame was still drawing";
    {
        std::lock_guard<std::mutex> hold(gate);
        release = true;
    }
    changed.notify_all();
    stopper.join();
    EXPECT_TRUE(stopped.load());
    const size_t after = pane.HandOvers().size();
    EXPECT_EQ(after, 1u);
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(pane.HandOvers().size(), after) << "a frame ran after Stop";
    EXPECT_FALSE(panes.Thread().Running());
    panes.Stop(); // twice is harmless
}

TEST(VisualPanes, PanesChangeAndTheFeedGoesWhileTheThreadRuns)
{
    // The GUI thread swaps panes and feeds under the visual lock while frames run; once SetPane returns, the
    // pane that left is never called again (a window may then be destroyed).
    VisualPanes panes(200);
    RecordingPane a, b;
    CountingFeed feed;
    panes.SetPane(PaneStatus, &a);
    panes.Resume();
    // At least 20 rounds, and on until a frame has run (for at most a minute): a loaded machine may not have run the
    // refresh thread at all while the first 20 went by.
    auto framesRan = [&] {
        std::lock_guard<std::mutex> hold(panes.Lock());
        return feed.gathered > 0;
    };
    const auto deadline = Clock::now() + std::chrono::minutes(1);
    for (int round = 0; round < 20 || (!framesRan() && Clock::now() < deadline); ++round) {
        panes.SetFeed(round % 2 ? &feed : nullptr);
        panes.SetPane(PaneStatus, round % 2 ? &a : &b);
        panes.SetRate(150 + round);
        std::this_thread::sleep_for(3ms);
    }
    panes.SetPane(PaneStatus, nullptr);
    const size_t seenA = a.HandOvers().size(), seenB = b.HandOvers().size();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(a.HandOvers().size(), seenA);
    EXPECT_EQ(b.HandOvers().size(), seenB);
    {
        std::lock_guard<std::mutex> hold(panes.Lock());
        EXPECT_GT(feed.gathered + int(seenA + seenB), 0);
    }
    panes.Stop();
}

TEST(VisualPanes, WithoutAFeedNothingPlays)
{
    VisualPanes panes(60);
    RecordingPane pane;
    pane.play = Svp::Playing;
    panes.SetPane(PaneRight, &pane);
    panes.Compute(); // a pass run by hand, as for a still picture
    panes.Blit();
    EXPECT_EQ(pane.lastState, Svp::DataNone);
    EXPECT_EQ(pane.lastSamples, nullptr);
    EXPECT_EQ(pane.lastTime, 0.0);
    EXPECT_EQ(pane.play, Svp::PlayStopped);
    EXPECT_EQ(pane.Blits(), 1);
}

} // namespace
