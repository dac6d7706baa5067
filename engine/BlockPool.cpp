#include "engine/BlockPool.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

namespace {

size_t PageBytes() noexcept
{
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return page;
}

// The system's pages. Memory aligned beyond a page is mapped with room to spare and trimmed to the alignment;
// whole huge-page runs get the advice to back them with huge pages where the kernel offers them (one fault per
// 2 MiB instead of 512), which it may ignore. Memory of a run or more that is not aligned to one is advised against
// huge pages, which a kernel that gives them to every large mapping would otherwise use.
class SystemPages final : public BlockPool::Memory {
public:
    constexpr SystemPages() = default;

    void* Map(size_t bytes, size_t alignment) noexcept override
    {
        const size_t page = PageBytes();
        const size_t spare = alignment > page ? alignment - page : 0;
        void* mapped = mmap(nullptr, bytes + spare, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            return nullptr;
        auto* const first = static_cast<char*>(mapped);
        const auto address = reinterpret_cast<uintptr_t>(first);
        const size_t head = spare ? (alignment - address % alignment) % alignment : 0;
        if (head)
            munmap(first, head);
        if (spare - head)
            munmap(first + head + bytes, spare - head);
        if (alignment >= BlockPool::kRunBytes && bytes % BlockPool::kRunBytes == 0)
            madvise(first + head, bytes, MADV_HUGEPAGE);
        else if (bytes >= BlockPool::kRunBytes)
            madvise(first + head, bytes, MADV_NOHUGEPAGE);
        return first + head;
    }

    void Unmap(void* at, size_t bytes) noexcept override { munmap(at, bytes); }

    bool Populate(void* at, size_t bytes) noexcept override
    {
#if defined(MADV_POPULATE_WRITE)
        return madvise(at, bytes, MADV_POPULATE_WRITE) == 0;
#else
        (void)at;
        (void)bytes;
        return false;
#endif
    }
};

// Constant-initialised and trivially destroyed: the shared pool uses it until the very end of the process.
SystemPages systemPages;

// Enough for several minutes of stereo results, but never more than a sixteenth of the machine's memory.
size_t SharedKeepLimit() noexcept
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const size_t sixteenth = pages > 0 ? static_cast<size_t>(pages) / 16 * PageBytes() : 0;
    return std::min(size_t{256} << 20, std::max(sixteenth, BlockPool::kRunBytes));
}

} // namespace

bool BlockPool::Memory::Populate(void*, size_t) noexcept
{
    return false;
}

BlockPool::BlockPool(size_t keepLimit, Memory* memory) noexcept
    : keepLimit_(keepLimit), memory_(memory ? *memory : systemPages)
{
}

BlockPool::~BlockPool()
{
    GiveKeptBack();
}

BlockPool& BlockPool::Shared()
{
    // Never destroyed: the clipboard sound and other static objects give their blocks back at exit, after
    // function statics made later than they are gone.
    static auto* const shared = new BlockPool(SharedKeepLimit());
    return *shared;
}

BlockPool::Memory& BlockPool::SystemMemory() noexcept
{
    return systemPages;
}

float* BlockPool::Take(size_t bytes, bool* fresh, Use use) noexcept
{
    bool untouched = true;
    float* block = TakeKept(bytes, use, untouched);
    if (!block)
        block = TakeRun(bytes, use);
    // No run to be had (or none worth keeping the rest of): a block of its own, as without the pool.
    if (!block)
        block = static_cast<float*>(memory_.Map(bytes, PageBytes()));
    if (block && untouched && use == Use::Scratch)
        memory_.Populate(block, bytes); // where the system cannot, the holder's writes fault the pages in
    if (fresh)
        *fresh = untouched;
    return block;
}

void BlockPool::Give(float* block, size_t bytes, Use use) noexcept
{
    if (block && !Keep(block, bytes, use))
        memory_.Unmap(block, bytes);
}

void BlockPool::GiveKeptBack() noexcept
{
    FreeList taken[kSizes];
    {
        const std::lock_guard<std::mutex> hold(lock_);
        for (int i = 0; i < kSizes; ++i) {
            taken[i].bytes = lists_[i].bytes;
            taken[i].use = lists_[i].use;
            taken[i].given.swap(lists_[i].given);
            taken[i].cut = lists_[i].cut;
            taken[i].uncut = std::exchange(lists_[i].uncut, 0);
        }
        kept_ = 0;
    }
    // Unmapped outside the lock: other threads keep taking and giving meanwhile.
    for (const FreeList& list : taken) {
        for (void* block : list.given)
            memory_.Unmap(block, list.bytes);
        if (list.uncut)
            memory_.Unmap(list.cut, list.uncut);
    }
}

size_t BlockPool::KeptBytes() const
{
    const std::lock_guard<std::mutex> hold(lock_);
    return kept_;
}

float* BlockPool::TakeKept(size_t bytes, Use use, bool& fresh) noexcept
{
    const std::lock_guard<std::mutex> hold(lock_);
    for (FreeList& list : lists_) {
        if (list.bytes != bytes || list.use != use || list.Empty())
            continue;
        kept_ -= bytes;
        // Given-back memory first: its pages are there already.
        if (!list.given.empty()) {
            void* const block = list.given.back();
            list.given.pop_back();
            fresh = false;
            return static_cast<float*>(block);
        }
        char* const piece = list.cut;
        list.cut += bytes;
        list.uncut -= bytes;
        return reinterpret_cast<float*>(piece);
    }
    return nullptr;
}

float* BlockPool::TakeRun(size_t bytes, Use use) noexcept
{
    if (bytes == 0 || bytes > kRunBytes || kRunBytes % bytes != 0)
        return nullptr;
    {
        // The rest of the run is kept for the next takes; a pool at its limit could not keep it.
        const std::lock_guard<std::mutex> hold(lock_);
        if (kept_ + (kRunBytes - bytes) > keepLimit_)
            return nullptr;
    }
    // A result's run aligned to a run, for huge pages; a scratch run at any page, for small ones.
    const size_t alignment = use == Use::Result ? kRunBytes : PageBytes();
    auto* const run = static_cast<char*>(memory_.Map(kRunBytes, alignment));
    if (!run)
        return nullptr;
    // The rest is cut as the next takes ask, upwards, untouched until its holders write it; when another thread's
    // run is being cut for the same size, its blocks are kept as given-back ones (last to first, so that the next
    // takes walk the run upwards).
    if (!KeepUncut(run + bytes, kRunBytes - bytes, bytes, use))
        for (size_t at = kRunBytes - bytes; at > 0; at -= bytes)
            Give(reinterpret_cast<float*>(run + at), bytes, use);
    return reinterpret_cast<float*>(run);
}

bool BlockPool::KeepUncut(char* rest, size_t restBytes, size_t bytes, Use use) noexcept
{
    if (restBytes == 0)
        return true;
    const std::lock_guard<std::mutex> hold(lock_);
    FreeList* const list = ListFor(bytes, use);
    if (!list || list->uncut || kept_ + restBytes > keepLimit_)
        return false;
    list->bytes = bytes;
    list->use = use;
    list->cut = rest;
    list->uncut = restBytes;
    kept_ += restBytes;
    return true;
}

BlockPool::FreeList* BlockPool::ListFor(size_t bytes, Use use) noexcept
{
    FreeList* list = nullptr;
    for (FreeList& each : lists_) {
        if (each.bytes == bytes && each.use == use)
            return &each;
        if (!list && each.Empty())
            list = &each; // an empty list may take a new size
    }
    return list;
}

bool BlockPool::Keep(void* block, size_t bytes, Use use) noexcept
{
    const std::lock_guard<std::mutex> hold(lock_);
    if (kept_ + bytes > keepLimit_)
        return false;
    FreeList* const list = ListFor(bytes, use);
    if (!list)
        return false;
    try {
        list->given.push_back(block);
    } catch (const std::bad_alloc&) {
        return false; // no room to note it: it goes back to the system
    }
    list->bytes = bytes;
    list->use = use;
    kept_ += bytes;
    return true;
}
