// Blocks of the stage moved to and from the (left, right) pairs of doubles that the block runs of the recursive
// filters take (engine/IIRFilter.h). A mono block fills the left side and zeros the right one.
#pragma once

#include <cstdint>
#include <cstring>

namespace FilterPairsDetail {

// Four samples at a time: written as vectors, because the compiler leaves the plain loops of a conversion
// between precisions one sample at a time at the optimisation level the program is built with.
using Floats = float __attribute__((vector_size(16)));
using Doubles = double __attribute__((vector_size(32)));

} // namespace FilterPairsDetail

// count frames of one or two interleaved channels into count pairs.
inline void ToPairs(const float* frames, int count, int channels, double* pairs)
{
    using namespace FilterPairsDetail;
    if (channels > 1) {
        int i = 0;
        for (; i + 4 <= 2 * count; i += 4) {
            Floats f;
            std::memcpy(&f, frames + i, sizeof f);
            const Doubles d = __builtin_convertvector(f, Doubles);
            std::memcpy(pairs + i, &d, sizeof d);
        }
        for (; i < 2 * count; ++i)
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
    using namespace FilterPairsDetail;
    if (channels > 1 && left && right) {
        int i = 0;
        for (; i + 4 <= 2 * count; i += 4) {
            Doubles d;
            std::memcpy(&d, pairs + i, sizeof d);
            const Floats f = __builtin_convertvector(d, Floats);
            std::memcpy(frames + i, &f, sizeof f);
        }
        for (; i < 2 * count; ++i)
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
