/*
 * Fills a buffer with the sound at a chosen time by moving a borrowed source there and back,
 * treating a failed seek or a short read as silence.
 */
#include "effects/EffectPeek.h"

#include <algorithm>

int PeekSource(Sfx::Transform& source, double seconds, float* frames, int count)
{
    const int step = source.Channels();
    std::fill_n(frames, static_cast<long>(count) * step, 0.0f);
    const long double back = source.Position();
    int got = 0;
    if (source.Seek(seconds)) {
        while (got < count) {
            const int n = source.Read(frames + static_cast<long>(got) * step, std::min(count - got, Sfx::BlockFrames));
            if (n <= 0)
                break;
            got += n;
        }
        // A failed read may have left part of a block behind.
        std::fill(frames + static_cast<long>(got) * step, frames + static_cast<long>(count) * step, 0.0f);
    }
    // Reached after a failed first seek as well; the saved position is narrowed to double for it.
    source.Seek(static_cast<double>(back));
    return got;
}
