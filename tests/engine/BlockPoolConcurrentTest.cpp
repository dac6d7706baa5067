// The block pool is shared by every thread that makes or drops a memory storage: a recording pump grows one while
// display and playback readers hold others and may drop the last reference. These tests run real threads against
// one pool (under ThreadSanitizer too) and check that no block ever serves two storages at once.
#include "engine/BlockPool.h"
#include "engine/MemoryStorage.h"
#include "tests/engine/PoolMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int64_t kFrames = 2 * MemoryStorage::kBlockFrames + 1000;

// Frame i of storage `tag` holds (tag, i) on a stereo storage and tag + i / 2^20 on a mono one.
float Sample(int tag, int64_t frame, int channel)
{
    return channel == 0 ? static_cast<float>(tag) + static_cast<float>(frame) / 1048576.0f : static_cast<float>(-tag);
}

Ref<MemoryStorage> Filled(BlockPool& pool, int tag, int channels)
{
    auto storage = MakeRegion<MemoryStorage>(0, channels, true, pool);
    std::vector<float> block(static_cast<size_t>(4096 * channels));
    for (int64_t at = 0; at < kFrames; at += 4096) {
        const int n = static_cast<int>(std::min<int64_t>(4096, kFrames - at));
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c)
                block[static_cast<size_t>(i * channels + c)] = Sample(tag, at + i, c);
        storage->Write(block.data(), at, n);
    }
    return storage;
}

// What was wrong with the storage's frames; empty when they are all its own.
std::string Check(Region& storage, int tag)
{
    const int channels = storage.Channels();
    std::vector<float> block(static_cast<size_t>(4096 * channels));
    for (int64_t at = 0; at < kFrames; at += 4096) {
        const int n = storage.Read(block.data(), at, 4096);
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c)
                if (block[static_cast<size_t>(i * channels + c)] != Sample(tag, at + i, c))
                    return "storage " + std::to_string(tag) + ", frame " + std::to_string(at + i);
    }
    return {};
}

} // namespace

TEST(BlockPoolConcurrent, ThreadsMakingAndDroppingStoragesNeverShareABlock)
{
    SxTest::PoolMemory memory;
    // Room for a few blocks only: the threads keep some and give others back to the system at the same time.
    BlockPool small(6 * MemoryStorage::kBlockFrames * 2 * sizeof(float), &memory);
    for (BlockPool* pool : {&small, &BlockPool::Shared()}) {
        constexpr int kThreads = 4;
        std::vector<std::string> faults(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int round = 0; round < 6 && faults[t].empty(); ++round) {
                    // Two live at once, of both sizes, each checked after the other was made.
                    const int tag = t * 100 + round;
                    auto stereo = Filled(*pool, tag, 2);
                    auto mono = Filled(*pool, tag + 50, 1);
                    faults[t] = Check(*stereo, tag);
                    if (faults[t].empty())
                        faults[t] = Check(*mono, tag + 50);
                }
            });
        for (std::thread& thread : threads)
            thread.join();
        for (const std::string& fault : faults)
            EXPECT_EQ(fault, "");
    }
    EXPECT_LE(small.KeptBytes(), small.KeepLimit());
}

TEST(BlockPoolConcurrent, LettingGoOfKeptBlocksWhileStoragesComeAndGoTakesNoneInUse)
{
    SxTest::PoolMemory memory;
    {
        BlockPool pool(64 << 20, &memory);
        constexpr int kThreads = 3;
        std::vector<std::string> faults(kThreads);
        std::atomic<int> running{kThreads};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int round = 0; round < 6 && faults[t].empty(); ++round) {
                    const int tag = t * 100 + round;
                    auto storage = Filled(pool, tag, 2);
                    faults[t] = Check(*storage, tag);
                }
                --running;
            });
        // Lets go of whatever is kept for as long as the others make and drop storages.
        int lettings = 0;
        while (running.load() > 0 || lettings == 0) {
            pool.GiveKeptBack();
            ++lettings;
            std::this_thread::yield();
        }
        for (std::thread& thread : threads)
            thread.join();
        for (const std::string& fault : faults)
            EXPECT_EQ(fault, "");
    }
    // Every block went back to the system once: none was lost between the lists and none given back twice.
    EXPECT_EQ(memory.unmappedBytes.load(), memory.mappedBytes.load());
}

TEST(BlockPoolConcurrent, HelpersProvidingPagesNeverChangeWhatTheWriterWrites)
{
    // A large storage of fresh memory is filled at once, its writer racing the helpers that provide its pages; the
    // one before it goes while its helpers may still run, and its memory goes back to the system, which may hand it
    // out again at once.
    SxTest::PoolMemory memory;
    BlockPool pool(256 << 20, &memory);
    const int64_t frames = static_cast<int64_t>(MemoryStorage::kPrefaultBytes / (2 * sizeof(float))) + 1000;
    std::vector<float> block(2 * 4096);
    for (int round = 0; round < 3; ++round) {
        {
            MemoryStorage dropped(frames, 2, false, pool);
        }
        pool.GiveKeptBack();
        MemoryStorage storage(frames, 2, false, pool);
        for (int64_t at = 0; at < frames; at += 4096) {
            const int n = static_cast<int>(std::min<int64_t>(4096, frames - at));
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < 2; ++c)
                    block[static_cast<size_t>(i * 2 + c)] = Sample(round, at + i, c);
            storage.Write(block.data(), at, n);
        }
        std::string fault;
        for (int64_t at = 0; at < frames && fault.empty(); at += 4096) {
            const int n = storage.Read(block.data(), at, 4096);
            for (int i = 0; i < n && fault.empty(); ++i)
                for (int c = 0; c < 2; ++c)
                    if (block[static_cast<size_t>(i * 2 + c)] != Sample(round, at + i, c))
                        fault = "round " + std::to_string(round) + ", frame " + std::to_string(at + i);
        }
        EXPECT_EQ(fault, "");
    }
}

TEST(BlockPoolConcurrent, BlocksDroppedByReadersGoToTheWriter)
{
    SxTest::PoolMemory memory;
    BlockPool pool(64 << 20, &memory);
    constexpr int kStorages = 24;
    constexpr int kReaders = 3;
    std::mutex lock;
    std::condition_variable ready;
    std::condition_variable taken;
    std::deque<std::pair<int, Ref<MemoryStorage>>> handed;
    bool done = false;
    std::vector<std::string> faults(kReaders);
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r)
        readers.emplace_back([&, r] {
            for (;;) {
                std::pair<int, Ref<MemoryStorage>> next;
                {
                    std::unique_lock<std::mutex> hold(lock);
                    ready.wait(hold, [&] { return done || !handed.empty(); });
                    if (handed.empty())
                        return;
                    next = std::move(handed.front());
                    handed.pop_front();
                }
                taken.notify_one();
                if (faults[r].empty())
                    faults[r] = Check(*next.second, next.first);
                // The last reference goes here, on the reader's thread.
            }
        });
    // The writer makes storages while the readers drop the ones before, and waits while two are waiting: the later
    // ones run on given-back blocks.
    for (int tag = 0; tag < kStorages; ++tag) {
        auto storage = Filled(pool, tag, 2);
        std::unique_lock<std::mutex> hold(lock);
        taken.wait(hold, [&] { return handed.size() < 2; });
        handed.emplace_back(tag, std::move(storage));
        ready.notify_one();
    }
    {
        const std::lock_guard<std::mutex> hold(lock);
        done = true;
    }
    ready.notify_all();
    for (std::thread& reader : readers)
        reader.join();
    for (const std::string& fault : faults)
        EXPECT_EQ(fault, "");
    // At most a few storages lived at once: far fewer bytes were mapped than all of them used together.
    EXPECT_LT(memory.mappedBytes.load(), size_t{kStorages} / 2 * 3 * MemoryStorage::kBlockFrames * 2 * sizeof(float));
}
