#include "formats/SampleConvert.h"

#include "engine/VectorMath.h"

// GCC keeps the clipping selects as branches (and the loops scalar) while it must assume that a floating-point
// comparison may trap. Nothing here runs with traps enabled, and the encoders clear the flags they leave, so this
// file lets it assume otherwise. (Clang assumes so by default.) The setting ends with the file, so that it never
// reaches the files compiled after it in the same unit.
//
// GCC does not inline a function that does floating-point arithmetic under other floating-point settings into
// these loops: each conversion calls it once a sample, out of line. So every value function the loops call is
// defined below, and none comes from a header (whose functions were compiled where it was first included).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC push_options
#pragma GCC optimize("no-trapping-math")
#endif

// The copying decoders are the read path of every mapped file and are bound by the division each sample takes
// (the exact s / full scale, which a multiplication by the reciprocal would miss in the last bit). GCC builds them
// twice, for the baseline processor and for AVX2, whose divisions take twice the samples; the loader picks the one
// the processor runs. Sanitizer builds keep one copy: the loader calls a clone's resolver before the sanitizer's
// runtime exists, and an instrumented resolver crashes there.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__) &&                \
    !defined(__SANITIZE_ADDRESS__)
#define SX_DECODER_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define SX_DECODER_CLONES
#endif

#include "platform/system/ByteOrder.h"

#include <cfenv>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace {

// Conversions run in passes over a fixed number of samples. Each pass first copies its stored samples into a local
// array, so the loop that converts reads memory nothing else writes: the compiler then turns it into vector code
// even at the default optimisation level (where it leaves loops of unknown length scalar), and the growing or
// shrinking output cannot overwrite input that was not read yet.
constexpr int Chunk = 256;

struct Bytes3 {
    uint8_t b[3];
};

// One pass: `n` values (at most Chunk) converted from `in` to `out`. A whole pass has a length the compiler knows.
// Packed 24-bit samples are first gathered into 32-bit values in a loop of their own: a loop that gathers three bytes
// a sample stays scalar on the baseline processor, and the conversion with it.
template <class In, class Out, class Fn>
[[gnu::always_inline]] inline void ConvertPass(const In* in, Out* out, int n, Fn convert)
{
    if constexpr (std::is_same_v<In, Bytes3>) {
        int32_t top[Chunk];
        for (int k = 0; k < n; ++k)
            top[k] = static_cast<int32_t>(SxSys::GetLe24(in[k].b) << 8);
        ConvertPass(top, out, n, convert);
    } else if (n == Chunk) {
        for (int k = 0; k < Chunk; ++k)
            out[k] = convert(in[k]);
    } else {
        for (int k = 0; k < n; ++k)
            out[k] = convert(in[k]);
    }
}

// Stored samples narrower than their result: passes go from the end of the buffer to its start.
template <class In, class Out, class Fn> [[gnu::always_inline]] inline void Widen(void* buffer, int count, Fn convert)
{
    static_assert(sizeof(In) <= sizeof(Out));
    auto* const base = static_cast<unsigned char*>(buffer);
    for (int end = count; end > 0;) {
        const int n = end < Chunk ? end : Chunk;
        const int start = end - n;
        In in[Chunk];
        std::memcpy(in, base + static_cast<size_t>(start) * sizeof(In), static_cast<size_t>(n) * sizeof(In));
        Out* const out = reinterpret_cast<Out*>(base) + start;
        ConvertPass(in, out, n, convert);
        end = start;
    }
}

// Stored samples from one buffer into floats in another, from the start to the end: one pass over the source.
template <class In, class Fn>
[[gnu::always_inline]] inline void Copy(const void* source, float* target, int count, Fn convert)
{
    const auto* const base = static_cast<const unsigned char*>(source);
    for (int start = 0; start < count; start += Chunk) {
        const int n = count - start < Chunk ? count - start : Chunk;
        In in[Chunk];
        std::memcpy(in, base + static_cast<size_t>(start) * sizeof(In), static_cast<size_t>(n) * sizeof(In));
        float* const out = target + start;
        ConvertPass(in, out, n, convert);
    }
}

// Results narrower than the floats they come from: passes go from the start of the buffer to its end.
template <class In, class Out, class Fn> [[gnu::always_inline]] inline void Narrow(void* buffer, int count, Fn convert)
{
    static_assert(sizeof(Out) <= sizeof(In));
    auto* const base = static_cast<unsigned char*>(buffer);
    for (int start = 0; start < count; start += Chunk) {
        const int n = count - start < Chunk ? count - start : Chunk;
        In in[Chunk];
        std::memcpy(in, base + static_cast<size_t>(start) * sizeof(In), static_cast<size_t>(n) * sizeof(In));
        Out* const out = reinterpret_cast<Out*>(base) + start;
        ConvertPass(in, out, n, convert);
    }
}

// The clipping module: above 1.0 full scale, -1.0..1.0 scaled and rounded to nearest with ties to even, below -1.0
// and NaN -(full + 1). The product is formed in double, where it is exact, and rounded by adding and removing 2^52
// (exact for magnitudes below 2^52, and a form the compiler vectorises, unlike a call to rint).
template <int Full> inline int32_t ClipRound(float x)
{
    const bool low = !(x >= -1.0f);
    float c = x > 1.0f ? 1.0f : x;
    c = low ? -1.0f : c;
    const double y = static_cast<double>(c) * Full;
    const double magnitude = (std::fabs(y) + 4503599627370496.0) - 4503599627370496.0;
    const int32_t v = static_cast<int32_t>(std::copysign(magnitude, y));
    return low ? -(Full + 1) : v;
}

void ClearFloatExceptions()
{
    std::feclearexcept(FE_ALL_EXCEPT);
}

// G.711 expansions, one table entry per code.
constexpr float MuLawValue(int code)
{
    const int b = ~code & 0xFF;
    const int segment = (b >> 4) & 7;
    const int mantissa = b & 15;
    const int magnitude = mantissa * (2 << segment) + 32 * ((1 << segment) - 1);
    const float value = static_cast<float>(magnitude) / 8192.0f;
    return (b & 0x80) ? -value : value;
}

constexpr float ALawValue(int code)
{
    const int b = code ^ 0x55;
    const int segment = (b >> 4) & 7;
    const int mantissa = b & 15;
    const int magnitude = segment == 0 ? 2 * mantissa + 1 : (2 * mantissa + 33) << (segment - 1);
    const float value = static_cast<float>(magnitude) / 4096.0f;
    return (b & 0x80) ? value : -value;
}

template <class F> struct Table256 {
    float v[256];
    constexpr explicit Table256(F f) : v()
    {
        for (int i = 0; i < 256; ++i)
            v[i] = f(i);
    }
};

constexpr Table256 MuLawTable(MuLawValue);
constexpr Table256 ALawTable(ALawValue);

constexpr uint8_t ReversedByte(int b)
{
    int r = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1 << i))
            r |= 0x80 >> i;
    return static_cast<uint8_t>(r);
}

struct ReverseTable {
    uint8_t v[256];
    constexpr ReverseTable() : v()
    {
        for (int i = 0; i < 256; ++i)
            v[i] = ReversedByte(i);
    }
};
constexpr ReverseTable Reversed;

uint8_t MuLawCode(float x)
{
    // v = x x 8192 truncated; magnitudes past 8159 all give the largest code, so clamp before converting.
    const float y = x * 8192.0f;
    int v;
    if (y >= 16384.0f)
        v = 16384;
    else if (y <= -16384.0f)
        v = -16384;
    else if (y == y)
        v = static_cast<int>(y);
    else
        v = 0;
    const int m = v < 0 ? -v : v;
    int code;
    if (m > 8159) {
        code = 0;
    } else {
        static constexpr int limits[8] = {32, 96, 224, 480, 992, 2016, 4064, 8160};
        static constexpr int offsets[8] = {0, 32, 96, 224, 480, 992, 2016, 4064};
        int i = 0;
        while (m >= limits[i])
            ++i;
        const int segment = 7 - i;
        const int step = 2 << i;
        code = segment * 16 + (15 - (m - offsets[i]) / step);
    }
    if (v >= 0)
        code |= 0x80;
    return static_cast<uint8_t>(code);
}

uint8_t ALawCode(float x)
{
    const float y = x * 4096.0f;
    int v;
    if (y >= 8192.0f)
        v = 8192;
    else if (y <= -8193.0f)
        v = -8193;
    else if (y == y)
        v = static_cast<int>(y);
    else
        v = 0;
    int m = v >= 0 ? v : -v - 1;
    int code;
    if (m < 64) {
        code = m >> 1;
    } else {
        int segment = 1;
        while (m >= 64) {
            m >>= 1;
            ++segment;
        }
        code = segment > 7 ? 0x7F : segment * 16 + ((m >> 1) & 15);
    }
    if (v >= 0)
        code |= 0x80;
    return static_cast<uint8_t>(code ^ 0x55);
}

// ---- decoding ----

// Each decoding conversion once, for the in-place and the copying form.
constexpr auto Int8Value = [](int8_t s) { return static_cast<float>(s) / 127.0f; };
constexpr auto Int16Value = [](int16_t s) { return static_cast<float>(s) / 32767.0f; };
constexpr auto Uint8Value = [](uint8_t u) { return static_cast<float>(u) * (1.0f / 127.0f) - 128.0f / 127.0f; };
constexpr auto Uint16Value = [](uint16_t u) { return static_cast<float>(static_cast<int32_t>(u) - 32768) / 32767.0f; };
constexpr auto Pcm12Value = [](uint16_t w) {
    return static_cast<float>(static_cast<int16_t>(static_cast<uint16_t>(w << 4))) / 32767.0f;
};
constexpr auto Pcmu12Value = [](uint16_t w) {
    return static_cast<float>(static_cast<int32_t>(static_cast<uint16_t>(w << 4)) - 32768) / 32767.0f;
};
// A pass brings the three bytes to the top of a 32-bit value (see ConvertPass); dividing by 2,147,483,392
// (= 8388607 x 256, exact in float) gives the correctly rounded s / 8388607.
constexpr auto Pcm24Value = [](int32_t top) { return static_cast<float>(top) / 2147483392.0f; };
constexpr auto Int32Value = [](int32_t s) { return static_cast<float>(static_cast<double>(s) / 2147483647.0); };
constexpr auto FloatValue = [](float x) { return x; };
constexpr auto DoubleValue = [](double d) { return static_cast<float>(d); };
constexpr auto MuLawValueOf = [](uint8_t b) { return MuLawTable.v[b]; };
constexpr auto ALawValueOf = [](uint8_t b) { return ALawTable.v[b]; };
constexpr auto IsdnALawValueOf = [](uint8_t b) { return ALawTable.v[Reversed.v[b]]; };

} // namespace

float Int16SampleValue(int16_t s)
{
    return Int16Value(s);
}

void Int8ToFloat(void* buffer, int count)
{
    Widen<int8_t, float>(buffer, count, Int8Value);
}

void Uint8ToFloat(void* buffer, int count)
{
    Widen<uint8_t, float>(buffer, count, Uint8Value);
}

void Int16ToFloat(void* buffer, int count)
{
    Widen<int16_t, float>(buffer, count, Int16Value);
}

void Uint16ToFloat(void* buffer, int count)
{
    Widen<uint16_t, float>(buffer, count, Uint16Value);
}

void Pcm12ToFloat(void* buffer, int count)
{
    Widen<uint16_t, float>(buffer, count, Pcm12Value);
}

void Pcmu12ToFloat(void* buffer, int count)
{
    Widen<uint16_t, float>(buffer, count, Pcmu12Value);
}

void Pcm24ToFloat(void* buffer, int count)
{
    Widen<Bytes3, float>(buffer, count, Pcm24Value);
}

void Int32ToFloat(void* buffer, int count)
{
    Widen<int32_t, float>(buffer, count, Int32Value);
}

void FloatToFloat(void*, int) {}

void DoubleToFloat(void* buffer, int count)
{
    Narrow<double, float>(buffer, count, DoubleValue);
}

SX_DECODER_CLONES void Int8ToFloatCopy(const void* source, float* target, int count)
{
    Copy<int8_t>(source, target, count, Int8Value);
}

SX_DECODER_CLONES void Uint8ToFloatCopy(const void* source, float* target, int count)
{
    Copy<uint8_t>(source, target, count, Uint8Value);
}

SX_DECODER_CLONES void Int16ToFloatCopy(const void* source, float* target, int count)
{
    Copy<int16_t>(source, target, count, Int16Value);
}

SX_DECODER_CLONES void Int16BeToFloatCopy(const void* source, float* target, int count)
{
    Copy<uint16_t>(source, target, count,
                   [](uint16_t v) { return Int16Value(static_cast<int16_t>(SxSys::Swap16(v))); });
}

SX_DECODER_CLONES void Uint16ToFloatCopy(const void* source, float* target, int count)
{
    Copy<uint16_t>(source, target, count, Uint16Value);
}

SX_DECODER_CLONES void Pcm12ToFloatCopy(const void* source, float* target, int count)
{
    Copy<uint16_t>(source, target, count, Pcm12Value);
}

SX_DECODER_CLONES void Pcmu12ToFloatCopy(const void* source, float* target, int count)
{
    Copy<uint16_t>(source, target, count, Pcmu12Value);
}

SX_DECODER_CLONES void Pcm24ToFloatCopy(const void* source, float* target, int count)
{
    Copy<Bytes3>(source, target, count, Pcm24Value);
}

SX_DECODER_CLONES void Int32ToFloatCopy(const void* source, float* target, int count)
{
    Copy<int32_t>(source, target, count, Int32Value);
}

SX_DECODER_CLONES void FloatToFloatCopy(const void* source, float* target, int count)
{
    Copy<float>(source, target, count, FloatValue);
}

SX_DECODER_CLONES void DoubleToFloatCopy(const void* source, float* target, int count)
{
    Copy<double>(source, target, count, DoubleValue);
}

// ---- encoding ----

// Out-of-range input to the clipping encoders can leave floating-point exception flags raised; they are
// cleared before returning so that they never surface in a later, unrelated check.
template <typename Out, typename F> void NarrowClipped(void* buffer, int count, F f)
{
    if (count <= 0)
        return;
    Narrow<float, Out>(buffer, count, f);
    ClearFloatExceptions();
}

void FloatToInt8(void* buffer, int count)
{
    NarrowClipped<int8_t>(buffer, count, [](float x) { return static_cast<int8_t>(ClipRound<127>(x)); });
}

void FloatToUint8(void* buffer, int count)
{
    NarrowClipped<uint8_t>(buffer, count, [](float x) { return static_cast<uint8_t>(ClipRound<127>(x) - 128); });
}

void FloatToInt16(void* buffer, int count)
{
    NarrowClipped<int16_t>(buffer, count, [](float x) { return static_cast<int16_t>(ClipRound<32767>(x)); });
}

SX_VECTOR_CLONES void FloatToInt16Be(void* buffer, int count)
{
    NarrowClipped<uint16_t>(buffer, count, [](float x) {
        return SxSys::Swap16(static_cast<uint16_t>(static_cast<int16_t>(ClipRound<32767>(x))));
    });
}

void FloatToUint16(void* buffer, int count)
{
    NarrowClipped<uint16_t>(buffer, count, [](float x) { return static_cast<uint16_t>(ClipRound<32767>(x) - 32768); });
}

void FloatToPcm12(void* buffer, int count)
{
    Narrow<float, uint16_t>(buffer, count, [](float x) {
        const int32_t v = x >= 1.0f   ? 32767
                          : x > -1.0f ? static_cast<int32_t>(static_cast<double>(x) * 32767.0)
                                      : -32768;
        return static_cast<uint16_t>(v >> 4);
    });
}

void FloatToPcmu12(void* buffer, int count)
{
    Narrow<float, uint16_t>(buffer, count, [](float x) {
        const int32_t v = x >= 1.0f   ? 65535
                          : x > -1.0f ? static_cast<int32_t>(static_cast<double>(x) * 32767.0 + 32768.0)
                                      : 0;
        return static_cast<uint16_t>(v >> 4);
    });
}

void FloatToPcm24(void* buffer, int count)
{
    NarrowClipped<Bytes3>(buffer, count, [](float x) {
        Bytes3 stored;
        SxSys::PutLe24(stored.b, static_cast<uint32_t>(ClipRound<8388607>(x)));
        return stored;
    });
}

void FloatToInt32(void* buffer, int count)
{
    Narrow<float, int32_t>(buffer, count, [](float x) {
        return x >= 1.0f   ? int32_t{2147483647}
               : x > -1.0f ? static_cast<int32_t>(static_cast<double>(x) * 2147483648.0)
                           : int32_t{-2147483647 - 1};
    });
}

void FloatToDouble(void* buffer, int count)
{
    Widen<float, double>(buffer, count, [](float x) { return static_cast<double>(x); });
}

// ---- G.711 ----

void MuLawToFloat(void* buffer, int count)
{
    Widen<uint8_t, float>(buffer, count, MuLawValueOf);
}

void FloatToMuLaw(void* buffer, int count)
{
    Narrow<float, uint8_t>(buffer, count, MuLawCode);
}

void ALawToFloat(void* buffer, int count)
{
    Widen<uint8_t, float>(buffer, count, ALawValueOf);
}

void FloatToALaw(void* buffer, int count)
{
    Narrow<float, uint8_t>(buffer, count, ALawCode);
}

void IsdnALawToFloat(void* buffer, int count)
{
    Widen<uint8_t, float>(buffer, count, IsdnALawValueOf);
}

void FloatToIsdnALaw(void* buffer, int count)
{
    Narrow<float, uint8_t>(buffer, count, [](float x) { return Reversed.v[ALawCode(x)]; });
}

// ---- bytes and words ----

void SwapByteOrder(const void* source, void* destination, int width, int count)
{
    if (count <= 0 || width <= 1) {
        if (count > 0 && width == 1 && source != destination)
            std::memmove(destination, source, static_cast<size_t>(count));
        return;
    }
    const auto* in = static_cast<const unsigned char*>(source);
    auto* out = static_cast<unsigned char*>(destination);
    if (width == 2) {
        for (int i = 0; i < count; ++i) {
            uint16_t v;
            std::memcpy(&v, in + 2 * static_cast<size_t>(i), 2);
            v = SxSys::Swap16(v);
            std::memcpy(out + 2 * static_cast<size_t>(i), &v, 2);
        }
    } else if (width == 4) {
        for (int i = 0; i < count; ++i) {
            uint32_t v;
            std::memcpy(&v, in + 4 * static_cast<size_t>(i), 4);
            v = SxSys::Swap32(v);
            std::memcpy(out + 4 * static_cast<size_t>(i), &v, 4);
        }
    } else {
        // Any other width: byte i trades places with byte width-1-i; the middle byte of an odd width stays.
        unsigned char sample[64];
        const size_t w = static_cast<size_t>(width);
        for (int i = 0; i < count; ++i) {
            const unsigned char* from = in + w * static_cast<size_t>(i);
            unsigned char* to = out + w * static_cast<size_t>(i);
            if (w <= sizeof sample) {
                std::memcpy(sample, from, w);
                for (size_t k = 0; k < w; ++k)
                    to[k] = sample[w - 1 - k];
            } else {
                if (from != to)
                    std::memmove(to, from, w);
                for (size_t k = 0; k < w / 2; ++k) {
                    const unsigned char t = to[k];
                    to[k] = to[w - 1 - k];
                    to[w - 1 - k] = t;
                }
            }
        }
    }
}

void ReverseBits(const void* source, void* destination, int count)
{
    const auto* in = static_cast<const uint8_t*>(source);
    auto* out = static_cast<uint8_t*>(destination);
    for (int i = 0; i < count; ++i)
        out[i] = Reversed.v[in[i]];
}

void SignedToUnsigned8(const void* source, void* destination, int count)
{
    const auto* in = static_cast<const uint8_t*>(source);
    auto* out = static_cast<uint8_t*>(destination);
    for (int i = 0; i < count; ++i)
        out[i] = static_cast<uint8_t>(in[i] - 128);
}

void SignedToUnsigned16(const void* source, void* destination, int count)
{
    const auto* in = static_cast<const unsigned char*>(source);
    auto* out = static_cast<unsigned char*>(destination);
    for (int i = 0; i < count; ++i) {
        uint16_t v;
        std::memcpy(&v, in + 2 * static_cast<size_t>(i), 2);
        v = static_cast<uint16_t>(v - 32768);
        std::memcpy(out + 2 * static_cast<size_t>(i), &v, 2);
    }
}

// ---- integer helpers ----

int MulDiv(int a, int b, int c)
{
    if (c == 0)
        return 0;
    const int64_t product = static_cast<int64_t>(a) * b;
    if (c == -1)
        return static_cast<int>(static_cast<uint64_t>(0) - static_cast<uint64_t>(product));
    return static_cast<int>(product / c);
}

int MulDivRound(int a, int b, int c)
{
    if (c == 0)
        return 0;
    // The doubling happens in 32 bits (wrapping, as the contract allows only |a| <= 2^30).
    const int32_t twice = static_cast<int32_t>(static_cast<uint32_t>(a) * 2u);
    const int64_t product = static_cast<int64_t>(twice) * b;
    const int64_t quotient = c == -1 ? static_cast<int64_t>(0 - static_cast<uint64_t>(product)) : product / c;
    return static_cast<int>((quotient + 1) >> 1);
}

int RoundToInt(double x)
{
    if (!(x > -2147483648.5 && x < 2147483647.5))
        return x > 0 ? 2147483647 : -2147483647 - 1;
    return static_cast<int>(std::nearbyint(x));
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC pop_options
#endif
