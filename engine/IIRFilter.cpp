#include "engine/IIRFilter.h"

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

template <int Order>
void RunCascadePairs(double* pairs, int count, double* xLeft, double* yLeft, double* xRight, double* yRight,
                     const double* b, const double* a, int lastIndex)
{
    const int width = Order + 1;
    alignas(16) Pair first[PairChunk];
    alignas(16) Pair second[PairChunk];
    for (int at = 0; at < count; at += PairChunk) {
        const int n = std::min(PairChunk, count - at);
        std::memcpy(first, pairs + 2 * at, sizeof(Pair) * n);
        Pair* from = first;
        Pair* to = second;
        for (int s = 0; s <= lastIndex; ++s) {
            const PairState<Order> before = LoadState<Order>(xLeft, yLeft, xRight, yRight, s);
            PairState<Order> state = before;
            const double* bs = b + width * s;
            const double* as = a + width * s;
            if (!WithinLimit(RunSectionPairs<false>(from, to, n, state, bs, as))) {
                state = before;
                RunSectionPairs<true>(from, to, n, state, bs, as);
            }
            StoreState<Order>(state, xLeft, yLeft, xRight, yRight, s);
            std::swap(from, to);
        }
        std::memcpy(pairs + 2 * at, from, sizeof(Pair) * n);
    }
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
