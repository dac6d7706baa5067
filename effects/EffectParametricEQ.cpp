/*
 * Shapes the sound with one second-order peaking section for each band that has an effect, every
 * processed channel running through them in turn. SetBands and SetSource lead to Design, which
 * packs the coefficients of those bands into b and a and counts them in active; Read then filters
 * each block in place with that set. The band list's lock is held while a block is read, so a new
 * design comes in between blocks and not within one.
 */
#include "effects/EffectParametricEQ.h"

#include "effects/EffectMath.h"
#include "effects/EffectPeek.h"
#include "effects/SettingsRecord.h"
#include "engine/IIRFilter.h"
#include "engine/Texts.h"
#include "plugins/ConfigStream.h"

#include <algorithm>
#include <new>

ParametricEQEffect::ParametricEQEffect()
{
    Design();
}

const char* ParametricEQEffect::GetName()
{
    return InterfaceText(Text::ParametricEqualizer);
}

bool ParametricEQEffect::WriteConfig(Sbase::ConfigWrite* stream)
{
    const std::vector<ParametricBand> now = Bands();
    WriteConfigField(stream, static_cast<int32_t>(now.size()));
    for (const ParametricBand& band : now)
        SettingsRecord::Write(stream, band);
    return true;
}

bool ParametricEQEffect::ReadConfig(Sbase::ConfigRead* stream)
{
    int32_t count = 0;
    ReadConfigField(stream, count);
    // Clamped before the cast: a count of -1 would otherwise become a huge size_t.
    std::vector<ParametricBand> stored(static_cast<size_t>(std::clamp(count, 0, MaxBands)));
    for (ParametricBand& band : stored)
        if (!SettingsRecord::Read(stream, band))
            throw Sbase::ConfigException();
    if (!SetBands(stored))
        return false;
    FillPage();
    return true;
}

bool ParametricEQEffect::SetSource(Sfx::Transform* from)
{
    if (!AttachSource(from))
        return false;
    std::lock_guard<std::mutex> hold(bands.Lock());
    Design();
    // A trial seek decides this and leaves a source that can seek at its start; a null source or
    // an empty range counts as unable.
    canSeek = from && from->EndTime() > from->StartTime() && from->Seek(static_cast<double>(from->StartTime()));
    return true;
}

void ParametricEQEffect::Rewind()
{
    SXEffectStereo::Rewind();
    std::lock_guard<std::mutex> hold(bands.Lock());
    for (double* history : {leftX, leftY, rightX, rightY})
        std::fill_n(history, Values, 0.0);
    hasRead = false;
}

int ParametricEQEffect::Read(float* frames, int count)
{
    std::lock_guard<std::mutex> hold(bands.Lock());
    // Set before the source is asked, so even a run that got no frames stops SeekUnread from
    // moving the source.
    hasRead = true;
    const int got = source ? source->Read(frames, count) : 0;
    if (got <= 0 || active == 0)
        return got;
    const int last = active - 1;
    const int stride = channels;
    if (processLeft)
        RunSecondOrderBlock(frames, stride, got, work.data(), leftX, leftY, b, a, last);
    if (processRight)
        RunSecondOrderBlock(frames + 1, stride, got, work.data(), rightX, rightY, b, a, last);
    return got;
}

bool ParametricEQEffect::SetBands(const std::vector<ParametricBand>& wanted)
{
    // Of 45 bands the first 40 stay, which keeps Design within the 120 values of b and a.
    const std::vector<ParametricBand> taken(wanted.begin(), wanted.begin() + std::min<size_t>(wanted.size(), MaxBands));
    return bands.Set(taken, [this](const std::vector<ParametricBand>&) { Design(); });
}

void ParametricEQEffect::SeekUnread(double seconds)
{
    std::lock_guard<std::mutex> hold(bands.Lock());
    if (!hasRead && canSeek && source)
        source->Seek(seconds);
}

int ParametricEQEffect::ReadAt(double seconds, float* frames, int count)
{
    std::lock_guard<std::mutex> hold(bands.Lock());
    if (!canSeek || !source)
        return 0;
    return PeekSource(*source, seconds, frames, count);
}

bool ParametricEQEffect::CanSeek()
{
    std::lock_guard<std::mutex> hold(bands.Lock());
    return canSeek;
}

int ParametricEQEffect::ActiveSections()
{
    std::lock_guard<std::mutex> hold(bands.Lock());
    return active;
}

void ParametricEQEffect::Design()
{
    const double nyquist = std::max(rate / 2, 1);
    active = 0;
    for (const ParametricBand& band : *bands) {
        const double c = band.centre / nyquist;
        // At a rate of 8000 the Nyquist frequency is 4000, so a band at 5000 Hz gives 1.25 and is
        // passed over.
        if (c > 0.999)
            continue;
        const double w = std::min(band.width / nyquist, 0.999);
        if (band.gain > -0.001 && band.gain < 0.001)
            continue;
        // Indexed by active, not by band, so skipped bands leave no gaps: the third section
        // designed takes values 6 to 8 of each array.
        DesignPeakSection(b + 3 * active, a + 3 * active, c, w, band.gain);
        ++active;
    }
}

Sfx::Effect* CreateParametricEQEffect()
{
    return new (std::nothrow) ParametricEQEffect;
}
