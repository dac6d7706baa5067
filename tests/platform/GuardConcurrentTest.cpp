// Several threads fault inside guarded calls at the same time: each catches its own fault and no other.
#include "platform/system/Guard.h"
#include "tests/platform/FaultModule.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Four threads run the same loop side by side, each alternating a read fault at an address of its
// own with a division that succeeds. The address that comes back in the record shows whose fault
// it was, so a record mixed up between threads counts as wrong. The threads share just the two
// atomic counters, which are checked after all of them have been joined.
TEST(GuardConcurrent, EachThreadCatchesItsOwnFaults)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 300;
    std::atomic<int> caught{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &caught, &wrong] {
            // Thread 0 reads 0x1000 and thread 3 reads 0x1030, so no two threads expect the same
            // address.
            const auto* mine = reinterpret_cast<const int*>(uintptr_t{0x1000} + 0x10 * t);
            for (int i = 0; i < kRounds; ++i) {
                SxSys::FaultRecord record;
                const bool returned = SxSys::RunGuarded([](void* p) { SxFaultRead(static_cast<const int*>(p)); },
                                                        const_cast<int*>(mine), record);
                if (!returned && record.code == SxSys::kCodeAccessViolation &&
                    record.information[1] == reinterpret_cast<uintptr_t>(mine)) {
                    caught.fetch_add(1);
                } else {
                    wrong.fetch_add(1);
                }
                // Ordinary guarded work in between.
                int value = 0;
                if (!SxSys::RunGuarded([](void* p) { *static_cast<int*>(p) = SxFaultDivide(8, 2); }, &value, record) ||
                    value != 4) {
                    wrong.fetch_add(1);
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(caught.load(), kThreads * kRounds);
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
