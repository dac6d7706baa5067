#include "engine/Crossfade.h"

#include <algorithm>
#include <cmath>

double FadeCurve(int curve, double x)
{
    switch (curve) {
    case 1:
        return x;
    case 2:
        return (std::pow(10.0, x) - 1.0) / 9.0;
    default:
        return 1.0;
    }
}

TransformCrossfade::TransformCrossfade(Sfx::Transform* secondSource, int outCurve, int inCurve, bool atFinish)
    : Transform2(secondSource), atFinish(atFinish ? 1 : 0), outCurve(outCurve), inCurve(inCurve)
{
}

bool TransformCrossfade::SetSource(Sfx::Transform* from)
{
    // Both streams are read into buffers of this stage's layout: a source of another channel count would
    // be misread, and a wider second source would write past the caller's buffer.
    if (from && second && from->Channels() != second->Channels())
        return false;
    TransformLeftRight::SetSource(from);
    Sfx::Transform* measured = atFinish ? second : from;
    fadeLength = 0;
    if (measured)
        fadeLength = static_cast<int64_t>(rate * (measured->EndTime() - measured->StartTime()) + 0.5L);
    produced = 0;
    if (second)
        mask = second->ChannelMask();
    UpdateChannels();
    return true;
}

int TransformCrossfade::Read(float* frames, int count)
{
    if (!source || !second)
        return 0;
    count = std::min(count, Sfx::BlockFrames); // the work buffer holds one block
    const int a = source->Read(work.items, count);
    if (a <= 0)
        return a;
    const int r = second->Read(frames, a);
    if (r <= 0)
        return r;
    const int ch = channels;
    for (int i = 0; i < r; ++i) {
        // Past the measured length (rounding, a longer stream) the fade stays complete rather than
        // turning the gains negative or above one.
        const float d =
            fadeLength > 0 ? std::min(1.0f, static_cast<float>(produced) / static_cast<float>(fadeLength)) : 1.0f;
        const float e = 1.0f - d;
        float g1, g2;
        if (atFinish) {
            g1 = static_cast<float>(FadeCurve(inCurve, d));
            g2 = static_cast<float>(FadeCurve(outCurve, e));
        } else {
            g1 = static_cast<float>(FadeCurve(outCurve, e));
            g2 = static_cast<float>(FadeCurve(inCurve, d));
        }
        const float* in = work.items + static_cast<int64_t>(i) * ch;
        float* out = frames + static_cast<int64_t>(i) * ch;
        if (leftFlag)
            out[0] = in[0] * g1 + out[0] * g2;
        if (rightFlag)
            out[1] = in[1] * g1 + out[1] * g2;
        ++produced;
    }
    return r;
}

void TransformCrossfade::Rewind()
{
    produced = 0;
    Transform2::Rewind();
}

long double TransformCrossfade::Position()
{
    return static_cast<long double>(produced) / rate;
}
