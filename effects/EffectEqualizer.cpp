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
#include <limits>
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
// newest, the only one on the recursion's path, last), so that in the baseline build each band gives that cascade's
// bits; the builds with multiply-adds fuse the products into the sums, alike in both. Unclamped, the extremes are
// noted; clamped, the output is held within IIR::OutputLimit. Sparse leaves out the odd inputs' terms, for a section
// whose odd input coefficients are zero (a band pass's) and whose inputs are finite: each of those terms adds a zero,
// which changes nothing but the sign of a zero sum, and the bank's sum of bands starts from +0. (Where an output
// history holds NaNs, a sum may keep another of them than in full: the bank's output makes every NaN one.)
using Bits = decltype(Quad{} != Quad{});

template <int Order, bool Clamp, bool Sparse>
inline __attribute__((always_inline)) void SectionOutput(const Quad* b, const Quad* a, const Quad& x0,
                                                         const Quad* older, const Quad* y, Quad& v, Bits& seen)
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
        // The outputs' bits are gathered by an or, which takes none of the ports the multiply-adds need (a maximum
        // does): see WithinBound.
        seen |= reinterpret_cast<Bits>(v);
    }
}

// Whether each of the n outputs is within IIR::OutputLimit in size, a NaN passed over, from the or of their bits.
// Sizes below 2 have exponents whose or stays below that of 2, so the or alone answers for sound at the usual levels;
// otherwise the outputs are looked at one by one.
inline __attribute__((always_inline)) bool WithinBound(const Bits& seen, const Quad* out, int n)
{
    constexpr long long magnitude = 0x7FFFFFFFFFFFFFFF;
    constexpr long long two = 0x4000000000000000;
    if (((seen[0] | seen[1] | seen[2] | seen[3]) & magnitude) < two)
        return true;
    const Bits mask = {magnitude, magnitude, magnitude, magnitude};
    Quad largest = {};
    for (int i = 0; i < n; ++i) {
        const Quad size = reinterpret_cast<Quad>(reinterpret_cast<Bits>(out[i]) & mask);
        largest = size > largest ? size : largest;
    }
    for (int lane = 0; lane < 4; ++lane)
        if (!(largest[lane] <= IIR::OutputLimit))
            return false;
    return true;
}

// One section over n moments of `in` (whose Order moments before in[0] are its earlier inputs) into out, its
// outputs y (newest first) moved on. Answers whether every output stayed within the bound (a NaN is not looked
// at). A section runs the whole chunk, so that its histories and extremes keep registers of their own among the
// sixteen of an AVX2 machine (what coefficients do not fit are read from memory, off the recursion's path), and the
// recursion waits on one multiply-add a moment; run side by side, a group's two sections spilled their histories
// and the second waited on each output of the first. Sections of two groups side by side: see RunTwoSections.
template <int Order, bool Clamp, bool Sparse>
inline __attribute__((always_inline)) bool RunSection(const Quad* b, const Quad* a, Quad* y, const Quad* in, Quad* out,
                                                      int n)
{
    Bits seen = {};
    for (int i = 0; i < n; ++i) {
        Quad v;
        SectionOutput<Order, Clamp, Sparse>(b, a, in[i], in + i, y, v, seen);
#pragma GCC unroll 4
        for (int k = Order - 1; k > 0; --k)
            y[k] = y[k - 1];
        y[0] = v;
        out[i] = v;
    }
    return Clamp || WithinBound(seen, out, n);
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

// The chunk's n input pairs into to, each pair twice in a quad; whether all of them are finite. The check reads the
// pairs where they came from, two moments a load, rather than the quads just made: a load that spans stores not yet
// in the cache waits for them, which cost about a sixteenth of the bank's time.
inline __attribute__((always_inline)) bool TakePairs(const double* pairs, Quad* to, int n)
{
    Bits bad = {};
    int i = 0;
    for (; i + 2 <= n; i += 2) {
        Quad two;
        Load(two, pairs + 2 * i);
        to[i] = __builtin_shufflevector(two, two, 0, 1, 0, 1);
        to[i + 1] = __builtin_shufflevector(two, two, 2, 3, 2, 3);
        const Quad d = two - two;
        bad |= d != d;
    }
    if (i < n) {
        const double l = pairs[2 * i];
        const double r = pairs[2 * i + 1];
        to[i] = Quad{l, r, l, r};
        if (!AllFinite(to + i, 1))
            return false;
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

// A section's coefficients and output history, as the loops take them.
template <int Order> struct SectionState {
    Quad b[Order + 1];
    Quad a[Order + 1];
    Quad y[Order];
    void LoadFrom(const EqualizerEffect::Group& g, int s)
    {
        for (int k = 0; k <= Order; ++k) {
            Load(b[k], g.b[s][k]);
            Load(a[k], g.a[s][k]);
        }
        LoadHistory(g, s);
    }
    void LoadHistory(const EqualizerEffect::Group& g, int s)
    {
        for (int k = 0; k < Order; ++k)
            Load(y[k], g.y[s][k]);
    }
    void StoreInto(EqualizerEffect::Group& g, int s) const
    {
        for (int k = 0; k < Order; ++k)
            Store(g.y[s][k], y[k]);
    }
};

// Section s of group g over the chunk again, clamped, from the histories it had before the chunk: for a run whose
// outputs left the bound (see RunSectionHeld).
template <int Order, bool Sparse>
inline __attribute__((always_inline)) void RunAgainClamped(SectionState<Order>& state, const EqualizerEffect::Group& g,
                                                           int s, const Quad* in, Quad* out, int n)
{
    state.LoadHistory(g, s);
    RunSection<Order, true, Sparse>(state.b, state.a, state.y, in, out, n);
}

// Section s of group g over the chunk, sparse (see SectionOutput) or in full.
template <int Order, bool Sparse>
inline __attribute__((always_inline)) bool RunSectionHeldAs(EqualizerEffect::Group& g, int s, const Quad* in, Quad* out,
                                                            int n)
{
    SectionState<Order> state;
    state.LoadFrom(g, s);
    const bool held = RunSection<Order, false, Sparse>(state.b, state.a, state.y, in, out, n);
    if (!held)
        RunAgainClamped<Order, Sparse>(state, g, s, in, out, n);
    state.StoreInto(g, s);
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

// Puts the first section's output history of group g before between[0], where the second section takes its inputs
// from; whether those are finite.
template <int Order>
inline __attribute__((always_inline)) bool LeadBetween(const EqualizerEffect::Group& g, Quad* between)
{
    for (int k = 1; k <= Order; ++k)
        Load(between[-k], g.y[0][k - 1]);
    return AllFinite(between - Order, Order);
}

// Sections of two groups over the same n moments, side by side, each from its own inputs into its own outputs. A
// section's recursion waits on one multiply-add a moment; two that do not feed each other fill those waits with
// each other's work. Each keeps its own sums, in its own order, so each gives what it gives on its own. A fourth-order
// section beside a second-order one keeps its histories in registers on an AVX2 machine; two fourth-order ones
// did not (they spilled, or moved their histories on with as many instructions as their sums), and ran no faster
// than one after the other.
template <int OrderA, int OrderB, bool SparseA, bool SparseB>
inline __attribute__((always_inline)) void RunTwoSections(SectionState<OrderA>& p, const Quad* inA, Quad* outA,
                                                          SectionState<OrderB>& q, const Quad* inB, Quad* outB, int n,
                                                          bool& heldA, bool& heldB)
{
    Bits seenA = {};
    Bits seenB = {};
    for (int i = 0; i < n; ++i) {
        Quad vA;
        Quad vB;
        SectionOutput<OrderA, false, SparseA>(p.b, p.a, inA[i], inA + i, p.y, vA, seenA);
        SectionOutput<OrderB, false, SparseB>(q.b, q.a, inB[i], inB + i, q.y, vB, seenB);
#pragma GCC unroll 4
        for (int k = OrderA - 1; k > 0; --k)
            p.y[k] = p.y[k - 1];
#pragma GCC unroll 4
        for (int k = OrderB - 1; k > 0; --k)
            q.y[k] = q.y[k - 1];
        p.y[0] = vA;
        q.y[0] = vB;
        outA[i] = vA;
        outB[i] = vB;
    }
    heldA = WithinBound(seenA, outA, n);
    heldB = WithinBound(seenB, outB, n);
}

// Section s of groups ga and gb side by side (see RunTwoSections); one whose outputs left the bound runs again
// clamped on its own, as RunSectionHeld does. Answers in heldA and heldB.
template <int OrderA, int OrderB, bool SparseA, bool SparseB>
inline __attribute__((always_inline)) void RunTwoSectionsHeldAs(EqualizerEffect::Group& ga, EqualizerEffect::Group& gb,
                                                                int s, const Quad* inA, Quad* outA, const Quad* inB,
                                                                Quad* outB, int n, bool& heldA, bool& heldB)
{
    SectionState<OrderA> p;
    SectionState<OrderB> q;
    p.LoadFrom(ga, s);
    q.LoadFrom(gb, s);
    RunTwoSections<OrderA, OrderB, SparseA, SparseB>(p, inA, outA, q, inB, outB, n, heldA, heldB);
    if (!heldA)
        RunAgainClamped<OrderA, SparseA>(p, ga, s, inA, outA, n);
    if (!heldB)
        RunAgainClamped<OrderB, SparseB>(q, gb, s, inB, outB, n);
    p.StoreInto(ga, s);
    q.StoreInto(gb, s);
}

template <int OrderA, int OrderB>
inline __attribute__((always_inline)) void
RunTwoSectionsHeld(EqualizerEffect::Group& ga, EqualizerEffect::Group& gb, int s, const Quad* inA, Quad* outA,
                   bool finiteA, const Quad* inB, Quad* outB, bool finiteB, int n, bool& heldA, bool& heldB)
{
    const bool sparseA = finiteA && OddInputsUnused<OrderA>(ga, s);
    const bool sparseB = finiteB && OddInputsUnused<OrderB>(gb, s);
    if (sparseA && sparseB)
        RunTwoSectionsHeldAs<OrderA, OrderB, true, true>(ga, gb, s, inA, outA, inB, outB, n, heldA, heldB);
    else if (sparseA)
        RunTwoSectionsHeldAs<OrderA, OrderB, true, false>(ga, gb, s, inA, outA, inB, outB, n, heldA, heldB);
    else if (sparseB)
        RunTwoSectionsHeldAs<OrderA, OrderB, false, true>(ga, gb, s, inA, outA, inB, outB, n, heldA, heldB);
    else
        RunTwoSectionsHeldAs<OrderA, OrderB, false, false>(ga, gb, s, inA, outA, inB, outB, n, heldA, heldB);
}

// Groups ga and gb over n moments of `in` into outA and outB, their first sections side by side and then their
// second ones (see RunGroup).
template <int OrderA, int OrderB>
inline __attribute__((always_inline)) void RunTwoGroups(EqualizerEffect::Group& ga, EqualizerEffect::Group& gb,
                                                        const Quad* in, Quad* betweenA, Quad* betweenB, Quad* outA,
                                                        Quad* outB, int n, bool inputsFinite)
{
    const bool finiteA = LeadBetween<OrderA>(ga, betweenA);
    const bool finiteB = LeadBetween<OrderB>(gb, betweenB);
    bool heldA = false;
    bool heldB = false;
    RunTwoSectionsHeld<OrderA, OrderB>(ga, gb, 0, in, betweenA, inputsFinite, in, betweenB, inputsFinite, n, heldA,
                                       heldB);
    bool unused = false;
    RunTwoSectionsHeld<OrderA, OrderB>(ga, gb, 1, betweenA, outA, heldA && finiteA, betweenB, outB, heldB && finiteB, n,
                                       unused, unused);
}

// Both sections of one group over n moments of `in` (whose Order moments before in[0] are the inputs of the
// previous chunk) into out. The second section's inputs are the first one's outputs, so the first's output history
// leads them in `between`.
template <int Order>
inline __attribute__((always_inline)) void RunGroup(EqualizerEffect::Group& g, const Quad* in, Quad* between, Quad* out,
                                                    int n, bool inputsFinite)
{
    const bool betweenFinite = LeadBetween<Order>(g, between);
    const bool firstHeld = RunSectionHeld<Order>(g, 0, in, between, n, inputsFinite);
    RunSectionHeld<Order>(g, 1, between, out, n, firstHeld && betweenFinite);
}

// Band k's (left, right) values of moments i and i + 1, from[4 i] on: two loads of a pair each, joined (element by
// element, the compiler built the vector a double at a time).
inline __attribute__((always_inline)) void TwoMoments(Quad& q, const double* from, int i)
{
    using Duo = double __attribute__((vector_size(16)));
    Duo first;
    Duo second;
    std::memcpy(&first, from + 4 * i, sizeof first);
    std::memcpy(&second, from + 4 * i + 4, sizeof second);
    q = __builtin_shufflevector(first, second, 0, 1, 2, 3);
}

// A NaN of the bank's output: whichever NaNs made it, the one quiet NaN (see EffectEqualizer.h).
inline __attribute__((always_inline)) double OneNaN(double v)
{
    return v == v ? v : std::numeric_limits<double>::quiet_NaN();
}

// The n pairs of the bank's output into to: band k's (left, right) values are from[k][4 i] and the one after,
// scaled by gains[k]. Each value is summed over the bands in registers, in the bands' order, scaled by the volume
// and a NaN made the one quiet NaN. The count of bands is known, so that the loop over them and its gains leave the
// loop over the frames, and two moments share a vector.
template <int Count>
inline __attribute__((always_inline)) void SumBandsOf(const double* const* from, const double* gains, double volume,
                                                      double* to, int n)
{
    Quad scale[Count];
    for (int k = 0; k < Count; ++k)
        scale[k] = Quad{gains[k], gains[k], gains[k], gains[k]};
    const Quad master = {volume, volume, volume, volume};
    const Quad zero = {};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Quad nans = {nan, nan, nan, nan};
    int i = 0;
    for (; i + 2 <= n; i += 2) {
        Quad x;
        TwoMoments(x, from[0], i);
        Quad v = zero + scale[0] * x;
#pragma GCC unroll 8
        for (int k = 1; k < Count; ++k) {
            TwoMoments(x, from[k], i);
            v += scale[k] * x;
        }
        v = v * master;
        v = v == v ? v : nans;
        Store(to + 2 * i, v);
    }
    for (; i < n; ++i) {
        double left = 0.0 + gains[0] * from[0][4 * i];
        double right = 0.0 + gains[0] * from[0][4 * i + 1];
#pragma GCC unroll 8
        for (int k = 1; k < Count; ++k) {
            left += gains[k] * from[k][4 * i];
            right += gains[k] * from[k][4 * i + 1];
        }
        to[2 * i] = OneNaN(left * volume);
        to[2 * i + 1] = OneNaN(right * volume);
    }
}

inline __attribute__((always_inline)) void SumBands(int bands, const double* const* from, const double* gains,
                                                    double volume, double* to, int n)
{
    static_assert(EqualizerEffect::Bands == 7, "a count of bands without its own sum");
    switch (bands) {
    case 7:
        return SumBandsOf<7>(from, gains, volume, to, n);
    case 6:
        return SumBandsOf<6>(from, gains, volume, to, n);
    case 5:
        return SumBandsOf<5>(from, gains, volume, to, n);
    case 4:
        return SumBandsOf<4>(from, gains, volume, to, n);
    case 3:
        return SumBandsOf<3>(from, gains, volume, to, n);
    default:
        return SumBandsOf<2>(from, gains, volume, to, n);
    }
}

// The bank's groups over count frames of (left, right) pairs: group g's output of moment i is the quad at
// bands + 4 (g count + i). history holds the last four input pairs before pairs[0], oldest first, each twice.
inline __attribute__((always_inline)) void RunEqualizerGroupsBody(EqualizerEffect::Group* groups, const double* history,
                                                                  const double* pairs, double* bands, int count)
{
    constexpr int Back = 4;
    alignas(32) Quad in[Back + QuadChunk];
    alignas(32) Quad between[Back + QuadChunk];
    alignas(32) Quad betweenSecond[Back + QuadChunk]; // the second group's of two side by side
    Quad* out = reinterpret_cast<Quad*>(bands);
    for (int k = 0; k < Back; ++k)
        Load(in[k], history + 4 * k);
    for (int at = 0; at < count; at += QuadChunk) {
        const int n = std::min(QuadChunk, count - at);
        const bool finite = TakePairs(pairs + 2 * at, in + Back, n) && AllFinite(in, Back);
        // The second-order group runs beside the last fourth-order one (see RunTwoSections).
        static_assert(EqualizerEffect::Groups == 4, "the groups are run by name");
        const auto to = [&](int g) { return out + static_cast<ptrdiff_t>(g) * count + at; };
        RunGroup<4>(groups[0], in + Back, between + Back, to(0), n, finite);
        RunGroup<4>(groups[1], in + Back, between + Back, to(1), n, finite);
        RunTwoGroups<4, 2>(groups[2], groups[3], in + Back, between + Back, betweenSecond + Back, to(2), to(3), n,
                           finite);
        // The chunk's last inputs lead the next one's.
        std::copy(in + n, in + n + Back, in);
    }
}

SX_VECTOR_BUILDS(RunEqualizerGroups,
                 (EqualizerEffect::Group * groups, const double* history, const double* pairs, double* bands,
                  int count),
                 (groups, history, pairs, bands, count))

// The bank's output of count frames into sum from its groups' outputs (laid out as RunEqualizerGroups writes them):
// each band scaled by its gain (the last band built by the gain of its own column) and added in the order of the
// bands, low pass first, and the sum scaled by the volume.
inline __attribute__((always_inline)) void SumEqualizerBandsBody(int bands, const double* outputs, const double* gains,
                                                                 double volume, double* sum, int count)
{
    const double* from[EqualizerEffect::Bands];
    for (int k = 0; k < bands; ++k) {
        // Each band's lanes: its group and which half of it, in the order the bands are summed.
        const bool pass = k == 0 || k == bands - 1;
        const int group = pass ? 3 : (k - 1) / 2;
        const int half = pass ? (k == 0 ? 0 : 1) : (k - 1) % 2;
        from[k] = outputs + 4 * static_cast<ptrdiff_t>(group) * count + 2 * half;
    }
    SumBands(bands, from, gains, volume, sum, count);
}

SX_VECTOR_BUILDS(SumEqualizerBands,
                 (int bands, const double* outputs, const double* gains, double volume, double* sum, int count),
                 (bands, outputs, gains, volume, sum, count))

// Moves the bank's input history (see RunEqualizerGroups) on by the count pairs that followed it.
void MoveHistory(double* history, const double* pairs, int count)
{
    constexpr int Back = 4;
    double moved[Back][4];
    for (int k = 0; k < Back; ++k) {
        const int from = count - Back + k;
        const double* pair = from >= 0 ? pairs + 2 * from : history + 4 * (Back + from);
        moved[k][0] = moved[k][2] = pair[0];
        moved[k][1] = moved[k][3] = pair[1];
    }
    std::memcpy(history, moved, sizeof moved);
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

EqualizerEffect::EqualizerEffect()
    : input(Sfx::BlockFloats), sum(Sfx::BlockFloats), bandOutputs(std::make_unique<Moment[]>(Groups * SplitFrames))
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
    ToPairs(frames, n, channels, input.items);
    for (int at = 0; at < n; at += SplitFrames)
        RunBank(input.items + 2 * at, sum.items + 2 * at, std::min(SplitFrames, n - at));
    FromPairs(sum.items, n, channels, processLeft, processRight, frames);
}

void EqualizerEffect::RunBank(const double* pairs, double* out, int n)
{
    RunEqualizerGroups(groups.data(), &history[0][0], pairs, bandOutputs[0].lanes, n);
    SumEqualizerBands(count, bandOutputs[0].lanes, settings->gains.data(), settings->volume, out, n);
    MoveHistory(&history[0][0], pairs, n);
}

Sfx::Effect* CreateEqualizerEffect()
{
    return new (std::nothrow) EqualizerEffect;
}
