#include "effects/EffectFlanger.h"

#include "effects/EffectMath.h"
#include "effects/SettingsRecord.h"
#include "engine/Texts.h"
#include "plugins/ConfigStream.h"

#include <algorithm>
#include <cmath>
#include <new>

double FlangerTriangle(double x)
{
    return std::fabs(1.0 - std::fmod(2.0 * x, 2.0));
}

FlangerEffect::FlangerEffect() : oscillator(0.01, 44100, 1, 1)
{
    Apply();
}

const char* FlangerEffect::GetName()
{
    return InterfaceText(Text::Flanger);
}

bool FlangerEffect::WriteConfig(Sbase::ConfigWrite* stream)
{
    return SettingsRecord::TryWrite(stream, Current());
}

bool FlangerEffect::ReadConfig(Sbase::ConfigRead* stream)
{
    Settings stored;
    if (!SettingsRecord::Read(stream, stored) || !SetSettings(stored))
        return false;
    FillPage();
    return true;
}

bool FlangerEffect::SetSource(Sfx::Transform* from)
{
    if (!AttachSource(from))
        return false;
    std::lock_guard<std::mutex> hold(settings.Lock());
    oscillator.timeStep = 1.0f / static_cast<float>(rate);
    const int64_t wanted = static_cast<int64_t>(rate) * 700 / 1000 + 10;
    if (wanted != length) {
        try {
            lineA.assign(static_cast<size_t>(wanted), 0.0f);
            lineB.assign(static_cast<size_t>(wanted), 0.0f);
        } catch (const std::bad_alloc&) {
            lineA.clear();
            lineB.clear();
            length = 0;
            return false;
        }
        length = static_cast<int>(wanted);
        position = 0;
    }
    Apply();
    return true;
}

void FlangerEffect::Rewind()
{
    SXEffectStereo::Rewind();
    std::lock_guard<std::mutex> hold(settings.Lock());
    oscillator.Rewind();
    std::fill(lineA.begin(), lineA.end(), 0.0f);
    std::fill(lineB.begin(), lineB.end(), 0.0f);
    position = 0;
}

int FlangerEffect::Read(float* frames, int count)
{
    if (!source)
        return 0;
    const int got = source->Read(frames, count);
    if (got <= 0)
        return got;
    std::lock_guard<std::mutex> hold(settings.Lock());
    if (length == 0)
        return got;
    // The oscillator's buffer holds a stereo block: one channel of it at a time.
    for (int at = 0; at < got; at += Sfx::BlockFloats)
        Process(frames + static_cast<int64_t>(at) * channels, std::min(Sfx::BlockFloats, got - at));
    return got;
}

bool FlangerEffect::SetSettings(const Settings& wanted)
{
    return settings.Set(wanted, [this](const Settings&) { Apply(); });
}

int FlangerEffect::LineLength()
{
    std::lock_guard<std::mutex> hold(settings.Lock());
    return length;
}

void FlangerEffect::Apply()
{
    stereo = settings->stereo && channels > 1 && mask == Sfx::MaskBoth;
    oscillator.waveform = settings->sine ? WaveSineUnipolar : FlangerTriangle;
    oscillator.frequency = settings->frequency;
}

void FlangerEffect::Process(float* frames, int count)
{
    oscillator.Read(sweep.items, count);
    Taps taps;
    taps.variable = settings->variable;
    taps.fixed = settings->fixed;
    taps.feedback = static_cast<float>(settings->feedback);
    taps.source = static_cast<float>(settings->source);
    taps.flanger = static_cast<float>(settings->flanger);
    if (processLeft && processRight)
        Run<true, true>(frames, count, taps);
    else if (processLeft)
        Run<true, false>(frames, count, taps);
    else if (processRight)
        Run<false, true>(frames, count, taps);
    else
        position = static_cast<int>((position + static_cast<int64_t>(count)) % length);
}

namespace {

// std::clamp to the line's limits (NaN stays NaN), as a maximum and a minimum, which the compiler makes two
// instructions rather than two branches.
float Limited(float v)
{
    return std::min(std::max(v, -FlangerEffect::LineLimit), FlangerEffect::LineLimit);
}

} // namespace

template <bool Left, bool Right> void FlangerEffect::Run(float* frames, int count, const Taps& taps)
{
    float* const a = lineA.data();
    float* const b = lineB.data();
    float* const leftWrites = stereo ? b : a;
    float* const rightWrites = stereo ? a : b;
    const int ch = channels;
    const double frameRate = rate;
    // Kept in registers: the compiler must otherwise assume that the samples written change them.
    const float feedback = taps.feedback, sourceLevel = taps.source, flangerLevel = taps.flanger;
    int at = position;
    for (int first = 0; first < count; first += Piece) {
        // The delay of each frame of a piece, in whole frames and a fraction, worked out ahead in one loop of a
        // fixed count (vector code), from the sweep the oscillator wrote (the buffer holds a whole block, the
        // frames past the count included).
        int whole[Piece];
        float part[Piece];
        const float* s = sweep.items + first;
        for (int k = 0; k < Piece; ++k) {
            const double delay = (taps.variable * s[k] + taps.fixed) * frameRate + 1.0;
            whole[k] = static_cast<int>(delay);
            part[k] = static_cast<float>(delay - whole[k]);
        }
        const int n = std::min(Piece, count - first);
        float* frame = frames + static_cast<int64_t>(first) * ch;
        for (int k = 0; k < n; ++k, frame += ch) {
            // The delay is at least a frame and shorter than the line less a frame: both taps lie behind `at`.
            int i = at - whole[k];
            i += i < 0 ? length : 0;
            int j = i - 1;
            j += j < 0 ? length : 0;
            const float f = part[k];
            if (Left) {
                const float x = frame[0];
                const float tap = (a[j] - a[i]) * f + a[i];
                leftWrites[at] = Limited(tap * feedback + x);
                frame[0] = x * sourceLevel + tap * flangerLevel;
            }
            if (Right) {
                const float x = frame[1];
                const float tap = (b[j] - b[i]) * f + b[i];
                rightWrites[at] = Limited(tap * feedback + x);
                frame[1] = x * sourceLevel + tap * flangerLevel;
            }
            at = at + 1 == length ? 0 : at + 1;
        }
    }
    position = at;
}

Sfx::Effect* CreateFlangerEffect()
{
    return new (std::nothrow) FlangerEffect;
}
