#include "effects/EffectInvert.h"

#include "engine/Texts.h"

#include <new>

const char* InvertEffect::GetName()
{
    return InterfaceText(Text::Invert);
}

int InvertEffect::Read(float* frames, int count)
{
    const int n = source ? source->Read(frames, count) : 0;
    if (n <= 0)
        return n;
    const int step = channels;
    if (processLeft && (processRight || step == 1)) {
        // Every sample: one plain loop the compiler turns into vector code.
        const int total = n * step;
        for (int i = 0; i < total; ++i)
            frames[i] = -frames[i];
        return n;
    }
    if (processLeft)
        for (int i = 0; i < n; ++i)
            frames[i * step] = -frames[i * step];
    if (processRight)
        for (int i = 0; i < n; ++i)
            frames[i * step + 1] = -frames[i * step + 1];
    return n;
}

bool InvertEffect::Seek(double seconds)
{
    return source && source->Seek(seconds);
}

Sfx::Effect* CreateInvertEffect()
{
    return new (std::nothrow) InvertEffect;
}
