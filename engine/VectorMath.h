// Float functions for the per-bin loops of the transform and the vocoder: straight-line code without library
// calls or branches, accurate to about a float's rounding, so that a loop of them vectorises (the C
// library's versions cost more than the FFT itself at the usual sizes). Angles are in turns: 1 is a circle.
//
// SX_VECTOR_CLONES before a function builds it for x86-64-v4 (AVX-512), x86-64-v3 (AVX2 and fused multiply-add)
// and the x86-64 baseline, and picks the best one the machine has when the program loads.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

// The choice is made by a resolver that runs while the program is being loaded, before a sanitizer's run-time
// is ready for the instrumented code it would be; sanitizer builds keep the baseline build alone.
// SX_VECTOR_ONLY_V3 or SX_VECTOR_ONLY_BASELINE (the build's SX_VECTOR_WIDTH) leave out the wider builds, so that a
// machine with AVX-512 runs, and measures, what a machine without it runs.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__SANITIZE_THREAD__) &&                \
    !defined(__SANITIZE_ADDRESS__) && !defined(SX_VECTOR_ONLY_BASELINE)
#define SX_VECTOR_CLONING 1
#if defined(SX_VECTOR_ONLY_V3)
#define SX_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define SX_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#endif
#else
#define SX_VECTOR_CLONES
#endif

// SX_VECTOR_BUILDS(Name, (parameters), (arguments)) defines `void Name(parameters)`, which runs the file's
// always-inline `Name##Body(arguments)` built for each build of the vector routines this program holds: a version
// for each, the one RunningBuild names chosen at each call. Routines whose bits a test holds across the builds are
// made so (see BuildPin); the choice costs a load and a branch a call, so a call should do a block's work.
#if defined(SX_VECTOR_CLONING) && !defined(SX_VECTOR_ONLY_V3)
#define SX_VECTOR_VERSION_V4(Name, Parameters, Arguments)                                                              \
    __attribute__((target("arch=x86-64-v4"))) void Name##X86_64_V4 Parameters                                          \
    {                                                                                                                  \
        Name##Body Arguments;                                                                                          \
    }
#define SX_VECTOR_CALL_V4(Name, Arguments)                                                                             \
    case VectorMath::Build::X86_64_V4:                                                                                 \
        return Name##X86_64_V4 Arguments;
#else
#define SX_VECTOR_VERSION_V4(Name, Parameters, Arguments)
#define SX_VECTOR_CALL_V4(Name, Arguments)
#endif
#if defined(SX_VECTOR_CLONING)
#define SX_VECTOR_VERSION_V3(Name, Parameters, Arguments)                                                              \
    __attribute__((target("arch=x86-64-v3"))) void Name##X86_64_V3 Parameters                                          \
    {                                                                                                                  \
        Name##Body Arguments;                                                                                          \
    }
#define SX_VECTOR_CALL_V3(Name, Arguments)                                                                             \
    case VectorMath::Build::X86_64_V3:                                                                                 \
        return Name##X86_64_V3 Arguments;
#else
#define SX_VECTOR_VERSION_V3(Name, Parameters, Arguments)
#define SX_VECTOR_CALL_V3(Name, Arguments)
#endif
#define SX_VECTOR_BUILDS(Name, Parameters, Arguments)                                                                  \
    SX_VECTOR_VERSION_V4(Name, Parameters, Arguments)                                                                  \
    SX_VECTOR_VERSION_V3(Name, Parameters, Arguments)                                                                  \
    void Name##Baseline Parameters                                                                                     \
    {                                                                                                                  \
        Name##Body Arguments;                                                                                          \
    }                                                                                                                  \
    void Name Parameters                                                                                               \
    {                                                                                                                  \
        switch (VectorMath::RunningBuild()) {                                                                          \
            SX_VECTOR_CALL_V4(Name, Arguments)                                                                         \
            SX_VECTOR_CALL_V3(Name, Arguments)                                                                         \
        default:                                                                                                       \
            return Name##Baseline Arguments;                                                                           \
        }                                                                                                              \
    }

namespace VectorMath {

constexpr float TwoPi = 6.28318531f;

// The builds of the vector routines, widest first.
enum class Build { X86_64_V4, X86_64_V3, Baseline };

// "x86-64-v4", "x86-64-v3" or "default" (the baseline).
const char* BuildName(Build build);

// Which build of the SX_VECTOR_CLONES functions this process runs: the widest of those built that the processor
// runs, as the loader's resolver chose it. Any thread.
Build ChosenBuild();
// Its name.
const char* CloneName();

// The builds of the SX_VECTOR_BUILDS routines this program holds that the processor runs, widest first (the first
// is ChosenBuild). Any thread.
std::vector<Build> RunnableBuilds();

// The build the SX_VECTOR_BUILDS routines run: ChosenBuild, unless a BuildPin holds another. Any thread.
Build RunningBuild();

// While it lives, the SX_VECTOR_BUILDS routines run `build` (one of RunnableBuilds) in place of the chosen one, so
// that a test holds the bits each build gives against the others' on one machine; the SX_VECTOR_CLONES ones keep
// the loader's choice. Made and ended on the thread that runs the routines, while no other thread runs them.
class BuildPin {
public:
    explicit BuildPin(Build build);
    ~BuildPin();
    BuildPin(const BuildPin&) = delete;
    BuildPin& operator=(const BuildPin&) = delete;

private:
    int before;
};

// log2 of a positive normal float, to within 1.1e-4: a level in decibels (3.01 log2 of a power) to within
// 0.0004 dB, which is all a level needs, for half the polynomial a float's full precision would take.
inline float Log2(float x)
{
    const auto bits = std::bit_cast<uint32_t>(x);
    // x = 2^e * r with r in [sqrt(1/2), sqrt(2)), where a short polynomial fits log2 r.
    const int32_t e = static_cast<int32_t>(bits - 0x3F3504F3u) >> 23;
    const float u = std::bit_cast<float>(bits - (static_cast<uint32_t>(e) << 23)) - 1.0f;
    // log2(1 + u) as u P(u), fitted over the interval for the least largest error (1.05e-4); exact at u = 0.
    const float p = 1.44176877f + u * (-0.724897298f + u * (0.517359801f + u * -0.329515464f));
    return static_cast<float>(e) + u * p;
}

// The nearest fraction of a count of turns, in -0.5..0.5. Beyond 2^22 turns a float holds nothing finer than
// half turns, so larger counts are taken as whole.
inline float TurnFraction(float turns)
{
    const float t = std::clamp(turns, -4194304.0f, 4194304.0f);
    return t - static_cast<float>(static_cast<int32_t>(t + (t >= 0.0f ? 0.5f : -0.5f)));
}

inline float TurnFraction(double turns)
{
    return static_cast<float>(turns - static_cast<double>(static_cast<int64_t>(turns + (turns >= 0.0 ? 0.5 : -0.5))));
}

// Sine and cosine of an angle of at most half a turn either way: a quarter-turn reduction and two short
// series on the remaining eighth of a turn.
inline void SinCosTurns(float turns, float& sine, float& cosine)
{
    const float scaled = 4.0f * turns;
    const int quadrant = static_cast<int>(scaled + (scaled >= 0.0f ? 0.5f : -0.5f));
    const float x = (turns - 0.25f * static_cast<float>(quadrant)) * TwoPi; // |x| <= pi / 4
    const float x2 = x * x;
    const float s = x * (1.0f + x2 * (-1.0f / 6 + x2 * (1.0f / 120 + x2 * (-1.0f / 5040 + x2 * (1.0f / 362880)))));
    const float c = 1.0f + x2 * (-0.5f + x2 * (1.0f / 24 + x2 * (-1.0f / 720 + x2 * (1.0f / 40320))));
    // Quadrant q turns (s, c) by q quarter turns: 1 gives (c, -s), 2 (-s, -c), 3 (-c, s).
    const bool odd = (quadrant & 1) != 0;
    const float a = odd ? c : s;
    const float b = odd ? s : c;
    sine = (quadrant & 2) != 0 ? -a : a;
    cosine = ((quadrant + 1) & 2) != 0 ? -b : b;
}

// atan2(y, x) in turns, in -0.5..0.5; 0 for (0, 0).
inline float Atan2Turns(float y, float x)
{
    const float ax = x < 0.0f ? -x : x;
    const float ay = y < 0.0f ? -y : y;
    const float big = std::max(ax, ay);
    const float small = std::min(ax, ay);
    const float s = big > 0.0f ? small / big : 0.0f;
    const float t = s * s;
    // atan s for s in [0, 1] as s P(s^2), fitted to within 6e-9 radians.
    const float p =
        0.99999989f +
        t * (-0.33332596f +
             t * (0.19985898f +
                  t * (-0.14161181f +
                       t * (0.10498803f +
                            t * (-0.07234611f + t * (0.03977875f + t * (-0.01440003f + t * 0.00245643f)))))));
    constexpr float quarter = 0.25f;
    float r = s * p * (1.0f / TwoPi); // 0..1/8 turn
    r = ay > ax ? quarter - r : r;
    r = x < 0.0f ? 2.0f * quarter - r : r;
    return y < 0.0f ? -r : r;
}

} // namespace VectorMath
