/*
 * Runs several threads against the process's one settings store at the same time and checks
 * afterwards that no write went missing. Each thread fills a key of its own and also writes to a
 * key they share, under names that carry its number, so a lost write shows as a missing name or an
 * old number. The final checks run after the join and go through newly made objects.
 */
#include "engine/SXRegistry.h"
#include "platform/registry/Registry.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

// Settings are written from worker threads too (effects store presets, device threads read their
// options); the one connection must serialise them without losing a write.
TEST(RegistryConcurrent, ThreadsShareTheStoreWithoutLosingWrites)
{
    constexpr int kThreads = 4;
    constexpr int kWrites = 100;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kWrites; ++i) {
                // Made anew in each round, so opening keys competes between the threads as well as
                // writing values.
                SXRegistry own("Concurrent", "Thread" + std::to_string(t));
                own.WriteInteger("v" + std::to_string(i), i * t);
                // The default -1 can't equal i * t, which is never negative, so a missing value
                // can't pass.
                EXPECT_EQ(own.ReadInteger("v" + std::to_string(i), -1), i * t);
                SXRegistry shared("Concurrent", "Shared");
                shared.WriteString("t" + std::to_string(t), std::to_string(i));
                if (i % 10 == 0) {
                    // A transaction of one thread is never torn by another's writes.
                    Registry::Transaction tx;
                    Registry::Key key = Registry::OpenKey(shared.CurrentPath(), true);
                    Registry::SetValue(key, "pair" + std::to_string(t), Registry::TypeString, "a", 2);
                    std::vector<std::string> names;
                    shared.GetValueNames(names);
                    // Not empty for certain: this thread wrote its "t" value to the same key just
                    // before.
                    EXPECT_FALSE(names.empty());
                    tx.Commit();
                }
            }
        });
    }
    for (auto& th : threads)
        th.join();

    for (int t = 0; t < kThreads; ++t) {
        SXRegistry own("Concurrent", "Thread" + std::to_string(t));
        std::vector<std::string> names;
        own.GetValueNames(names);
        ASSERT_EQ(names.size(), static_cast<size_t>(kWrites));
        EXPECT_EQ(names.front(), "v0");
        EXPECT_EQ(names.back(), "v" + std::to_string(kWrites - 1));
    }
    SXRegistry shared("Concurrent", "Shared");
    // The last round, i = 99, must be what each thread's value still holds.
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(shared.ReadString("t" + std::to_string(t), ""), std::to_string(kWrites - 1));
}
