// Sample conversions: the documented edge values, exact agreement with the division and rounding rules over whole
// value ranges, in-place work at lengths around the internal pass size, and the byte helpers.
#include "formats/SampleConvert.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

// Room for n floats (or doubles) whatever is stored at the start.
std::vector<float> Room(size_t n)
{
    return std::vector<float>(2 * n + 2, 12345.0f);
}

template <class T> std::vector<float> Decode(const std::vector<T>& stored, void (*fn)(void*, int))
{
    std::vector<float> buffer = Room(stored.size());
    std::memcpy(buffer.data(), stored.data(), stored.size() * sizeof(T));
    fn(buffer.data(), static_cast<int>(stored.size()));
    buffer.resize(stored.size());
    return buffer;
}

template <class T> std::vector<T> Encode(const std::vector<float>& values, void (*fn)(void*, int))
{
    std::vector<float> buffer = Room(values.size());
    std::memcpy(buffer.data(), values.data(), values.size() * sizeof(float));
    fn(buffer.data(), static_cast<int>(values.size()));
    std::vector<T> out(values.size());
    std::memcpy(out.data(), buffer.data(), values.size() * sizeof(T));
    return out;
}

// The clipping rule with the product and its rounding done in long double (exact for every float input).
int32_t ClipReference(float x, int32_t full)
{
    if (x > 1.0f)
        return full;
    if (x >= -1.0f)
        return static_cast<int32_t>(std::nearbyintl(static_cast<long double>(x) * full));
    return -(full + 1);
}

// Values that probe the rounding: random ones, and ones whose product lands next to a half.
std::vector<float> Probes(int32_t full)
{
    std::mt19937 random(full);
    std::uniform_real_distribution<float> any(-1.2f, 1.2f);
    std::vector<float> values;
    for (int i = 0; i < 20000; ++i)
        values.push_back(any(random));
    std::uniform_int_distribution<int32_t> step(-full, full - 1);
    for (int i = 0; i < 20000; ++i) {
        const float half = static_cast<float>((step(random) + 0.5L) / full);
        values.push_back(half);
        values.push_back(std::nextafter(half, 2.0f));
        values.push_back(std::nextafter(half, -2.0f));
    }
    for (float v : {0.0f, -0.0f, 1.0f, -1.0f, 1e-30f, -1e-30f, 1e30f, -1e30f, std::numeric_limits<float>::infinity(),
                    -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()})
        values.push_back(v);
    return values;
}

} // namespace

TEST(SampleConvert, EdgeValues)
{
    EXPECT_EQ(Encode<int16_t>({1.0f, 1.0001f, -1.0f, -1.0001f, 0.5f}, FloatToInt16),
              (std::vector<int16_t>{32767, 32767, -32767, -32768, 16384}));
    EXPECT_EQ(Encode<uint8_t>({0.0f, -1.0f, 1.0f}, FloatToUint8), (std::vector<uint8_t>{128, 1, 255}));
    EXPECT_EQ(Encode<int32_t>({1.0f, -1.0f}, FloatToInt32), (std::vector<int32_t>{2147483647, -2147483647 - 1}));

    std::vector<float> buffer = {-1.5f};
    FloatToPcm24(buffer.data(), 1);
    const auto* bytes = reinterpret_cast<const uint8_t*>(buffer.data());
    EXPECT_EQ(bytes[0], 0x00);
    EXPECT_EQ(bytes[1], 0x00);
    EXPECT_EQ(bytes[2], 0x80);

    EXPECT_FLOAT_EQ(Decode<int16_t>({-32768}, Int16ToFloat)[0], -1.0000305f);
    const std::vector<uint8_t> top = {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80};
    std::vector<float> pcm24 = Room(2);
    std::memcpy(pcm24.data(), top.data(), top.size());
    Pcm24ToFloat(pcm24.data(), 2);
    EXPECT_EQ(pcm24[0], 1.0f);
    EXPECT_EQ(pcm24[1], std::nextafter(-1.0f, -2.0f)); // -1.00000012

    EXPECT_EQ(Encode<uint8_t>({0.0f, -0.0001f, -0.001f, 1.0f, -1.0f}, FloatToMuLaw),
              (std::vector<uint8_t>{0xFF, 0xFF, 0x7B, 0x80, 0x00}));
    EXPECT_EQ(Decode<uint8_t>({0x80}, MuLawToFloat)[0], 7904.0f / 8192.0f);
    EXPECT_EQ(Encode<uint8_t>({1.0f, -1.0f, 0.0f}, FloatToALaw), (std::vector<uint8_t>{0xAA, 0x2A, 0xD5}));

    uint8_t three[3] = {1, 2, 3};
    SwapByteOrder(three, three, 3, 1);
    EXPECT_EQ(three[0], 3);
    EXPECT_EQ(three[1], 2);
    EXPECT_EQ(three[2], 1);

    EXPECT_EQ(MulDivRound(7, 1, 2), 4);
    EXPECT_EQ(MulDivRound(-7, 1, 2), -3);
    EXPECT_EQ(MulDiv(7, 1, 2), 3);
    EXPECT_EQ(MulDiv(-7, 1, 2), -3);
    EXPECT_EQ(MulDiv(1 << 30, 8, 16), 1 << 29); // the product needs 64 bits
    EXPECT_EQ(MulDiv(5, 5, 0), 0);
    EXPECT_EQ(RoundToInt(2.5), 2);
    EXPECT_EQ(RoundToInt(3.5), 4);
    EXPECT_EQ(RoundToInt(-2.5), -2);
    EXPECT_EQ(RoundToInt(-2.6), -3);
}

TEST(SampleConvert, ZeroAndFullBlocks)
{
    std::vector<float> untouched = {0.25f, -0.5f};
    FloatToInt16(untouched.data(), 0);
    EXPECT_EQ(untouched, (std::vector<float>{0.25f, -0.5f}));

    std::vector<float> ramp(65536);
    for (int i = 0; i < 65536; ++i)
        ramp[i] = static_cast<float>(i - 32768) / 32767.0f;
    const std::vector<int16_t> out = Encode<int16_t>(ramp, FloatToInt16);
    for (int i = 0; i < 65536; ++i)
        ASSERT_EQ(out[i], i == 0 ? -32768 : i - 32768) << i;
}

// Every stored value decodes exactly as the division rule says (not as a multiplication by the reciprocal, which
// differs in the last bit for some 16-bit values), and the in-place widening keeps every position right at lengths
// around the pass size.
TEST(SampleConvert, DecodersFollowTheDivisionRuleEverywhere)
{
    std::vector<int16_t> all16(65536);
    for (int i = 0; i < 65536; ++i)
        all16[i] = static_cast<int16_t>(i - 32768);
    const std::vector<float> f16 = Decode(all16, Int16ToFloat);
    std::vector<uint16_t> u16(65536);
    for (int i = 0; i < 65536; ++i)
        u16[i] = static_cast<uint16_t>(i);
    const std::vector<float> fu16 = Decode(u16, Uint16ToFloat);
    const std::vector<float> f12 = Decode(u16, Pcm12ToFloat);
    const std::vector<float> fu12 = Decode(u16, Pcmu12ToFloat);
    for (int i = 0; i < 65536; ++i) {
        ASSERT_EQ(f16[i], static_cast<float>(i - 32768) / 32767.0f) << i;
        // The one sample the display's summary decodes by itself.
        ASSERT_EQ(Int16SampleValue(static_cast<int16_t>(i - 32768)), f16[i]) << i;
        ASSERT_EQ(fu16[i], static_cast<float>(i - 32768) / 32767.0f) << i;
        const int shifted = static_cast<uint16_t>(i << 4);
        ASSERT_EQ(f12[i], static_cast<float>(static_cast<int16_t>(shifted)) / 32767.0f) << i;
        ASSERT_EQ(fu12[i], static_cast<float>(shifted - 32768) / 32767.0f) << i;
    }

    std::vector<int8_t> all8(256);
    std::vector<uint8_t> allu8(256);
    for (int i = 0; i < 256; ++i) {
        all8[i] = static_cast<int8_t>(i - 128);
        allu8[i] = static_cast<uint8_t>(i);
    }
    const std::vector<float> f8 = Decode(all8, Int8ToFloat);
    const std::vector<float> fu8 = Decode(allu8, Uint8ToFloat);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(f8[i], static_cast<float>(i - 128) / 127.0f);
        ASSERT_EQ(fu8[i], static_cast<float>(i) * (1.0f / 127.0f) - 128.0f / 127.0f);
    }

    // 24-bit: all values, one block at a time.
    std::vector<uint8_t> packed(3 * 65536);
    for (int high = 0; high < 256; ++high) {
        for (int i = 0; i < 65536; ++i) {
            packed[3 * i] = static_cast<uint8_t>(i);
            packed[3 * i + 1] = static_cast<uint8_t>(i >> 8);
            packed[3 * i + 2] = static_cast<uint8_t>(high);
        }
        std::vector<float> out = Room(65536);
        std::memcpy(out.data(), packed.data(), packed.size());
        Pcm24ToFloat(out.data(), 65536);
        for (int i = 0; i < 65536; ++i) {
            const int32_t s = static_cast<int32_t>(static_cast<uint32_t>(high << 16 | i) << 8) >> 8;
            ASSERT_EQ(out[i], static_cast<float>(s) / 8388607.0f) << s;
        }
    }

    for (int n : {1, 3, 255, 256, 257, 1000}) {
        std::vector<int16_t> part(all16.begin() + 1000, all16.begin() + 1000 + n);
        const std::vector<float> f = Decode(part, Int16ToFloat);
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(f[i], static_cast<float>(part[i]) / 32767.0f) << n << " " << i;
        std::vector<int32_t> wide(n);
        for (int i = 0; i < n; ++i)
            wide[i] = (i - n / 2) * 40000 + (i % 2 ? 2147000000 : 0);
        const std::vector<float> f32 = Decode(wide, Int32ToFloat);
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(f32[i], static_cast<float>(wide[i] / 2147483647.0)) << n << " " << i;
    }
}

// The copying decoders (the read path of mapped files) give bit for bit what the in-place ones give (with the swap
// before them for big-endian data), over every 16-bit pattern and at lengths around the pass size, and leave their
// source as it was.
TEST(SampleConvert, CopyingDecodersGiveWhatTheInPlaceOnesGive)
{
    struct Pair {
        const char* name;
        int width;
        void (*inPlace)(void*, int);
        void (*copying)(const void*, float*, int);
    };
    const Pair pairs[] = {
        {"int8", 1, Int8ToFloat, Int8ToFloatCopy},
        {"uint8", 1, Uint8ToFloat, Uint8ToFloatCopy},
        {"int16", 2, Int16ToFloat, Int16ToFloatCopy},
        {"uint16", 2, Uint16ToFloat, Uint16ToFloatCopy},
        {"pcm12", 2, Pcm12ToFloat, Pcm12ToFloatCopy},
        {"pcmu12", 2, Pcmu12ToFloat, Pcmu12ToFloatCopy},
        {"pcm24", 3, Pcm24ToFloat, Pcm24ToFloatCopy},
        {"int32", 4, Int32ToFloat, Int32ToFloatCopy},
        {"float", 4, FloatToFloat, FloatToFloatCopy},
        {"double", 8, DoubleToFloat, DoubleToFloatCopy},
        // Big-endian 16-bit: what swapping and then decoding in place gives.
        {"int16 big-endian", 2,
         [](void* b, int n) {
             SwapByteOrder(b, b, 2, n);
             Int16ToFloat(b, n);
         },
         Int16BeToFloatCopy},
    };
    // Every 16-bit pattern, then the same patterns spread over wider samples by a fixed scramble.
    std::vector<uint8_t> bytes(8 * 65536);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i % 2 ? (i / 2) >> 8 : i / 2) ^ static_cast<uint8_t>((i / 131072) * 0x5B);
    const std::vector<uint8_t> original = bytes;
    for (const Pair& pair : pairs) {
        SCOPED_TRACE(pair.name);
        for (int n : {1, 255, 256, 257, 65536}) {
            std::vector<float> inPlace = Room(static_cast<size_t>(n) * 4);
            std::memcpy(inPlace.data(), bytes.data(), static_cast<size_t>(n) * pair.width);
            pair.inPlace(inPlace.data(), n);
            std::vector<float> copied(static_cast<size_t>(n) + 1, 12345.0f);
            pair.copying(bytes.data(), copied.data(), n);
            ASSERT_EQ(std::memcmp(copied.data(), inPlace.data(), static_cast<size_t>(n) * sizeof(float)), 0) << n;
            ASSERT_EQ(copied[static_cast<size_t>(n)], 12345.0f) << n;
        }
        ASSERT_EQ(bytes, original);
    }
}

// What the decoders compiled to, from the library's disassembly: per function (each clone apart), the functions it
// calls and whether it converts whole registers of integers (or doubles) at once.
struct DecoderCode {
    std::set<std::string> calls;
    bool packedConversion = false;
};

std::map<std::string, DecoderCode> DecoderCodeOf(const std::string& archive, const std::set<std::string>& names)
{
    std::map<std::string, DecoderCode> code;
    const std::string command = "objdump -dr --no-show-raw-insn -C '" + archive + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return code;
    static const std::regex anyFunction(R"(^[0-9a-f]+ <.*>:$)");
    static const std::regex function(R"(^[0-9a-f]+ <([A-Za-z0-9]+)\(.*\)( \[clone ([^\]]+)\])?>:$)");
    // A call names its target on its own line, or (to a function elsewhere) in the relocation on the next line; a
    // jump to a function elsewhere (a tail call) has a relocation of the same kind.
    static const std::regex call(R"(\tcall\s+(\*.*|[0-9a-f]+ <(.*)>))");
    static const std::regex relocation(R"(R_X86_64_PLT32\s+([^+-]+))");
    static const std::regex packed(R"(\bv?cvt(dq2ps|dq2pd|pd2ps))");
    DecoderCode* current = nullptr;
    std::string pending; // the target of the call on the line before
    char line[4096];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        std::smatch m;
        const bool relocated = std::regex_search(text, m, relocation);
        if (current != nullptr && (relocated || !pending.empty()))
            current->calls.insert(relocated ? m[1].str() : pending);
        pending.clear();
        if (relocated)
            continue;
        if (std::regex_match(text, anyFunction)) {
            current = nullptr;
            const bool decoder = std::regex_match(text, m, function) && names.count(m[1].str()) != 0;
            const bool resolver = decoder && m[3].str() == ".resolver"; // the loader's choice of clone
            if (decoder && !resolver)
                current = &code[m[1].str() + " " + m[3].str()];
        } else if (current != nullptr && std::regex_search(text, m, call)) {
            pending = m[2].matched ? m[2].str() : "indirect " + m[1].str();
        } else if (current != nullptr && std::regex_search(text, packed)) {
            current->packedConversion = true;
        }
    }
    pclose(pipe);
    return code;
}

// Every integer and double decoder converts in vector registers and calls nothing per sample, whatever other files
// the library compiles with it in one unit: a value function it calls out of line costs a call and a scalar
// conversion each sample (and made 16-bit decoding three times slower than reading the file). Copying the stored
// samples may call memcpy once a pass.
TEST(SampleConvert, DecodingLoopsAreVectorCodeThatCallsNothingPerSample)
{
#if !defined(SX_FORMATS_ARCHIVE) || !defined(__x86_64__)
    GTEST_SKIP() << "an optimised x86-64 build examines its decoders";
#else
    const std::set<std::string> names = {
        "Int8ToFloat",       "Uint8ToFloat",     "Int16ToFloat",       "Uint16ToFloat",     "Pcm12ToFloat",
        "Pcmu12ToFloat",     "Pcm24ToFloat",     "Int32ToFloat",       "DoubleToFloat",     "Int8ToFloatCopy",
        "Uint8ToFloatCopy",  "Int16ToFloatCopy", "Int16BeToFloatCopy", "Uint16ToFloatCopy", "Pcm12ToFloatCopy",
        "Pcmu12ToFloatCopy", "Pcm24ToFloatCopy", "Int32ToFloatCopy",   "DoubleToFloatCopy"};
    const std::map<std::string, DecoderCode> code = DecoderCodeOf(SX_FORMATS_ARCHIVE, names);
    std::set<std::string> found;
    for (const auto& [function, decoder] : code) {
        found.insert(function.substr(0, function.find(' ')));
        std::set<std::string> calls = decoder.calls;
        calls.erase("memcpy");
        calls.erase("memmove");
        std::string called;
        for (const std::string& c : calls)
            called += " " + c;
        EXPECT_TRUE(calls.empty()) << function << " calls" << called;
        EXPECT_TRUE(decoder.packedConversion) << function << " converts one sample at a time";
    }
    EXPECT_EQ(found, names) << "objdump found not every decoder in " << SX_FORMATS_ARCHIVE;
#endif
}

TEST(SampleConvert, ClippingEncodersRoundHalfToEvenOnTheExactProduct)
{
    const auto probe = [](int32_t full, void (*fn)(void*, int), int width) {
        const std::vector<float> values = Probes(full);
        std::vector<float> buffer = values;
        fn(buffer.data(), static_cast<int>(values.size()));
        const auto* bytes = reinterpret_cast<const uint8_t*>(buffer.data());
        for (size_t i = 0; i < values.size(); ++i) {
            int32_t got = 0;
            if (width == 1)
                got = static_cast<int8_t>(bytes[i]);
            else if (width == 2)
                got = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
            else
                got = static_cast<int32_t>(
                          static_cast<uint32_t>(bytes[3 * i] | bytes[3 * i + 1] << 8 | bytes[3 * i + 2] << 16) << 8) >>
                      8;
            ASSERT_EQ(got, ClipReference(values[i], full)) << values[i] << " at " << i;
        }
    };
    probe(127, FloatToInt8, 1);
    probe(32767, FloatToInt16, 2);
    probe(8388607, FloatToPcm24, 3);

    // The flags the conversion raised (invalid for NaN, inexact) are not left behind.
    std::feclearexcept(FE_ALL_EXCEPT);
    std::feraiseexcept(FE_INEXACT);
    std::vector<float> noisy = {std::numeric_limits<float>::quiet_NaN(), 1e30f, 0.3f};
    FloatToInt16(noisy.data(), 3);
    EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0);
}

// The big-endian 16-bit encoder (AIFF, Sun) gives bit for bit what the clipping encoder and the swap after it give,
// at lengths around the pass size, and leaves no flag behind.
TEST(SampleConvert, BigEndianInt16EncoderGivesTheSwappedClippingEncoding)
{
    const std::vector<float> values = Probes(32767);
    for (size_t n : {size_t{1}, size_t{255}, size_t{256}, size_t{257}, values.size()}) {
        SCOPED_TRACE(n);
        const std::vector<float> part(values.begin(), values.begin() + static_cast<ptrdiff_t>(n));
        std::vector<float> expected = part;
        FloatToInt16(expected.data(), static_cast<int>(n));
        SwapByteOrder(expected.data(), expected.data(), 2, static_cast<int>(n));
        std::vector<float> got = part;
        std::feraiseexcept(FE_INEXACT);
        FloatToInt16Be(got.data(), static_cast<int>(n));
        EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0);
        ASSERT_EQ(std::memcmp(got.data(), expected.data(), n * sizeof(int16_t)), 0);
        // What lies beyond the samples written is left as it was.
        EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(got.data()) + n * sizeof(int16_t),
                              reinterpret_cast<const char*>(part.data()) + n * sizeof(int16_t),
                              n * (sizeof(float) - sizeof(int16_t))),
                  0);
    }
}

TEST(SampleConvert, OtherEncodersAndRoundTrips)
{
    const std::vector<float> edges = {1.0f, -1.0f, 0.0f, 0.5f, -0.5f, 2.0f, -2.0f};
    EXPECT_EQ(Encode<uint16_t>(edges, FloatToPcm12),
              (std::vector<uint16_t>{2047, 0xF800, 0, 16383 >> 4, static_cast<uint16_t>(-16383 >> 4), 2047, 0xF800}));
    EXPECT_EQ(Encode<uint16_t>(edges, FloatToPcmu12),
              (std::vector<uint16_t>{4095, 0, 2048, (16383 + 32768) >> 4, (32768 - 16383) >> 4, 4095, 0}));
    EXPECT_EQ(Encode<uint16_t>({0.0f, 1.0f, -1.0f, -2.0f}, FloatToUint16), (std::vector<uint16_t>{32768, 65535, 1, 0}));
    EXPECT_EQ(Encode<int32_t>({0.5f, -0.5f, 2.0f, std::numeric_limits<float>::quiet_NaN()}, FloatToInt32),
              (std::vector<int32_t>{1073741824, -1073741824, 2147483647, -2147483647 - 1}));

    // Every 16-bit value survives decode and encode.
    std::vector<int16_t> all(65536);
    for (int i = 0; i < 65536; ++i)
        all[i] = static_cast<int16_t>(i - 32768);
    EXPECT_EQ(Encode<int16_t>(Decode(all, Int16ToFloat), FloatToInt16), all);

    // Floats survive the trip through doubles at lengths around the pass size.
    for (int n : {1, 255, 256, 257, 1000}) {
        std::vector<float> values(n);
        for (int i = 0; i < n; ++i)
            values[i] = static_cast<float>(i) * 0.001f - 0.3f;
        const std::vector<double> wide = Encode<double>(values, FloatToDouble);
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(wide[i], static_cast<double>(values[i]));
        EXPECT_EQ(Decode(wide, DoubleToFloat), values);
    }
}

TEST(SampleConvert, CompandingCodesRoundTrip)
{
    std::vector<uint8_t> codes(256);
    for (int i = 0; i < 256; ++i)
        codes[i] = static_cast<uint8_t>(i);
    const std::vector<uint8_t> mu = Encode<uint8_t>(Decode(codes, MuLawToFloat), FloatToMuLaw);
    const std::vector<uint8_t> a = Encode<uint8_t>(Decode(codes, ALawToFloat), FloatToALaw);
    const std::vector<uint8_t> isdn = Encode<uint8_t>(Decode(codes, IsdnALawToFloat), FloatToIsdnALaw);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(mu[i], i == 0x7F ? 0xFF : i) << i; // 0x7F is the negative zero
        ASSERT_EQ(a[i], i) << i;
        ASSERT_EQ(isdn[i], i) << i;
    }
    uint8_t reversed = 0;
    ReverseBits(&codes[0xD5], &reversed, 1);
    EXPECT_EQ(reversed, 0xAB);
    EXPECT_EQ(Decode<uint8_t>({reversed}, IsdnALawToFloat)[0], Decode<uint8_t>({0xD5}, ALawToFloat)[0]);

    // Decoded values grow with the linear value they came from: positive codes by magnitude.
    const std::vector<float> muValues = Decode(codes, MuLawToFloat);
    for (int i = 0x81; i < 0x100; ++i)
        ASSERT_LT(muValues[i], muValues[i - 1]);
    EXPECT_EQ(Encode<uint8_t>({std::numeric_limits<float>::quiet_NaN(), 1e30f, -1e30f}, FloatToMuLaw),
              (std::vector<uint8_t>{0xFF, 0x80, 0x00}));
    EXPECT_EQ(Encode<uint8_t>({1e30f, -1e30f}, FloatToALaw), (std::vector<uint8_t>{0xAA, 0x2A}));
}

TEST(SampleConvert, ByteHelpers)
{
    const uint8_t source[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    uint8_t out[16];
    SwapByteOrder(source, out, 2, 8);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[1], 1);
    EXPECT_EQ(out[15], 15);
    SwapByteOrder(source, out, 4, 4);
    EXPECT_EQ(out[0], 4);
    EXPECT_EQ(out[3], 1);
    EXPECT_EQ(out[4], 8);
    uint8_t inPlace[16];
    std::memcpy(inPlace, source, 16);
    SwapByteOrder(inPlace, inPlace, 8, 2);
    EXPECT_EQ(inPlace[0], 8);
    EXPECT_EQ(inPlace[7], 1);
    EXPECT_EQ(inPlace[8], 16);
    std::memcpy(inPlace, source, 16);
    SwapByteOrder(inPlace, inPlace, 3, 5);
    EXPECT_EQ(inPlace[3], 6);
    EXPECT_EQ(inPlace[4], 5);
    EXPECT_EQ(inPlace[5], 4);

    uint8_t bits[3] = {0x01, 0xA0, 0xFF};
    ReverseBits(bits, bits, 3);
    EXPECT_EQ(bits[0], 0x80);
    EXPECT_EQ(bits[1], 0x05);
    EXPECT_EQ(bits[2], 0xFF);

    uint8_t bytes[3] = {0, 128, 255};
    SignedToUnsigned8(bytes, bytes, 3);
    EXPECT_EQ(bytes[0], 128);
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(bytes[2], 127);
    uint16_t words[2] = {0, 0x8001};
    SignedToUnsigned16(words, words, 2);
    EXPECT_EQ(words[0], 0x8000);
    EXPECT_EQ(words[1], 1);
}
