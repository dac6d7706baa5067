#include "engine/Prefault.h"

#include "engine/BlockPool.h"

#include <algorithm>
#include <cstdint>
#include <system_error>

Prefault::Prefault(BlockPool& pool, const std::vector<Range>& ranges, int helpers) noexcept : pool_(pool)
{
    try {
        // Pieces that end on a huge-page boundary, so that no two helpers ask for the same huge page.
        for (const Range& range : ranges)
            for (size_t done = 0; done < range.bytes;) {
                auto* const at = static_cast<char*>(range.at) + done;
                const size_t toBoundary = kPieceBytes - reinterpret_cast<uintptr_t>(at) % kPieceBytes;
                const size_t piece = std::min(range.bytes - done, toBoundary);
                pieces_.push_back({at, piece});
                done += piece;
            }
        helpers = std::min<int>(helpers, static_cast<int>(pieces_.size()));
        for (int i = 0; i < helpers; ++i)
            threads_.emplace_back([this] { Work(); });
    } catch (const std::exception&) {
        // Memory or threads short: the writer provides what no helper does.
    }
}

Prefault::~Prefault()
{
    Stop();
}

void Prefault::Stop() noexcept
{
    stop_.store(true, std::memory_order_relaxed);
    Join();
}

void Prefault::Wait() noexcept
{
    Join();
}

void Prefault::Join() noexcept
{
    for (std::thread& thread : threads_)
        if (thread.joinable()) {
            try {
                thread.join();
            } catch (const std::system_error&) {
                // Only a thread that is not joinable fails to join, and none is.
            }
        }
}

void Prefault::Work() noexcept
{
    while (!stop_.load(std::memory_order_relaxed)) {
        const size_t index = next_.fetch_add(1, std::memory_order_relaxed);
        if (index >= pieces_.size())
            return;
        const Range& piece = pieces_[index];
        // A system that cannot provide pages ahead of the writer leaves every piece to it.
        if (!pool_.Populate(piece.at, piece.bytes)) {
            stop_.store(true, std::memory_order_relaxed);
            return;
        }
        populated_.fetch_add(piece.bytes, std::memory_order_relaxed);
    }
}

// One fewer than the processors, at most three: more did not fill fresh memory sooner, and the rest of the machine
// stays with other work.
int Prefault::Helpers() noexcept
{
    const unsigned processors = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(processors, 1u, 4u)) - 1;
}
