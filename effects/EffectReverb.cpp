#include "effects/EffectReverb.h"

#include "effects/EffectMath.h"
#include "effects/SettingsRecord.h"
#include "engine/LevelConversion.h"
#include "engine/Texts.h"
#include "plugins/ConfigStream.h"

#include <algorithm>
#include <cmath>
#include <new>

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
    left = Heap<float>(length);
    right = Heap<float>(length);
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
    std::fill_n(left.items, length, 0.0f);
    std::fill_n(right.items, length, 0.0f);
    position = 0;
}

void TransformEcho::Process(const float* input, float* output, int count)
{
    const int step = channels;
    for (int i = 0; i < count; ++i, input += step, output += step) {
        const int k = Behind();
        if (leftFlag) {
            left.items[position] = input[0];
            output[0] = left.items[k] * gain;
        }
        if (rightFlag) {
            right.items[position] = input[1];
            output[1] = right.items[k] * gain;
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
            const float v = left.items[k];
            left.items[position] = FeedbackLeft(v) + input[0];
            output[0] = v;
        }
        if (rightFlag) {
            const float v = right.items[k];
            right.items[position] = FeedbackRight(v) + input[1];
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
    // arithmetic as FeedbackLeft and FeedbackRight, in the same order. With both sides processed they run in one
    // loop, whose two independent feedback chains the processor overlaps.
    const int step = channels;
    const int start = position;
    const float g = gain;
    const int behind = start >= delayFrames ? start - delayFrames : start - delayFrames + length;
    if (leftFlag && rightFlag && step == 2) {
        float* lineL = left.items;
        float* lineR = right.items;
        float vpL = previousIn[0], ypL = previousOut[0];
        float vpR = previousIn[1], ypR = previousOut[1];
        int at = start;
        int k = behind;
        for (int i = 0; i < count; ++i) {
            const float vL = lineL[k];
            const float vR = lineR[k];
            const float yL = B0 * vL + B1 * vpL - A1 * ypL;
            const float yR = B0 * vR + B1 * vpR - A1 * ypR;
            vpL = vL;
            ypL = yL;
            vpR = vR;
            ypR = yR;
            lineL[at] = yL * g + input[2 * i];
            lineR[at] = yR * g + input[2 * i + 1];
            output[2 * i] = vL;
            output[2 * i + 1] = vR;
            if (++at == length)
                at = 0;
            if (++k == length)
                k = 0;
        }
        previousIn[0] = vpL;
        previousOut[0] = ypL;
        previousIn[1] = vpR;
        previousOut[1] = ypR;
        position = static_cast<int>((start + static_cast<int64_t>(count)) % length);
        return;
    }
    for (int side = 0; side < 2; ++side) {
        if (!(side == 0 ? leftFlag : rightFlag))
            continue;
        float* line = side == 0 ? left.items : right.items;
        float vp = previousIn[side];
        float yp = previousOut[side];
        int at = start;
        int k = behind;
        const float* in = input + side;
        float* out = output + side;
        for (int i = 0; i < count; ++i, in += step, out += step) {
            const float v = line[k];
            const float y = B0 * v + B1 * vp - A1 * yp;
            vp = v;
            yp = y;
            line[at] = y * g + *in;
            *out = v;
            if (++at == length)
                at = 0;
            if (++k == length)
                k = 0;
        }
        previousIn[side] = vp;
        previousOut[side] = yp;
    }
    position = static_cast<int>((start + static_cast<int64_t>(count)) % length);
}

bool TransformLowpassReverb::ProcessPair(TransformLowpassReverb& a, TransformLowpassReverb& b, const float* input,
                                         float* wet, int count, bool add)
{
    if (!a.leftFlag || !a.rightFlag || !b.leftFlag || !b.rightFlag || a.channels != 2 || b.channels != 2 ||
        a.length != b.length)
        return false;
    const int length = a.length;
    float* const lineAL = a.left.items;
    float* const lineAR = a.right.items;
    float* const lineBL = b.left.items;
    float* const lineBR = b.right.items;
    const float ga = a.gain, gb = b.gain;
    float vpAL = a.previousIn[0], ypAL = a.previousOut[0], vpAR = a.previousIn[1], ypAR = a.previousOut[1];
    float vpBL = b.previousIn[0], ypBL = b.previousOut[0], vpBR = b.previousIn[1], ypBR = b.previousOut[1];
    int atA = a.position, kA = a.Behind();
    int atB = b.position, kB = b.Behind();
    for (int i = 0; i < count; ++i) {
        const float inL = input[2 * i], inR = input[2 * i + 1];
        const float vAL = lineAL[kA], vAR = lineAR[kA];
        const float vBL = lineBL[kB], vBR = lineBR[kB];
        const float yAL = B0 * vAL + B1 * vpAL - A1 * ypAL;
        const float yAR = B0 * vAR + B1 * vpAR - A1 * ypAR;
        const float yBL = B0 * vBL + B1 * vpBL - A1 * ypBL;
        const float yBR = B0 * vBR + B1 * vpBR - A1 * ypBR;
        vpAL = vAL, ypAL = yAL, vpAR = vAR, ypAR = yAR;
        vpBL = vBL, ypBL = yBL, vpBR = vBR, ypBR = yBR;
        lineAL[atA] = yAL * ga + inL;
        lineAR[atA] = yAR * ga + inR;
        lineBL[atB] = yBL * gb + inL;
        lineBR[atB] = yBR * gb + inR;
        if (add) {
            wet[2 * i] = (wet[2 * i] + vAL) + vBL;
            wet[2 * i + 1] = (wet[2 * i + 1] + vAR) + vBR;
        } else {
            wet[2 * i] = vAL + vBL;
            wet[2 * i + 1] = vAR + vBR;
        }
        if (++atA == length)
            atA = 0;
        if (++kA == length)
            kA = 0;
        if (++atB == length)
            atB = 0;
        if (++kB == length)
            kB = 0;
    }
    a.previousIn[0] = vpAL, a.previousOut[0] = ypAL, a.previousIn[1] = vpAR, a.previousOut[1] = ypAR;
    b.previousIn[0] = vpBL, b.previousOut[0] = ypBL, b.previousIn[1] = vpBR, b.previousOut[1] = ypBR;
    a.position = static_cast<int>((a.position + static_cast<int64_t>(count)) % length);
    b.position = static_cast<int>((b.position + static_cast<int64_t>(count)) % length);
    return true;
}

// ---- TransformAllpassReverb ----

void TransformAllpassReverb::Process(const float* input, float* output, int count)
{
    const int step = channels;
    const int start = position;
    for (int side = 0; side < 2; ++side) {
        if (!(side == 0 ? leftFlag : rightFlag))
            continue;
        float* line = side == 0 ? left.items : right.items;
        const float g = gain;
        int at = start;
        int k = start >= delayFrames ? start - delayFrames : start - delayFrames + length;
        const float* in = input + side;
        float* out = output + side;
        for (int i = 0; i < count; ++i, in += step, out += step) {
            const float v = line[k];
            const float w = v * g + *in;
            *out = v - g * w;
            line[at] = w;
            if (++at == length)
                at = 0;
            if (++k == length)
                k = 0;
        }
    }
    position = static_cast<int>((start + static_cast<int64_t>(count)) % length);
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
    const int total = got * channels;
    // Both sides of a stereo sound take the combs two at a time. Every comb has the stream's format, so the first
    // pair's refusal stands for them all.
    if (TransformLowpassReverb::ProcessPair(combs[0], combs[1], frames, wet.items, got, false)) {
        for (int i = 2; i < Combs; i += 2)
            TransformLowpassReverb::ProcessPair(combs[i], combs[i + 1], frames, wet.items, got, true);
    } else {
        combs[0].Process(frames, wet.items, got);
        for (int i = 1; i < Combs; ++i) {
            combs[i].Process(frames, scratch.items, got);
            // Only the processed channels' samples were written.
            if (processLeft && processRight) {
                for (int k = 0; k < total; ++k)
                    wet.items[k] += scratch.items[k];
            } else {
                const int side = processLeft ? 0 : 1;
                if (processLeft || processRight)
                    for (int k = side; k < total; k += channels)
                        wet.items[k] += scratch.items[k];
            }
        }
    }
    for (TransformAllpassReverb& unit : allpasses)
        unit.Process(wet.items, wet.items, got);
    const auto volume = static_cast<float>(settings->volume);
    for (int side = 0; side < channels; ++side) {
        if (!(side == 0 ? processLeft : processRight))
            continue;
        for (int k = side; k < total; k += channels)
            frames[k] += wet.items[k] * volume;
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
