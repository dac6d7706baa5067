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
// extremes are noted; clamped, the output is held within IIR::OutputLimit. Sparse leaves out the odd inputs' terms,
// for a section whose odd input coefficients are zero (a band pass's) and whose inputs are finite: each of those
// terms adds a zero, which changes nothing but the sign of a zero sum, and the bank's sum of bands starts from +0.
template <int Order, bool Clamp, bool Sparse>
inline __attribute__((always_inline)) void SectionOutput(const Quad* b, const Quad* a, const Quad& x0,
                                                         const Quad* older, const Quad* y, Quad& v, Quad& largest)
{
    // The small loops are unrolled so that every history stays in a register of its own. The first product is rounded
    // on its own, as it is when the next term adds a zero: without the barrier a multiply-add could take it in with the
    // term after.
    Quad feed = b[0] * x0;
    if constexpr (Sparse)
        feed = __builtin_assoc_barrier(feed);
#pragma GCC unroll 4
    for (int k = 1; k <= Order; ++k)
        if (!Sparse || k % 2 == 0)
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
        // The largest size, cleared of its sign by a mask: one maximum a moment where a high and a low took two,
        // on the ports the multiply-adds need. A NaN is passed over, as by the comparisons with both ends.
        using Bits = decltype(Quad{} != Quad{});
        constexpr long long magnitude = 0x7FFFFFFFFFFFFFFF;
        const Quad size =
            reinterpret_cast<Quad>(reinterpret_cast<Bits>(v) & Bits{magnitude, magnitude, magnitude, magnitude});
        largest = size > largest ? size : largest;
    }
}

// One section over n moments of `in` (whose Order moments before in[0] are its earlier inputs) into out, its
// outputs y (newest first) moved on. Answers whether every output stayed within the bound (a NaN is not looked
// at). A section runs the whole chunk on its own, so that its histories and extremes keep registers of their
// own among the sixteen of an AVX2 machine (what coefficients do not fit are read from memory, off the recursion's
// path), and the recursion waits on one multiply-add a moment; run side by side, a group's two sections spilled
// their histories and the second waited on each output of the first.
template <int Order, bool Clamp, bool Sparse>
inline __attribute__((always_inline)) bool RunSection(const Quad* b, const Quad* a, Quad* y, const Quad* in, Quad* out,
                                                      int n)
{
    Quad largest = {};
    for (int i = 0; i < n; ++i) {
        Quad v;
        SectionOutput<Order, Clamp, Sparse>(b, a, in[i], in + i, y, v, largest);
#pragma GCC unroll 4
        for (int k = Order - 1; k > 0; --k)
            y[k] = y[k - 1];
        y[0] = v;
        out[i] = v;
    }
    for (int lane = 0; lane < 4; ++lane)
        if (!(largest[lane] <= IIR::OutputLimit))
            return false;
    return true;
}

// Whether every lane of in[0..count) is finite: x - x is zero for a finite x and a NaN otherwise.
inline __attribute__((always_inline)) bool AllFinite(const Quad* in, int count)
{
    using Mask = decltype(Quad{} != Quad{});
    Mask bad = {};
    for (int i = 0; i < count; ++i) {
        const Quad d = in[i] - in[i];
        bad |= d != d;
    }
    return (bad[0] | bad[1] | bad[2] | bad[3]) == 0;
}

// Whether section s of group g has zeros for the coefficients of its odd inputs in every lane.
template <int Order> bool OddInputsUnused(const EqualizerEffect::Group& g, int s)
{
    for (int k = 1; k <= Order; k += 2)
        for (int lane = 0; lane < 4; ++lane)
            if (g.b[s][k][lane] != 0.0)
                return false;
    return true;
}

// Section s of group g over the chunk, sparse (see SectionOutput) or in full.
template <int Order, bool Sparse>
inline __attribute__((always_inline)) bool RunSectionHeldAs(EqualizerEffect::Group& g, int s, const Quad* in, Quad* out,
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
    const bool held = RunSection<Order, false, Sparse>(b, a, y, in, out, n);
    if (!held) {
        for (int k = 0; k < Order; ++k)
            Load(y[k], g.y[s][k]);
        RunSection<Order, true, Sparse>(b, a, y, in, out, n);
    }
    for (int k = 0; k < Order; ++k)
        Store(g.y[s][k], y[k]);
    return held;
}

// Section s of group g over the chunk. One whose outputs left the bound runs again clamped from the same
// histories, which gives what clamping throughout would have given, as no earlier output reached the bound (and
// a clamped run gives what an unclamped one gives while no output reaches it). The section's Order inputs before
// in[0] are in[-Order..-1]; inputsFinite says whether all of its inputs are finite. Answers whether the outputs
// stayed within the bound: then none is infinite, and a NaN among them gives the next section a NaN output from
// that moment on, on either road, as a NaN input or output poisons every later output.
template <int Order>
inline __attribute__((always_inline)) bool RunSectionHeld(EqualizerEffect::Group& g, int s, const Quad* in, Quad* out,
                                                          int n, bool inputsFinite)
{
    if (inputsFinite && OddInputsUnused<Order>(g, s))
        return RunSectionHeldAs<Order, true>(g, s, in, out, n);
    return RunSectionHeldAs<Order, false>(g, s, in, out, n);
}

// Both sections of one group over n moments of `in` (whose Order moments before in[0] are the inputs of the
// previous chunk) into out. The second section's inputs are the first one's outputs, so the first's output history
// leads them in `between`.
template <int Order>
inline __attribute__((always_inline)) void RunGroup(EqualizerEffect::Group& g, const Quad* in, Quad* between, Quad* out,
                                                    int n, bool inputsFinite)
{
    for (int k = 1; k <= Order; ++k)
        Load(between[-k], g.y[0][k - 1]);
    const bool betweenFinite = AllFinite(between - Order, Order);
    const bool firstHeld = RunSectionHeld<Order>(g, 0, in, between, n, inputsFinite);
    RunSectionHeld<Order>(g, 1, between, out, n, firstHeld && betweenFinite);
}

// The chunk's n pairs of the bank's output into to: band k's (left, right) values are from[k][4 i] and the one
// after, scaled by gains[k]. Each value is summed over the bands in registers, in the bands' order (band by band
// over the chunk, the sum went through memory once a band), and with the count of bands known, so that the loop
// over them and its gains leave the loop over the frames.
template <int Count>
inline __attribute__((always_inline)) void SumBandsOf(const double* const* from, const double* gains, double* to, int n)
{
    for (int i = 0; i < n; ++i) {
        double left = 0.0 + gains[0] * from[0][4 * i];
        double right = 0.0 + gains[0] * from[0][4 * i + 1];
#pragma GCC unroll 8
        for (int k = 1; k < Count; ++k) {
            left += gains[k] * from[k][4 * i];
            right += gains[k] * from[k][4 * i + 1];
        }
        to[2 * i] = left;
        to[2 * i + 1] = right;
    }
}

inline __attribute__((always_inline)) void SumBands(int bands, const double* const* from, const double* gains,
                                                    double* to, int n)
{
    static_assert(EqualizerEffect::Bands == 7, "a count of bands without its own sum");
    switch (bands) {
    case 7:
        return SumBandsOf<7>(from, gains, to, n);
    case 6:
        return SumBandsOf<6>(from, gains, to, n);
    case 5:
        return SumBandsOf<5>(from, gains, to, n);
    case 4:
        return SumBandsOf<4>(from, gains, to, n);
    case 3:
        return SumBandsOf<3>(from, gains, to, n);
    default:
        return SumBandsOf<2>(from, gains, to, n);
    }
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
        const bool finite = AllFinite(in, Back + n);
        for (int g = 0; g < 3; ++g)
            RunGroup<4>(groups[g], in + Back, between + Back, out[g], n, finite);
        RunGroup<2>(groups[3], in + Back, between + Back, out[3], n, finite);
        const double* from[EqualizerEffect::Bands];
        for (int k = 0; k < bands; ++k)
            from[k] = &out[group[k]][0][0] + 2 * half[k];
        SumBands(bands, from, gains, sum + 2 * at, n);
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
