// Processor count and the power-off helpers (which are only loaded and asked here, never used).
#include "platform/system/SystemHelpers.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <thread>

namespace {

TEST(SystemHelpers, ProcessorCountFollowsTheAffinity)
{
    const int all = GetProcessorCount();
    EXPECT_GE(all, 1);
    int pinned = 0;
    std::thread worker([&] {
        cpu_set_t set;
        CPU_ZERO(&set);
        ASSERT_EQ(sched_getaffinity(0, sizeof(set), &set), 0);
        int first = 0;
        while (!CPU_ISSET(first, &set)) {
            ++first;
        }
        CPU_ZERO(&set);
        CPU_SET(first, &set);
        ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof(set), &set), 0);
        pinned = GetProcessorCount();
    });
    worker.join();
    EXPECT_EQ(pinned, 1);
    EXPECT_EQ(GetProcessorCount(), all);
}

TEST(SystemHelpers, ShutdownFunctionsLoadOnlyWhenAllArePresent)
{
    ShutdownFunctions table;
    EXPECT_FALSE(LoadShutdownFunctions(table, "libsx-no-such-library.so.0"));
    EXPECT_EQ(table.library, nullptr);
    EXPECT_FALSE(LoadShutdownFunctions(table, "libc.so.6")) << "a library without sd-bus";
    EXPECT_EQ(table.library, nullptr);
    EXPECT_EQ(table.openSystem, nullptr);
    EXPECT_FALSE(PowerOffWithPrivilege(table, 0, false)) << "nothing loaded, nothing asked";

    if (LoadShutdownFunctions(table)) { // where libsystemd is installed
        EXPECT_NE(table.library, nullptr);
        EXPECT_NE(table.callMethod, nullptr);
        FreeShutdownFunctions(table);
        EXPECT_EQ(table.library, nullptr);
    }
}

TEST(SystemHelpers, CanShutDownSystemAnswersTheSameTwice)
{
    // Without logind on the system bus (a container, a CI machine) the answer is false, asked afresh each time.
    const bool first = CanShutDownSystem();
    EXPECT_EQ(CanShutDownSystem(), first);
}

} // namespace
