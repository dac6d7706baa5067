// Fresh memory made ready on helper threads ahead of the writes that fill it. On a virtual machine the first touch of
// memory the system has just handed out costs far more than the work that fills it (the host backs its pages anew),
// and a writer that meets each page first waits for all of them in turn. Helpers that have the system provide the
// pages while the writer computes take that wait off its path, and several provide them side by side. They write
// nothing: a piece the writer reaches first is provided by its own write, as without them.
//
// Threads: made and stopped by the memory's holder, on any one thread at a time; the helpers touch only the
// system's page tables.
#pragma once

#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

class BlockPool;

class Prefault {
public:
    struct Range {
        void* at;
        size_t bytes;
    };
    // The piece a helper asks for at a time: one huge page.
    static constexpr size_t kPieceBytes = size_t{2} << 20;

    // Starts up to `helpers` threads that have the pool populate the ranges (fresh memory the pool handed out), in
    // their order, a piece at a time; fewer when threads cannot be made, none when the list is empty.
    Prefault(BlockPool& pool, const std::vector<Range>& ranges, int helpers) noexcept;
    // Stops.
    ~Prefault();
    Prefault(const Prefault&) = delete;
    Prefault& operator=(const Prefault&) = delete;

    // Has the helpers end after the pieces they are on and waits for them: the memory may go back afterwards.
    void Stop() noexcept;
    // Waits until the helpers have dealt with every piece.
    void Wait() noexcept;
    // Bytes the system has provided so far.
    size_t PopulatedBytes() const noexcept { return populated_.load(std::memory_order_relaxed); }

    // Helpers worth starting beside one writer on this machine's processors.
    static int Helpers() noexcept;

private:
    void Work() noexcept;
    void Join() noexcept;

    BlockPool& pool_;
    std::vector<Range> pieces_;
    std::atomic<size_t> next_{0};
    std::atomic<bool> stop_{false};
    std::atomic<size_t> populated_{0};
    std::vector<std::thread> threads_;
};
