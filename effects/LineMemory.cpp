#include "effects/LineMemory.h"

#include <algorithm>
#include <cstdint>

#include <sys/mman.h>

namespace {

constexpr size_t HugePage = size_t{2} << 20;

} // namespace

LineMemory::~LineMemory()
{
    Release();
}

bool LineMemory::Allocate(size_t wanted)
{
    Release();
    if (wanted == 0)
        return true;
    if (wanted > SIZE_MAX / sizeof(float) - 2 * HugePage)
        return false;
    // One huge page more than needed, so that the floats can start on a huge page's boundary.
    const size_t bytes = (wanted * sizeof(float) + HugePage - 1) / HugePage * HugePage;
    const size_t total = bytes + HugePage;
    void* address = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (address == MAP_FAILED)
        return false;
    mapping = address;
    mappedBytes = total;
    const auto at = (reinterpret_cast<uintptr_t>(address) + HugePage - 1) & ~(uintptr_t{HugePage} - 1);
    void* start = reinterpret_cast<void*>(at);
    // Both are requests: without huge pages or without the populating call the pages still come, one fault each.
#ifdef MADV_HUGEPAGE
    madvise(start, bytes, MADV_HUGEPAGE);
#endif
#ifdef MADV_POPULATE_WRITE
    madvise(start, bytes, MADV_POPULATE_WRITE);
#endif
    floats = static_cast<float*>(start);
    count = wanted;
    return true;
}

void LineMemory::Release()
{
    if (mapping)
        munmap(mapping, mappedBytes);
    mapping = nullptr;
    mappedBytes = 0;
    floats = nullptr;
    count = 0;
}

void LineMemory::Clear()
{
    std::fill_n(floats, count, 0.0f);
}
