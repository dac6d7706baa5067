/*
 * Overwrites the processed channels with a straight line between two frames measured when the
 * source is attached. SetSource takes the end values and the length, and Read computes the line
 * from a running frame index. Rewind and Seek have to keep that index in step with the source's
 * position, or the line would jump.
 */
#include "effects/EffectInterpolate.h"

#include "effects/EffectMath.h"
#include "engine/Texts.h"

#include <new>

const char* InterpolateEffect::GetName()
{
    return InterfaceText(Text::Interpolate);
}

bool InterpolateEffect::SetSource(Sfx::Transform* from)
{
    if (!AttachSource(from))
        return false;
    if (!from)
        return true;
    const long double start = from->StartTime();
    const long double end = from->EndTime();
    const int64_t frames = FramesOf(end - start, rate);
    // At least 1, because Read divides by it.
    count = frames > 0 ? frames : 1;
    index = 0;
    float frame[2] = {0.0f, 0.0f};
    if (!from->Seek(static_cast<double>(start)) || from->Read(frame, 1) != 1)
        return false;
    first[0] = frame[0];
    // A mono read fills frame[0] alone, so its value stands in for the second channel too.
    first[1] = frame[channels > 1 ? 1 : 0];
    if (!from->Seek(static_cast<double>(end - 1.0L / rate)) || from->Read(frame, 1) != 1)
        return false;
    last[0] = frame[0];
    last[1] = frame[channels > 1 ? 1 : 0];
    // The measuring reads moved the source, so it goes back to the start to match index 0.
    return from->Seek(static_cast<double>(start));
}

void InterpolateEffect::Rewind()
{
    index = 0;
    SXEffectStereo::Rewind();
}

int InterpolateEffect::Read(float* frames, int n)
{
    // The source is read even though its samples get replaced: it decides how many frames there
    // are and supplies any channel left unprocessed.
    const int got = source ? source->Read(frames, n) : 0;
    if (got <= 0)
        return got;
    const int step = channels;
    const auto total = static_cast<double>(count);
    for (int i = 0; i < got; ++i, ++index) {
        float* frame = frames + static_cast<int64_t>(i) * step;
        const auto at = static_cast<double>(index);
        if (processLeft)
            frame[0] = static_cast<float>(first[0] + at * (last[0] - first[0]) / total);
        if (processRight)
            frame[1] = static_cast<float>(first[1] + at * (last[1] - first[1]) / total);
    }
    return got;
}

bool InterpolateEffect::Seek(double seconds)
{
    if (!source || !source->Seek(seconds))
        return false;
    // The index counts from the source's start: with a start of 2 s and a rate of 44100, seeking
    // to 2.5 s gives 22050.
    index = FramesOf(static_cast<long double>(seconds) - source->StartTime(), rate);
    return true;
}

Sfx::Effect* CreateInterpolateEffect()
{
    return new (std::nothrow) InterpolateEffect;
}
