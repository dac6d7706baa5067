#include "effects/EffectPan.h"

#include "engine/Texts.h"
#include "engine/VectorMath.h"
#include "plugins/ConfigStream.h"

#include <new>

namespace {

// Loops in chunks of a fixed size, which the compiler turns into vector code at the default optimisation level;
// the tail goes one by one.
constexpr int PanChunk = 16;

// Mixing at position p: the side panned away goes into the other one. Each product is rounded on its own (the
// barriers keep a multiply-add from taking one in), so the frame is the same at every vector width.
inline void MixFrame(float* frame, double p)
{
    const double a = p >= 0.0 ? 1.0 - p : 1.0;
    const double b = p >= 0.0 ? 1.0 : 1.0 + p;
    const float l = frame[0];
    const float r = frame[1];
    frame[0] = static_cast<float>(__builtin_assoc_barrier(l * b) + __builtin_assoc_barrier(r * (1.0 - a)));
    frame[1] = static_cast<float>(__builtin_assoc_barrier(r * a) + __builtin_assoc_barrier(l * (1.0 - b)));
}

// Without mixing each side only changes its volume.
inline void BalanceFrame(float* frame, double p)
{
    frame[0] = static_cast<float>(frame[0] * (1.0 + p));
    frame[1] = static_cast<float>(frame[1] * (1.0 - p));
}

// Each of count stereo frames at its position.
template <void Pan(float*, double)> inline void PanFrames(float* frames, const double* positions, int count)
{
    int i = 0;
    for (; i + PanChunk <= count; i += PanChunk)
        for (int k = 0; k < PanChunk; ++k)
            Pan(frames + 2 * (i + k), positions[i + k]);
    for (; i < count; ++i)
        Pan(frames + 2 * i, positions[i]);
}

SX_VECTOR_CLONES void MixFrames(float* frames, const double* positions, int count)
{
    PanFrames<MixFrame>(frames, positions, count);
}

SX_VECTOR_CLONES void BalanceFrames(float* frames, const double* positions, int count)
{
    PanFrames<BalanceFrame>(frames, positions, count);
}

} // namespace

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
    // Two channels: a stage never has more, and one passes unchanged above.
    ForEachSpan(n, [&](int first, int span, const double* positions) {
        float* at = frames + static_cast<ptrdiff_t>(first) * 2;
        if (mix)
            MixFrames(at, positions, span);
        else
            BalanceFrames(at, positions, span);
    });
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
