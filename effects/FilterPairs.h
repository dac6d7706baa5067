// Blocks of the stage moved to and from the (left, right) pairs of doubles that the block runs of the recursive
// filters take (engine/IIRFilter.h). A mono block fills the left side and zeros the right one.
#pragma once

#include <cstdint>

// count frames of one or two interleaved channels into count pairs.
inline void ToPairs(const float* frames, int count, int channels, double* pairs)
{
    if (channels > 1) {
        for (int i = 0; i < 2 * count; ++i)
            pairs[i] = frames[i];
        return;
    }
    for (int i = 0; i < count; ++i) {
        pairs[2 * i] = frames[i];
        pairs[2 * i + 1] = 0.0;
    }
}

// Writes the sides that are processed back into the frames (rounded to single precision); the others keep
// their samples.
inline void FromPairs(const double* pairs, int count, int channels, bool left, bool right, float* frames)
{
    if (channels > 1 && left && right) {
        for (int i = 0; i < 2 * count; ++i)
            frames[i] = static_cast<float>(pairs[i]);
        return;
    }
    for (int i = 0; i < count; ++i) {
        float* frame = frames + static_cast<int64_t>(i) * channels;
        if (left)
            frame[0] = static_cast<float>(pairs[2 * i]);
        if (right && channels > 1)
            frame[1] = static_cast<float>(pairs[2 * i + 1]);
    }
}
