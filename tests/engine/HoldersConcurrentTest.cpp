// Sharing one holder between threads: the count stays exact and the object is released exactly once.
#include "engine/Holders.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Release deletes the object itself, so instances must come from new, and the counter is static so
// that it outlives them.
struct Shared {
    static inline std::atomic<int> releases{0};
    void Release()
    {
        releases.fetch_add(1);
        delete this;
    }
};

struct GuardedShared {
    static inline std::atomic<int> releases{0};
    void Release()
    {
        releases.fetch_add(1);
        delete this;
    }
};

} // namespace

// Specialized at global scope, outside the unnamed namespaces, and before anything instantiates
// Referencer<GuardedShared>, which would otherwise use the primary template.
template <> struct ReferencerTraits<GuardedShared> {
    static constexpr bool guarded = true;
};

namespace {

template <class T> void ShareAcrossThreads()
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    for (int trial = 0; trial < 20; ++trial) {
        // Declared outside the inner block so that origin is destroyed while the workers may still
        // be running; joining inside it would remove that race.
        std::vector<std::thread> threads;
        {
            Referencer<T> origin;
            origin.Reset(new T);
            std::vector<Referencer<T>> copies(kThreads, origin);
            for (int t = 0; t < kThreads; ++t) {
                threads.emplace_back([mine = std::move(copies[t])]() mutable {
                    for (int i = 0; i < kRounds; ++i) {
                        // Each round takes two more references, by copy construction and by copy
                        // assignment, and drops both at the end of the iteration.
                        Referencer<T> local(mine);
                        Referencer<T> other;
                        other = local;
                    }
                    // Each thread drops its last copy itself, racing with the others and the origin.
                    mine.Clear();
                });
            }
        }
        for (auto& thread : threads) {
            thread.join();
        }
    }
}

TEST(HoldersConcurrent, LastOfManyThreadsReleasesOnce)
{
    Shared::releases = 0;
    ShareAcrossThreads<Shared>();
    // One object per trial over 20 trials: a leak would leave the total below 20, a double release
    // would push it above.
    EXPECT_EQ(Shared::releases.load(), 20);

    GuardedShared::releases = 0;
    ShareAcrossThreads<GuardedShared>();
    EXPECT_EQ(GuardedShared::releases.load(), 20);
}

} // namespace
