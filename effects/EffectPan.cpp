#include "effects/EffectPan.h"

#include "engine/Texts.h"
#include "engine/VectorMath.h"
#include "plugins/ConfigStream.h"

#include <new>

namespace {

// Loops in chunks of a fixed size, which the compiler turns into vector code at the default optimisation level;
// the tail goes one by one.
constexpr int PanChunk = 16;

// first + second, and where both are NaNs the first one (a sum of two NaNs keeps the one the compiler happened to
// put first, which differs from one build to the next).
inline __attribute__((always_inline)) double SumKeepingFirstNaN(double first, double second)
{
    const double sum = first + second;
    return first != first ? first : sum;
}

// Mixing at position p: the side panned away goes into the other one. Every build gives the bits the plain scalar
// code gives, NaN and infinite samples included: each product is rounded on its own (the file is built without
// multiply-add contraction), a product's NaN is its sample's (or the processor's, for an infinite sample times 0),
// and where both products of a side are NaNs the side keeps the one from the other side.
inline __attribute__((always_inline)) void MixFrame(float* frame, double p)
{
    const double a = p >= 0.0 ? 1.0 - p : 1.0;
    const double b = p >= 0.0 ? 1.0 : 1.0 + p;
    const double l = frame[0];
    const double r = frame[1];
    frame[0] = static_cast<float>(SumKeepingFirstNaN(r * (1.0 - a), l * b));
    frame[1] = static_cast<float>(SumKeepingFirstNaN(l * (1.0 - b), r * a));
}

// Without mixing each side only changes its volume: one product, the same bits in every build.
inline __attribute__((always_inline)) void BalanceFrame(float* frame, double p)
{
    frame[0] = static_cast<float>(frame[0] * (1.0 + p));
    frame[1] = static_cast<float>(frame[1] * (1.0 - p));
}

// Each of count stereo frames at its position.
template <void Pan(float*, double)>
inline __attribute__((always_inline)) void PanFrames(float* frames, const double* positions, int count)
{
    int i = 0;
    for (; i + PanChunk <= count; i += PanChunk)
        for (int k = 0; k < PanChunk; ++k)
            Pan(frames + 2 * (i + k), positions[i + k]);
    for (; i < count; ++i)
        Pan(frames + 2 * i, positions[i]);
}

inline __attribute__((always_inline)) void MixFramesBody(float* frames, const double* positions, int count)
{
    PanFrames<MixFrame>(frames, positions, count);
}

inline __attribute__((always_inline)) void BalanceFramesBody(float* frames, const double* positions, int count)
{
    PanFrames<BalanceFrame>(frames, positions, count);
}

SX_VECTOR_BUILDS(MixFrames, (float* frames, const double* positions, int count), (frames, positions, count))
SX_VECTOR_BUILDS(BalanceFrames, (float* frames, const double* positions, int count), (frames, positions, count))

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
