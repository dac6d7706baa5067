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
    const auto feedback = static_cast<float>(settings->feedback);
    const auto sourceLevel = static_cast<float>(settings->source);
    const auto flangerLevel = static_cast<float>(settings->flanger);
    std::vector<float>& leftWrites = stereo ? lineB : lineA;
    std::vector<float>& rightWrites = stereo ? lineA : lineB;
    const int ch = channels;
    int at = position;
    for (int k = 0; k < count; ++k) {
        const double b = (settings->variable * sweep.items[k] + settings->fixed) * rate + 1.0;
        const auto c = static_cast<int>(b);
        const auto f = static_cast<float>(b - c);
        int i = at - c;
        if (i < 0)
            i += length;
        int j = i - 1;
        if (j < 0)
            j += length;
        float* frame = frames + static_cast<int64_t>(k) * ch;
        if (processLeft) {
            const float tap =
                (lineA[static_cast<size_t>(j)] - lineA[static_cast<size_t>(i)]) * f + lineA[static_cast<size_t>(i)];
            leftWrites[static_cast<size_t>(at)] = std::clamp(tap * feedback + frame[0], -LineLimit, LineLimit);
            frame[0] = frame[0] * sourceLevel + tap * flangerLevel;
        }
        if (processRight) {
            const float tap =
                (lineB[static_cast<size_t>(j)] - lineB[static_cast<size_t>(i)]) * f + lineB[static_cast<size_t>(i)];
            rightWrites[static_cast<size_t>(at)] = std::clamp(tap * feedback + frame[1], -LineLimit, LineLimit);
            frame[1] = frame[1] * sourceLevel + tap * flangerLevel;
        }
        if (++at == length)
            at = 0;
    }
    position = at;
}

Sfx::Effect* CreateFlangerEffect()
{
    return new (std::nothrow) FlangerEffect;
}
