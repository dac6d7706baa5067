#include "effects/EffectPan.h"

#include "engine/Texts.h"
#include "plugins/ConfigStream.h"

#include <new>

const char* PanEffect::GetName()
{
    return InterfaceText(Text::Pan);
}

bool PanEffect::WriteConfig(Sbase::ConfigWrite* stream)
{
    if (!EffectShape::WriteConfig(stream))
        return false;
    const uint8_t flag = Mix() ? 1 : 0;
    return stream->Write(&flag, 1);
}

bool PanEffect::ReadConfig(Sbase::ConfigRead* stream)
{
    Shape copy;
    if (!LoadCurve(stream, copy))
        return false;
    // Records written before the flag existed end after the shape: they mix.
    uint8_t flag = 1;
    if (!stream->Read(&flag, 1))
        flag = 1;
    if (flag > 1)
        return false;
    SetShape(copy, 0);
    SetMix(flag != 0);
    FillPage();
    return true;
}

bool PanEffect::Analyze(Sfx::Progress* progress)
{
    if (progress)
        progress->Release();
    return true;
}

int PanEffect::Read(float* frames, int count)
{
    std::lock_guard<std::mutex> hold(settingsLock);
    const int n = source ? source->Read(frames, count) : 0;
    if (n <= 0 || channels < 2)
        return n;
    readingStarted = true;
    const int stride = channels;
    if (mix) {
        ForEachFrame(n, [&](int i, double p) {
            float* frame = frames + static_cast<ptrdiff_t>(i) * stride;
            const double a = p >= 0.0 ? 1.0 - p : 1.0;
            const double b = p >= 0.0 ? 1.0 : 1.0 + p;
            const float l = frame[0];
            const float r = frame[1];
            frame[0] = static_cast<float>(l * b + r * (1.0 - a));
            frame[1] = static_cast<float>(r * a + l * (1.0 - b));
        });
    } else {
        ForEachFrame(n, [&](int i, double p) {
            float* frame = frames + static_cast<ptrdiff_t>(i) * stride;
            frame[0] = static_cast<float>(frame[0] * (1.0 + p));
            frame[1] = static_cast<float>(frame[1] * (1.0 - p));
        });
    }
    return n;
}

bool PanEffect::Mix()
{
    std::lock_guard<std::mutex> hold(settingsLock);
    return mix;
}

void PanEffect::SetMix(bool on)
{
    std::lock_guard<std::mutex> hold(settingsLock);
    mix = on;
}

Sfx::Effect* CreatePanEffect()
{
    return new (std::nothrow) PanEffect;
}
