#include "engine/IIRFilter.h"

#include "engine/VectorMath.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <numbers>

namespace {

constexpr double Pi = std::numbers::pi;

double Clamp(long double v)
{
    return static_cast<double>(std::clamp<long double>(v, -IIR::OutputLimit, IIR::OutputLimit));
}

// Angle of the i-th Butterworth pole pair of the analogue prototype.
double PoleAngle(int order, int i)
{
    return Pi * (order + 2 * i + 1) / (2.0 * order);
}

} // namespace

double RunSecondOrderCascade(double* x, double* y, const double* b, const double* a, int lastIndex)
{
    double out = 0.0;
    for (int s = 0; s <= lastIndex; ++s) {
        double* xs = x + 3 * s;
        double* ys = y + 3 * s;
        const double* bs = b + 3 * s;
        const double* as = a + 3 * s;
        long double sum = static_cast<long double>(bs[0]) * xs[0] + static_cast<long double>(bs[1]) * xs[1] +
                          static_cast<long double>(bs[2]) * xs[2] - static_cast<long double>(as[1]) * ys[0] -
                          static_cast<long double>(as[2]) * ys[1];
        out = Clamp(sum);
        xs[2] = xs[1];
        xs[1] = xs[0];
        ys[1] = ys[0];
        ys[0] = out;
        if (s < lastIndex)
            x[3 * (s + 1)] = out;
    }
    return out;
}

void RunSecondOrderBlock(float* samples, int stride, int count, double* work, double* x, double* y, const double* b,
                         const double* a, int lastIndex)
{
    for (int i = 0; i < count; ++i)
        work[i] = samples[static_cast<ptrdiff_t>(i) * stride];
    for (int s = 0; s <= lastIndex; ++s) {
        double* xs = x + 3 * s;
        double* ys = y + 3 * s;
        const double b0 = b[3 * s], b1 = b[3 * s + 1], b2 = b[3 * s + 2];
        const double a1 = a[3 * s + 1], a2 = a[3 * s + 2];
        double x1 = xs[1], x2 = xs[2], y1 = ys[0], y2 = ys[1];
        for (int i = 0; i < count; ++i) {
            const double in = work[i];
            const double out =
                std::clamp(b0 * in + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2, -IIR::OutputLimit, IIR::OutputLimit);
            x2 = x1;
            x1 = in;
            y2 = y1;
            y1 = out;
            work[i] = out;
        }
        // The histories as the per-sample routine leaves them.
        xs[0] = xs[1] = x1;
        xs[2] = x2;
        ys[0] = y1;
        ys[1] = y2;
    }
    for (int i = 0; i < count; ++i)
        samples[static_cast<ptrdiff_t>(i) * stride] = static_cast<float>(work[i]);
}

double RunFourthOrderCascade(double* x, double* y, const double* b, const double* a, int lastIndex)
{
    double out = 0.0;
    for (int s = 0; s <= lastIndex; ++s) {
        double* xs = x + 5 * s;
        double* ys = y + 5 * s;
        const double* bs = b + 5 * s;
        const double* as = a + 5 * s;
        long double sum = 0.0L;
        for (int k = 0; k < 5; ++k)
            sum += static_cast<long double>(bs[k]) * xs[k];
        for (int k = 1; k < 5; ++k)
            sum -= static_cast<long double>(as[k]) * ys[k - 1];
        out = Clamp(sum);
        for (int k = 4; k > 0; --k)
            xs[k] = xs[k - 1];
        for (int k = 3; k > 0; --k)
            ys[k] = ys[k - 1];
        ys[0] = out;
        if (s < lastIndex)
            x[5 * (s + 1)] = out;
    }
    return out;
}

int DesignPassSections(int order, double* b, double* a, double cutoff, bool highPass)
{
    const double c = std::min(cutoff, IIR::CutoffCap);
    const double phi = c * Pi / 2.0;
    const double k = highPass ? 1.0 / std::tan(phi) : std::tan(phi);
    const double d = highPass ? -1.0 : 1.0;
    const double k2 = k * k;
    const int sections = order / 2;
    for (int i = 0; i < sections; ++i) {
        const double twoKCos = 2.0 * k * std::cos(PoleAngle(order, i));
        const double g = 1.0 - twoKCos + k2;
        double* bs = b + 3 * i;
        double* as = a + 3 * i;
        bs[0] = k2 / g;
        bs[1] = 2.0 * d * bs[0];
        bs[2] = bs[0];
        as[0] = 1.0;
        as[1] = 2.0 * d * (k2 - 1.0) / g;
        as[2] = (1.0 + twoKCos + k2) / g;
    }
    return sections;
}

void DesignBandSections(int order, double* b, double* a, double lowCutoff, double highCutoff, bool bandPass)
{
    const double w1 = std::min(lowCutoff, IIR::CutoffCap) * Pi;
    const double w2 = std::min(highCutoff, IIR::CutoffCap) * Pi;
    // The cosine of the centre frequency.
    const double c = std::sin(w1 + w2) / (std::sin(w1) + std::sin(w2));
    const double k =
        bandPass ? std::fabs((c - std::cos(w1)) / std::sin(w1)) : std::fabs(std::sin(w1) / (std::cos(w1) - c));
    const double t = k * k;
    for (int i = 0; i < order / 2; ++i) {
        const double u = k * std::cos(PoleAngle(order, i));
        const double w = t + 1.0 - 2.0 * u;
        const double gain = t / w;
        double* bs = b + 5 * i;
        double* as = a + 5 * i;
        if (bandPass) {
            bs[0] = gain;
            bs[1] = 0.0;
            bs[2] = -2.0 * gain;
            bs[3] = 0.0;
            bs[4] = gain;
            as[1] = 4.0 * c * (u - 1.0) / w;
            as[2] = 2.0 * (2.0 * c * c + 1.0 - t) / w;
            as[3] = -4.0 * c * (u + 1.0) / w;
        } else {
            bs[0] = gain;
            bs[1] = -4.0 * c * gain;
            bs[2] = (4.0 * c * c + 2.0) * gain;
            bs[3] = -4.0 * c * gain;
            bs[4] = gain;
            as[1] = 4.0 * c * (u - t) / w;
            as[2] = 2.0 * (t + 2.0 * c * c * t - 1.0) / w;
            as[3] = -4.0 * c * (t + u) / w;
        }
        as[0] = 1.0;
        as[4] = (t + 2.0 * u + 1.0) / w;
    }
}

void DesignPeakSection(double* b, double* a, double centre, double width, double gainDb)
{
    const double g = std::pow(10.0, gainDb * 0.05);
    // The bandwidth scale is 1 / sqrt(G). Written directly it stays defined at 0 dB, where the section
    // becomes an exact pass-through instead of a section of NaNs that would poison the whole stream.
    const double h = 1.0 / std::sqrt(g);
    const double l = h * std::tan(width * Pi / 2.0);
    const double m = l + 1.0;
    const double cosCentre = std::cos(centre * Pi);
    b[0] = (g * l + 1.0) / m;
    b[1] = -2.0 * cosCentre / m;
    b[2] = (1.0 - g * l) / m;
    a[0] = 1.0;
    a[1] = -2.0 * cosCentre / m;
    a[2] = (1.0 - l) / m;
}

// ---- Block runs for two channels ----

namespace {

// Both channels' values of one moment, (left, right), in one vector register.
using Pair = double __attribute__((vector_size(16)));

// Frames per pass of one section: small enough that a section's input and output stay in the first-level cache.
constexpr int PairChunk = 256;

// A section's histories of both channels: inputs x1..xN and outputs y1..yN (newest first).
template <int Order> struct PairState {
    Pair x[Order];
    Pair y[Order];
};

// The extremes of the outputs of one pass, per channel.
struct PairRange {
    Pair high;
    Pair low;
};

template <int Order>
PairState<Order> LoadState(const double* xLeft, const double* yLeft, const double* xRight, const double* yRight, int s)
{
    const int width = Order + 1;
    PairState<Order> state;
    for (int k = 0; k < Order; ++k) {
        state.x[k] = Pair{xLeft[width * s + 1 + k], xRight[width * s + 1 + k]};
        state.y[k] = Pair{yLeft[width * s + k], yRight[width * s + k]};
    }
    return state;
}

// Stores the histories back; x0 holds the last input, as the per-sample run leaves it.
template <int Order>
void StoreState(const PairState<Order>& state, double* xLeft, double* yLeft, double* xRight, double* yRight, int s)
{
    const int width = Order + 1;
    for (int k = 0; k < Order; ++k) {
        xLeft[width * s + 1 + k] = state.x[k][0];
        xRight[width * s + 1 + k] = state.x[k][1];
        yLeft[width * s + k] = state.y[k][0];
        yRight[width * s + k] = state.y[k][1];
    }
    xLeft[width * s] = state.x[0][0];
    xRight[width * s] = state.x[0][1];
}

// The next output of a section from its feed-forward part (every term but the newest output's), clamped or with
// its extremes noted.
template <bool Clamp> Pair Finish(Pair feed, double a1, Pair y1, PairRange& range)
{
    // The one term that depends on the output just made comes last: it alone is on the recursion's path.
    Pair v = feed - a1 * y1;
    if constexpr (Clamp) {
        const Pair limit = {IIR::OutputLimit, IIR::OutputLimit};
        v = v > limit ? limit : v;
        v = v < -limit ? -limit : v;
    } else {
        range.high = v > range.high ? v : range.high;
        range.low = v < range.low ? v : range.low;
    }
    return v;
}

// One section over n frames from `in` to `out`. Clamping each output puts two more operations on the recursion's
// critical path, which halves the speed; so the first pass runs without it and only notes the extremes, and a
// pass whose outputs left the bound is run again, clamped, from the same state (it gives what clamping throughout
// would have given, as no earlier output reached the bound). The histories live in named locals so that they stay
// in registers.
template <bool Clamp>
PairRange RunSectionPairs(const Pair* in, Pair* out, int n, PairState<2>& state, const double* b, const double* a)
{
    PairRange range = {};
    const double b0 = b[0], b1 = b[1], b2 = b[2], a1 = a[1], a2 = a[2];
    Pair x1 = state.x[0], x2 = state.x[1], y1 = state.y[0], y2 = state.y[1];
    for (int i = 0; i < n; ++i) {
        const Pair x0 = in[i];
        const Pair v = Finish<Clamp>(b0 * x0 + b1 * x1 + b2 * x2 - a2 * y2, a1, y1, range);
        x2 = x1, x1 = x0;
        y2 = y1, y1 = v;
        out[i] = v;
    }
    state = {{x1, x2}, {y1, y2}};
    return range;
}

template <bool Clamp>
PairRange RunSectionPairs(const Pair* in, Pair* out, int n, PairState<4>& state, const double* b, const double* a)
{
    PairRange range = {};
    const double b0 = b[0], b1 = b[1], b2 = b[2], b3 = b[3], b4 = b[4];
    const double a1 = a[1], a2 = a[2], a3 = a[3], a4 = a[4];
    Pair x1 = state.x[0], x2 = state.x[1], x3 = state.x[2], x4 = state.x[3];
    Pair y1 = state.y[0], y2 = state.y[1], y3 = state.y[2], y4 = state.y[3];
    for (int i = 0; i < n; ++i) {
        const Pair x0 = in[i];
        // The older outputs first, so that each newer one waits on fewer operations.
        const Pair feed = b0 * x0 + b1 * x1 + b2 * x2 + b3 * x3 + b4 * x4 - a4 * y4 - a3 * y3 - a2 * y2;
        const Pair v = Finish<Clamp>(feed, a1, y1, range);
        x4 = x3, x3 = x2, x2 = x1, x1 = x0;
        y4 = y3, y3 = y2, y2 = y1, y1 = v;
        out[i] = v;
    }
    state = {{x1, x2, x3, x4}, {y1, y2, y3, y4}};
    return range;
}

bool WithinLimit(const PairRange& range)
{
    // Written so that a NaN counts as outside: the clamped pass then runs, as it would have.
    for (int c = 0; c < 2; ++c)
        if (!(range.high[c] <= IIR::OutputLimit && range.low[c] >= -IIR::OutputLimit))
            return false;
    return true;
}

// One section over n frames from `in` to `out`, each output held within OutputLimit, its state moved on.
template <int Order>
void RunSectionHeld(const Pair* in, Pair* out, int n, PairState<Order>& state, const double* b, const double* a)
{
    const PairState<Order> before = state;
    if (!WithinLimit(RunSectionPairs<false>(in, out, n, state, b, a))) {
        state = before;
        RunSectionPairs<true>(in, out, n, state, b, a);
    }
}

// ---- Two sections side by side ----

// Two sections' (left, right) values, the first section's in the low half and the second's in the high half:
// the two recursions are independent (the second runs a chunk behind the first), so one instruction moves both
// on, and each half goes through exactly the operations, in the order, of the section run alone above.
using Quad = double __attribute__((vector_size(32)));

template <int Order> struct QuadState {
    Quad x[Order];
    Quad y[Order];
};

struct QuadRange {
    Quad high;
    Quad low;
};

// Vectors go by reference: passed or returned by value they would take a different calling convention in the
// baseline build than in the AVX ones.
inline __attribute__((always_inline)) void Join(Quad& q, const Pair& low, const Pair& high)
{
    q = Quad{low[0], low[1], high[0], high[1]};
}

inline __attribute__((always_inline)) void Split(const Quad& q, Pair& low, Pair& high)
{
    low = Pair{q[0], q[1]};
    high = Pair{q[2], q[3]};
}

// The feed-forward sum and the recursion of RunSectionPairs, term for term, on both halves.
template <int Order, bool Clamp>
inline __attribute__((always_inline)) QuadRange RunSectionQuads(const Pair* inFirst, const Pair* inSecond,
                                                                Pair* outFirst, Pair* outSecond, int n,
                                                                QuadState<Order>& state, const Quad* b, const Quad* a)
{
    QuadRange range = {};
    Quad x[Order];
    Quad y[Order];
#pragma GCC unroll 4
    for (int k = 0; k < Order; ++k) {
        x[k] = state.x[k];
        y[k] = state.y[k];
    }
    for (int i = 0; i < n; ++i) {
        Quad x0;
        Join(x0, inFirst[i], inSecond[i]);
        Quad feed = b[0] * x0;
#pragma GCC unroll 4
        for (int k = 1; k <= Order; ++k)
            feed += b[k] * x[k - 1];
#pragma GCC unroll 4
        for (int k = Order; k >= 2; --k)
            feed -= a[k] * y[k - 1];
        Quad v = feed - a[1] * y[0];
        if constexpr (Clamp) {
            const Quad limit = {IIR::OutputLimit, IIR::OutputLimit, IIR::OutputLimit, IIR::OutputLimit};
            v = v > limit ? limit : v;
            v = v < -limit ? -limit : v;
        } else {
            range.high = v > range.high ? v : range.high;
            range.low = v < range.low ? v : range.low;
        }
#pragma GCC unroll 4
        for (int k = Order - 1; k > 0; --k) {
            x[k] = x[k - 1];
            y[k] = y[k - 1];
        }
        x[0] = x0;
        y[0] = v;
        Split(v, outFirst[i], outSecond[i]);
    }
#pragma GCC unroll 4
    for (int k = 0; k < Order; ++k) {
        state.x[k] = x[k];
        state.y[k] = y[k];
    }
    return range;
}

// Both sections over n frames, the first from inFirst to outFirst, the second from inSecond to outSecond, each
// output held within OutputLimit as RunSectionHeld holds it: a run whose outputs (in either half) left the bound
// runs again clamped from the same state, which changes nothing in a half that stayed within it.
template <int Order>
inline __attribute__((always_inline)) void
RunSectionsSideBySide(const Pair* inFirst, const Pair* inSecond, Pair* outFirst, Pair* outSecond, int n,
                      PairState<Order>& first, PairState<Order>& second, const double* b, const double* a)
{
    const int width = Order + 1;
    Quad bq[Order + 1];
    Quad aq[Order + 1];
    for (int k = 0; k <= Order; ++k) {
        bq[k] = Quad{b[k], b[k], b[width + k], b[width + k]};
        aq[k] = Quad{a[k], a[k], a[width + k], a[width + k]};
    }
    QuadState<Order> state;
    for (int k = 0; k < Order; ++k) {
        Join(state.x[k], first.x[k], second.x[k]);
        Join(state.y[k], first.y[k], second.y[k]);
    }
    const QuadState<Order> before = state;
    const QuadRange range = RunSectionQuads<Order, false>(inFirst, inSecond, outFirst, outSecond, n, state, bq, aq);
    PairRange low, high;
    Split(range.high, low.high, high.high);
    Split(range.low, low.low, high.low);
    if (!WithinLimit(low) || !WithinLimit(high)) {
        state = before;
        RunSectionQuads<Order, true>(inFirst, inSecond, outFirst, outSecond, n, state, bq, aq);
    }
    for (int k = 0; k < Order; ++k) {
        Split(state.x[k], first.x[k], second.x[k]);
        Split(state.y[k], first.y[k], second.y[k]);
    }
}

// The clones of the side-by-side run: four doubles a vector where the processor has them. The file is built
// without multiply-add contraction, so every clone rounds each product and sum as the baseline does.
SX_VECTOR_CLONES void RunSecondOrderSideBySide(const Pair* inFirst, const Pair* inSecond, Pair* outFirst,
                                               Pair* outSecond, int n, PairState<2>& first, PairState<2>& second,
                                               const double* b, const double* a)
{
    RunSectionsSideBySide<2>(inFirst, inSecond, outFirst, outSecond, n, first, second, b, a);
}

SX_VECTOR_CLONES void RunFourthOrderSideBySide(const Pair* inFirst, const Pair* inSecond, Pair* outFirst,
                                               Pair* outSecond, int n, PairState<4>& first, PairState<4>& second,
                                               const double* b, const double* a)
{
    RunSectionsSideBySide<4>(inFirst, inSecond, outFirst, outSecond, n, first, second, b, a);
}

template <int Order>
void RunSideBySide(const Pair* inFirst, const Pair* inSecond, Pair* outFirst, Pair* outSecond, int n,
                   PairState<Order>& first, PairState<Order>& second, const double* b, const double* a)
{
    if constexpr (Order == 2)
        RunSecondOrderSideBySide(inFirst, inSecond, outFirst, outSecond, n, first, second, b, a);
    else
        RunFourthOrderSideBySide(inFirst, inSecond, outFirst, outSecond, n, first, second, b, a);
}

// Section s alone over the block, a chunk at a time.
template <int Order>
void RunOneSection(double* pairs, int count, double* xLeft, double* yLeft, double* xRight, double* yRight,
                   const double* b, const double* a, int s)
{
    const int width = Order + 1;
    alignas(16) Pair in[PairChunk];
    alignas(16) Pair out[PairChunk];
    PairState<Order> state = LoadState<Order>(xLeft, yLeft, xRight, yRight, s);
    for (int at = 0; at < count; at += PairChunk) {
        const int n = std::min(PairChunk, count - at);
        std::memcpy(in, pairs + 2 * at, sizeof(Pair) * n);
        RunSectionHeld<Order>(in, out, n, state, b + width * s, a + width * s);
        std::memcpy(pairs + 2 * at, out, sizeof(Pair) * n);
    }
    StoreState<Order>(state, xLeft, yLeft, xRight, yRight, s);
}

// Sections s and s + 1 over the block: at each step the first takes chunk k while the second takes chunk k - 1,
// which the first finished at the step before, so the two run side by side; the first chunk of the first and the
// last of the second (and what a short last chunk leaves of the second's) run alone.
template <int Order>
void RunTwoSections(double* pairs, int count, double* xLeft, double* yLeft, double* xRight, double* yRight,
                    const double* b, const double* a, int s)
{
    const int width = Order + 1;
    alignas(32) Pair in[PairChunk];
    alignas(32) Pair between[2][PairChunk];
    alignas(32) Pair out[PairChunk];
    PairState<Order> first = LoadState<Order>(xLeft, yLeft, xRight, yRight, s);
    PairState<Order> second = LoadState<Order>(xLeft, yLeft, xRight, yRight, s + 1);
    const double* b0 = b + width * s;
    const double* a0 = a + width * s;
    const double* b1 = b0 + width;
    const double* a1 = a0 + width;
    const int chunks = (count + PairChunk - 1) / PairChunk;
    for (int k = 0; k <= chunks; ++k) {
        const int nFirst = k < chunks ? std::min(PairChunk, count - k * PairChunk) : 0;
        const int nSecond = k > 0 ? std::min(PairChunk, count - (k - 1) * PairChunk) : 0;
        Pair* made = between[k % 2];
        const Pair* taken = between[(k + 1) % 2];
        if (nFirst > 0)
            std::memcpy(in, pairs + 2 * k * PairChunk, sizeof(Pair) * nFirst);
        const int both = std::min(nFirst, nSecond);
        if (both > 0)
            RunSideBySide<Order>(in, taken, made, out, both, first, second, b0, a0);
        if (nFirst > both)
            RunSectionHeld<Order>(in + both, made + both, nFirst - both, first, b0, a0);
        if (nSecond > both)
            RunSectionHeld<Order>(taken + both, out + both, nSecond - both, second, b1, a1);
        if (nSecond > 0)
            std::memcpy(pairs + 2 * (k - 1) * PairChunk, out, sizeof(Pair) * nSecond);
    }
    StoreState<Order>(first, xLeft, yLeft, xRight, yRight, s);
    StoreState<Order>(second, xLeft, yLeft, xRight, yRight, s + 1);
}

// The sections two by two, and the last alone when their count is odd. Each output depends only on its section's
// inputs and state, so the order in which the sections' chunks are run changes no result.
template <int Order>
void RunCascadePairs(double* pairs, int count, double* xLeft, double* yLeft, double* xRight, double* yRight,
                     const double* b, const double* a, int lastIndex)
{
    if (count <= 0)
        return;
    int s = 0;
    for (; s < lastIndex; s += 2)
        RunTwoSections<Order>(pairs, count, xLeft, yLeft, xRight, yRight, b, a, s);
    if (s == lastIndex)
        RunOneSection<Order>(pairs, count, xLeft, yLeft, xRight, yRight, b, a, s);
}

} // namespace

void RunSecondOrderCascadePairs(double* pairs, int count, double* xLeft, double* yLeft, double* xRight, double* yRight,
                                const double* b, const double* a, int lastIndex)
{
    RunCascadePairs<2>(pairs, count, xLeft, yLeft, xRight, yRight, b, a, lastIndex);
}

void RunFourthOrderCascadePairs(double* pairs, int count, double* xLeft, double* yLeft, double* xRight, double* yRight,
                                const double* b, const double* a, int lastIndex)
{
    RunCascadePairs<4>(pairs, count, xLeft, yLeft, xRight, yRight, b, a, lastIndex);
}
