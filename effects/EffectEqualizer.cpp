#include "effects/EffectEqualizer.h"

#include "effects/EffectMath.h"
#include "effects/FilterPairs.h"
#include "effects/SettingsRecord.h"
#include "engine/IIRFilter.h"
#include "engine/LevelConversion.h"
#include "engine/Texts.h"
#include "engine/VectorMath.h"
#include "plugins/ConfigStream.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Four doubles: two bands' (left, right) values of one moment.
using Quad = double __attribute__((vector_size(32)));

// Frames per pass: small enough that a pass's input and outputs stay in the first-level cache.
constexpr int QuadChunk = 256;

// Vectors go by reference: passed or returned by value they would take a different calling convention in the
// baseline build than in the AVX one.
void Load(Quad& q, const double* p)
{
    std::memcpy(&q, p, sizeof q);
}

void Store(double* p, const Quad& q)
{
    std::memcpy(p, &q, sizeof q);
}

// The output of a section from its newest input x0, its older inputs older[-k] for k = 1..Order and its outputs y
// (newest first). The sums run in the order of the block cascade of engine/IIRFilter (the oldest outputs first, the
// newest, the only one on the recursion's path, last), so each band gives what that cascade gives. Unclamped, the
// extremes are noted; clamped, the output is held within IIR::OutputLimit.
template <int Order, bool Clamp>
inline __attribute__((always_inline)) void SectionOutput(const Quad* b, const Quad* a, const Quad& x0,
                                                         const Quad* older, const Quad* y, Quad& v, Quad& high,
                                                         Quad& low)
{
    // The small loops are unrolled so that every history stays in a register of its own.
    Quad feed = b[0] * x0;
#pragma GCC unroll 4
    for (int k = 1; k <= Order; ++k)
        feed += b[k] * older[-k];
#pragma GCC unroll 4
    for (int k = Order; k >= 2; --k)
        feed -= a[k] * y[k - 1];
    v = feed - a[1] * y[0];
    if constexpr (Clamp) {
        const Quad limit = {IIR::OutputLimit, IIR::OutputLimit, IIR::OutputLimit, IIR::OutputLimit};
        v = v > limit ? limit : v;
        v = v < -limit ? -limit : v;
    } else {
        high = v > high ? v : high;
        low = v < low ? v : low;
    }
}

// One section over n moments of `in` (whose Order moments before in[0] are its earlier inputs) into out, its
// outputs y (newest first) moved on. Answers whether every output stayed within the bound (a NaN counts as
// outside). A section runs the whole chunk on its own, so that its histories and extremes keep registers of their
// own among the sixteen of an AVX2 machine (what coefficients do not fit are read from memory, off the recursion's
// path), and the recursion waits on one multiply-add a moment; run side by side, a group's two sections spilled
// their histories and the second waited on each output of the first.
template <int Order, bool Clamp>
inline __attribute__((always_inline)) bool RunSection(const Quad* b, const Quad* a, Quad* y, const Quad* in, Quad* out,
                                                      int n)
{
    Quad high = {}, low = {};
    for (int i = 0; i < n; ++i) {
        Quad v;
        SectionOutput<Order, Clamp>(b, a, in[i], in + i, y, v, high, low);
#pragma GCC unroll 4
        for (int k = Order - 1; k > 0; --k)
            y[k] = y[k - 1];
        y[0] = v;
        out[i] = v;
    }
    for (int lane = 0; lane < 4; ++lane)
        if (!(high[lane] <= IIR::OutputLimit && low[lane] >= -IIR::OutputLimit))
            return false;
    return true;
}

// Section s of group g over the chunk. One whose outputs left the bound runs again clamped from the same
// histories, which gives what clamping throughout would have given, as no earlier output reached the bound (and
// a clamped run gives what an unclamped one gives while no output reaches it).
template <int Order>
inline __attribute__((always_inline)) void RunSectionHeld(EqualizerEffect::Group& g, int s, const Quad* in, Quad* out,
                                                          int n)
{
    Quad b[Order + 1];
    Quad a[Order + 1];
    for (int k = 0; k <= Order; ++k) {
        Load(b[k], g.b[s][k]);
        Load(a[k], g.a[s][k]);
    }
    Quad y[Order];
    for (int k = 0; k < Order; ++k)
        Load(y[k], g.y[s][k]);
    if (!RunSection<Order, false>(b, a, y, in, out, n)) {
        for (int k = 0; k < Order; ++k)
            Load(y[k], g.y[s][k]);
        RunSection<Order, true>(b, a, y, in, out, n);
    }
    for (int k = 0; k < Order; ++k)
        Store(g.y[s][k], y[k]);
}

// Both sections of one group over n moments of `in` (whose Order moments before in[0] are the inputs of the
// previous chunk) into out. The second section's inputs are the first one's outputs, so the first's output history
// leads them in `between`.
template <int Order>
inline __attribute__((always_inline)) void RunGroup(EqualizerEffect::Group& g, const Quad* in, Quad* between, Quad* out,
                                                    int n)
{
    for (int k = 1; k <= Order; ++k)
        Load(between[-k], g.y[0][k - 1]);
    RunSectionHeld<Order>(g, 0, in, between, n);
    RunSectionHeld<Order>(g, 1, between, out, n);
}

// count frames of (left, right) pairs through the bank of `bands` bands into sum: each band scaled by its gain
// (the last band built by the gain of its own column) and added in the order of the bands, low pass first.
// history holds the last four input pairs of the previous call, oldest first, each twice, and is moved on.
SX_VECTOR_CLONES void RunEqualizerBank(EqualizerEffect::Group* groups, int bands, const double* gains, double* history,
                                       const double* pairs, double* sum, int count)
{
    constexpr int Back = 4;
    alignas(32) Quad in[Back + QuadChunk];
    alignas(32) Quad between[Back + QuadChunk];
    alignas(32) Quad out[EqualizerEffect::Groups][QuadChunk];
    for (int k = 0; k < Back; ++k)
        Load(in[k], history + 4 * k);
    // Each band's lanes: its group and which half of it, in the order the bands are summed.
    int group[EqualizerEffect::Bands];
    int half[EqualizerEffect::Bands];
    for (int k = 0; k < bands; ++k) {
        const bool pass = k == 0 || k == bands - 1;
        group[k] = pass ? 3 : (k - 1) / 2;
        half[k] = pass ? (k == 0 ? 0 : 1) : (k - 1) % 2;
    }
    for (int at = 0; at < count; at += QuadChunk) {
        const int n = std::min(QuadChunk, count - at);
        for (int i = 0; i < n; ++i) {
            const double l = pairs[2 * (at + i)];
            const double r = pairs[2 * (at + i) + 1];
            in[Back + i] = Quad{l, r, l, r};
        }
        for (int g = 0; g < 3; ++g)
            RunGroup<4>(groups[g], in + Back, between + Back, out[g], n);
        RunGroup<2>(groups[3], in + Back, between + Back, out[3], n);
        double* to = sum + 2 * at;
        for (int k = 0; k < bands; ++k) {
            const double gain = gains[k];
            const double* from = &out[group[k]][0][0] + 2 * half[k];
            if (k == 0) {
                for (int i = 0; i < n; ++i) {
                    to[2 * i] = 0.0 + gain * from[4 * i];
                    to[2 * i + 1] = 0.0 + gain * from[4 * i + 1];
                }
                continue;
            }
            for (int i = 0; i < n; ++i) {
                to[2 * i] += gain * from[4 * i];
                to[2 * i + 1] += gain * from[4 * i + 1];
            }
        }
        // The chunk's last inputs lead the next one's.
        std::copy(in + n, in + n + Back, in);
    }
    for (int k = 0; k < Back; ++k)
        Store(history + 4 * k, in[k]);
}

// A gain the page can set: a number within its range of decibels. The ends are widened by a hair so that a gain
// stored from an end of the page's range reads back through the conversion's rounding.
bool GainInRange(double gain)
{
    return std::isfinite(gain) && gain > 0.0 &&
           InRange(GainToDb(gain), EqualizerEffect::MinDb - 1e-9, EqualizerEffect::MaxDb + 1e-9);
}

} // namespace

bool EqualizerEffect::Settings::Consistent() const
{
    return std::all_of(gains.begin(), gains.end(), GainInRange) && GainInRange(volume);
}

EqualizerEffect::EqualizerEffect() : input(Sfx::BlockFloats), sum(Sfx::BlockFloats)
{
    Build();
}

const char* EqualizerEffect::GetName()
{
    return InterfaceText(Text::Equalizer);
}

bool EqualizerEffect::WriteConfig(Sbase::ConfigWrite* stream)
{
    return SettingsRecord::TryWrite(stream, Current());
}

bool EqualizerEffect::ReadConfig(Sbase::ConfigRead* stream)
{
    Settings stored;
    if (!SettingsRecord::Read(stream, stored) || !SetSettings(stored))
        return false;
    FillPage();
    return true;
}

bool EqualizerEffect::SetSource(Sfx::Transform* from)
{
    if (!AttachSource(from))
        return false;
    std::lock_guard<std::mutex> hold(settings.Lock());
    Build();
    return true;
}

void EqualizerEffect::Rewind()
{
    SXEffectStereo::Rewind();
    std::lock_guard<std::mutex> hold(settings.Lock());
    ClearHistories();
}

int EqualizerEffect::Read(float* frames, int wanted)
{
    if (!source)
        return 0;
    const int got = source->Read(frames, wanted);
    if (got <= 0 || (!processLeft && !processRight))
        return got;
    std::lock_guard<std::mutex> hold(settings.Lock());
    for (int at = 0; at < got; at += Sfx::BlockFrames)
        Process(frames + static_cast<int64_t>(at) * channels, std::min(Sfx::BlockFrames, got - at));
    return got;
}

bool EqualizerEffect::SetSettings(const Settings& wanted)
{
    return settings.Set(wanted);
}

int EqualizerEffect::BandCount()
{
    std::lock_guard<std::mutex> hold(settings.Lock());
    return count;
}

void EqualizerEffect::Build()
{
    groups = {};
    ClearHistories();
    double b[10];
    double a[10];
    // The Nyquist frequency in whole hertz; the band passes stop where an edge comes within 200 Hz of it.
    const double nyquist = static_cast<double>(rate / 2);
    const int limit = static_cast<int>(nyquist - 200);
    DesignPassSections(4, b, a, Edges[0] / Margin / nyquist, false);
    PlaceBand(3, 0, b, a, 2);
    int k = 1;
    while (Edges[k] < limit && k < Bands - 1) {
        DesignBandSections(4, b, a, Edges[k - 1] * Margin / nyquist, Edges[k] / Margin / nyquist, true);
        PlaceBand((k - 1) / 2, (k - 1) % 2, b, a, 4);
        ++k;
    }
    DesignPassSections(4, b, a, Edges[k - 1] * Margin / nyquist, true);
    PlaceBand(3, 1, b, a, 2);
    count = k + 1;
}

void EqualizerEffect::PlaceBand(int g, int half, const double* b, const double* a, int order)
{
    Group& group = groups[static_cast<size_t>(g)];
    for (int s = 0; s < 2; ++s)
        for (int k = 0; k <= order; ++k)
            for (int lane = 2 * half; lane < 2 * half + 2; ++lane) {
                group.b[s][k][lane] = b[(order + 1) * s + k];
                group.a[s][k][lane] = a[(order + 1) * s + k];
            }
}

void EqualizerEffect::ClearHistories()
{
    for (Group& g : groups)
        std::fill_n(&g.y[0][0][0], 2 * 4 * 4, 0.0);
    std::fill_n(&history[0][0], 4 * 4, 0.0);
}

void EqualizerEffect::Process(float* frames, int n)
{
    const size_t floats = 2 * static_cast<size_t>(n);
    ToPairs(frames, n, channels, input.items);
    RunEqualizerBank(groups.data(), count, settings->gains.data(), &history[0][0], input.items, sum.items, n);
    for (size_t j = 0; j < floats; ++j)
        sum.items[j] *= settings->volume;
    FromPairs(sum.items, n, channels, processLeft, processRight, frames);
}

Sfx::Effect* CreateEqualizerEffect()
{
    return new (std::nothrow) EqualizerEffect;
}
