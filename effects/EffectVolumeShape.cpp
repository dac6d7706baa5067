#include "effects/EffectVolumeShape.h"

#include "engine/Texts.h"

#include <new>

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
    ForEachFrame(n, [&](int i, double value) {
        const auto gain = static_cast<float>(value);
        float* frame = frames + static_cast<ptrdiff_t>(i) * stride;
        if (left)
            frame[0] *= gain;
        if (right)
            frame[1] *= gain;
    });
    return n;
}

Sfx::Effect* CreateVolumeShapeEffect()
{
    return new (std::nothrow) VolumeShapeEffect;
}
