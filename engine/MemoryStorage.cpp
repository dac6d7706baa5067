/*
 * Keeps audio as interleaved floats in equal blocks taken from a pool, found through a table of
 * doubling segments. Reserve adds blocks and raises the capacity, Write and Lend/EndLend fill
 * them, and only PublishLength makes frames part of the length that Read and View work within.
 * Capacity and length are separate: a new storage has room but a length of 0. Frames are always in
 * place before the length that covers them is published, and a block holds whatever it held before
 * until a write fills or clears it.
 */
#include "engine/MemoryStorage.h"

#include "engine/BlockPool.h"
#include "engine/Prefault.h"
#include "engine/Serr.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <utility>

namespace {

struct Slot {
    int segment;
    int64_t index;
};

// Block b lives in segment s = floor(log2(b + 1)) at index b + 1 - 2^s.
Slot SlotOf(int64_t block) noexcept
{
    // Block 5 gives n = 6, bit width 3, so segment 2 and index 6 - 4 = 2. Block 0 gives n = 1:
    // segment 0, index 0.
    const auto n = static_cast<uint64_t>(block) + 1;
    const int segment = std::bit_width(n) - 1;
    return {segment, static_cast<int64_t>(n - (uint64_t{1} << segment))};
}

} // namespace

MemoryStorage::MemoryStorage(int64_t length, int channels, bool growable)
    : MemoryStorage(length, channels, growable, BlockPool::Shared())
{
}

MemoryStorage::MemoryStorage(int64_t length, int channels, bool growable, BlockPool& pool)
    : AudioStorage(0, channels), growable_(growable), pool_(pool)
{
    if (length < 0)
        throw Serr::Exception(Serr::StatusInvalidParameter);
    // Room to note the fresh blocks of a reservation large enough for helpers.
    std::vector<float*> fresh;
    // The channel test also keeps BlockBytes() from being a zero divisor. In stereo a block is
    // 524288 bytes, so noting starts at 32 whole blocks. Below that the vector keeps no room and
    // Reserve notes nothing in it.
    if (Channels() > 0 && length / kBlockFrames >= static_cast<int64_t>(kPrefaultBytes / BlockBytes())) {
        try {
            fresh.reserve(static_cast<size_t>(length / kBlockFrames + 1));
        } catch (const std::exception&) {
            // Too many to note: the writes provide the pages themselves.
        }
    }
    try {
        Reserve(length, &fresh);
    } catch (...) {
        FreeBlocks(0); // no destructor runs for a storage that was never made
        throw;
    }
    // Reserve counts whole blocks; a fixed storage must refuse at the exact length. For 100000
    // frames two blocks give 131072, cut back to 100000 here.
    if (!growable_)
        capacity_ = length;
    StartPrefault(fresh);
}

MemoryStorage::~MemoryStorage()
{
    prefault_.reset(); // the helpers end before the blocks go back
    FreeBlocks(0);
}

void MemoryStorage::StartPrefault(const std::vector<float*>& fresh) noexcept
{
    const size_t bytes = BlockBytes();
    const int helpers = Prefault::Helpers();
    // Only blocks the pool reported as untouched were noted, so a large reservation served mostly
    // from used blocks starts no helpers.
    if (fresh.size() * bytes < kPrefaultBytes || helpers < 1)
        return;
    try {
        // Blocks cut from one run follow each other: one range each run.
        std::vector<Prefault::Range> ranges;
        // Two stereo blocks at A and A + 524288 become one range of 1048576 bytes. Only a block
        // directly after the previous one in the list is joined.
        for (float* block : fresh) {
            if (!ranges.empty() &&
                static_cast<char*>(ranges.back().at) + ranges.back().bytes == reinterpret_cast<char*>(block))
                ranges.back().bytes += bytes;
            else
                ranges.push_back({block, bytes});
        }
        prefault_ = std::make_unique<Prefault>(pool_, ranges, helpers);
    } catch (const std::bad_alloc&) {
        // The writes provide the pages themselves.
    }
}

size_t MemoryStorage::BlockBytes() const noexcept
{
    return static_cast<size_t>(kBlockFrames) * static_cast<size_t>(Channels()) * sizeof(float);
}

void MemoryStorage::Reserve(int64_t frames, std::vector<float*>* fresh)
{
    // Each pass adds one block and leaves count, table and capacity in agreement, so after a throw
    // the blocks already taken stay usable and are still given back by FreeBlocks.
    while (capacity_ < frames) {
        const Slot slot = SlotOf(blockCount_);
        if (slot.segment >= kSegments)
            throw Serr::Exception(Serr::StatusNoMemory);
        auto& segment = segments_[slot.segment];
        if (!segment) {
            try {
                segment = std::make_unique<float*[]>(size_t{1} << slot.segment);
            } catch (const std::bad_alloc&) {
                throw Serr::Exception(Serr::StatusNoMemory);
            }
        }
        // Not cleared: a write fills what it covers and clears what it skips, and nothing beyond the length is
        // ever read, so clearing would only cost the time of touching every page twice.
        bool untouched = false;
        float* const block = pool_.Take(BlockBytes(), &untouched);
        if (!block)
            throw Serr::Exception(Serr::StatusNoMemory);
        segment[slot.index] = block;
        // The size test keeps push_back from ever reallocating, and so from throwing while the
        // block is in the table but not yet counted.
        if (fresh && untouched && fresh->size() < fresh->capacity())
            fresh->push_back(block);
        ++blockCount_;
        capacity_ += kBlockFrames;
    }
}

// Works from the last block down and empties each entry; the segments stay for later blocks. The
// capacity is not touched, so a caller that goes on using the storage must lower it itself, as
// EndLend does.
void MemoryStorage::FreeBlocks(int64_t first) noexcept
{
    const size_t bytes = BlockBytes();
    for (int64_t index = blockCount_ - 1; index >= first; --index) {
        const Slot slot = SlotOf(index);
        pool_.Give(std::exchange(segments_[slot.segment][slot.index], nullptr), bytes);
    }
    blockCount_ = std::min(blockCount_, first);
}

float* MemoryStorage::Block(int64_t index) const noexcept
{
    const Slot slot = SlotOf(index);
    return segments_[slot.segment][slot.index];
}

template <class Copy> void MemoryStorage::ForEachPiece(int64_t position, int64_t count, Copy copy) const
{
    const int channels = Channels();
    int64_t done = 0;
    while (done < count) {
        const int64_t at = position + done;
        const int64_t index = at % kBlockFrames;
        // Position 65000 with count 1000 gives 536 frames at the end of block 0, then 464 from the
        // start of block 1 with done = 536. A count of 0 or less makes no call.
        const int piece = static_cast<int>(std::min<int64_t>(count - done, kBlockFrames - index));
        copy(Block(at / kBlockFrames) + index * channels, done, piece);
        done += piece;
    }
}

int MemoryStorage::Read(float* frames, int64_t position, int count)
{
    count = ClipCount(position, count);
    const size_t channels = static_cast<size_t>(Channels());
    ForEachPiece(position, count, [&](float* samples, int64_t done, int piece) {
        std::memcpy(frames + done * channels, samples, piece * channels * sizeof(float));
    });
    return count;
}

// Hands out the storage's own memory, without a copy. The run ends at the block's edge, so frames
// may be less than count and the caller asks again from there.
const float* MemoryStorage::View(int64_t position, int count, int& frames)
{
    count = ClipCount(position, count);
    if (count == 0) {
        frames = 0;
        return nullptr;
    }
    const int64_t index = position % kBlockFrames;
    frames = static_cast<int>(std::min<int64_t>(count, kBlockFrames - index));
    return Block(position / kBlockFrames) + index * Channels();
}

void MemoryStorage::Write(const float* frames, int64_t position, int count)
{
    if (count <= 0)
        return;
    if (position < 0)
        throw Serr::Exception(Serr::StatusOutOfRange);
    const int64_t end = position + count;
    // Capacity is settled before any frame is touched, so a refused write leaves the samples and
    // the length as they were.
    if (end > capacity_) {
        if (!growable_)
            throw Serr::Exception(Serr::StatusOutOfRange);
        Reserve(end);
    }
    const size_t channels = static_cast<size_t>(Channels());
    const int64_t length = Length();
    // With length 100, a write of 10 frames at 150 clears frames 100 to 149, which may hold old
    // data from the pool, and then the length becomes 160.
    if (position > length)
        ForEachPiece(length, position - length, [&](float* samples, int64_t, int piece) {
            std::memset(samples, 0, piece * channels * sizeof(float));
        });
    ForEachPiece(position, count, [&](float* samples, int64_t done, int piece) {
        std::memcpy(samples, frames + done * channels, piece * channels * sizeof(float));
    });
    // Only now may readers see the new frames.
    if (end > length)
        PublishLength(end);
}

float* MemoryStorage::Lend(int count, size_t floats)
{
    const int64_t position = Length();
    const auto channels = static_cast<size_t>(Channels());
    const int64_t index = position % kBlockFrames;
    // Noted before any refusal, so an EndLend(0) after a null result finds no block to give back.
    blocksBeforeLend_ = blockCount_;
    // The room asked for may exceed the count frames but must fit in the rest of the block. In
    // stereo at length 65000, 536 frames or 1072 floats remain, so 600 frames are refused.
    if (count <= 0 || floats < static_cast<size_t>(count) * channels ||
        static_cast<size_t>(kBlockFrames - index) * channels < floats)
        return nullptr;
    const int64_t end = position + count;
    if (end > capacity_) {
        // Frames inside one block lie beyond a growable storage's capacity only when their block is the next one.
        if (!growable_)
            return nullptr;
        try {
            Reserve(end);
        } catch (const Serr::Exception&) {
            return nullptr;
        }
    }
    return Block(position / kBlockFrames) + index * static_cast<int64_t>(channels);
}

void MemoryStorage::EndLend(int filled) noexcept
{
    if (filled > 0) {
        PublishLength(Length() + filled);
        return;
    }
    // Only a growable storage can have gained a block here, and nothing published lies in it. Once
    // a frame was filled the block is needed, which is why that case returned above.
    if (blockCount_ > blocksBeforeLend_) {
        capacity_ -= (blockCount_ - blocksBeforeLend_) * kBlockFrames;
        FreeBlocks(blocksBeforeLend_);
    }
}
