#include "engine/Transform.h"

#include "engine/BlockPool.h"
#include "engine/Serr.h"
#include "engine/VectorMath.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__SSE__)
#include <immintrin.h>
#endif

// ---- TransformLeftRight ----

bool TransformLeftRight::SetSource(Sfx::Transform* from)
{
    Sfx::Transform::SetSource(from);
    UpdateChannels();
    return true;
}

void TransformLeftRight::SetChannels(int channelMask, int channelCount)
{
    mask = channelMask;
    channels = channelCount;
    UpdateChannels();
}

void TransformLeftRight::UpdateChannels()
{
    leftFlag = (mask & 1) != 0;
    rightFlag = (mask & 2) != 0 && channels > 1;
}

// ---- TransformBuffer, ScratchFloats, Transform2 ----

namespace {

constexpr size_t kTransformBufferBytes = TransformBuffer::count * sizeof(float);

// The pool's blocks are page multiples that divide its runs: the power of two that holds the floats.
size_t ScratchBytes(int32_t count)
{
    return std::bit_ceil(std::max<size_t>(static_cast<size_t>(std::max(count, 1)) * sizeof(float), 4096));
}

// A scratch block of the pool, its first `count` floats zero-filled: fresh memory reads as zeros already.
float* TakeScratch(size_t bytes, int32_t count)
{
    bool fresh = false;
    float* const items = BlockPool::Shared().Take(bytes, &fresh, BlockPool::Use::Scratch);
    if (!items)
        throw Serr::Exception(Serr::StatusNoMemory);
    if (!fresh)
        std::fill_n(items, count, 0.0f);
    return items;
}

} // namespace

TransformBuffer::TransformBuffer() : items(TakeScratch(kTransformBufferBytes, count)) {}

TransformBuffer::~TransformBuffer()
{
    BlockPool::Shared().Give(items, kTransformBufferBytes, BlockPool::Use::Scratch);
}

ScratchFloats::ScratchFloats(int32_t floats)
    : items(TakeScratch(ScratchBytes(floats), std::max(floats, 0))), count(std::max(floats, 0))
{
}

ScratchFloats::~ScratchFloats()
{
    BlockPool::Shared().Give(items, ScratchBytes(count), BlockPool::Use::Scratch);
}

Transform2::Transform2(Sfx::Transform* secondSource) : second(secondSource) {}

Transform2::~Transform2()
{
    if (second)
        second->Release();
}

void Transform2::Rewind()
{
    Sfx::Transform::Rewind();
    if (second)
        second->Rewind();
}

// ---- TransformChannelCombine, TransformToMono, TransformToStereo ----

namespace {

inline long double CombineOne(int operation, long double l, long double r, float unchanged)
{
    switch (operation) {
    case 0:
        return l;
    case 1:
        return r;
    case 2:
        return (l + r) * 0.5L;
    case 3:
        return l + r;
    case 4:
        return l - r;
    case 5:
        return r - l;
    case 6:
        return -l;
    case 7:
        return -r;
    case 8:
        if (l < 0 && r < 0)
            return -std::sqrt(l * r);
        if (l > 0 && r > 0)
            return std::sqrt(l * r);
        return 0.0L;
    default:
        return unchanged;
    }
}

} // namespace

TransformChannelCombine::TransformChannelCombine(int left, int right) : leftOperation(left), rightOperation(right) {}

void TransformChannelCombine::Combine(float* frames, int count) const
{
    for (int i = 0; i < count; ++i) {
        float* frame = frames + 2 * i;
        const float l = frame[0];
        const float r = frame[1];
        frame[0] = static_cast<float>(CombineOne(leftOperation, l, r, l));
        frame[1] = static_cast<float>(CombineOne(rightOperation, l, r, r));
    }
}

int TransformChannelCombine::Read(float* frames, int count)
{
    const int n = source ? source->Read(frames, count) : 0;
    if (n > 0)
        Combine(frames, n);
    return n;
}

TransformToMono::TransformToMono(int operation) : TransformChannelCombine(operation, operation) {}

bool TransformToMono::SetSource(Sfx::Transform* from)
{
    Sfx::Transform::SetSource(from);
    channels = 1;
    return true;
}

int TransformToMono::Read(float* frames, int count)
{
    const int n = source ? source->Read(frames, count) : 0;
    if (n <= 0)
        return n;
    if (source->Channels() < 2)
        return n; // already mono: nothing to combine
    Combine(frames, n);
    for (int i = 0; i < n; ++i)
        frames[i] = frames[2 * i];
    return n;
}

bool TransformToStereo::SetSource(Sfx::Transform* from)
{
    Sfx::Transform::SetSource(from);
    channels = 2;
    return true;
}

int TransformToStereo::Read(float* frames, int count)
{
    const int n = source ? source->Read(frames, count) : 0;
    if (n <= 0 || source->Channels() > 1)
        return n;
    for (int i = n - 1; i >= 0; --i) {
        const float sample = frames[i];
        frames[2 * i] = sample;
        frames[2 * i + 1] = sample;
    }
    return n;
}

// ---- TransformReplaceChannel ----

TransformReplaceChannel::TransformReplaceChannel(Sfx::Transform* secondSource) : Transform2(secondSource) {}

int TransformReplaceChannel::Read(float* frames, int count)
{
    const int a = source ? source->Read(frames, count) : 0;
    if (a <= 0)
        return a;
    const int b = second ? second->Read(work.items, a) : 0;
    if (b < 0)
        return b; // the unprocessed sound failed: a chain error, not silence
    const int step = channels;
    const int channel = (mask == Sfx::MaskRight && step > 1) ? 1 : 0;
    // The work buffer is laid out by the second source's own channel count.
    const int secondStep = std::max(second ? second->Channels() : 1, 1);
    const int secondChannel = std::min(channel, secondStep - 1);
    const int copied = std::min(a, b);
    for (int i = 0; i < copied; ++i)
        frames[i * step + channel] = work.items[i * secondStep + secondChannel];
    for (int i = copied; i < a; ++i)
        frames[i * step + channel] = 0.0f;
    return a;
}

TransformReplaceUnusedChannel::TransformReplaceUnusedChannel(Sfx::Transform* secondSource)
    : TransformReplaceChannel(secondSource)
{
}

bool TransformReplaceUnusedChannel::SetSource(Sfx::Transform* from)
{
    TransformLeftRight::SetSource(from);
    mask = (second && second->ChannelMask() == Sfx::MaskLeft) ? Sfx::MaskRight : Sfx::MaskLeft;
    UpdateChannels();
    return true;
}

// ---- TransformReverse ----

int TransformReverse::Read(float* frames, int count)
{
    int n = count;
    if (source) {
        n = source->Read(frames, count);
        if (n <= 0)
            return n;
    }
    const int step = channels;
    if (leftFlag && rightFlag) {
        for (int i = 0, j = n - 1; i < j; ++i, --j) {
            for (int c = 0; c < step; ++c)
                std::swap(frames[i * step + c], frames[j * step + c]);
        }
    } else {
        // One channel: the right one when its flag is set, else the left (a mono stream entirely).
        const int c = rightFlag ? 1 : 0;
        for (int i = 0, j = n - 1; i < j; ++i, --j)
            std::swap(frames[i * step + c], frames[j * step + c]);
    }
    return n;
}

// ---- TransformVolume, TransformBalance ----

namespace {

// Gain loops in chunks of a fixed size, which the compiler turns into vector code at the default
// optimisation level (it does not vectorise a loop of unknown length there); the tail goes one by one.
constexpr int Chunk = 16;

// The gain loops. `to` is `from` itself or memory apart from it; each has a form of its own, since a loop that may
// find its output partly over its input is built as vector code only with a check that sends exactly overlapping
// (in-place) runs down a scalar path. Built for the widest vectors the machine has: reading the samples where
// they lie in storage, a loop is as fast as its loads are wide.
inline void ScaleLoop(const float* from, float* to, int total, float gain)
{
    int i = 0;
    for (; i + Chunk <= total; i += Chunk) {
        for (int k = 0; k < Chunk; ++k)
            to[i + k] = from[i + k] * gain;
    }
    for (; i < total; ++i)
        to[i] = from[i] * gain;
}

// Interleaved pairs: the first of each pair times first, the second times second.
inline void ScalePairsLoop(const float* from, float* to, int total, float first, float second)
{
    int i = 0;
    for (; i + Chunk <= total; i += Chunk) {
        for (int k = 0; k < Chunk; k += 2) {
            to[i + k] = from[i + k] * first;
            to[i + k + 1] = from[i + k + 1] * second;
        }
    }
    for (; i + 1 < total; i += 2) {
        to[i] = from[i] * first;
        to[i + 1] = from[i + 1] * second;
    }
}

SX_VECTOR_CLONES void ScaleInPlace(float* samples, int total, float gain)
{
    ScaleLoop(samples, samples, total, gain);
}

SX_VECTOR_CLONES void ScaleApart(const float* __restrict from, float* __restrict to, int total, float gain)
{
    ScaleLoop(from, to, total, gain);
}

SX_VECTOR_CLONES void ScalePairsInPlace(float* samples, int total, float first, float second)
{
    ScalePairsLoop(samples, samples, total, first, second);
}

SX_VECTOR_CLONES void ScalePairsApart(const float* __restrict from, float* __restrict to, int total, float first,
                                      float second)
{
    ScalePairsLoop(from, to, total, first, second);
}

void Scale(const float* from, float* to, int total, float gain)
{
    if (from == to)
        ScaleInPlace(to, total, gain);
    else
        ScaleApart(from, to, total, gain);
}

void ScalePairs(const float* from, float* to, int total, float first, float second)
{
    if (from == to)
        ScalePairsInPlace(to, total, first, second);
    else
        ScalePairsApart(from, to, total, first, second);
}

// The gain loops past the caches: `to` apart from `from`, its whole 64-byte lines written by streaming stores of the
// build's widest vectors, the floats before the first and after the last by plain ones, and a fence at the end, so
// that the stores are complete (for a length published after them) when the call returns. The products are the
// plain loops', bit for bit.
inline void ScalePairsPlain(const float* from, float* to, int begin, int end, float first, float second)
{
    for (int i = begin; i < end; ++i)
        to[i] = from[i] * (i % 2 == 0 ? first : second);
}

// The floats of `to` before its first whole line (all of them when there is none).
inline int FloatsBeforeLine(const float* to, int total)
{
    const auto into = static_cast<int>(reinterpret_cast<uintptr_t>(to) % 64);
    return std::min(total, into == 0 ? 0 : (64 - into) / static_cast<int>(sizeof(float)));
}

#if defined(__SSE__)
// One build of the loop: `Width` floats a vector, loaded by Load, multiplied by Multiply and stored by Stream; the
// gains of a vector start with the side of the first float after the head.
#define SX_SCALE_PAIRS_UNCACHED(Name, Target, Vector, Width, Load, Multiply, Stream)                                   \
    Target void Name(const float* from, float* to, int total, float first, float second)                               \
    {                                                                                                                  \
        const int head = FloatsBeforeLine(to, total);                                                                  \
        ScalePairsPlain(from, to, 0, head, first, second);                                                             \
        float pattern[16];                                                                                             \
        for (int k = 0; k < 16; ++k)                                                                                   \
            pattern[k] = (head + k) % 2 == 0 ? first : second;                                                         \
        const Vector gains = Load(pattern);                                                                            \
        int i = head;                                                                                                  \
        for (; i + 16 <= total; i += 16)                                                                               \
            for (int k = 0; k < 16; k += Width)                                                                        \
                Stream(to + i + k, Multiply(Load(from + i + k), gains));                                               \
        _mm_sfence();                                                                                                  \
        ScalePairsPlain(from, to, i, total, first, second);                                                            \
    }
#if defined(SX_VECTOR_CLONING) && !defined(SX_VECTOR_ONLY_V3)
SX_SCALE_PAIRS_UNCACHED(ScalePairsUncachedV4, __attribute__((target("arch=x86-64-v4"))), __m512, 16, _mm512_loadu_ps,
                        _mm512_mul_ps, _mm512_stream_ps)
#endif
#if defined(SX_VECTOR_CLONING)
SX_SCALE_PAIRS_UNCACHED(ScalePairsUncachedV3, __attribute__((target("arch=x86-64-v3"))), __m256, 8, _mm256_loadu_ps,
                        _mm256_mul_ps, _mm256_stream_ps)
#endif
SX_SCALE_PAIRS_UNCACHED(ScalePairsUncachedBaseline, , __m128, 4, _mm_loadu_ps, _mm_mul_ps, _mm_stream_ps)
#undef SX_SCALE_PAIRS_UNCACHED
#else
void ScalePairsUncachedBaseline(const float* from, float* to, int total, float first, float second)
{
    ScalePairs(from, to, total, first, second);
}
#endif

void ScalePairsUncached(const float* from, float* to, int total, float first, float second)
{
#if defined(SX_VECTOR_CLONING)
    switch (VectorMath::RunningBuild()) {
#if !defined(SX_VECTOR_ONLY_V3)
    case VectorMath::Build::X86_64_V4:
        return ScalePairsUncachedV4(from, to, total, first, second);
#endif
    case VectorMath::Build::X86_64_V3:
        return ScalePairsUncachedV3(from, to, total, first, second);
    default:
        break;
    }
#endif
    ScalePairsUncachedBaseline(from, to, total, first, second);
}

} // namespace

void TransformVolume::Apply(const float* from, float* to, int count, bool uncached) const
{
    int total = count;
    float first = leftGain;
    float second = leftGain;
    if (channels < 2) {
        // A mono stream has only its left channel: a right-only mask leaves it alone.
        if (mask == Sfx::MaskRight) {
            if (from != to)
                std::copy_n(from, count, to);
            return;
        }
    } else {
        total = count * 2;
        if (mask == Sfx::MaskBoth) {
            second = rightGain;
        } else if (mask == Sfx::MaskRight) {
            first = 1.0f;
            second = rightGain;
        } else if (mask == Sfx::MaskLeft) {
            second = 1.0f;
        } else {
            if (from != to)
                std::copy_n(from, total, to);
            return;
        }
    }
    if (uncached && from != to)
        ScalePairsUncached(from, to, total, first, second);
    else if (first == second)
        Scale(from, to, total, first);
    else
        ScalePairs(from, to, total, first, second);
}

int TransformVolume::Read(float* frames, int count)
{
    return ReadFrames(frames, count, false);
}

int TransformVolume::ReadUncached(float* frames, int count)
{
    return ReadFrames(frames, count, true);
}

int TransformVolume::ReadFrames(float* frames, int count, bool uncached)
{
    if (!source)
        return 0;
    // Where the source shows its frames in memory, the gain reads them there and writes the result once: a copy
    // into the buffer and the gain over it would pass over the result twice.
    auto* const view = dynamic_cast<FrameView*>(source);
    int done = 0;
    while (view && done < count) {
        int n = 0;
        const float* const from = view->View(count - done, n);
        if (!from)
            break;
        Apply(from, frames + static_cast<ptrdiff_t>(done) * channels, n, uncached);
        done += n;
    }
    if (done == count)
        return done;
    float* const rest = frames + static_cast<ptrdiff_t>(done) * channels;
    const int n = source->Read(rest, count - done);
    if (n < 0)
        return n;
    Apply(rest, rest, n);
    return done + n;
}

int TransformBalance::Read(float* frames, int count)
{
    if (channels < 2)
        return TransformVolume::Read(frames, count);
    const int n = source ? source->Read(frames, count) : 0;
    if (n <= 0)
        return n;
    const float l = balance > 0 ? leftGain * (1.0f - balance) : leftGain;
    const float r = balance < 0 ? rightGain * (1.0f + balance) : rightGain;
    ScalePairs(frames, frames, 2 * n, l, r);
    return n;
}

// ---- TransformMix ----

TransformMix::TransformMix(Sfx::Transform* secondSource, double mixVolume)
    : Transform2(secondSource), volume(static_cast<float>(mixVolume))
{
}

bool TransformMix::SetSource(Sfx::Transform* from)
{
    // The target is read into the caller's buffer, which is sized by this stage's channel count: a target
    // of another channel count would not fit.
    if (from && second && from->Channels() != second->Channels())
        return false;
    TransformLeftRight::SetSource(from);
    if (second)
        mask = second->ChannelMask();
    UpdateChannels();
    return true;
}

int TransformMix::Read(float* frames, int count)
{
    const int a = source ? source->Read(work.items, count) : 0;
    if (a <= 0)
        return a;
    const int b = second ? second->Read(frames, a) : 0;
    if (b < 0)
        return b;
    const int step = channels;
    const float* mix = work.items;
    const bool right = rightFlag && step > 1;
    // One volume for the whole block, whenever the dialog moves it.
    const float gain = volume.load(std::memory_order_relaxed);
    for (int i = 0; i < b; ++i) {
        if (leftFlag)
            frames[i * step] += mix[i * step] * gain;
        if (right)
            frames[i * step + 1] += mix[i * step + 1] * gain;
    }
    // The target has ended: the mixed sound alone on the enabled channels.
    for (int i = b; i < a; ++i) {
        frames[i * step] = leftFlag ? mix[i * step] * gain : 0.0f;
        if (step > 1)
            frames[i * step + 1] = right ? mix[i * step + 1] * gain : 0.0f;
    }
    return a;
}

long double TransformMix::Position()
{
    const long double start = second ? second->StartTime() : 0.0L;
    return start + (source ? source->Position() : 0.0L);
}
