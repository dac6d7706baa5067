/*
 * Replaces both stereo channels with their amplified left-minus-right difference and adds back a
 * filtered copy of each. The constructor and ReadConfig go through SetParameters, which limits the
 * band, stores it and designs the filter from the stored values. Read works in place and carries
 * the filter histories from block to block, under the same lock as the settings.
 */
#include "effects/EffectRemoveVocals.h"

#include "effects/EffectMath.h"
#include "effects/SettingsRecord.h"
#include "engine/IIRFilter.h"
#include "engine/Texts.h"
#include "plugins/ConfigStream.h"

#include <algorithm>
#include <cmath>
#include <new>

RemoveVocalsEffect::RemoveVocalsEffect()
{
    // Designed for the defaults at once, so a run without settings never meets unset coefficients.
    SetParameters(1.0, 1e-10, 20.0, 20.0);
}

const char* RemoveVocalsEffect::GetName()
{
    return InterfaceText(Text::RemoveVocals);
}

bool RemoveVocalsEffect::WriteConfig(Sbase::ConfigWrite* stream)
{
    SettingsRecord::Write(stream, Current());
    return true;
}

// Valid sees the raw record first, because SetParameters would raise a From of 5 Hz to 20 instead
// of refusing it.
bool RemoveVocalsEffect::ReadConfig(Sbase::ConfigRead* stream)
{
    Settings stored{};
    if (!SettingsRecord::Read(stream, stored))
        throw Sbase::ConfigException();
    // A stored band lies within what the page offers.
    if (!SettingsRecord::Valid(stored) || stored.from > MaxFrequency || stored.to > MaxFrequency ||
        !SetParameters(stored.cancellation, stored.band, stored.from, stored.to))
        return false;
    FillPage();
    return true;
}

void RemoveVocalsEffect::Rewind()
{
    SXEffect::Rewind();
    std::lock_guard<std::mutex> hold(settings.Lock());
    for (double* history : {leftX, leftY, rightX, rightY})
        std::fill_n(history, Values, 0.0);
}

int RemoveVocalsEffect::Read(float* frames, int count)
{
    const int got = source ? source->Read(frames, count) : 0;
    if (got <= 0 || channels < 2)
        return got;
    std::lock_guard<std::mutex> hold(settings.Lock());
    const double cancellation = settings->cancellation;
    const double band = designed ? settings->band : 0.0;
    float* frame = frames;
    for (int i = 0; i < got; ++i, frame += 2) {
        // Taken before either sample is overwritten: 0.5 and 0.2 at gain 1 give 0.3 in both
        // channels.
        const double d = (static_cast<double>(frame[0]) - frame[1]) * cancellation;
        if (band > 0.0) {
            leftX[0] = frame[0];
            rightX[0] = frame[1];
            frame[0] = static_cast<float>(d + RunFourthOrderCascade(leftX, leftY, b, a, 4) * band);
            frame[1] = static_cast<float>(d + RunFourthOrderCascade(rightX, rightY, b, a, 4) * band);
        } else {
            frame[0] = frame[1] = static_cast<float>(d);
        }
    }
    return got;
}

bool RemoveVocalsEffect::Seek(double seconds)
{
    return source && source->Seek(seconds);
}

bool RemoveVocalsEffect::SetParameters(double cancellation, double band, double from, double to)
{
    const double nyquist = rate / 2;
    to = std::min(to, nyquist);
    if (from + LeastWidth > to)
        from = to - LeastWidth;
    // With From and To both 20, the step above makes From 0, this one 20, and the next raises To
    // to 40. A NaN edge survives as first argument of std::min and std::max, so settings.Set can
    // refuse it.
    from = std::max(from, MinFrequency);
    to = std::max(to, from + LeastWidth);
    return settings.Set({cancellation, band, from, to}, [this, nyquist](const Settings&) {
        for (double* history : {leftX, leftY, rightX, rightY})
            std::fill_n(history, Values, 0.0);
        DesignBandSections(10, b, a, settings->from / nyquist, settings->to / nyquist, false);
        // A NaN or infinite coefficient would persist in the recursive histories, so Read then
        // takes the band gain as 0.
        designed = std::all_of(b, b + Values, [](double v) { return std::isfinite(v); }) &&
                   std::all_of(a, a + Values, [](double v) { return std::isfinite(v); });
    });
}

Sfx::Effect* CreateRemoveVocalsEffect()
{
    return new (std::nothrow) RemoveVocalsEffect;
}
