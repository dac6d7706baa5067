// The memory of memory storages' blocks. Without it every result written into memory would map, fault in, clear
// and unmap each block it uses: on a virtual machine the first touch of fresh pages costs far more than the effect
// that fills them. The pool keeps blocks that storages give back and hands them out again uncleared, up to a limit of
// kept bytes, past which blocks go back to the system. It notes the kept blocks beside them and writes nothing into
// one: giving back a result long out of the processor's caches (the undo step that falls off the list) costs no trip
// to its memory. Fresh blocks come from runs of 2 MiB, cut into blocks as they are taken; the pool never touches a
// fresh block itself, so its first touch is its holder's (see Populate). A result's runs are aligned to 2 MiB and the
// kernel is asked for transparent huge pages for them: a result fills its run, and one fault provides 2 MiB. A
// scratch buffer's runs take the system's small pages: a chain's stage uses a block or two of its run, and a huge
// page would have the first one clear 2 MiB (milliseconds on some virtual processors) for the 64 KB it writes. A
// fresh scratch block comes with its pages, which the system provides in one call: its holder writes all of it at
// once, and a fault for each page costs several times as much.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

class BlockPool {
public:
    static constexpr size_t kRunBytes = size_t{2} << 20;

    // Where the pool's memory comes from and goes back to; the system's pages unless a test installs another.
    // Both calls may come from any thread.
    class Memory {
    public:
        // bytes of fresh memory aligned to `alignment` (a power of two, a multiple of the page size), or null. Whole
        // runs aligned to a run are backed by huge pages where the system offers them; anything else by small pages.
        virtual void* Map(size_t bytes, size_t alignment) noexcept = 0;
        // Gives back bytes from `at` on, all within what one Map answered (a piece of it is fine).
        virtual void Unmap(void* at, size_t bytes) noexcept = 0;
        // Has the system back bytes from `at` on (within what one Map answered) with pages, as a first write would,
        // without writing anything: what the memory holds stays as it is. False when the system cannot do that.
        virtual bool Populate(void* at, size_t bytes) noexcept;

    protected:
        ~Memory() = default;
    };

    // Keeps at most `keepLimit` bytes of given-back blocks. Without a memory the system's pages are used.
    explicit BlockPool(size_t keepLimit, Memory* memory = nullptr) noexcept;
    // Gives every kept block back; blocks still handed out must not be given to the pool afterwards.
    ~BlockPool();
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

    // The pool of every memory storage; never destroyed, so storages kept by static objects may let go of their
    // blocks at exit.
    static BlockPool& Shared();
    // The system's pages, which a pool made without a memory uses (and a test's memory may pass on to).
    static Memory& SystemMemory() noexcept;

    // What a block is for, which sets the pages of the runs it is cut from (see above). Blocks for one use are kept
    // apart from those for the other.
    enum class Use { Result, Scratch };

    // A block of `bytes` (a multiple of the page size) whose contents are undefined: a kept one when there is one,
    // else a piece of a new run, else memory of its own. Null when no memory can be had. `fresh`, when given, tells
    // whether the block is memory nobody has written yet, which reads as zeros; the system has still to provide its
    // pages unless it is a scratch block. Any thread.
    float* Take(size_t bytes, bool* fresh = nullptr, Use use = Use::Result) noexcept;
    // Takes back a block that Take answered for the same size and use. Any thread.
    void Give(float* block, size_t bytes, Use use = Use::Result) noexcept;

    // Gives every kept block back to the system, as a process does when it lets go of the memory it kept: the next
    // takes map fresh memory. A kept piece of a run whose other pieces are still in use costs them their huge page.
    // Any thread.
    void GiveKeptBack() noexcept;

    // Has the system provide the pages of fresh memory that Take answered (see Memory::Populate). Any thread; the
    // memory must stay taken until the call returns.
    bool Populate(void* at, size_t bytes) noexcept { return memory_.Populate(at, bytes); }

    // Bytes of blocks kept for reuse.
    size_t KeptBytes() const;
    size_t KeepLimit() const noexcept { return keepLimit_; }

private:
    // Kept blocks of one size: blocks given back (the last given on top, taken first), and the untouched rest of the
    // last run cut for this size, `uncut` bytes from `cut` on.
    struct FreeList {
        size_t bytes = 0;
        Use use = Use::Result;
        std::vector<void*> given;
        char* cut = nullptr;
        size_t uncut = 0;
        bool Empty() const noexcept { return given.empty() && uncut == 0; }
    };
    // Work buffers and resamplers' memory (scratch), mono and stereo results, and room for two more.
    static constexpr int kSizes = 6;

    float* TakeKept(size_t bytes, Use use, bool& fresh) noexcept;
    float* TakeRun(size_t bytes, Use use) noexcept;
    // Keeps the block when there is room under the limit (and a list for its size and use); false when it was not
    // kept.
    bool Keep(void* block, size_t bytes, Use use) noexcept;
    // Keeps the untouched rest of a fresh run for the next takes of `bytes`; false when it was not kept.
    bool KeepUncut(char* rest, size_t restBytes, size_t bytes, Use use) noexcept;
    // The list of blocks of that size and use, else an empty one that may take them; null when there is none. Under
    // the lock.
    FreeList* ListFor(size_t bytes, Use use) noexcept;

    const size_t keepLimit_;
    Memory& memory_;
    mutable std::mutex lock_;
    FreeList lists_[kSizes];
    size_t kept_ = 0;
};
