// The min/max summary of a storage: one minimum and maximum per channel for every kStep frames, made the
// first time a stretch is asked for and kept with the storage (a storage's frames below its length never
// change). Zooming and scrolling after the first pass read the summary instead of the samples.
//
// Threads: any thread may fold; building a block happens under the summary's lock and publishes the block
// with release ordering, so readers of built blocks take no lock.
#pragma once

#include "engine/Region.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

struct Pcm16Frames;

class WaveSummary : public StorageAttachment {
public:
    static constexpr int kStep = 256;
    // A stretch of at least this many blocks folds the blocks at its two ends whole: its pair may then include
    // up to kStep - 1 frames beyond each end, less than a sixty-fourth of its width, instead of reading them.
    static constexpr int64_t kCoarseBlocks = 64;
    // A first pass over frames stored as plain 16-bit samples builds at least this many blocks at once (4 Mi
    // frames: about 16 MB of a stereo file), split among this many threads: enough work per thread that starting
    // them costs little, little enough that the first columns appear at once even from a slow disk.
    static constexpr int64_t kAheadBlocks = 16384;
    // A pass that goes on from a stretch it has just built reads further ahead at once, up to this many blocks:
    // kAheadBlocks doubled while the block that far behind is built. A pass over a whole hour then waits for its
    // threads a dozen times instead of forty, and its first columns still come after kAheadBlocks.
    static constexpr int64_t kMostAheadBlocks = 4 * kAheadBlocks;
    static constexpr int kThreads = 4;

    // The storage's summary, attached on first use. Covers the frames the storage held then.
    static WaveSummary& Of(AudioStorage& storage);

    // Folds frames from..to-1 of the storage into minimum and maximum (per channel), from the summary where
    // whole blocks lie inside and from the samples at the two ends (see kCoarseBlocks). Answers the frames covered,
    // which is fewer than asked only when stop turned true or the storage ended.
    int64_t Fold(AudioStorage& storage, int64_t from, int64_t to, float* minimum, float* maximum,
                 const std::atomic<bool>* stop = nullptr);

    WaveSummary(const WaveSummary&) = delete;
    WaveSummary& operator=(const WaveSummary&) = delete;
    ~WaveSummary() override;

    int64_t Blocks() const noexcept { return blocks_; }
    bool BlockReady(int64_t block) const noexcept
    {
        return std::atomic_ref<uint8_t>(ready_[block]).load(std::memory_order_acquire) != 0;
    }

private:
    // Out of memory: std::bad_alloc.
    WaveSummary(int64_t frames, int channels);
    // Builds the blocks first..last-1 that are not built yet; false when stopped.
    bool Build(AudioStorage& storage, int64_t first, int64_t last, const std::atomic<bool>* stop);
    // Builds what it can of the blocks first..last-1, and of the read-ahead after them, from frames that lie in
    // their file as plain 16-bit samples: read there in place and folded unconverted, on up to kThreads threads.
    // Blocks it could not read stay unbuilt for Build's own road.
    void BuildInPlace(const Pcm16Frames& where, int64_t first, int64_t last, const std::atomic<bool>* stop);
    // One thread's share of BuildInPlace: chunks of kBuildBlocks blocks from `next` until none is left.
    void BuildChunks(const Pcm16Frames& where, int64_t first, int64_t last, std::atomic<int64_t>& next, int16_t* buffer,
                     const std::atomic<bool>* stop) noexcept;
    // Stores the pair of each channel of block `block` and publishes it.
    void Publish(int64_t block, const float* minimum, const float* maximum) noexcept;
    // Publishes the blocks first..last-1 from their stored 16-bit extremes, laid out as the pairs are: decoded as
    // the file types decode samples, which keeps them extremes (the decoding rises with the sample).
    void PublishStored(int64_t first, int64_t last, const int16_t* extremes) noexcept;

    int channels_;
    int64_t blocks_;
    // The pairs and the flags lie in one mapping advised into huge pages, fresh or the one a summary let go last
    // (its flags cleared): a first pass writes all of it, and an hour's pairs (10 MB) touched one 4 KiB page at a
    // time cost a fifth of the pass on a virtual machine, where a few 2 MiB pages cost next to nothing.
    void* memory_ = nullptr;
    size_t memoryBytes_ = 0;
    float* pairs_ = nullptr;   // per block and channel: minimum, maximum
    uint8_t* ready_ = nullptr; // per block: 1 once its pairs are published (atomic_ref, release/acquire)
    std::mutex build_;
};

// Folds frames from..to-1 of a region through the summary of the storage it shows, when it shows one whole
// (a storage, or a plain range of one); silence folds nothing; other views are read sample by sample.
int64_t FoldRegion(Region& region, int64_t from, int64_t to, float* minimum, float* maximum,
                   const std::atomic<bool>* stop);
