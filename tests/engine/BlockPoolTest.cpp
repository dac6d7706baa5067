// The pool of memory storages' blocks, and what storages make of it: blocks given back are taken again uncleared,
// the pool writes nothing into a block it keeps, fresh ones stay untouched, the pool keeps no more than its limit, a
// storage still reads silence wherever a write skipped frames, a large storage of fresh memory has its pages provided
// ahead of its writes, and memory that cannot be had as runs, or at all, ends as it did without a pool.
#include "engine/BlockPool.h"
#include "engine/MemoryStorage.h"
#include "engine/Prefault.h"
#include "engine/Serr.h"
#include "engine/Transform.h"
#include "tests/engine/PoolMemory.h"
#include "tests/engine/StatusOf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr size_t kStereoBlock = MemoryStorage::kBlockFrames * 2 * sizeof(float);
constexpr size_t kMonoBlock = MemoryStorage::kBlockFrames * sizeof(float);

// Fills a block with a pattern no storage would make, so that stale contents show.
void Soil(float* block, size_t bytes)
{
    for (size_t i = 0; i < bytes / sizeof(float); ++i)
        block[i] = std::numeric_limits<float>::quiet_NaN();
}

using SxTest::StatusOf;

// The kernel's flags of the mapping that holds `at` (its VmFlags line in /proc/self/smaps: "hg" for the advice to use
// huge pages, "nh" for the advice against them), each with a space on both sides; empty when none holds it.
std::string MappingFlags(const void* at)
{
    const auto address = reinterpret_cast<uintptr_t>(at);
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        uintptr_t first = 0;
        uintptr_t end = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> first >> dash >> end && dash == '-') {
            inside = address >= first && address < end;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            return line.substr(8) + " ";
        }
    }
    return {};
}

} // namespace

TEST(BlockPool, BlocksComeFromAlignedRunsAndGivenBackOnesAreTakenAgain)
{
    SxTest::PoolMemory memory;
    {
        BlockPool pool(64 << 20, &memory);
        // The first block maps one run; its three siblings wait in the pool and go out next, upwards.
        float* first = pool.Take(kStereoBlock);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % BlockPool::kRunBytes, 0u);
        EXPECT_EQ(memory.runs.load(), 1);
        EXPECT_EQ(pool.KeptBytes(), BlockPool::kRunBytes - kStereoBlock);
        std::vector<float*> taken{first};
        for (int i = 0; i < 3; ++i)
            taken.push_back(pool.Take(kStereoBlock));
        EXPECT_EQ(memory.runs.load(), 1);
        for (size_t i = 1; i < taken.size(); ++i)
            EXPECT_EQ(taken[i], first + i * kStereoBlock / sizeof(float));
        EXPECT_EQ(pool.KeptBytes(), 0u);

        // A block given back is the next one taken, with what it held: nobody clears memory about to be written.
        Soil(taken[2], kStereoBlock);
        pool.Give(taken[2], kStereoBlock);
        EXPECT_EQ(pool.KeptBytes(), kStereoBlock);
        float* again = pool.Take(kStereoBlock);
        EXPECT_EQ(again, taken[2]);
        EXPECT_TRUE(std::isnan(again[12345]));
        EXPECT_EQ(memory.runs.load(), 1);

        // Mono and stereo blocks are kept apart: one size never answers for the other.
        float* mono = pool.Take(kMonoBlock);
        EXPECT_EQ(memory.runs.load(), 2);
        pool.Give(mono, kMonoBlock);
        float* stereo = pool.Take(kStereoBlock);
        EXPECT_NE(stereo, mono);
        EXPECT_EQ(memory.runs.load(), 3);
        pool.Give(stereo, kStereoBlock);
        for (float* block : taken)
            pool.Give(block, kStereoBlock);
    }
    // The pool gives everything it kept back when it goes.
    EXPECT_EQ(memory.unmappedBytes.load(), memory.mappedBytes.load());
}

TEST(BlockPool, ResultsTakeHugePagesAndScratchBuffersSmallOnes)
{
    // A result fills its run, which one huge page provides at once; a chain's work buffer writes 64 KB of its run, and
    // a huge page would have it clear all 2 MiB first. Blocks of one size for the two uses never mix.
    constexpr size_t kScratch = TransformBuffer::count * sizeof(float);
    if (access("/sys/kernel/mm/transparent_hugepage", F_OK) != 0)
        GTEST_SKIP() << "a kernel without transparent huge pages takes no advice about them";
    SxTest::PoolMemory memory;
    {
        BlockPool pool(64 << 20, &memory);
        float* result = pool.Take(kStereoBlock);
        float* scratch = pool.Take(kScratch, nullptr, BlockPool::Use::Scratch);
        float* smallResult = pool.Take(kScratch);
        ASSERT_NE(result, nullptr);
        ASSERT_NE(scratch, nullptr);
        ASSERT_NE(smallResult, nullptr);
        EXPECT_NE(MappingFlags(result).find(" hg "), std::string::npos) << MappingFlags(result);
        EXPECT_NE(MappingFlags(smallResult).find(" hg "), std::string::npos) << MappingFlags(smallResult);
        EXPECT_EQ(MappingFlags(scratch).find(" hg "), std::string::npos) << MappingFlags(scratch);
        EXPECT_NE(MappingFlags(scratch).find(" nh "), std::string::npos) << MappingFlags(scratch);
        EXPECT_EQ(memory.runs.load(), 2);
        EXPECT_EQ(memory.mappedBytes.load(), 3 * BlockPool::kRunBytes);

        // Each use's blocks come back to its own kind of run, the scratch one cut upwards like any other.
        pool.Give(scratch, kScratch, BlockPool::Use::Scratch);
        pool.Give(smallResult, kScratch);
        EXPECT_EQ(pool.Take(kScratch, nullptr, BlockPool::Use::Scratch), scratch);
        EXPECT_EQ(pool.Take(kScratch), smallResult);
        float* next = pool.Take(kScratch, nullptr, BlockPool::Use::Scratch);
        EXPECT_EQ(next, scratch + kScratch / sizeof(float));
        EXPECT_EQ(memory.mappedBytes.load(), 3 * BlockPool::kRunBytes);
        pool.Give(next, kScratch, BlockPool::Use::Scratch);
        pool.Give(scratch, kScratch, BlockPool::Use::Scratch);
        pool.Give(smallResult, kScratch);
        pool.Give(result, kStereoBlock);
    }
    EXPECT_EQ(memory.unmappedBytes.load(), memory.mappedBytes.load());

    // The shared pool's work buffers, as every chain makes them.
    TransformBuffer buffer;
    EXPECT_EQ(MappingFlags(buffer.items).find(" hg "), std::string::npos) << MappingFlags(buffer.items);
    EXPECT_EQ(buffer.items[TransformBuffer::count - 1], 0.0f);
}

TEST(BlockPool, KeepsScratchBlocksBesideResultsOfSeveralChannelCounts)
{
    // A batch of stereo files beside a mono sound and a four-channel one keeps the blocks of each, besides its chains'
    // scratch memory: none of them goes back to the system to be mapped again by the next file.
    SxTest::PoolMemory memory;
    BlockPool pool(256 << 20, &memory);
    struct Size {
        size_t bytes;
        BlockPool::Use use;
    };
    const Size sizes[] = {{64 << 10, BlockPool::Use::Scratch},
                          {128 << 10, BlockPool::Use::Scratch},
                          {kMonoBlock, BlockPool::Use::Result},
                          {kStereoBlock, BlockPool::Use::Result},
                          {2 * kStereoBlock, BlockPool::Use::Result}};
    std::vector<float*> taken;
    for (const Size& size : sizes)
        taken.push_back(pool.Take(size.bytes, nullptr, size.use));
    for (size_t i = 0; i < taken.size(); ++i) {
        ASSERT_NE(taken[i], nullptr);
        pool.Give(taken[i], sizes[i].bytes, sizes[i].use);
    }
    EXPECT_EQ(pool.KeptBytes(), std::size(sizes) * BlockPool::kRunBytes);
    EXPECT_EQ(memory.unmappedBytes.load(), 0u);
    for (size_t i = 0; i < taken.size(); ++i)
        EXPECT_EQ(pool.Take(sizes[i].bytes, nullptr, sizes[i].use), taken[i]) << i;
    EXPECT_EQ(memory.mappedBytes.load(), std::size(sizes) * BlockPool::kRunBytes);
    for (size_t i = 0; i < taken.size(); ++i)
        pool.Give(taken[i], sizes[i].bytes, sizes[i].use);
}

TEST(BlockPool, AFreshScratchBlockComesWithItsPagesAndAFreshResultBlockWithout)
{
    // A work buffer is written whole at once: one call has the system provide its pages, instead of a fault each.
    // A result's pages are left to its writer and its helpers, and a kept block has its pages already.
    constexpr size_t kScratch = TransformBuffer::count * sizeof(float);
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    BlockPool::Memory& system = BlockPool::SystemMemory();
    void* probe = system.Map(page, page);
    ASSERT_NE(probe, nullptr);
    const bool populates = system.Populate(probe, page);
    system.Unmap(probe, page);
    if (!populates)
        GTEST_SKIP() << "the system cannot provide pages ahead of writes";

    SxTest::PoolMemory memory;
    BlockPool pool(64 << 20, &memory);
    bool fresh = false;
    float* scratch = pool.Take(kScratch, &fresh, BlockPool::Use::Scratch);
    ASSERT_NE(scratch, nullptr);
    EXPECT_TRUE(fresh); // never written: it reads as zeros
    EXPECT_EQ(memory.populatedBytes.load(), kScratch);
    EXPECT_EQ(SxTest::ResidentPages(scratch, kScratch), kScratch / page);
    EXPECT_EQ(SxTest::ResidentPages(scratch + kScratch / sizeof(float), kScratch), 0u); // the rest of its run
    EXPECT_EQ(scratch[kScratch / sizeof(float) - 1], 0.0f);

    pool.Give(scratch, kScratch, BlockPool::Use::Scratch);
    EXPECT_EQ(pool.Take(kScratch, &fresh, BlockPool::Use::Scratch), scratch);
    EXPECT_FALSE(fresh);
    float* result = pool.Take(kStereoBlock, &fresh);
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(fresh);
    EXPECT_EQ(memory.populatedBytes.load(), kScratch);
    EXPECT_EQ(SxTest::ResidentPages(result, kStereoBlock), 0u);
    pool.Give(result, kStereoBlock);
    pool.Give(scratch, kScratch, BlockPool::Use::Scratch);
}

TEST(BlockPool, FreshBlocksStayUntouchedUntilTheirHoldersWriteThem)
{
    // A new run is cut into blocks as they are asked for; the pool writes into none of them, nor into the rest of
    // the run, so that the first touch is the holder's (or its helpers').
    SxTest::PoolMemory memory;
    BlockPool pool(64 << 20, &memory);
    bool fresh = false;
    float* first = pool.Take(kStereoBlock, &fresh);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(fresh);
    float* second = pool.Take(kStereoBlock, &fresh);
    EXPECT_EQ(second, first + kStereoBlock / sizeof(float));
    EXPECT_TRUE(fresh);
    EXPECT_EQ(SxTest::ResidentPages(first, BlockPool::kRunBytes), 0u);

    // A block given back has been written: it goes out again before the rest of the run, and is not fresh.
    second[0] = 1.0f;
    pool.Give(second, kStereoBlock);
    EXPECT_EQ(pool.Take(kStereoBlock, &fresh), second);
    EXPECT_FALSE(fresh);
    float* third = pool.Take(kStereoBlock, &fresh);
    EXPECT_EQ(third, second + kStereoBlock / sizeof(float));
    EXPECT_TRUE(fresh);
    EXPECT_EQ(memory.runs.load(), 1);
    for (float* block : {first, second, third})
        pool.Give(block, kStereoBlock);
}

TEST(BlockPool, KeepingABlockWritesNothingIntoIt)
{
    // Giving back the blocks of a result that fell off the undo list must not fetch them from memory long out of the
    // processor's caches: the pool notes a kept block beside it. A block comes back with every byte its holder left,
    // its first ones too, and the kept blocks go out again last given first, as before.
    SxTest::PoolMemory memory;
    BlockPool pool(64 << 20, &memory);
    float* written = pool.Take(kStereoBlock);
    float* unwritten = pool.Take(kStereoBlock);
    float* last = pool.Take(kStereoBlock);
    ASSERT_NE(written, nullptr);
    ASSERT_NE(unwritten, nullptr);
    ASSERT_NE(last, nullptr);
    Soil(written, kStereoBlock);
    Soil(last, kStereoBlock);
    pool.Give(written, kStereoBlock);
    pool.Give(unwritten, kStereoBlock);
    pool.Give(last, kStereoBlock);
    for (float* block : {written, last}) {
        size_t soiled = 0;
        for (size_t i = 0; i < kStereoBlock / sizeof(float); ++i)
            soiled += std::isnan(block[i]) ? 1 : 0;
        EXPECT_EQ(soiled, kStereoBlock / sizeof(float));
    }
    // Last given, first taken.
    bool fresh = true;
    EXPECT_EQ(pool.Take(kStereoBlock, &fresh), last);
    EXPECT_FALSE(fresh);
    EXPECT_EQ(pool.Take(kStereoBlock), unwritten);
    EXPECT_EQ(pool.Take(kStereoBlock), written);
    EXPECT_EQ(memory.runs.load(), 1);
    for (float* block : {written, unwritten, last})
        pool.Give(block, kStereoBlock);
}

TEST(BlockPool, ALargeStorageOfFreshMemoryHasItsPagesProvidedAheadOfItsWrites)
{
    if (Prefault::Helpers() < 1)
        GTEST_SKIP() << "a single processor: the writer provides its pages alone";
    SxTest::PoolMemory memory;
    BlockPool pool(256 << 20, &memory);
    constexpr size_t kBytes = MemoryStorage::kPrefaultBytes;
    constexpr int64_t kFrames = kBytes / (2 * sizeof(float));
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    {
        MemoryStorage storage(kFrames, 2, false, pool);
        ASSERT_NE(storage.Prefaulting(), nullptr);
        storage.Prefaulting()->Wait();
        if (memory.populatedBytes.load() == 0)
            GTEST_SKIP() << "the system cannot provide pages ahead of writes";
        // Every page of every block is there, with nothing written yet.
        EXPECT_EQ(memory.populatedBytes.load(), kBytes);
        EXPECT_EQ(storage.Prefaulting()->PopulatedBytes(), kBytes);
        EXPECT_EQ(storage.Length(), 0);
        EXPECT_EQ(memory.ResidentMappedPages(), kBytes / page);
    }
    // Its blocks go to the next storage, whose memory is all there: no helpers. Nor for fewer fresh bytes than the
    // bound, nor for a storage that grows as it is written.
    MemoryStorage again(kFrames, 2, false, pool);
    EXPECT_EQ(again.Prefaulting(), nullptr);
    MemoryStorage small(kFrames / 2, 2, false, pool);
    EXPECT_EQ(small.Prefaulting(), nullptr);
    MemoryStorage growing(0, 2, true, pool);
    EXPECT_EQ(growing.Prefaulting(), nullptr);
    EXPECT_EQ(memory.populatedBytes.load(), kBytes);
}

TEST(BlockPool, KeptBlocksGoBackToTheSystemWhenThePoolLetsGoOfThem)
{
    SxTest::PoolMemory memory;
    BlockPool pool(64 << 20, &memory);
    float* held = pool.Take(kStereoBlock); // the rest of its run is kept
    ASSERT_NE(held, nullptr);
    float* given = pool.Take(kStereoBlock);
    pool.Give(given, kStereoBlock);
    ASSERT_EQ(pool.KeptBytes(), BlockPool::kRunBytes - kStereoBlock);

    pool.GiveKeptBack();
    EXPECT_EQ(pool.KeptBytes(), 0u);
    EXPECT_EQ(memory.unmappedBytes.load(), BlockPool::kRunBytes - kStereoBlock);
    // The block still handed out stays its holder's, and the next take maps fresh memory.
    held[kStereoBlock / sizeof(float) - 1] = 0.5f;
    float* fresh = pool.Take(kStereoBlock);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(memory.runs.load(), 2);
    EXPECT_EQ(held[kStereoBlock / sizeof(float) - 1], 0.5f);
    pool.Give(fresh, kStereoBlock);
    pool.Give(held, kStereoBlock);
    pool.GiveKeptBack();
    EXPECT_EQ(memory.unmappedBytes.load(), memory.mappedBytes.load());
}

TEST(BlockPool, KeepsNoMoreThanItsLimitAndGivesTheRestBack)
{
    SxTest::PoolMemory memory;
    // Room for two blocks: too little for the rest of a run, so every block is mapped alone, as without the pool.
    BlockPool pool(2 * kStereoBlock, &memory);
    std::vector<float*> blocks;
    for (int i = 0; i < 4; ++i)
        blocks.push_back(pool.Take(kStereoBlock));
    for (float* block : blocks)
        ASSERT_NE(block, nullptr);
    EXPECT_EQ(memory.runs.load(), 0);
    EXPECT_EQ(memory.singles.load(), 4);
    for (float* block : blocks)
        pool.Give(block, kStereoBlock);
    EXPECT_EQ(pool.KeptBytes(), 2 * kStereoBlock);
    EXPECT_EQ(memory.unmappedBytes.load(), 2 * kStereoBlock);

    // The two kept ones (given back first) go out again before anything is mapped.
    EXPECT_EQ(pool.Take(kStereoBlock), blocks[1]);
    EXPECT_EQ(pool.Take(kStereoBlock), blocks[0]);
    EXPECT_EQ(memory.singles.load(), 4);
    pool.Give(blocks[0], kStereoBlock);
    pool.Give(blocks[1], kStereoBlock);

    // A pool that keeps nothing never keeps a block.
    SxTest::PoolMemory none;
    BlockPool keepsNothing(0, &none);
    float* block = keepsNothing.Take(kStereoBlock);
    ASSERT_NE(block, nullptr);
    keepsNothing.Give(block, kStereoBlock);
    EXPECT_EQ(keepsNothing.KeptBytes(), 0u);
    EXPECT_EQ(none.unmappedBytes.load(), kStereoBlock);
}

TEST(BlockPool, WithoutRunsOrMemoryItFallsBackAndThenFailsAsBefore)
{
    SxTest::PoolMemory memory;
    BlockPool pool(64 << 20, &memory);
    memory.refuseRuns = true;
    float* block = pool.Take(kMonoBlock);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(memory.singles.load(), 1);
    block[MemoryStorage::kBlockFrames - 1] = 1.0f; // all of it is there
    pool.Give(block, kMonoBlock);

    memory.refuseAll = true;
    EXPECT_EQ(pool.Take(kMonoBlock), block); // what the pool kept still goes out
    EXPECT_EQ(pool.Take(kMonoBlock), nullptr);
    pool.Give(block, kMonoBlock);
}

TEST(BlockPool, FramesAWriteSkipsReadAsSilenceInReusedBlocks)
{
    SxTest::PoolMemory memory;
    BlockPool pool(64 << 20, &memory);
    // Every block the storages below get has held something else.
    std::vector<float*> soiled;
    for (int i = 0; i < 8; ++i) {
        soiled.push_back(pool.Take(kStereoBlock));
        Soil(soiled.back(), kStereoBlock);
    }
    for (float* block : soiled)
        pool.Give(block, kStereoBlock);

    const float frame[2] = {0.25f, -0.25f};
    struct Case {
        const char* what;
        int64_t at;
        bool growable;
    } cases[] = {
        {"a gap inside the first block", 100, false},
        {"a gap across a block boundary", MemoryStorage::kBlockFrames + 7, true},
        {"a gap of whole blocks", 3 * MemoryStorage::kBlockFrames + 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto storage = MakeRegion<MemoryStorage>(c.growable ? 0 : 4 * MemoryStorage::kBlockFrames, 2, c.growable, pool);
        storage->Write(frame, 1, 1);
        storage->Write(frame, c.at, 1);
        ASSERT_EQ(storage->Length(), c.at + 1);
        std::vector<float> out(static_cast<size_t>(2 * (c.at + 1)));
        ASSERT_EQ(storage->Read(out.data(), 0, static_cast<int>(c.at + 1)), c.at + 1);
        for (int64_t i = 0; i <= c.at; ++i) {
            const bool written = i == 1 || i == c.at;
            ASSERT_EQ(out[2 * i], written ? 0.25f : 0.0f) << "frame " << i;
            ASSERT_EQ(out[2 * i + 1], written ? -0.25f : 0.0f) << "frame " << i;
        }
    }
}

TEST(BlockPool, StoragesGiveTheirBlocksBackForTheNextOne)
{
    SxTest::PoolMemory memory;
    BlockPool pool(64 << 20, &memory);
    {
        auto storage = MakeRegion<MemoryStorage>(10 * MemoryStorage::kBlockFrames, 2, false, pool);
    }
    const size_t mapped = memory.mappedBytes.load();
    EXPECT_EQ(pool.KeptBytes(), 12 * kStereoBlock); // ten blocks and the rest of the last run
    {
        auto storage = MakeRegion<MemoryStorage>(0, 2, true, pool);
        std::vector<float> frames(2 * 8192, 0.5f);
        for (int64_t at = 0; at < 10 * MemoryStorage::kBlockFrames; at += 8192)
            storage->Write(frames.data(), at, 8192);
    }
    EXPECT_EQ(memory.mappedBytes.load(), mapped);
    EXPECT_EQ(memory.unmappedBytes.load(), 0u);
}

TEST(BlockPool, AStorageOutOfMemoryThrowsSevenAndKeepsWhatItHas)
{
    SxTest::PoolMemory memory;
    BlockPool pool(0, &memory); // nothing kept: every block is a map of its own
    memory.mapsLeft = 3;
    EXPECT_EQ(StatusOf([&] { MemoryStorage(5 * MemoryStorage::kBlockFrames, 1, false, pool); }), Serr::StatusNoMemory);
    // The storage that could not be made gave back the blocks it had.
    EXPECT_EQ(memory.unmappedBytes.load(), memory.mappedBytes.load());

    memory.mapsLeft = 2;
    auto grown = MakeRegion<MemoryStorage>(0, 1, true, pool);
    std::vector<float> frames(3 * MemoryStorage::kBlockFrames, 0.5f);
    EXPECT_EQ(StatusOf([&] { grown->Write(frames.data(), 0, static_cast<int>(frames.size())); }), Serr::StatusNoMemory);
    EXPECT_EQ(grown->Length(), 0);
    EXPECT_EQ(grown->Capacity(), 2 * MemoryStorage::kBlockFrames);
    grown->Write(frames.data(), 0, 2 * MemoryStorage::kBlockFrames); // the blocks it has take a write
    EXPECT_EQ(grown->Length(), 2 * MemoryStorage::kBlockFrames);
}
