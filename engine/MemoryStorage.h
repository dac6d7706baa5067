// Sample data held in memory, in blocks of 65536 frames that never move once allocated.
#pragma once

#include "engine/Region.h"

#include <array>
#include <cstdint>
#include <memory>

class MemoryStorage : public AudioStorage {
public:
    static constexpr int64_t kBlockFrames = 65536;

    // Reserves room for length frames. A storage that is not growable refuses writes beyond that length.
    // Throws status 7 when a block cannot be allocated.
    MemoryStorage(int64_t length, int channels, bool growable);
    ~MemoryStorage() override;

    int Read(float* frames, int64_t position, int count) override;
    // Copies the frames first and publishes the new length afterwards, so a reader on another thread
    // (a recording being watched) never sees a frame whose copy has not finished. Only one thread writes.
    // Beyond the capacity: a growable storage reserves more, any other throws status 14 and writes nothing.
    void Write(const float* frames, int64_t position, int count) override;

    int64_t Capacity() const noexcept { return capacity_; }

private:
    // The block table is a row of segments, segment s holding 2^s block pointers. Appending blocks only
    // fills new entries or adds a segment; no entry a reader may be looking at is ever moved or reallocated.
    static constexpr int kSegments = 48;

    void Reserve(int64_t frames);
    float* Block(int64_t index) const noexcept;
    // Calls copy(samples, done, piece) for each piece of frames position .. position + count - 1 that lies in
    // one block: samples points at the piece in its block, done counts the frames before it.
    template <class Copy> void ForEachPiece(int64_t position, int count, Copy copy) const;

    int64_t capacity_ = 0;
    bool growable_;
    int64_t blockCount_ = 0;
    std::array<std::unique_ptr<std::unique_ptr<float[]>[]>, kSegments> segments_;
};
