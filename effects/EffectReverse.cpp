#include "effects/EffectReverse.h"

#include "effects/EffectMath.h"
#include "engine/Serr.h"
#include "engine/Texts.h"

#include <new>

const char* ReverseEffect::GetName()
{
    return InterfaceText(Text::Reverse);
}

int64_t ReverseEffect::StartFrame()
{
    return source ? FramesOf(source->StartTime(), rate) : 0;
}

int64_t ReverseEffect::EndFrame()
{
    return source ? FramesOf(source->EndTime(), rate) : 0;
}

bool ReverseEffect::SetSource(Sfx::Transform* from)
{
    if (!AttachSource(from))
        return false;
    // The block reverser has no source: it turns round what lies in the caller's buffer.
    reverser.SetChannels(mask, channels);
    if (!from)
        return true;
    if (!from->Seek(static_cast<double>(from->EndTime() - 1.0L / rate)))
        return false;
    remaining = EndFrame();
    return true;
}

void ReverseEffect::Rewind()
{
    remaining = EndFrame();
    SXEffectStereo::Rewind();
}

long double ReverseEffect::Position()
{
    if (!source)
        return 0.0L;
    return source->EndTime() - static_cast<long double>(remaining) / rate + source->StartTime();
}

int ReverseEffect::Read(float* frames, int count)
{
    if (!source)
        return 0;
    const int64_t first = StartFrame();
    int64_t n = count;
    if (remaining - n < first) {
        n = remaining - first;
        if (n < 1)
            return 0;
    }
    const int64_t at = remaining - n;
    if (!source->Seek(static_cast<double>(at) / rate))
        return -Serr::StatusCannotSeek;
    // A source may deliver less than asked: the block is reversed only once it is whole.
    int got = 0;
    while (got < n) {
        const int more = source->Read(frames + static_cast<int64_t>(got) * channels, static_cast<int>(n - got));
        if (more < 0)
            return more;
        if (more == 0)
            break;
        got += more;
    }
    if (got == 0)
        return 0;
    remaining = at;
    reverser.Read(frames, got);
    return got;
}

bool ReverseEffect::Seek(double seconds)
{
    if (!source)
        return false;
    // Reading up to time t of the range has consumed t - start from its end.
    const int64_t frame = FramesOf(source->EndTime() + source->StartTime() - static_cast<long double>(seconds), rate);
    if (frame < StartFrame() || frame > EndFrame())
        return false;
    remaining = frame;
    return true;
}

Sfx::Effect* CreateReverseEffect()
{
    return new (std::nothrow) ReverseEffect;
}
