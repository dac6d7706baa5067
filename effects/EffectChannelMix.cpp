/*
 * Mixes each stereo block in place through four weights, which Read uses under the settings lock,
 * and stores them behind a version number. A stored record reaches the live weights through
 * SetSettings, as a change from the page does.
 */
#include "effects/EffectChannelMix.h"

#include "effects/SettingsRecord.h"
#include "engine/Texts.h"
#include "plugins/ConfigStream.h"

#include <new>

const char* ChannelMixEffect::GetName()
{
    return InterfaceText(Text::ChannelMixer);
}

bool ChannelMixEffect::WriteConfig(Sbase::ConfigWrite* stream)
{
    return SettingsRecord::TryWrite(stream, Version, Current());
}

bool ChannelMixEffect::ReadConfig(Sbase::ConfigRead* stream)
{
    int32_t version = 0;
    Settings stored;
    try {
        ReadConfigField(stream, version);
    } catch (const Sbase::ConfigException&) {
        return false;
    }
    // The order matters: SetSettings comes last, so a version or record refused earlier leaves the
    // current weights alone.
    if (version > Version || !SettingsRecord::Read(stream, stored) || !SetSettings(stored))
        return false;
    FillPage();
    return true;
}

int ChannelMixEffect::Read(float* frames, int count)
{
    const int got = source ? source->Read(frames, count) : 0;
    if (got <= 0 || channels < 2)
        return got;
    std::lock_guard<std::mutex> hold(settings.Lock());
    const double ll = settings->leftFromLeft;
    const double lr = settings->leftFromRight;
    const double rl = settings->rightFromLeft;
    const double rr = settings->rightFromRight;
    for (int i = 0; i < got; ++i) {
        // Both inputs are copied before either output is written: 0.5 and 0.25 with weights 0, 1,
        // 1, 0 become 0.25 and 0.5.
        const double left = frames[2 * i];
        const double right = frames[2 * i + 1];
        frames[2 * i] = static_cast<float>(left * ll + right * lr);
        frames[2 * i + 1] = static_cast<float>(left * rl + right * rr);
    }
    return got;
}

Sfx::Effect* CreateChannelMixEffect()
{
    return new (std::nothrow) ChannelMixEffect;
}
