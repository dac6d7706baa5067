#include "effects/EffectBand.h"

#include "effects/EffectMath.h"
#include "effects/FilterPairs.h"
#include "effects/SettingsRecord.h"
#include "engine/IIRFilter.h"
#include "engine/Texts.h"
#include "plugins/ConfigStream.h"

#include <algorithm>
#include <new>

namespace {

// The Nyquist frequency as the band counts it: half the rate in whole hertz.
double Nyquist(int rate)
{
    return static_cast<double>(rate / 2);
}

// An edge in steps of the Nyquist frequency, rounded.
int ToSteps(double hz, double nyquist)
{
    return static_cast<int>(TruncToInt64(hz * BandEffect::Steps / nyquist + 0.5));
}

// A "to" edge above the Nyquist frequency comes down to it, and its "from" edge at least MinWidth below it.
void CapPair(double& from, double& to, double nyquist)
{
    to = std::min(to, nyquist);
    if (from + BandEffect::MinWidth > to)
        from = to - BandEffect::MinWidth;
}

} // namespace

BandEffect::BandEffect() : pairs(Sfx::BlockFloats)
{
    Apply();
}

const char* BandEffect::GetName()
{
    return InterfaceText(Text::BandPassStop);
}

bool BandEffect::WriteConfig(Sbase::ConfigWrite* stream)
{
    return SettingsRecord::TryWrite(stream, Current());
}

bool BandEffect::ReadConfig(Sbase::ConfigRead* stream)
{
    Settings stored;
    if (!SettingsRecord::Read(stream, stored) || !SettingsRecord::Valid(stored))
        return false;
    const double nyquist = Nyquist(rate);
    for (double hz : {stored.initialFrom, stored.initialTo, stored.finalFrom, stored.finalTo})
        if (hz > nyquist)
            return false;
    if (!SetSettings(stored))
        return false;
    FillPage();
    return true;
}

bool BandEffect::SetSource(Sfx::Transform* from)
{
    if (!SXEffect::SetSource(from))
        return false;
    std::lock_guard<std::mutex> hold(settings.Lock());
    processLeft = (mask & 1) != 0;
    processRight = (mask & 2) != 0 && channels > 1;
    Apply();
    return true;
}

void BandEffect::Rewind()
{
    SXEffect::Rewind();
    std::lock_guard<std::mutex> hold(settings.Lock());
    designed = {0, 0};
    ClearHistories();
}

int BandEffect::Read(float* frames, int count)
{
    if (!source)
        return 0;
    // Where the block lies in the selection, as a fraction h / g of it; past the end the final band holds.
    long double g = EndTime() - StartTime();
    long double h = Position() - StartTime();
    if (!(g > h))
        g = h = 1.0L;
    const int got = source->Read(frames, count);
    if (got <= 0)
        return got;
    std::lock_guard<std::mutex> hold(settings.Lock());
    const bool moving = edges[0] != edges[2] || edges[1] != edges[3];
    if (!moving) {
        Filter(frames, got);
        return got;
    }
    // A moving band: the frames between two designs go through the filter together.
    const long double step = 1.0L / rate;
    int from = 0;
    for (int i = 0; i < got; ++i) {
        const auto fraction = static_cast<double>(h / g);
        const int low = edges[0] + static_cast<int>(TruncToInt64((edges[2] - edges[0]) * fraction));
        const int high = edges[1] + static_cast<int>(TruncToInt64((edges[3] - edges[1]) * fraction));
        if (low != designed[0] || high != designed[1]) {
            Filter(frames + static_cast<int64_t>(from) * channels, i - from);
            from = i;
            Design(low, high);
        }
        h = std::min(h + step, g);
    }
    Filter(frames + static_cast<int64_t>(from) * channels, got - from);
    return got;
}

bool BandEffect::SetSettings(const Settings& wanted)
{
    Settings held = wanted;
    held.steepness = std::clamp(held.steepness, MinSteepness, MaxSteepness);
    return settings.Set(held, [this](const Settings&) { Apply(); });
}

std::array<int, 2> BandEffect::DesignedEdges()
{
    std::lock_guard<std::mutex> hold(settings.Lock());
    return designed;
}

void BandEffect::Apply()
{
    ClearHistories();
    const double nyquist = Nyquist(rate);
    CapPair(settings->initialFrom, settings->initialTo, nyquist);
    CapPair(settings->finalFrom, settings->finalTo, nyquist);
    edges = {ToSteps(settings->initialFrom, nyquist), ToSteps(settings->initialTo, nyquist),
             ToSteps(settings->finalFrom, nyquist), ToSteps(settings->finalTo, nyquist)};
    Design(edges[0], edges[1]);
}

void BandEffect::Design(int from, int to)
{
    // A band the rate leaves no room for (a rate below 40 Hz) is kept above 0 and at least one step wide, so
    // that the design never meets a cutoff it cannot take.
    const int low = std::max(from, 1);
    const int high = std::max(to, low + 1);
    sections = settings->steepness;
    DesignBandSections(2 * sections, b.data(), a.data(), low / static_cast<double>(Steps),
                       high / static_cast<double>(Steps), settings->bandPass != 0);
    designed = {from, to};
}

void BandEffect::ClearHistories()
{
    xLeft.fill(0.0);
    yLeft.fill(0.0);
    xRight.fill(0.0);
    yRight.fill(0.0);
}

void BandEffect::Filter(float* frames, int count)
{
    if (!processLeft && !processRight)
        return;
    for (int at = 0; at < count; at += Sfx::BlockFrames) {
        const int n = std::min(Sfx::BlockFrames, count - at);
        float* block = frames + static_cast<int64_t>(at) * channels;
        ToPairs(block, n, channels, pairs.items);
        RunFourthOrderCascadePairs(pairs.items, n, xLeft.data(), yLeft.data(), xRight.data(), yRight.data(), b.data(),
                                   a.data(), sections - 1);
        FromPairs(pairs.items, n, channels, processLeft, processRight, block);
    }
}

Sfx::Effect* CreateBandEffect()
{
    return new (std::nothrow) BandEffect;
}
