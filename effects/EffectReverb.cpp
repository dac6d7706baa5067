#include "effects/EffectReverb.h"

#include "effects/EffectMath.h"
#include "effects/SettingsRecord.h"
#include "engine/LevelConversion.h"
#include "engine/Texts.h"
#include "plugins/ConfigStream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

static_assert(ReverbEffect::Combs == TransformLowpassReverb::BankUnits);

namespace {

// Two frames of pairs, or one pair of two lines side by side, in one register.
using Quad = float __attribute__((vector_size(16)));

Quad Load(const float* p)
{
    Quad q;
    std::memcpy(&q, p, sizeof q);
    return q;
}

void Store(float* p, Quad q)
{
    std::memcpy(p, &q, sizeof q);
}

// A pair of floats moves as one 64-bit lane: the compiler then loads and stores a half of a register directly.
using Halves = double __attribute__((vector_size(16)));

double PairBits(const float* a)
{
    double bits;
    std::memcpy(&bits, a, sizeof bits);
    return bits;
}

void PutPairBits(float* a, double bits)
{
    std::memcpy(a, &bits, sizeof bits);
}

// The pair at a beside the pair at b.
Quad LoadPairs(const float* a, const float* b)
{
    return reinterpret_cast<Quad>(Halves{PairBits(a), PairBits(b)});
}

Quad LoadPair(const float* a)
{
    return reinterpret_cast<Quad>(Halves{PairBits(a), 0.0});
}

void StorePairs(float* a, float* b, Quad q)
{
    const auto h = reinterpret_cast<Halves>(q);
    PutPairBits(a, h[0]);
    PutPairBits(b, h[1]);
}

void StorePair(float* a, Quad q)
{
    PutPairBits(a, reinterpret_cast<Halves>(q)[0]);
}

} // namespace

// ---- TransformEcho ----

TransformEcho::TransformEcho()
{
    // Lines of the default format at once: a unit is never run over lines it does not have.
    SetStreamFormat(rate, channels, mask);
}

bool TransformEcho::SetSource(Sfx::Transform* from)
{
    TransformLeftRight::SetSource(from);
    if (from)
        SetStreamFormat(rate, channels, mask);
    return true;
}

void TransformEcho::Rewind()
{
    if (source)
        source->Rewind();
    Clear();
}

void TransformEcho::SetStreamFormat(int streamRate, int channelCount, int channelMask)
{
    rate = streamRate;
    SetChannels(channelMask, channelCount);
    length = std::max(rate, 0) * 3 + 2;
    line = Heap<float>(2 * length);
    delayFrames = static_cast<int>(std::clamp<int64_t>(TruncToInt64(rate * delay), 1, length - 1));
    Clear();
}

void TransformEcho::SetDelay(double seconds, double reverbTime)
{
    delay = seconds;
    gain = static_cast<float>(std::exp(std::log(0.001) * seconds / reverbTime));
    // A delay of no frame would read the line's oldest sample, a whole line back.
    if (rate != 0)
        delayFrames = static_cast<int>(std::clamp<int64_t>(TruncToInt64(rate * seconds), 1, length - 1));
}

void TransformEcho::Clear()
{
    std::fill_n(line.items, 2 * static_cast<ptrdiff_t>(length), 0.0f);
    position = 0;
}

void TransformEcho::Process(const float* input, float* output, int count)
{
    const int step = channels;
    for (int i = 0; i < count; ++i, input += step, output += step) {
        const int k = Behind();
        if (leftFlag) {
            At(position, 0) = input[0];
            output[0] = At(k, 0) * gain;
        }
        if (rightFlag) {
            At(position, 1) = input[1];
            output[1] = At(k, 1) * gain;
        }
        Advance();
    }
}

int TransformEcho::Read(float* frames, int count)
{
    const int got = source ? source->Read(frames, count) : 0;
    if (got > 0)
        Process(frames, frames, got);
    return got;
}

// ---- TransformPlainReverb ----

void TransformPlainReverb::Process(const float* input, float* output, int count)
{
    const int step = channels;
    for (int i = 0; i < count; ++i, input += step, output += step) {
        const int k = Behind();
        if (leftFlag) {
            const float v = At(k, 0);
            At(position, 0) = FeedbackLeft(v) + input[0];
            output[0] = v;
        }
        if (rightFlag) {
            const float v = At(k, 1);
            At(position, 1) = FeedbackRight(v) + input[1];
            output[1] = v;
        }
        Advance();
    }
}

// ---- TransformLowpassReverb ----

void TransformLowpassReverb::Rewind()
{
    TransformPlainReverb::Rewind();
    previousIn[0] = previousIn[1] = previousOut[0] = previousOut[1] = 0.0f;
}

float TransformLowpassReverb::FeedbackLeft(float v)
{
    const float y = B0 * v + B1 * previousIn[0] - A1 * previousOut[0];
    previousIn[0] = v;
    previousOut[0] = y;
    return y * gain;
}

float TransformLowpassReverb::FeedbackRight(float v)
{
    const float y = B0 * v + B1 * previousIn[1] - A1 * previousOut[1];
    previousIn[1] = v;
    previousOut[1] = y;
    return y * gain;
}

void TransformLowpassReverb::Process(const float* input, float* output, int count)
{
    // The comb with its feedback filter written out: each side's filter state stays in registers. The same
    // arithmetic as FeedbackLeft and FeedbackRight, in the same order.
    const int step = channels;
    for (int side = 0; side < 2; ++side) {
        if (!(side == 0 ? leftFlag : rightFlag))
            continue;
        float vp = previousIn[side];
        float yp = previousOut[side];
        int at = position;
        int k = Behind();
        const float* in = input + side;
        float* out = output + side;
        for (int i = 0; i < count; ++i, in += step, out += step) {
            const float v = At(k, side);
            const float y = B0 * v + B1 * vp - A1 * yp;
            vp = v;
            yp = y;
            At(at, side) = y * gain + *in;
            *out = v;
            if (++at == length)
                at = 0;
            if (++k == length)
                k = 0;
        }
        previousIn[side] = vp;
        previousOut[side] = yp;
    }
    position = static_cast<int>((position + static_cast<int64_t>(count)) % length);
}

// A run of frames of four combs of a bank, over lines that neither end nor begin within it: two combs to a
// register, (left, right) of one beside (left, right) of the other, so that every frame reads a pair from each line,
// runs the eight filters as two vector operations and writes a pair back to each line. Four combs at a time keep
// the lines' addresses and the filters' states in registers. The combs' outputs are added to `wet` (or stored there
// when Add is false), first to last. The frames run in order, so a delay shorter than the run reads what the run
// wrote.
template <int Step, bool Add>
void TransformLowpassReverb::RunQuartet(TransformLowpassReverb* combs, const float* input, float* wet, int at,
                                        const int* behind, int run, Bank& state, int first)
{
    constexpr int Quads = 2;
    float* write[2 * Quads];
    const float* read[2 * Quads];
    for (int c = 0; c < 2 * Quads; ++c) {
        write[c] = &combs[first + c].At(at, 0);
        read[c] = &combs[first + c].At(behind[first + c], 0);
    }
    Quad vp[Quads], yp[Quads];
    std::copy_n(state.in + first / 2, Quads, vp);
    std::copy_n(state.out + first / 2, Quads, yp);
    const Quad g0 = state.gain[first / 2], g1 = state.gain[first / 2 + 1];
    for (int i = 0; i < run; ++i, input += Step, wet += 2) {
        const Quad x = Step == 2 ? Quad{input[0], input[1], input[0], input[1]} : Quad{} + input[0];
        Quad v[Quads];
        for (int q = 0; q < Quads; ++q) {
            v[q] = LoadPairs(read[2 * q] + 2 * i, read[2 * q + 1] + 2 * i);
            const Quad y = B0 * v[q] + B1 * vp[q] - A1 * yp[q];
            vp[q] = v[q];
            yp[q] = y;
            StorePairs(write[2 * q] + 2 * i, write[2 * q + 1] + 2 * i, y * (q == 0 ? g0 : g1) + x);
        }
        // First to last, as a running sum of the combs' outputs adds them.
        Quad sum = Add ? LoadPair(wet) + v[0] : v[0] + __builtin_shufflevector(v[0], v[0], 2, 3, 0, 1);
        if (Add)
            sum += __builtin_shufflevector(v[0], v[0], 2, 3, 0, 1);
        sum += v[1];
        sum += __builtin_shufflevector(v[1], v[1], 2, 3, 0, 1);
        StorePair(wet, sum);
    }
    std::copy_n(vp, Quads, state.in + first / 2);
    std::copy_n(yp, Quads, state.out + first / 2);
}

void TransformLowpassReverb::ProcessBank(TransformLowpassReverb (&combs)[BankUnits], const float* input, int step,
                                         float* wet, int count)
{
    Bank state;
    for (int q = 0; q < BankUnits / 2; ++q) {
        const TransformLowpassReverb& a = combs[2 * q];
        const TransformLowpassReverb& b = combs[2 * q + 1];
        state.in[q] = Quad{a.previousIn[0], a.previousIn[1], b.previousIn[0], b.previousIn[1]};
        state.out[q] = Quad{a.previousOut[0], a.previousOut[1], b.previousOut[0], b.previousOut[1]};
        state.gain[q] = Quad{a.gain, a.gain, b.gain, b.gain};
    }
    const int length = combs[0].length;
    int at = combs[0].position;
    for (int done = 0; done < count;) {
        // A run of frames in which neither the written frame nor any comb's read frame passes the line's end.
        int run = std::min(count - done, length - at);
        int behind[BankUnits];
        for (int c = 0; c < BankUnits; ++c) {
            const int delay = combs[c].delayFrames;
            behind[c] = at >= delay ? at - delay : at - delay + length;
            run = std::min(run, length - behind[c]);
        }
        const float* in = input + static_cast<ptrdiff_t>(done) * step;
        float* out = wet + 2 * static_cast<ptrdiff_t>(done);
        static_assert(BankUnits == 8);
        if (step == 2) {
            RunQuartet<2, false>(combs, in, out, at, behind, run, state, 0);
            RunQuartet<2, true>(combs, in, out, at, behind, run, state, 4);
        } else {
            RunQuartet<1, false>(combs, in, out, at, behind, run, state, 0);
            RunQuartet<1, true>(combs, in, out, at, behind, run, state, 4);
        }
        done += run;
        at += run;
        if (at == length)
            at = 0;
    }
    for (int q = 0; q < BankUnits / 2; ++q) {
        TransformLowpassReverb& a = combs[2 * q];
        TransformLowpassReverb& b = combs[2 * q + 1];
        const Quad vp = state.in[q], yp = state.out[q];
        a.previousIn[0] = vp[0], a.previousIn[1] = vp[1], b.previousIn[0] = vp[2], b.previousIn[1] = vp[3];
        a.previousOut[0] = yp[0], a.previousOut[1] = yp[1], b.previousOut[0] = yp[2], b.previousOut[1] = yp[3];
    }
    for (TransformLowpassReverb& c : combs)
        c.position = at;
}

// ---- TransformAllpassReverb ----

void TransformAllpassReverb::Process(const float* input, float* output, int count)
{
    const int step = channels;
    const int start = position;
    for (int side = 0; side < 2; ++side) {
        if (!(side == 0 ? leftFlag : rightFlag))
            continue;
        const float g = gain;
        int at = start;
        int k = Behind();
        const float* in = input + side;
        float* out = output + side;
        for (int i = 0; i < count; ++i, in += step, out += step) {
            const float v = At(k, side);
            const float w = v * g + *in;
            *out = v - g * w;
            At(at, side) = w;
            if (++at == length)
                at = 0;
            if (++k == length)
                k = 0;
        }
    }
    position = static_cast<int>((start + static_cast<int64_t>(count)) % length);
}

void TransformAllpassReverb::ProcessPairs(float* pairs, int count)
{
    const float g = gain;
    const Quad gq = {g, g, g, g};
    int done = 0;
    while (done < count) {
        const int k = Behind();
        const int run = std::min({count - done, length - position, length - k});
        float* x = pairs + 2 * static_cast<ptrdiff_t>(done);
        const float* r = &At(k, 0);
        float* w = &At(position, 0);
        int f = 0;
        // Two frames at a time where the frame read is at least two frames old, so that it never lies in the
        // frames one step writes.
        if (delayFrames >= 2) {
            for (; f + 2 <= run; f += 2) {
                const Quad v = Load(r + 2 * f);
                const Quad s = v * gq + Load(x + 2 * f);
                Store(x + 2 * f, v - gq * s);
                Store(w + 2 * f, s);
            }
        }
        for (int j = 2 * f; j < 2 * run; ++j) {
            const float v = r[j];
            const float s = v * g + x[j];
            x[j] = v - g * s;
            w[j] = s;
        }
        done += run;
        position += run;
        if (position == length)
            position = 0;
    }
}

// ---- ReverbEffect ----

ReverbEffect::ReverbEffect()
{
    SetParameters(1.0, 1.0, DbToGain(-21.0));
}

const char* ReverbEffect::GetName()
{
    return InterfaceText(Text::Reverb);
}

bool ReverbEffect::WriteConfig(Sbase::ConfigWrite* stream)
{
    SettingsRecord::Write(stream, Current());
    return true;
}

bool ReverbEffect::ReadConfig(Sbase::ConfigRead* stream)
{
    Settings stored{};
    if (!SettingsRecord::Read(stream, stored))
        throw Sbase::ConfigException();
    if (!SetParameters(stored.depth, stored.time, stored.volume))
        return false;
    FillPage();
    return true;
}

bool ReverbEffect::SetSource(Sfx::Transform* from)
{
    if (!AttachSource(from))
        return false;
    std::lock_guard<std::mutex> hold(settings.Lock());
    for (TransformEcho& unit : combs)
        unit.SetStreamFormat(rate, channels, mask);
    for (TransformEcho& unit : allpasses)
        unit.SetStreamFormat(rate, channels, mask);
    return true;
}

void ReverbEffect::Rewind()
{
    SXEffectStereo::Rewind();
    std::lock_guard<std::mutex> hold(settings.Lock());
    for (TransformEcho& unit : combs)
        unit.Rewind();
    for (TransformEcho& unit : allpasses)
        unit.Rewind();
}

int ReverbEffect::Read(float* frames, int count)
{
    std::lock_guard<std::mutex> hold(settings.Lock());
    const int got = Pass(frames, count);
    // A source may deliver less than asked before its end: one more pass for the rest.
    if (got <= 0 || got >= count)
        return got;
    const int more = Pass(frames + static_cast<ptrdiff_t>(got) * channels, count - got);
    return more > 0 ? got + more : got;
}

int ReverbEffect::Pass(float* frames, int count)
{
    const int got = source ? source->Read(frames, std::min(count, Sfx::BlockFrames)) : 0;
    if (got <= 0)
        return got;
    // Every unit has the stream's format and has run every frame since it was cleared: the combs' lines are of one
    // length and at one position.
    TransformLowpassReverb::ProcessBank(combs, frames, channels > 1 ? 2 : 1, wet.items, got);
    for (TransformAllpassReverb& unit : allpasses)
        unit.ProcessPairs(wet.items, got);
    const auto volume = static_cast<float>(settings->volume);
    if (channels == 2 && processLeft && processRight) {
        const Quad vq = {volume, volume, volume, volume};
        int k = 0;
        for (; k + 4 <= 2 * got; k += 4)
            Store(frames + k, Load(frames + k) + Load(wet.items + k) * vq);
        for (; k < 2 * got; ++k)
            frames[k] += wet.items[k] * volume;
        return got;
    }
    for (int side = 0; side < channels; ++side) {
        if (!(side == 0 ? processLeft : processRight))
            continue;
        for (int i = 0; i < got; ++i)
            frames[static_cast<ptrdiff_t>(i) * channels + side] += wet.items[2 * i + side] * volume;
    }
    return got;
}

bool ReverbEffect::SetParameters(double depth, double time, double volume)
{
    return settings.Set({volume, time, depth}, [this, depth, time](const Settings&) {
        for (int i = 0; i < Combs; ++i)
            combs[i].SetDelay(depth * CombFactors[i], time);
        for (int i = 0; i < Allpasses; ++i)
            allpasses[i].SetDelay(depth * AllpassFactors[i], time);
    });
}

Sfx::Effect* CreateReverbEffect()
{
    return new (std::nothrow) ReverbEffect;
}
