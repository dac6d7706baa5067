/*
 * Gives the two channels equal RMS, as loud as they can be without either peak passing 1.0.
 * Analyze measures peaks and RMS in a single pass and hands them to SetLevels, which sets the
 * gains that Read then applies through the volume stage. Until an analysis succeeds those gains
 * are 1.0.
 */
#include "effects/EffectMaxMatch.h"

#include "effects/EffectScan.h"
#include "engine/Scan.h"
#include "engine/Texts.h"

#include <new>

namespace {

// Below this a level counts as silence: no gain is derived from it.
constexpr double kMaxMatchSilence = 1e-7;

} // namespace

const char* MaxMatchEffect::GetName()
{
    return InterfaceText(Text::BestMatch);
}

bool MaxMatchEffect::Analyze(Sfx::Progress* progress)
{
    // Reset before the pass, so that an early return leaves the sound unchanged.
    volume.leftGain = volume.rightGain = 1.0f;
    ScanTrain scan(source, progress, false);
    TransformScanAverage* const average = scan.Add(std::make_unique<TransformScanAverage>());
    TransformScanLevels* const levels = average ? scan.Add(std::make_unique<TransformScanLevels>()) : nullptr;
    if (!levels || !scan.Run(Text::AverageScan))
        return false;
    SetLevels(levels->leftPeak, levels->rightPeak, average->leftRms, average->rightRms);
    return true;
}

bool MaxMatchEffect::SetSource(Sfx::Transform* from)
{
    if (!SXEffect::SetSource(from))
        return false;
    const bool taken = volume.SetSource(from);
    // Set after the volume stage has taken the source, so that both masks end up covering both
    // channels whatever was selected.
    mask = volume.mask = Sfx::MaskBoth;
    return taken;
}

int MaxMatchEffect::Read(float* frames, int count)
{
    return volume.Read(frames, count);
}

bool MaxMatchEffect::Seek(double seconds)
{
    return source && source->Seek(seconds);
}

void MaxMatchEffect::SetLevels(double leftPeak, double rightPeak, double leftRms, double rightRms)
{
    volume.leftGain = volume.rightGain = 1.0f;
    if (leftPeak < kMaxMatchSilence || rightPeak < kMaxMatchSilence || leftRms < kMaxMatchSilence ||
        rightRms < kMaxMatchSilence)
        return;
    const double leftCrest = leftPeak / leftRms;
    const double rightCrest = rightPeak / rightRms;
    // Left peak 0.8 and RMS 0.1 give a crest of 8, right 0.6 and 0.2 a crest of 3. Left gets 1.25
    // and right 0.1 / (0.8 x 0.2) = 0.625: both RMS become 0.125, and the right peak 0.375.
    // Scaling by the larger crest is what keeps the other peak at or below 1.0; equal crests bring
    // both peaks to 1.0.
    if (leftCrest > rightCrest) {
        volume.leftGain = static_cast<float>(1.0 / leftPeak);
        volume.rightGain = static_cast<float>(leftRms / (leftPeak * rightRms));
    } else {
        volume.rightGain = static_cast<float>(1.0 / rightPeak);
        volume.leftGain = static_cast<float>(rightRms / (rightPeak * leftRms));
    }
}

Sfx::Effect* CreateMaxMatchEffect()
{
    return new (std::nothrow) MaxMatchEffect;
}
