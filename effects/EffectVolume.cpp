/*
 * Applies one gain to both channels by handing blocks to an embedded gain stage. A stored or
 * chosen gain reaches that stage only through SetGain, and both read paths take the settings'
 * lock, so a change falls between blocks.
 */
#include "effects/EffectVolume.h"

#include "effects/SettingsRecord.h"
#include "engine/Texts.h"
#include "plugins/ConfigStream.h"

#include <new>

const char* VolumeEffect::GetName()
{
    return InterfaceText(Text::ChangeVolume);
}

bool VolumeEffect::WriteConfig(Sbase::ConfigWrite* stream)
{
    SettingsRecord::Write(stream, settings.Get());
    return true;
}

bool VolumeEffect::ReadConfig(Sbase::ConfigRead* stream)
{
    Settings stored;
    if (!SettingsRecord::Read(stream, stored))
        throw Sbase::ConfigException();
    if (!SetGain(stored.gain))
        return false;
    // Reached only once the gain is accepted, so a refused record leaves the page alone.
    FillPage();
    return true;
}

bool VolumeEffect::SetSource(Sfx::Transform* from)
{
    if (!SXEffect::SetSource(from))
        return false;
    return volume.SetSource(from);
}

int VolumeEffect::Read(float* frames, int count)
{
    std::lock_guard<std::mutex> hold(settings.Lock());
    return volume.Read(frames, count);
}

int VolumeEffect::ReadUncached(float* frames, int count)
{
    std::lock_guard<std::mutex> hold(settings.Lock());
    return volume.ReadUncached(frames, count);
}

bool VolumeEffect::Seek(double seconds)
{
    // Goes straight to the source, past the gain stage; false while there is none.
    return source && source->Seek(seconds);
}

bool VolumeEffect::SetGain(double gain)
{
    return settings.Set({gain}, [this](const Settings&) {
        volume.leftGain = volume.rightGain = static_cast<float>(settings->gain);
        // Keeps the float's value, so 0.1 is stored as about 0.10000000149, the gain applied.
        settings->gain = volume.leftGain;
    });
}

Sfx::Effect* CreateVolumeEffect()
{
    return new (std::nothrow) VolumeEffect;
}
