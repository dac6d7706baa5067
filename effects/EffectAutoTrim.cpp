#include "effects/EffectAutoTrim.h"

#include "effects/EffectMath.h"
#include "engine/Texts.h"

#include <algorithm>
#include <new>

AutoTrimEffect::AutoTrimEffect() : trim(Threshold) {}

const char* AutoTrimEffect::GetName()
{
    return InterfaceText(Text::AutoTrimEffect);
}

bool AutoTrimEffect::SetSource(Sfx::Transform* from)
{
    if (!AttachSource(from))
        return false;
    return trim.SetSource(from);
}

bool AutoTrimEffect::Analyze(Sfx::Progress* progress)
{
    if (!source) {
        if (progress)
            progress->Release();
        return false;
    }
    const int64_t start = FramesOf(source->StartTime(), rate);
    const int64_t length = FramesOf(source->EndTime() - source->StartTime(), rate);
    // The scan reports the forward pass over 0..length and the backward pass over length..2 x length.
    if (progress)
        progress->Start(InterfaceText(Text::AutoTrimScan), 0.0, 2.0 * static_cast<double>(length));
    if (!trim.Scan(progress))
        return false;
    if (!trim.foundLoud)
        return true; // the scan keeps the first frame alone
    // The scan's marks follow the fifth frame of the first loud run and precede the fifth-last of the last one;
    // an eighth of a second more is kept on each side (at least the runs themselves at very low rates), within the
    // source's range at the start.
    const int64_t margin = std::max<int64_t>(rate / 8, TransformTrimSilence::RunLength);
    trim.keepFrom = std::max(trim.keepFrom - margin, start);
    trim.keepTo += margin;
    return true;
}

void AutoTrimEffect::Rewind()
{
    trim.Rewind();
}

int AutoTrimEffect::Read(float* frames, int count)
{
    return trim.Read(frames, count);
}

Sfx::Effect* CreateAutoTrimEffect()
{
    return new (std::nothrow) AutoTrimEffect;
}
