/*
 * Runs the transform once per channel inside one guarded call and interleaves the results, so a
 * failure at either channel ends in the same handler.
 */
#include "visuals/PaneLevels.h"

#include "engine/Fourier.h"
#include "engine/SException.h"
#include "engine/Serr.h"
#include "sdk/Svp.h"

#include <algorithm>

void PaneLevels(Fourier& fourier, const float* samples, int stride, int floorDb, float* pairs)
{
    constexpr int bins = Svp::SpectrumBins;
    try {
        GuardedCall([&] {
            if (fourier.Half() != bins)
                throw Serr::Exception(Serr::StatusInvalidParameter);
            const float* left = fourier.Spectrum(samples, floorDb, stride);
            for (int i = 0; i < bins; ++i)
                pairs[2 * i] = left[i];
            if (stride > 1) {
                // The left levels are already copied out, so this run may reuse the transform's
                // buffer.
                const float* right = fourier.Spectrum(samples + 1, floorDb, stride);
                for (int i = 0; i < bins; ++i)
                    pairs[2 * i + 1] = right[i];
            } else {
                for (int i = 0; i < bins; ++i)
                    pairs[2 * i + 1] = pairs[2 * i];
            }
        });
    } catch (...) {
        // Also overwrites left levels stored before the right channel failed.
        std::fill(pairs, pairs + 2 * bins, -static_cast<float>(floorDb));
    }
}
