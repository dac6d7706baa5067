#include "effects/EffectVolume.h"

#include "effects/EffectMath.h"
#include "engine/Texts.h"
#include "plugins/ConfigStream.h"

#include <new>

const char* VolumeEffect::GetName()
{
    return InterfaceText(Text::ChangeVolume);
}

bool VolumeEffect::WriteConfig(Sbase::ConfigWrite* stream)
{
    WriteConfigField(stream, Gain());
    return true;
}

bool VolumeEffect::ReadConfig(Sbase::ConfigRead* stream)
{
    double gain = 1.0;
    ReadConfigField(stream, gain);
    if (!InRange(gain, MinGain, MaxGain))
        return false;
    SetGain(gain);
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
    std::lock_guard<std::mutex> hold(settingsLock);
    return volume.Read(frames, count);
}

bool VolumeEffect::Seek(double seconds)
{
    return source && source->Seek(seconds);
}

double VolumeEffect::Gain()
{
    std::lock_guard<std::mutex> hold(settingsLock);
    return volume.leftGain;
}

void VolumeEffect::SetGain(double gain)
{
    std::lock_guard<std::mutex> hold(settingsLock);
    volume.leftGain = volume.rightGain = static_cast<float>(gain);
}

Sfx::Effect* CreateVolumeEffect()
{
    return new (std::nothrow) VolumeEffect;
}
