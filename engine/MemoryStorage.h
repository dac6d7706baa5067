// Sample data held in memory, in blocks of 65536 frames that never move once allocated.
#pragma once

#include "engine/Region.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class BlockPool;
class Prefault;

class MemoryStorage : public AudioStorage {
public:
    static constexpr int64_t kBlockFrames = 65536;

    // Reserves room for length frames. A storage that is not growable refuses writes beyond that length.
    // Throws status 7 when a block cannot be allocated. The blocks come from the shared pool, or from the given one.
    // When they are fresh memory of at least kPrefaultBytes, helper threads have the system provide their pages
    // ahead of the writes (see Prefault) until the storage goes.
    MemoryStorage(int64_t length, int channels, bool growable);
    MemoryStorage(int64_t length, int channels, bool growable, BlockPool& pool);
    ~MemoryStorage() override;

    int Read(float* frames, int64_t position, int count) override;
    // The frames from position on within their block. Any thread, for frames below the length.
    const float* View(int64_t position, int count, int& frames) override;
    // Copies the frames first and publishes the new length afterwards, so a reader on another thread
    // (a recording being watched) never sees a frame whose copy has not finished. Only one thread writes.
    // Beyond the capacity: a growable storage reserves more, any other throws status 14 and writes nothing.
    // Frames between the length and the position (skipped by the write) are cleared: they read as silence.
    void Write(const float* frames, int64_t position, int count) override;

    // In-place writing at the end, for the last stage of a chain: the storage's own memory for the count frames
    // from its length on, with room for `floats` floats from there inside one block, for the chain to fill. Null
    // when they do not fit one block, or lie beyond the capacity of a storage that cannot grow, or a block for them
    // cannot be had: Write is then the way, and says what is wrong. Every lend is ended by EndLend; only the
    // writing thread calls either.
    float* Lend(int count, size_t floats);
    // Publishes the first `filled` frames of the lent memory (none after a failure), like Write. A block reserved for
    // the lend that stayed empty goes back, so the capacity is what writes alone would have made it.
    void EndLend(int filled) noexcept;

    int64_t Capacity() const noexcept { return capacity_; }

    // The fresh bytes from which a reservation has helpers: for less, starting threads costs about what they save.
    static constexpr size_t kPrefaultBytes = size_t{16} << 20;
    // The helpers providing the pages of the reserved fresh blocks; null when there are none.
    Prefault* Prefaulting() const noexcept { return prefault_.get(); }

private:
    // The block table is a row of segments, segment s holding 2^s block pointers. Appending blocks only
    // fills new entries or adds a segment; no entry a reader may be looking at is ever moved or reallocated.
    static constexpr int kSegments = 48;

    size_t BlockBytes() const noexcept;
    // Takes blocks until the capacity reaches frames; the fresh ones are added to `fresh` when given (as many as it
    // can take).
    void Reserve(int64_t frames, std::vector<float*>* fresh = nullptr);
    // Has helpers provide the pages of the fresh blocks, when they are enough to be worth it.
    void StartPrefault(const std::vector<float*>& fresh) noexcept;
    // Gives the blocks from `first` on back to the pool.
    void FreeBlocks(int64_t first) noexcept;
    float* Block(int64_t index) const noexcept;
    // Calls copy(samples, done, piece) for each piece of frames position .. position + count - 1 that lies in
    // one block: samples points at the piece in its block, done counts the frames before it.
    template <class Copy> void ForEachPiece(int64_t position, int64_t count, Copy copy) const;

    int64_t capacity_ = 0;
    bool growable_;
    int64_t blockCount_ = 0;
    std::array<std::unique_ptr<float*[]>, kSegments> segments_;
    BlockPool& pool_;
    int64_t blocksBeforeLend_ = 0; // the block count when the current lend began
    std::unique_ptr<Prefault> prefault_;
};
