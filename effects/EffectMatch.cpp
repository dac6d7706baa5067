/*
 * Scales the sound so that its measured average level meets a target. Analyze stores averages and
 * peaks, SetTarget turns them into one gain for both sides of the volume stage, and Read passes
 * frames through that stage. The gain is not recomputed by Analyze or SetClipping, so SetTarget
 * has to follow either of them for the change to reach it. The settings' lock also guards the
 * gain, which Read uses while the form may be changing it.
 */
#include "effects/EffectMatch.h"

#include "effects/EffectMath.h"
#include "effects/EffectScan.h"
#include "effects/SettingsRecord.h"
#include "engine/LevelConversion.h"
#include "engine/Scan.h"
#include "engine/Serr.h"
#include "engine/Texts.h"
#include "plugins/ConfigStream.h"

#include <algorithm>
#include <new>

namespace {

constexpr double kDefaultTargetDb = -18.0;
// Below this a level counts as silence: no gain is derived from it.
constexpr double kSilence = 1e-7;

} // namespace

MatchEffect::MatchEffect() : settings(Settings{DbToGain(kDefaultTargetDb), AllowClipping}) {}

const char* MatchEffect::GetName()
{
    return InterfaceText(Text::MatchVolume);
}

bool MatchEffect::WriteConfig(Sbase::ConfigWrite* stream)
{
    return SettingsRecord::TryWrite(stream, settings.Get());
}

bool MatchEffect::ReadConfig(Sbase::ConfigRead* stream)
{
    // The older record holds the target alone.
    constexpr int kOlderFields = 1;
    uint8_t block[SettingsRecord::Bytes<Settings>];
    Settings stored;
    if (!SettingsRecord::Read(stream, stored)) {
        if (!stream || !stream->Read(block, SettingsRecord::BytesOf<Settings>(kOlderFields)))
            return false;
        SettingsRecord::Decode(block, stored, kOlderFields);
        // The short record has no mode, so it is set here instead of relying on what the failed
        // full read left behind.
        stored.clipping = AllowClipping;
    }
    if (!SettingsRecord::Valid(stored))
        return false;
    // The mode goes first because SetTarget consults the stored mode when it computes the gain;
    // the other way round the gain would follow the previous mode.
    SetClipping(stored.clipping);
    SetTarget(stored.target);
    FillPage();
    return true;
}

bool MatchEffect::Analyze(Sfx::Progress* progress)
{
    ScanTrain scan(source, progress, false);
    // The scan owns the measuring object, so its levels must be copied out before the scan goes
    // out of scope.
    TransformScanAverage* const levels = scan.Add(std::make_unique<TransformScanAverage>());
    if (!levels)
        return false;
    const bool done = scan.Run(Text::AverageScan);
    // The levels of a cancelled pass are kept as they are: the runner stops without using them.
    leftAverage = levels->leftRms;
    rightAverage = levels->rightRms;
    leftPeak = levels->leftPeak;
    rightPeak = levels->rightPeak;
    return done;
}

bool MatchEffect::SetSource(Sfx::Transform* from)
{
    if (!AttachSource(from))
        return false;
    // Read pulls its frames through the volume stage, so that stage needs the source as well as
    // the base class, whose pointer serves Analyze and Seek.
    return volume.SetSource(from);
}

int MatchEffect::Read(float* frames, int count)
{
    std::lock_guard<std::mutex> hold(settings.Lock());
    // Checking leftGain is enough, as SetTarget gives both sides the same value.
    if (settings->clipping == RefuseClipping && ProcessedPeak() * volume.leftGain > 1.0)
        return -Serr::StatusBeyondRange;
    return volume.Read(frames, count);
}

bool MatchEffect::Seek(double seconds)
{
    return source && source->Seek(seconds);
}

double MatchEffect::Average() const
{
    if (mask == Sfx::MaskRight)
        return rightAverage;
    if (mask == Sfx::MaskLeft)
        return leftAverage;
    // With both channels processed the louder average decides, and the shared gain keeps the
    // balance between them.
    return std::max(leftAverage, rightAverage);
}

double MatchEffect::ProcessedPeak() const
{
    // A mono source has its peak on the left, whatever the mask says.
    if (mask == Sfx::MaskRight && channels > 1)
        return rightPeak;
    if (mask == Sfx::MaskLeft || channels < 2)
        return leftPeak;
    return std::max(leftPeak, rightPeak);
}

double MatchEffect::Ratio(double wanted) const
{
    const double average = Average();
    return average >= kSilence ? wanted / average : 1.0;
}

double MatchEffect::SetTarget(double wanted)
{
    Settings next = settings.Get();
    next.target = wanted;
    // Computed before Set because RatioFor takes the settings' lock itself, and a std::mutex must
    // not be locked twice by one thread.
    const double ratio = RatioFor(wanted);
    settings.Set(next, [this, ratio](const Settings&) {
        const double peak = ProcessedPeak();
        double gain = ratio;
        // With a target of 0.5, an average of 0.1 and a peak of 0.4 the ratio is 5, which would
        // lift the peak to 2. The gain becomes 1 / 0.4 = 2.5 instead, while the caller still gets
        // 5.
        if (settings->clipping == AvoidClipping && ratio * peak > 1.0)
            gain = 1.0 / peak;
        volume.leftGain = volume.rightGain = static_cast<float>(gain);
    });
    return ratio;
}

double MatchEffect::RatioFor(double wanted)
{
    std::lock_guard<std::mutex> hold(settings.Lock());
    return Ratio(wanted);
}

bool MatchEffect::SetClipping(int32_t mode)
{
    Settings next = settings.Get();
    next.clipping = mode;
    return settings.Set(next);
}

float MatchEffect::Gain()
{
    std::lock_guard<std::mutex> hold(settings.Lock());
    return volume.leftGain;
}

Sfx::Effect* CreateMatchEffect()
{
    return new (std::nothrow) MatchEffect;
}
