// The memory behind a test's block pool: the system's pages, counted, remembered and refused on demand.
// ResidentPages tells how much of a piece of memory the system has provided pages for.
#pragma once

#include "engine/BlockPool.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace SxTest {

// How many pages of [at, at + bytes) (page-aligned) the system holds: those written, or populated ahead.
inline size_t ResidentPages(const void* at, size_t bytes)
{
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident((bytes + page - 1) / page);
    if (mincore(const_cast<void*>(at), bytes, resident.data()) != 0)
        return SIZE_MAX;
    size_t count = 0;
    for (unsigned char r : resident)
        count += r & 1;
    return count;
}

class PoolMemory : public BlockPool::Memory {
public:
    ~PoolMemory() = default;

    void* Map(size_t bytes, size_t alignment) noexcept override
    {
        const bool run = alignment >= BlockPool::kRunBytes;
        if (refuseAll.load() || (run && refuseRuns.load()) || mapsLeft.fetch_sub(1) <= 0) {
            ++refused;
            return nullptr;
        }
        void* const at = BlockPool::SystemMemory().Map(bytes, alignment);
        if (at) {
            ++(run ? runs : singles);
            mappedBytes += bytes;
            const std::lock_guard<std::mutex> hold(lock);
            mapped.emplace_back(reinterpret_cast<uintptr_t>(at), bytes);
        }
        return at;
    }
    void Unmap(void* at, size_t bytes) noexcept override
    {
        unmappedBytes += bytes;
        BlockPool::SystemMemory().Unmap(at, bytes);
    }
    bool Populate(void* at, size_t bytes) noexcept override
    {
        const bool populated = BlockPool::SystemMemory().Populate(at, bytes);
        if (populated)
            populatedBytes += bytes;
        return populated;
    }

    // How many pages of the memory mapped so far the system holds.
    size_t ResidentMappedPages() const
    {
        const std::lock_guard<std::mutex> hold(lock);
        size_t count = 0;
        for (const auto& [first, size] : mapped)
            count += ResidentPages(reinterpret_cast<const void*>(first), size);
        return count;
    }

    // Whether [at, at + bytes) lies in memory this object mapped.
    bool Holds(const void* at, size_t bytes) const
    {
        const auto address = reinterpret_cast<uintptr_t>(at);
        const std::lock_guard<std::mutex> hold(lock);
        for (const auto& [first, size] : mapped)
            if (address >= first && address + bytes <= first + size)
                return true;
        return false;
    }

    std::atomic<bool> refuseAll{false};
    std::atomic<bool> refuseRuns{false};
    std::atomic<int64_t> mapsLeft{INT64_MAX}; // maps granted before every further one is refused
    std::atomic<int> runs{0};
    std::atomic<int> singles{0};
    std::atomic<int> refused{0};
    std::atomic<size_t> mappedBytes{0};
    std::atomic<size_t> unmappedBytes{0};
    std::atomic<size_t> populatedBytes{0}; // what the system provided pages for, ahead of the writes

private:
    mutable std::mutex lock;
    std::vector<std::pair<uintptr_t, size_t>> mapped;
};

} // namespace SxTest
