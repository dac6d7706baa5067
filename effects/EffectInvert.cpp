#include "effects/EffectInvert.h"

#include "engine/Texts.h"

#include <new>

InvertEffect::InvertEffect()
{
    negate.leftGain = negate.rightGain = -1.0f;
}

const char* InvertEffect::GetName()
{
    return InterfaceText(Text::Invert);
}

bool InvertEffect::SetSource(Sfx::Transform* from)
{
    if (!AttachSource(from))
        return false;
    // The gain stage honours the same mask: a right-only mask on a mono stream leaves it alone.
    return negate.SetSource(from);
}

int InvertEffect::Read(float* frames, int count)
{
    return negate.Read(frames, count);
}

bool InvertEffect::Seek(double seconds)
{
    return source && source->Seek(seconds);
}

Sfx::Effect* CreateInvertEffect()
{
    return new (std::nothrow) InvertEffect;
}
