#include "effects/EffectVolumeShape.h"

#include "engine/Texts.h"
#include "engine/VectorMath.h"

#include <new>

namespace {

// Loops in chunks of a fixed size, which the compiler turns into vector code at the default optimisation level;
// the tail goes one by one.
constexpr int GainChunk = 16;

// Sample `at` of each of count frames of stride floats times its frame's gain, the value rounded to a float.
SX_VECTOR_CLONES void ScaleChannel(float* frames, int stride, int at, const double* values, int count)
{
    int i = 0;
    for (; i + GainChunk <= count; i += GainChunk)
        for (int k = 0; k < GainChunk; ++k)
            frames[(i + k) * stride + at] *= static_cast<float>(values[i + k]);
    for (; i < count; ++i)
        frames[i * stride + at] *= static_cast<float>(values[i]);
}

// Both samples of each of count stereo frames times the frame's gain.
SX_VECTOR_CLONES void ScaleBoth(float* frames, const double* values, int count)
{
    int i = 0;
    for (; i + GainChunk <= count; i += GainChunk)
        for (int k = 0; k < GainChunk; ++k) {
            const auto gain = static_cast<float>(values[i + k]);
            frames[2 * (i + k)] *= gain;
            frames[2 * (i + k) + 1] *= gain;
        }
    for (; i < count; ++i) {
        const auto gain = static_cast<float>(values[i]);
        frames[2 * i] *= gain;
        frames[2 * i + 1] *= gain;
    }
}

} // namespace

const char* VolumeShapeEffect::GetName()
{
    return InterfaceText(Text::ShapeVolume);
}

bool VolumeShapeEffect::Analyze(Sfx::Progress* progress)
{
    if (progress)
        progress->Release();
    return true;
}

int VolumeShapeEffect::Read(float* frames, int count)
{
    std::lock_guard<std::mutex> hold(settingsLock);
    readingStarted = true;
    const int n = source ? source->Read(frames, count) : 0;
    if (n <= 0)
        return n;
    const int stride = channels;
    const bool left = processLeft != 0;
    const bool right = processRight != 0;
    ForEachSpan(n, [&](int first, int span, const double* values) {
        float* at = frames + static_cast<ptrdiff_t>(first) * stride;
        if (left && right && stride == 2) {
            ScaleBoth(at, values, span);
            return;
        }
        if (left)
            ScaleChannel(at, stride, 0, values, span);
        if (right)
            ScaleChannel(at, stride, 1, values, span);
    });
    return n;
}

Sfx::Effect* CreateVolumeShapeEffect()
{
    return new (std::nothrow) VolumeShapeEffect;
}
