#include "effects/EffectFade.h"

#include "effects/EffectMath.h"
#include "engine/LevelConversion.h"
#include "engine/Texts.h"
#include "plugins/ConfigStream.h"

#include <new>

bool FadeEffect::Settings::Valid() const
{
    if (logarithmic > 1)
        return false;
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
    const Settings now = Current();
    WriteConfigField(stream, now.start);
    WriteConfigField(stream, now.end);
    WriteConfigField(stream, now.logarithmic);
    return true;
}

bool FadeEffect::ReadConfig(Sbase::ConfigRead* stream)
{
    Settings stored{};
    ReadConfigField(stream, stored.start);
    ReadConfigField(stream, stored.end);
    ReadConfigField(stream, stored.logarithmic);
    if (!stored.Valid())
        return false;
    SetSettings(stored);
    FillPage();
    return true;
}

bool FadeEffect::SetSource(Sfx::Transform* from)
{
    if (!AttachSource(from))
        return false;
    const int64_t frames = from ? FramesOf(from->EndTime() - from->StartTime(), rate) : 0;
    std::lock_guard<std::mutex> hold(settingsLock);
    count = frames > 0 ? frames : 1;
    index = 0;
    return true;
}

void FadeEffect::Rewind()
{
    SXEffectStereo::Rewind();
    std::lock_guard<std::mutex> hold(settingsLock);
    index = 0;
}

bool FadeEffect::Seek(double seconds)
{
    if (!source || !source->Seek(seconds))
        return false;
    const int64_t frame = FramesOf(static_cast<long double>(seconds) - source->StartTime(), rate);
    std::lock_guard<std::mutex> hold(settingsLock);
    index = frame;
    return true;
}

int FadeEffect::Read(float* frames, int n)
{
    std::lock_guard<std::mutex> hold(settingsLock);
    const int got = source ? source->Read(frames, n) : 0;
    if (got <= 0)
        return got;
    const int step = channels;
    const double slope = (settings.end - settings.start) / static_cast<double>(count);
    for (int i = 0; i < got; ++i, ++index) {
        const double v = settings.start + static_cast<double>(index) * slope;
        const auto gain = static_cast<float>(settings.logarithmic ? DbToGain(static_cast<float>(v)) : v);
        float* frame = frames + static_cast<int64_t>(i) * step;
        if (processLeft)
            frame[0] *= gain;
        if (processRight)
            frame[1] *= gain;
    }
    return got;
}

FadeEffect::Settings FadeEffect::Current()
{
    std::lock_guard<std::mutex> hold(settingsLock);
    return settings;
}

void FadeEffect::SetSettings(const Settings& wanted)
{
    std::lock_guard<std::mutex> hold(settingsLock);
    settings = wanted;
}

Sfx::Effect* CreateFadeInEffect()
{
    return new (std::nothrow) FadeEffect;
}

Sfx::Effect* CreateFadeOutEffect()
{
    return new (std::nothrow) FadeOutEffect;
}
