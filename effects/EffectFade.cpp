/*
 * Scales a source's sound block by block with a gain that moves in equal steps from the start
 * setting to the end setting. SetSource fixes the ramp's length in frames, and Read takes a block
 * from the source, has RampGains work out one gain per sample and ApplyGains multiply them in,
 * then moves the ramp on. Rewind and Seek shift the source and the ramp's index together. The fade
 * out runs the same code from other defaults.
 */
#include "effects/EffectFade.h"

#include "effects/EffectMath.h"
#include "effects/SettingsRecord.h"
#include "engine/LevelConversion.h"
#include "engine/Texts.h"
#include "plugins/ConfigStream.h"

#include <new>

namespace {

// Loops in chunks of a fixed size, which the compiler turns into vector code at the default optimisation level;
// the tail goes one by one.
constexpr int Chunk = 16;

} // namespace

// The field table admits -160 to 1 whichever kind is chosen, so this check ties the range to the
// kind: -6 passes as decibels but not as a gain, 0.5 the other way round.
bool FadeEffect::Settings::Consistent() const
{
    const double lo = logarithmic ? MinDb : MinGain;
    const double hi = logarithmic ? MaxDb : MaxGain;
    return InRange(start, lo, hi) && InRange(end, lo, hi);
}

FadeEffect::FadeEffect() : FadeEffect(Settings{0.0, 1.0, 0}) {}

FadeEffect::FadeEffect(const Settings& defaults) : settings(defaults) {}

FadeOutEffect::FadeOutEffect() : FadeEffect(Settings{1.0, 0.0, 0}) {}

const char* FadeEffect::GetName()
{
    return InterfaceText(Text::FadeIn);
}

const char* FadeOutEffect::GetName()
{
    return InterfaceText(Text::FadeOut);
}

bool FadeEffect::WriteConfig(Sbase::ConfigWrite* stream)
{
    SettingsRecord::Write(stream, Current());
    return true;
}

bool FadeEffect::ReadConfig(Sbase::ConfigRead* stream)
{
    Settings stored{};
    if (!SettingsRecord::Read(stream, stored))
        throw Sbase::ConfigException();
    if (!SetSettings(stored))
        return false;
    FillPage();
    return true;
}

bool FadeEffect::SetSource(Sfx::Transform* from)
{
    if (!AttachSource(from))
        return false;
    const int64_t frames = from ? FramesOf(from->EndTime() - from->StartTime(), rate) : 0;
    std::lock_guard<std::mutex> hold(settings.Lock());
    // At least 1, also without a source or for an empty one, because RampGains divides by it.
    count = frames > 0 ? frames : 1;
    index = 0;
    return true;
}

void FadeEffect::Rewind()
{
    SXEffectStereo::Rewind();
    std::lock_guard<std::mutex> hold(settings.Lock());
    index = 0;
}

bool FadeEffect::Seek(double seconds)
{
    if (!source || !source->Seek(seconds))
        return false;
    // The ramp counts from the source's start: seeking to 12 s in a source that starts at 10 s
    // lands 2 s into the fade.
    const int64_t frame = FramesOf(static_cast<long double>(seconds) - source->StartTime(), rate);
    std::lock_guard<std::mutex> hold(settings.Lock());
    index = frame;
    return true;
}

int FadeEffect::Read(float* frames, int n)
{
    std::lock_guard<std::mutex> hold(settings.Lock());
    const int got = source ? source->Read(frames, n) : 0;
    if (got <= 0)
        return got;
    RampGains(got);
    ApplyGains(frames, got * channels);
    // Moves on by the frames delivered, not those asked for, so a short read leaves the ramp in
    // step with the sound.
    index += got;
    return got;
}

void FadeEffect::RampGains(int frames)
{
    // One gain per sample: the ramp's on the processed channels, 1 (which changes no sample) on the others.
    float* gain = gains.items;
    // From 0 to 1 over 4 frames the slope is 0.25 and the gains are 0, 0.25, 0.5 and 0.75. Each is
    // worked out from the frame's absolute index, so rounding does not add up and block sizes do
    // not matter.
    const double slope = (settings->end - settings->start) / static_cast<double>(count);
    const double start = settings->start;
    const auto first = static_cast<double>(index);
    auto at = [&](int i) {
        const double v = start + (first + i) * slope;
        return static_cast<float>(settings->logarithmic ? DbToGain(static_cast<float>(v)) : v);
    };
    if (channels < 2) {
        for (int i = 0; i < frames; ++i)
            gain[i] = processLeft ? at(i) : 1.0f;
        return;
    }
    if (processLeft && processRight && !settings->logarithmic) {
        // The common case, in chunks the compiler turns into vector code.
        int i = 0;
        for (; i + Chunk <= frames; i += Chunk)
            for (int k = 0; k < Chunk; ++k) {
                // Must stay the same formula as the linear case of `at`, which does the tail: of
                // 40 frames, 32 go here and 8 there.
                const auto g = static_cast<float>(start + (first + (i + k)) * slope);
                gain[2 * (i + k)] = g;
                gain[2 * (i + k) + 1] = g;
            }
        for (; i < frames; ++i)
            gain[2 * i] = gain[2 * i + 1] = at(i);
        return;
    }
    for (int i = 0; i < frames; ++i) {
        const float g = at(i);
        gain[2 * i] = processLeft ? g : 1.0f;
        gain[2 * i + 1] = processRight ? g : 1.0f;
    }
}

void FadeEffect::ApplyGains(float* __restrict samples, int total) const
{
    // The gains are the effect's own buffer, never the caller's: saying so lets the loop become vector code.
    const float* __restrict gain = gains.items;
    int i = 0;
    for (; i + Chunk <= total; i += Chunk)
        for (int k = 0; k < Chunk; ++k)
            samples[i + k] *= gain[i + k];
    for (; i < total; ++i)
        samples[i] *= gain[i];
}

bool FadeEffect::SetSettings(const Settings& wanted)
{
    return settings.Set(wanted);
}

Sfx::Effect* CreateFadeInEffect()
{
    return new (std::nothrow) FadeEffect;
}

Sfx::Effect* CreateFadeOutEffect()
{
    return new (std::nothrow) FadeOutEffect;
}
