/*
 * Averages each processed channel through a running sum, so the work per sample does not grow with
 * the length. Read changes the source's block in place and leaves other channels as they came. The
 * history rings, the sums and the shared position have to agree: Rewind clears them together, and
 * SetParameters rebuilds the sums from the rings.
 */
#include "effects/EffectSmoother.h"

#include "effects/EffectMath.h"
#include "effects/SettingsRecord.h"
#include "engine/Texts.h"
#include "plugins/ConfigStream.h"

#include <algorithm>
#include <new>

SmootherEffect::SmootherEffect() = default;

const char* SmootherEffect::GetName()
{
    return InterfaceText(Text::Smoother);
}

bool SmootherEffect::WriteConfig(Sbase::ConfigWrite* stream)
{
    SettingsRecord::Write(stream, Current());
    return true;
}

bool SmootherEffect::ReadConfig(Sbase::ConfigRead* stream)
{
    Settings stored{};
    if (!SettingsRecord::Read(stream, stored))
        throw Sbase::ConfigException();
    if (!SettingsRecord::Valid(stored) || !SetParameters(stored.length, stored.volume))
        return false;
    FillPage();
    return true;
}

void SmootherEffect::Rewind()
{
    SXEffectStereo::Rewind();
    std::lock_guard<std::mutex> hold(settings.Lock());
    std::fill_n(&history[0][0], 2 * MaxLength, 0.0f);
    position = 0;
    sums[0] = sums[1] = 0.0;
}

int SmootherEffect::Read(float* frames, int count)
{
    std::lock_guard<std::mutex> hold(settings.Lock());
    const int got = source ? source->Read(frames, count) : 0;
    if (got <= 0)
        return got;
    const bool process[2] = {processLeft != 0, processRight != 0};
    const int step = channels;
    const int length = settings->length;
    const double scale = settings->volume / length;
    for (int c = 0; c < step; ++c) {
        if (!process[c])
            continue;
        // Each channel on its own: its ring, its sum and the shared position, which every channel starts from.
        float* ring = history[c];
        double sum = sums[c];
        int at = position;
        int leaving = (at - length + MaxLength) % MaxLength;
        float* sample = frames + c;
        for (int i = 0; i < got; ++i, sample += step) {
            const float x = *sample;
            // The leaving sample is read before the new one is stored, because at the full length
            // of 100 both use the same slot. With length 3 and position 1, the first to leave is
            // slot 98.
            sum += static_cast<double>(x) - ring[leaving];
            ring[at] = x;
            *sample = static_cast<float>(scale * sum);
            if (++at == MaxLength)
                at = 0;
            if (++leaving == MaxLength)
                leaving = 0;
        }
        sums[c] = sum;
    }
    // Moved once, after the channel loop, so that both rings stay aligned.
    position = (position + got) % MaxLength;
    return got;
}

long double SmootherEffect::Position()
{
    const long double at = source ? source->Position() : 0.0L;
    std::lock_guard<std::mutex> hold(settings.Lock());
    return std::max(0.0L, at - static_cast<long double>(settings->length) / rate);
}

bool SmootherEffect::SetParameters(int wanted, double gain)
{
    // The lower limit of 1 also keeps Read from dividing by zero.
    return settings.Set({std::clamp(wanted, 1, MaxLength), gain}, [this](const Settings&) {
        for (int c = 0; c < 2; ++c) {
            double sum = 0.0;
            // position is the slot written next, so k = 1 is the newest sample.
            for (int k = 1; k <= settings->length; ++k)
                sum += history[c][(position - k + MaxLength) % MaxLength];
            sums[c] = sum;
        }
    });
}

Sfx::Effect* CreateSmootherEffect()
{
    return new (std::nothrow) SmootherEffect;
}
