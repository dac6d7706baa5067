// Posted settings between a page on the GUI thread and a visual drawing on the refresh thread: a frame sees the
// old or the new settings whole, never a mix, and the newest post always arrives.
#include "visuals/VisualSettings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Fields a page changes together: a lowest and a highest frequency that must stay in order, and a check word.
struct Range {
    int lowest = 20;
    int highest = 20000;
    long sum = 20020;
    bool Whole() const { return lowest < highest && sum == long(lowest) + highest; }
};

TEST(PostedSettings, TakeGivesTheNewestPostOnce)
{
    PostedSettings<Range> settings;
    Range live;
    EXPECT_FALSE(settings.Take(live)) << "nothing posted yet";
    settings.Post(Range{100, 200, 300});
    settings.Post(Range{10, 50, 60});
    EXPECT_EQ(settings.Latest().lowest, 10) << "the page and WriteConfig see the newest at once";
    EXPECT_EQ(live.lowest, 20) << "the drawing side keeps its copy until it takes";
    ASSERT_TRUE(settings.Take(live));
    EXPECT_EQ(live.lowest, 10);
    EXPECT_EQ(live.highest, 50);
    EXPECT_FALSE(settings.Take(live));
}

TEST(PostedSettings, ADrawNeverSeesHalfAChange)
{
    PostedSettings<Range> settings;
    std::atomic<bool> done{false};
    std::atomic<long> broken{0};
    std::atomic<long> taken{0};
    std::thread drawer([&] {
        Range live;
        while (!done.load(std::memory_order_acquire)) {
            if (settings.Take(live))
                ++taken;
            if (!live.Whole())
                ++broken;
        }
        settings.Take(live);
        EXPECT_EQ(live.lowest, 99999) << "the last post arrives";
    });
    // Posts go on until the drawer has taken at least one: on a loaded machine its thread may not have run at all
    // while the first 200000 went by.
    for (int i = 0; i < 200000 || taken.load() == 0; ++i) {
        const int low = i % 1000;
        settings.Post(Range{low, low + 1 + i % 7, long(low) + low + 1 + i % 7});
        if (i >= 200000)
            std::this_thread::yield();
    }
    settings.Post(Range{99999, 100000, 199999});
    done.store(true, std::memory_order_release);
    drawer.join();
    EXPECT_EQ(broken.load(), 0);
    EXPECT_GT(taken.load(), 0);
}

} // namespace
