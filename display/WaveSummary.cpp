#include "display/WaveSummary.h"

#include "display/Waveformer.h"

#include <algorithm>
#include <typeinfo>
#include <vector>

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

} // namespace

WaveSummary::WaveSummary(int64_t frames, int channels)
    : channels_(channels), blocks_(frames / kStep), pairs_(new float[static_cast<size_t>(blocks_) * channels * 2]),
      ready_(new std::atomic<uint8_t>[static_cast<size_t>(blocks_)]())
{
}

WaveSummary& WaveSummary::Of(AudioStorage& storage)
{
    if (auto* summary = static_cast<WaveSummary*>(storage.Attachment()))
        return *summary;
    return *static_cast<WaveSummary*>(storage.Attach(new WaveSummary(storage.Length(), storage.Channels())));
}

bool WaveSummary::Build(AudioStorage& storage, int64_t first, int64_t last, const std::atomic<bool>* stop)
{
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
        buffer.resize(static_cast<size_t>(channels_) * kStep * kBuildBlocks);
        if (storage.Read(buffer.data(), block * kStep, frames) != frames)
            return false;
        for (int64_t b = block; b < end; ++b) {
            float* pair = &pairs_[static_cast<size_t>(b) * channels_ * 2];
            float minimum[2] = {0, 0}, maximum[2] = {0, 0};
            minimum[0] = maximum[0] = buffer[static_cast<size_t>(b - block) * kStep * channels_];
            if (channels_ == 2)
                minimum[1] = maximum[1] = buffer[static_cast<size_t>(b - block) * kStep * 2 + 1];
            FoldFrames(&buffer[static_cast<size_t>(b - block) * kStep * channels_], kStep, channels_, minimum, maximum);
            for (int c = 0; c < channels_; ++c) {
                pair[2 * c] = minimum[c];
                pair[2 * c + 1] = maximum[c];
            }
            ready_[b].store(1, std::memory_order_release);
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
    for (int64_t b = firstBlock; b < lastBlock; ++b) {
        const float* pair = &pairs_[static_cast<size_t>(b) * channels_ * 2];
        for (int c = 0; c < channels_; ++c) {
            minimum[c] = std::min(minimum[c], pair[2 * c]);
            maximum[c] = std::max(maximum[c], pair[2 * c + 1]);
        }
    }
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
