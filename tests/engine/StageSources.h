// Sources for stage tests: a range start..end of a fixed interleaved "document" that seeks like a document
// reader, delivers at most `block` frames per call and can fail.
#pragma once

#include "engine/Transform.h"
#include "sdk/Sfx.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace SxTest {

class RangeSource : public Sfx::Transform {
public:
    // The document is samples (frames of channelCount); the range is [first, last) frames of it.
    RangeSource(std::vector<float> samples, int channelCount, int64_t first = 0, int64_t last = -1)
        : data(std::move(samples)), start(first)
    {
        channels = channelCount;
        end = last < 0 ? static_cast<int64_t>(data.size()) / channelCount : last;
        position = start;
    }
    int Read(float* frames, int count) override
    {
        ++reads;
        if (failure)
            return -failure;
        const int n = static_cast<int>(std::min<int64_t>({count, end - position, block}));
        if (n <= 0)
            return 0;
        std::copy_n(data.begin() + position * channels, n * channels, frames);
        position += n;
        return n;
    }
    void Rewind() override { position = start; }
    long double Position() override { return static_cast<long double>(position) / rate; }
    long double StartTime() override { return static_cast<long double>(start) / rate; }
    long double EndTime() override { return static_cast<long double>(end) / rate; }
    bool Seek(double seconds) override
    {
        ++seeks;
        const auto frame = static_cast<int64_t>(rate * seconds + 0.5);
        if (refuseSeek || frame < start || frame > end)
            return false;
        position = frame;
        return true;
    }

    std::vector<float> data;
    int64_t start;
    int64_t end;
    int64_t position;
    int block = Sfx::BlockFrames;
    int failure = 0;
    bool refuseSeek = false;
    int reads = 0;
    int seeks = 0;
};

// A range source that also shows its frames where they lie, at most `shown` frames a view (none at 0), as a document
// reader over memory does.
class ShownRangeSource : public RangeSource, public FrameView {
public:
    using RangeSource::RangeSource;
    const float* View(int count, int& frames) override
    {
        frames = static_cast<int>(std::min<int64_t>({count, end - position, shown}));
        if (frames <= 0 || failure) {
            frames = 0;
            return nullptr;
        }
        const float* const at = data.data() + position * channels;
        position += frames;
        return at;
    }

    int shown = 0;
};

// Reads the stage (or chain) to its end in blocks of `count` frames; a negative answer ends the read and is
// returned through status.
template <class Stage> std::vector<float> ReadAll(Stage& stage, int count = Sfx::BlockFrames, int* status = nullptr)
{
    std::vector<float> all;
    std::vector<float> block(Sfx::BlockFloats);
    for (;;) {
        const int n = stage.Read(block.data(), count);
        if (n <= 0) {
            if (status)
                *status = n;
            return all;
        }
        all.insert(all.end(), block.begin(), block.begin() + n * stage.Channels());
    }
}

} // namespace SxTest
