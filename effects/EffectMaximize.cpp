/*
 * Scales the sound so that its highest processed peak reaches a target. Analyze records the peaks
 * and their times, SetTarget derives the gain from them, and Read applies it through the volume
 * stage. A new analysis leaves the gain as it was until SetTarget is called again. Target and gain
 * share the settings' lock.
 */
#include "effects/EffectMaximize.h"

#include "effects/EffectMath.h"
#include "effects/EffectScan.h"
#include "effects/SettingsRecord.h"
#include "engine/Scan.h"
#include "engine/Texts.h"
#include "plugins/ConfigStream.h"

#include <algorithm>
#include <new>

namespace {

// Below this a peak counts as silence: no gain is derived from it.
constexpr double kMaximizeSilence = 1e-7;

} // namespace

const char* MaximizeEffect::GetName()
{
    return InterfaceText(Text::MaximizeVolume);
}

bool MaximizeEffect::WriteConfig(Sbase::ConfigWrite* stream)
{
    SettingsRecord::Write(stream, settings.Get());
    return true;
}

bool MaximizeEffect::ReadConfig(Sbase::ConfigRead* stream)
{
    Settings stored;
    // A record that cannot be read raises an exception, whereas one whose target is refused
    // returns false.
    if (!SettingsRecord::Read(stream, stored))
        throw Sbase::ConfigException();
    if (!SetTarget(stored.target))
        return false;
    FillPage();
    return true;
}

bool MaximizeEffect::Analyze(Sfx::Progress* progress)
{
    ScanTrain scan(source, progress, false);
    TransformScanLevels* const levels = scan.Add(std::make_unique<TransformScanLevels>());
    if (!levels)
        return false;
    const bool done = scan.Run(Text::MaximumScan);
    // Copied even when the pass was cancelled, so the peaks may then cover part of the sound; the
    // result tells the caller.
    leftPeak = levels->leftPeak;
    rightPeak = levels->rightPeak;
    leftPeakTime = levels->leftPeakTime;
    rightPeakTime = levels->rightPeakTime;
    return done;
}

bool MaximizeEffect::SetSource(Sfx::Transform* from)
{
    if (!SXEffect::SetSource(from))
        return false;
    return volume.SetSource(from);
}

int MaximizeEffect::Read(float* frames, int count)
{
    std::lock_guard<std::mutex> hold(settings.Lock());
    return volume.Read(frames, count);
}

bool MaximizeEffect::Seek(double seconds)
{
    return source && source->Seek(seconds);
}

bool MaximizeEffect::SetTarget(double wanted)
{
    // The louder channel counts unless the mask selects one side. With peaks 0.3 and 0.6 and a
    // target of 0.9 the gain is 1.5, but 3 when the left channel alone is processed.
    double peak = std::max(leftPeak, rightPeak);
    if (mask == Sfx::MaskLeft)
        peak = leftPeak;
    else if (mask == Sfx::MaskRight)
        peak = rightPeak;
    const double gain = peak >= kMaximizeSilence ? wanted / peak : 1.0;
    // The gain is handed over with the target, so that the two change together; for a silent sound
    // the target is still stored, with a gain of 1.
    return settings.Set(
        {wanted}, [this, gain](const Settings&) { volume.leftGain = volume.rightGain = static_cast<float>(gain); });
}

float MaximizeEffect::Gain()
{
    std::lock_guard<std::mutex> hold(settings.Lock());
    return volume.leftGain;
}

Sfx::Effect* CreateMaximizeEffect()
{
    return new (std::nothrow) MaximizeEffect;
}
