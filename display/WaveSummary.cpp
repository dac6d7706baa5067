#include "display/WaveSummary.h"

#include "display/Waveformer.h"
#include "engine/AudioFileStorage.h"
#include "engine/BlockPool.h"
#include "formats/SampleConvert.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <typeinfo>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kBuildBlocks = 256; // blocks read at once while building (64 Ki frames)

bool Stopped(const std::atomic<bool>* stop)
{
    return stop != nullptr && stop->load(std::memory_order_acquire);
}

// Reads and folds frames from..to-1 of a region.
int64_t FoldSamples(Region& region, int64_t from, int64_t to, float* minimum, float* maximum,
                    const std::atomic<bool>* stop)
{
    const int channels = std::clamp(region.Channels(), 1, 2);
    float buffer[2 * Waveformer::kBlockFrames];
    int64_t done = 0;
    while (from + done < to && !Stopped(stop)) {
        const int want = static_cast<int>(std::min<int64_t>(Waveformer::kBlockFrames, to - from - done));
        const int n = region.Read(buffer, from + done, want);
        if (n <= 0)
            break;
        FoldFrames(buffer, n, channels, minimum, maximum);
        done += n;
    }
    return done;
}

// A block's pairs (minimum and maximum of each channel) in one register.
using Pairs1 = float __attribute__((vector_size(8)));
using Pairs2 = float __attribute__((vector_size(16)));

// Folds `blocks` blocks' pairs into minimum and maximum. Every lane takes the blocks in turn and keeps its running
// value on a tie or a value that is not a number, as a fold of one value after another does, so that the results
// are those of the plain loop to the bit (the sign of a zero included); a column's blocks are many, and a first pass
// folds them on one thread while the others wait.
template <typename Pairs> void FoldPairs(const float* pairs, int64_t blocks, float* minimum, float* maximum) noexcept
{
    constexpr int kChannels = sizeof(Pairs) / sizeof(float) / 2;
    Pairs lo, hi;
    for (int c = 0; c < kChannels; ++c) {
        lo[2 * c] = hi[2 * c] = minimum[c];
        lo[2 * c + 1] = hi[2 * c + 1] = maximum[c];
    }
    for (int64_t b = 0; b < blocks; ++b) {
        Pairs v;
        std::memcpy(&v, pairs + b * 2 * kChannels, sizeof v);
        lo = v < lo ? v : lo;
        hi = hi < v ? v : hi;
    }
    for (int c = 0; c < kChannels; ++c) {
        minimum[c] = lo[2 * c];
        maximum[c] = hi[2 * c + 1];
    }
}

// The helper threads of the in-place build, started on first use and kept for the program's life. A span waits
// only for the helpers that joined it: a thread started for every span would, on a busy machine, often wait a whole
// time slice before it first ran, and the span would wait for it. One span at a time uses them; a span that finds
// them busy is built by its own thread alone.
class BuildHelpers {
public:
    static BuildHelpers& Get()
    {
        static BuildHelpers* helpers = new BuildHelpers; // never destroyed: its threads wait to the end
        return *helpers;
    }

    // Runs work(0) on the caller's thread and work(1..count) on the helpers that are free to join while it runs;
    // returns when every call that began has ended. `work` must share out what there is to do, so that its calls
    // may run in any number.
    void Run(int count, const std::function<void(int)>& work)
    {
        std::unique_lock span(span_, std::try_to_lock);
        if (span.owns_lock() && count > 0 && Start(count)) {
            {
                std::lock_guard lock(lock_);
                work_ = &work;
                wanted_ = count;
                joined_ = 0;
                ++generation_;
            }
            posted_.notify_all();
        }
        work(0);
        if (!span.owns_lock())
            return;
        std::unique_lock lock(lock_);
        wanted_ = joined_; // a helper that has not joined yet stays out
        ended_.wait(lock, [this] { return running_ == 0; });
        work_ = nullptr;
    }

private:
    // Starts helpers up to count; false when not one is there.
    bool Start(int count) noexcept
    {
        for (; started_ < count; ++started_) {
            try {
                std::thread([this] { Serve(); }).detach();
            } catch (const std::system_error&) {
                break;
            }
        }
        return started_ > 0;
    }

    void Serve()
    {
        uint64_t seen = 0;
        std::unique_lock lock(lock_);
        for (;;) {
            posted_.wait(lock, [&] { return generation_ != seen && joined_ < wanted_; });
            seen = generation_;
            const int index = ++joined_;
            ++running_;
            const std::function<void(int)>* work = work_;
            lock.unlock();
            (*work)(index);
            lock.lock();
            if (--running_ == 0)
                ended_.notify_all();
        }
    }

    std::mutex span_; // held by the span that uses the helpers
    int started_ = 0; // guarded by span_
    std::mutex lock_;
    std::condition_variable posted_, ended_;
    const std::function<void(int)>* work_ = nullptr; // guarded by lock_, as the counts below
    uint64_t generation_ = 0;
    int wanted_ = 0, joined_ = 0, running_ = 0;
};

// The mapping of the summary let go last, kept for the next summary it fits: a sound opened again, or the next file
// of about its length, then has its pairs written into memory whose pages are there already. The system clears a
// fresh page when it is first written, and on a virtual machine clearing an hour's 10 MB of fresh huge pages costs a
// first pass about half as much as its reading; without the keeping, the allocator's own reuse of large blocks was
// all the pass had. One mapping of at most kKeptBytes is kept, the latest.
class KeptMapping {
public:
    static constexpr size_t kKeptBytes = size_t{64} << 20;

    static KeptMapping& Get()
    {
        static auto* kept = new KeptMapping; // never destroyed: summaries of static sounds go at exit
        return *kept;
    }

    // The kept mapping when it holds at least `bytes` and less than twice as many (null otherwise), and its size.
    void* Take(size_t bytes, size_t& size) noexcept
    {
        std::lock_guard lock(lock_);
        if (at_ == nullptr || size_ < bytes || size_ / 2 >= bytes)
            return nullptr;
        size = size_;
        return std::exchange(at_, nullptr);
    }

    // Keeps the mapping in place of the one kept before, which goes back to the system, as a mapping too large does.
    void Give(void* at, size_t size) noexcept
    {
        if (size > kKeptBytes) {
            BlockPool::SystemMemory().Unmap(at, size);
            return;
        }
        {
            std::lock_guard lock(lock_);
            std::swap(at, at_);
            std::swap(size, size_);
        }
        if (at != nullptr)
            BlockPool::SystemMemory().Unmap(at, size);
    }

private:
    std::mutex lock_;
    void* at_ = nullptr; // guarded by lock_, as size_
    size_t size_ = 0;
};

} // namespace

WaveSummary::WaveSummary(int64_t frames, int channels) : channels_(channels), blocks_(frames / kStep)
{
    if (blocks_ <= 0)
        return;
    const size_t pairBytes = static_cast<size_t>(blocks_) * channels * 2 * sizeof(float);
    const size_t wanted = pairBytes + static_cast<size_t>(blocks_);
    // Whole huge pages once the summary fills one; a short sound's summary takes whole small pages.
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t unit = wanted >= BlockPool::kRunBytes / 2 ? BlockPool::kRunBytes : page;
    memoryBytes_ = (wanted + unit - 1) / unit * unit;
    memory_ = KeptMapping::Get().Take(memoryBytes_, memoryBytes_);
    const bool kept = memory_ != nullptr;
    if (!kept)
        memory_ = BlockPool::SystemMemory().Map(memoryBytes_, unit);
    if (memory_ == nullptr)
        throw std::bad_alloc();
    pairs_ = static_cast<float*>(memory_);
    ready_ = static_cast<uint8_t*>(memory_) + pairBytes;
    if (kept) // fresh memory reads as zero; a kept mapping holds another sound's flags
        std::memset(ready_, 0, static_cast<size_t>(blocks_));
}

WaveSummary::~WaveSummary()
{
    if (memory_ != nullptr)
        KeptMapping::Get().Give(memory_, memoryBytes_);
}

WaveSummary& WaveSummary::Of(AudioStorage& storage)
{
    if (auto* summary = static_cast<WaveSummary*>(storage.Attachment()))
        return *summary;
    return *static_cast<WaveSummary*>(storage.Attach(new WaveSummary(storage.Length(), storage.Channels())));
}

void WaveSummary::Publish(int64_t block, const float* minimum, const float* maximum) noexcept
{
    float* pair = &pairs_[static_cast<size_t>(block) * channels_ * 2];
    for (int c = 0; c < channels_; ++c) {
        pair[2 * c] = minimum[c];
        pair[2 * c + 1] = maximum[c];
    }
    std::atomic_ref<uint8_t>(ready_[block]).store(1, std::memory_order_release);
}

void WaveSummary::PublishStored(int64_t first, int64_t last, const int16_t* extremes) noexcept
{
    Int16ToFloatCopy(extremes, &pairs_[static_cast<size_t>(first) * channels_ * 2],
                     static_cast<int>((last - first) * channels_ * 2));
    for (int64_t block = first; block < last; ++block)
        std::atomic_ref<uint8_t>(ready_[block]).store(1, std::memory_order_release);
}

void WaveSummary::BuildChunks(const Pcm16Frames& where, int64_t first, int64_t last, std::atomic<int64_t>& next,
                              int16_t* buffer, const std::atomic<bool>* stop) noexcept
{
    const int64_t blockBytes = int64_t{kStep} * channels_ * 2;
    for (;;) {
        const int64_t chunkFirst = first + next.fetch_add(1, std::memory_order_relaxed) * kBuildBlocks;
        if (chunkFirst >= last || Stopped(stop))
            return;
        const int64_t chunkLast = std::min(last, chunkFirst + kBuildBlocks);
        // Only the blocks not built yet: a built pair may be read meanwhile without a lock.
        for (int64_t block = chunkFirst; block < chunkLast;) {
            if (BlockReady(block)) {
                ++block;
                continue;
            }
            int64_t end = block + 1;
            while (end < chunkLast && !BlockReady(end))
                ++end;
            const auto bytes = static_cast<int>((end - block) * blockBytes);
            if (where.source->ReadAt(buffer, bytes, where.offset + block * blockBytes) != bytes) {
                block = end; // left to Build's own road, which reports what went wrong
                continue;
            }
            // The stored extremes of the run, laid out as its pairs are, then decoded into them.
            int16_t extremes[kBuildBlocks * 4];
            FoldPcm16Steps(buffer, static_cast<int>(end - block), kStep, channels_, extremes);
            PublishStored(block, end, extremes);
            block = end;
        }
    }
}

void WaveSummary::BuildInPlace(const Pcm16Frames& where, int64_t first, int64_t last, const std::atomic<bool>* stop)
{
    // Only whole blocks inside the stored data: whatever lies beyond it is read the ordinary way.
    const int64_t stored = where.bytes / (int64_t{kStep} * channels_ * 2);
    int64_t ahead = kAheadBlocks;
    while (ahead < kMostAheadBlocks && first >= ahead && BlockReady(first - 1) && BlockReady(first - ahead))
        ahead *= 2;
    last = std::min({std::max(last, first + ahead), blocks_, stored});
    if (first >= last)
        return;
    const int64_t chunks = (last - first + kBuildBlocks - 1) / kBuildBlocks;
    const auto cores = static_cast<int64_t>(std::max(std::thread::hardware_concurrency(), 1u));
    const auto threads = static_cast<int>(std::min({chunks, int64_t{kThreads}, cores}));
    // Every thread's buffer made here, so that nothing on the helpers can fail.
    const size_t samples = static_cast<size_t>(kBuildBlocks) * kStep * channels_;
    std::vector<std::unique_ptr<int16_t[]>> buffers;
    for (int t = 0; t < threads; ++t)
        buffers.push_back(std::make_unique_for_overwrite<int16_t[]>(samples));
    std::lock_guard lock(build_);
    std::atomic<int64_t> next{0};
    BuildHelpers::Get().Run(threads - 1, [&](int index) {
        BuildChunks(where, first, last, next, buffers[static_cast<size_t>(index)].get(), stop);
    });
}

bool WaveSummary::Build(AudioStorage& storage, int64_t first, int64_t last, const std::atomic<bool>* stop)
{
    while (first < last && BlockReady(first))
        ++first;
    if (first == last)
        return true;
    Pcm16Frames where;
    auto* file = dynamic_cast<AudioFileStorage*>(&storage);
    if (file != nullptr && (channels_ == 1 || channels_ == 2) && file->Pcm16FramesOf(where))
        BuildInPlace(where, first, last, stop);
    std::vector<float> buffer; // made when a block needs building: most folds find every block built
    for (int64_t block = first; block < last;) {
        if (Stopped(stop))
            return false;
        if (BlockReady(block)) {
            ++block;
            continue;
        }
        std::lock_guard lock(build_);
        int64_t end = block;
        while (end < last && end < block + kBuildBlocks && !BlockReady(end))
            ++end;
        if (end == block) // another thread built it meanwhile
            continue;
        const int frames = static_cast<int>((end - block) * kStep);
        // Only as large as the blocks at hand: a column of one block must not clear room for a whole span.
        buffer.resize(std::max(buffer.size(), static_cast<size_t>(channels_) * frames));
        if (storage.Read(buffer.data(), block * kStep, frames) != frames)
            return false;
        for (int64_t b = block; b < end; ++b) {
            float minimum[2] = {0, 0}, maximum[2] = {0, 0};
            minimum[0] = maximum[0] = buffer[static_cast<size_t>(b - block) * kStep * channels_];
            if (channels_ == 2)
                minimum[1] = maximum[1] = buffer[static_cast<size_t>(b - block) * kStep * 2 + 1];
            FoldFrames(&buffer[static_cast<size_t>(b - block) * kStep * channels_], kStep, channels_, minimum, maximum);
            Publish(b, minimum, maximum);
        }
        block = end;
    }
    return true;
}

int64_t WaveSummary::Fold(AudioStorage& storage, int64_t from, int64_t to, float* minimum, float* maximum,
                          const std::atomic<bool>* stop)
{
    to = std::min(to, storage.Length());
    if (from >= to)
        return 0;
    // Whole blocks: from the first block boundary at or after from to the last one at or before to; a wide
    // stretch takes the blocks at its ends whole too.
    int64_t firstBlock = (from + kStep - 1) / kStep;
    int64_t lastBlock = std::min(to / kStep, blocks_);
    if (lastBlock - firstBlock >= kCoarseBlocks) {
        firstBlock = from / kStep;
        lastBlock = std::min((to + kStep - 1) / kStep, blocks_);
    }
    if (firstBlock >= lastBlock)
        return FoldSamples(storage, from, to, minimum, maximum, stop);
    int64_t done = FoldSamples(storage, from, std::max(from, firstBlock * kStep), minimum, maximum, stop);
    if (done != std::max<int64_t>(0, firstBlock * kStep - from) || !Build(storage, firstBlock, lastBlock, stop))
        return done;
    const float* pairs = &pairs_[static_cast<size_t>(firstBlock) * channels_ * 2];
    if (channels_ == 2)
        FoldPairs<Pairs2>(pairs, lastBlock - firstBlock, minimum, maximum);
    else
        FoldPairs<Pairs1>(pairs, lastBlock - firstBlock, minimum, maximum);
    done = std::min(to, lastBlock * kStep) - from;
    return done + FoldSamples(storage, std::max(from, lastBlock * kStep), to, minimum, maximum, stop);
}

int64_t FoldRegion(Region& region, int64_t from, int64_t to, float* minimum, float* maximum,
                   const std::atomic<bool>* stop)
{
    to = std::min(to, region.Length());
    if (from >= to)
        return 0;
    if (typeid(region) == typeid(RegionSilence))
        return to - from; // nothing but the zero every pair holds anyway
    if (auto* storage = dynamic_cast<AudioStorage*>(&region))
        return WaveSummary::Of(*storage).Fold(*storage, from, to, minimum, maximum, stop);
    if (typeid(region) == typeid(RegionPart)) {
        auto& part = static_cast<RegionPart&>(region);
        auto* storage = dynamic_cast<AudioStorage*>(part.Viewed());
        if (storage != nullptr && storage->Channels() == region.Channels())
            return WaveSummary::Of(*storage).Fold(*storage, part.Offset() + from, part.Offset() + to, minimum, maximum,
                                                  stop);
    }
    return FoldSamples(region, from, to, minimum, maximum, stop);
}
