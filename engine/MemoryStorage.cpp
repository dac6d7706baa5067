#include "engine/MemoryStorage.h"

#include "engine/Serr.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace {

struct Slot {
    int segment;
    int64_t index;
};

// Block b lives in segment s = floor(log2(b + 1)) at index b + 1 - 2^s.
Slot SlotOf(int64_t block) noexcept
{
    const auto n = static_cast<uint64_t>(block) + 1;
    const int segment = std::bit_width(n) - 1;
    return {segment, static_cast<int64_t>(n - (uint64_t{1} << segment))};
}

} // namespace

MemoryStorage::MemoryStorage(int64_t length, int channels, bool growable)
    : AudioStorage(0, channels), growable_(growable)
{
    if (length < 0)
        throw Serr::Exception(Serr::StatusInvalidParameter);
    Reserve(length);
    if (!growable_)
        capacity_ = length;
}

MemoryStorage::~MemoryStorage() = default;

void MemoryStorage::Reserve(int64_t frames)
{
    const size_t blockFloats = static_cast<size_t>(kBlockFrames) * Channels();
    while (capacity_ < frames) {
        const Slot slot = SlotOf(blockCount_);
        if (slot.segment >= kSegments)
            throw Serr::Exception(Serr::StatusNoMemory);
        try {
            auto& segment = segments_[slot.segment];
            if (!segment)
                segment = std::make_unique<std::unique_ptr<float[]>[]>(size_t{1} << slot.segment);
            // Cleared, so that frames skipped by a write read as silence rather than stale memory.
            segment[slot.index] = std::make_unique<float[]>(blockFloats);
        } catch (const std::bad_alloc&) {
            throw Serr::Exception(Serr::StatusNoMemory);
        }
        ++blockCount_;
        capacity_ += kBlockFrames;
    }
}

float* MemoryStorage::Block(int64_t index) const noexcept
{
    const Slot slot = SlotOf(index);
    return segments_[slot.segment][slot.index].get();
}

template <class Copy> void MemoryStorage::ForEachPiece(int64_t position, int count, Copy copy) const
{
    const int channels = Channels();
    int done = 0;
    while (done < count) {
        const int64_t at = position + done;
        const int64_t index = at % kBlockFrames;
        const int piece = static_cast<int>(std::min<int64_t>(count - done, kBlockFrames - index));
        copy(Block(at / kBlockFrames) + index * channels, done, piece);
        done += piece;
    }
}

int MemoryStorage::Read(float* frames, int64_t position, int count)
{
    count = ClipCount(position, count);
    const size_t channels = static_cast<size_t>(Channels());
    ForEachPiece(position, count, [&](float* samples, int done, int piece) {
        std::memcpy(frames + done * channels, samples, piece * channels * sizeof(float));
    });
    return count;
}

void MemoryStorage::Write(const float* frames, int64_t position, int count)
{
    if (count <= 0)
        return;
    if (position < 0)
        throw Serr::Exception(Serr::StatusOutOfRange);
    const int64_t end = position + count;
    if (end > capacity_) {
        if (!growable_)
            throw Serr::Exception(Serr::StatusOutOfRange);
        Reserve(end);
    }
    const size_t channels = static_cast<size_t>(Channels());
    ForEachPiece(position, count, [&](float* samples, int done, int piece) {
        std::memcpy(samples, frames + done * channels, piece * channels * sizeof(float));
    });
    // Only now may readers see the new frames.
    if (end > Length())
        PublishLength(end);
}
