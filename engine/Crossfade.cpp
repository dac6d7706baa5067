#include "engine/Crossfade.h"

#include "engine/VectorMath.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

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
    laidView = dynamic_cast<FrameView*>(from);
    documentView = dynamic_cast<FrameView*>(second);
    if (second)
        mask = second->ChannelMask();
    UpdateChannels();
    return true;
}

namespace {

// How far into the fade each of count frames from `produced` on lies: produced / length, at most 1 (past the
// measured length, by rounding or a longer stream, the fade stays complete rather than turning the gains negative
// or above one); 1 throughout without a length. Divisions and comparisons only, exact at every vector width.
SX_VECTOR_CLONES void FadeFractions(int64_t produced, int64_t length, int count, float* fraction)
{
    if (length <= 0) {
        std::fill_n(fraction, count, 1.0f);
        return;
    }
    const auto total = static_cast<float>(length);
    if (produced + count <= INT32_MAX) {
        // Counted in 32 bits, where converting to float rounds exactly as in 64, so the loop can vectorise.
        const auto first = static_cast<int32_t>(produced);
        for (int i = 0; i < count; ++i)
            fraction[i] = std::min(1.0f, static_cast<float>(first + i) / total);
        return;
    }
    for (int i = 0; i < count; ++i)
        fraction[i] = std::min(1.0f, static_cast<float>(produced + i) / total);
}

// Turns fractions of the fade into the curve's gains, in place. The linear curve's gain is the fraction itself.
void CurveGains(int curve, float* gains, int count)
{
    if (curve == 1)
        return;
    for (int i = 0; i < count; ++i)
        gains[i] = static_cast<float>(FadeCurve(curve, gains[i]));
}

// One channel of count frames: into = from x fromGain + into x intoGain.
void Blend(const float* from, float* into, const float* fromGain, const float* intoGain, int count, int step)
{
    for (int i = 0; i < count; ++i)
        into[i * step] = from[i * step] * fromGain[i] + into[i * step] * intoGain[i];
}

// Frames of the linear fade worked in one loop of a length the compiler knows, which it vectorises whole.
constexpr int kLinearChunk = 16;

// The linear fade over `Frames` frames of `Channels` interleaved channels, every one blended, from frame `first` of
// a fade of `total` frames on: d = min(1, frame / total), e = 1 - d, and laid x d + document x e at the finish (the
// other way round otherwise), into out. The same division, products and sum for each sample, rounded one at a time,
// as FadeFractions and BlendPiece make them, so every build gives their bits; d is worked out again for each channel,
// which keeps the loop one plain run over the samples. Out may be the document's frames themselves: each sample is
// read before its own result is written and no other, so the loop carries nothing from one sample to the next.
template <int Channels, bool AtFinish, int Frames>
inline __attribute__((always_inline)) void LinearFadeFrames(const float* __restrict laid, const float* document,
                                                            float* out, int32_t first, float total)
{
#pragma GCC ivdep
    for (int j = 0; j < Channels * Frames; ++j) {
        const float in = std::min(1.0f, static_cast<float>(first + j / Channels) / total);
        const float fadeOut = 1.0f - in;
        out[j] = AtFinish ? laid[j] * in + document[j] * fadeOut : laid[j] * fadeOut + document[j] * in;
    }
}

template <int Channels, bool AtFinish>
inline __attribute__((always_inline)) void LinearFadeRun(const float* laid, const float* document, float* out,
                                                         int32_t first, float total, int count)
{
    int i = 0;
    for (; i + kLinearChunk <= count; i += kLinearChunk)
        LinearFadeFrames<Channels, AtFinish, kLinearChunk>(laid + Channels * i, document + Channels * i,
                                                           out + Channels * i, first + i, total);
    for (; i < count; ++i)
        LinearFadeFrames<Channels, AtFinish, 1>(laid + Channels * i, document + Channels * i, out + Channels * i,
                                                first + i, total);
}

inline __attribute__((always_inline)) void LinearFadeBody(const float* laid, const float* document, float* out,
                                                          int32_t first, float total, int count, int channels,
                                                          bool atFinish)
{
    if (channels == 2)
        atFinish ? LinearFadeRun<2, true>(laid, document, out, first, total, count)
                 : LinearFadeRun<2, false>(laid, document, out, first, total, count);
    else
        atFinish ? LinearFadeRun<1, true>(laid, document, out, first, total, count)
                 : LinearFadeRun<1, false>(laid, document, out, first, total, count);
}

SX_VECTOR_BUILDS(LinearFade,
                 (const float* laid, const float* document, float* out, int32_t first, float total, int count,
                  int channels, bool atFinish),
                 (laid, document, out, first, total, count, channels, atFinish))

} // namespace

bool TransformCrossfade::LinearOverEveryChannel(int count) const
{
    const int ch = channels;
    return inCurve == 1 && outCurve == 1 && fadeLength > 0 && produced + count <= INT32_MAX &&
           ((ch == 1 && leftFlag) || (ch == 2 && leftFlag && rightFlag));
}

int TransformCrossfade::Read(float* frames, int count)
{
    if (!source || !second)
        return 0;
    count = std::min(count, Sfx::BlockFrames); // the work buffer holds one block
    // The document first: the laid-in stream is then read no further than the frames blended.
    int n = 0;
    const float* document = documentView ? documentView->View(count, n) : nullptr;
    if (!document) {
        n = second->Read(frames, count);
        if (n <= 0)
            return n;
        document = frames;
    }
    int done = 0;
    while (done < n) {
        int m = 0;
        const float* laid = laidView ? laidView->View(n - done, m) : nullptr;
        if (!laid) {
            m = source->Read(work.items, n - done);
            if (m < 0)
                return m;
            if (m == 0)
                break; // the laid-in stream ends: so does the blend
            laid = work.items;
        }
        const auto at = static_cast<ptrdiff_t>(done) * channels;
        BlendFrames(laid, document + at, frames + at, m);
        done += m;
    }
    return done;
}

void TransformCrossfade::BlendFrames(const float* laid, const float* document, float* out, int n)
{
    if (LinearOverEveryChannel(n)) {
        LinearFade(laid, document, out, static_cast<int32_t>(produced), static_cast<float>(fadeLength), n, channels,
                   atFinish != 0);
        produced += n;
        return;
    }
    const int ch = channels;
    if (document != out)
        std::copy_n(document, static_cast<ptrdiff_t>(n) * ch, out); // a channel left out keeps the document's frames
    for (int done = 0; done < n; done += kGainFrames) {
        const auto at = static_cast<ptrdiff_t>(done) * ch;
        BlendPiece(laid + at, out + at, produced + done, std::min(kGainFrames, n - done));
    }
    produced += n;
}

void TransformCrossfade::BlendPiece(const float* laid, float* frames, int64_t from, int n) const
{
    // The gains of the piece first, then the samples: loops without a choice inside, which vectorise, over gains
    // that stay in the nearest cache.
    float inGains[kGainFrames];
    float outGains[kGainFrames];
    FadeFractions(from, fadeLength, n, inGains);
    for (int i = 0; i < n; ++i)
        outGains[i] = 1.0f - inGains[i];
    CurveGains(inCurve, inGains, n);
    CurveGains(outCurve, outGains, n);
    // The source is the stream that fades in at the finish, the document the one that fades out; else the other way.
    const float* const sourceGains = atFinish ? inGains : outGains;
    const float* const documentGains = atFinish ? outGains : inGains;
    const int ch = channels;
    if (ch == 2 && leftFlag && rightFlag) {
        for (int i = 0; i < n; ++i) {
            frames[2 * i] = laid[2 * i] * sourceGains[i] + frames[2 * i] * documentGains[i];
            frames[2 * i + 1] = laid[2 * i + 1] * sourceGains[i] + frames[2 * i + 1] * documentGains[i];
        }
    } else {
        if (leftFlag)
            Blend(laid, frames, sourceGains, documentGains, n, ch);
        if (rightFlag)
            Blend(laid + 1, frames + 1, sourceGains, documentGains, n, ch);
    }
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
