// The filter effects, band pass / band stop and the equalizer: their frequency responses measured from impulse
// responses with the test's own Fourier sums against the Butterworth curves worked out here, a band that moves
// across the selection, and their stored settings blocks byte by byte with the blocks they must refuse.
#include "EffectFixtures.h"
#include "engine/Texts.h"
#include "tests/support/SoundMeasures.h"

#include "effects/EffectBand.h"
#include "effects/EffectEqualizer.h"
#include "engine/IIRFilter.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

using namespace EffectTest;
using SoundMeasure::Db;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr int kRate = 44100;

// The frames a stage makes of a unit impulse: long enough for every filter here to die away.
std::vector<float> ImpulseResponse(Sfx::Effect& effect, int channels = 1, int mask = -1, int rate = kRate)
{
    auto source = Source(SoundMeasure::Impulse(2 * rate, channels), channels, mask, rate);
    return Through(effect, *source);
}

// The magnitude in dB of a digital Butterworth band pass (or stop) of prototype order n between the normalised
// edges w1 and w2 (fractions of the Nyquist frequency), at f Hz: the analogue band transformation over the
// warped frequency tan(w / 2), which is what a bilinear design with its edges warped in advance gives.
double ButterworthBandDb(int n, double w1, double w2, bool pass, double f, int rate)
{
    const double t = std::tan(std::numbers::pi * f / rate);
    const double t1 = std::tan(std::numbers::pi * w1 / 2);
    const double t2 = std::tan(std::numbers::pi * w2 / 2);
    double x = (t * t - t1 * t2) / (t * (t2 - t1));
    if (!pass)
        x = 1.0 / x;
    return -10.0 * std::log10(1.0 + std::pow(x * x, n));
}

// ---- band pass / band stop ----

BandEffect::Settings Band(double from, double to, int steepness, bool pass)
{
    BandEffect::Settings s;
    s.initialFrom = s.finalFrom = from;
    s.initialTo = s.finalTo = to;
    s.steepness = steepness;
    s.bandPass = pass ? 1 : 0;
    return s;
}

TEST(BandEffect, TheDefaultBandPassIsThreeDecibelsDownAtItsEdges)
{
    // 250..500 Hz, steepness 5: half the power at both edges, all of it in the middle of the band.
    EffectPtr effect = Make(Text::BandPassStop);
    const std::vector<float> h = ImpulseResponse(*effect);
    EXPECT_NEAR(SoundMeasure::ResponseDb(h, 1, 0, 250.0, kRate), -3.0103, 0.05);
    EXPECT_NEAR(SoundMeasure::ResponseDb(h, 1, 0, 500.0, kRate), -3.0103, 0.05);
    EXPECT_NEAR(SoundMeasure::ResponseDb(h, 1, 0, std::sqrt(250.0 * 500.0), kRate), 0.0, 0.01);
    EXPECT_LT(SoundMeasure::ResponseDb(h, 1, 0, 100.0, kRate), -60.0);
    EXPECT_LT(SoundMeasure::ResponseDb(h, 1, 0, 2000.0, kRate), -60.0);

    // The band stop of the same band is its complement: the same edges, nothing left in the middle.
    As<BandEffect>(effect).SetSettings(Band(250, 500, 5, false));
    const std::vector<float> s = ImpulseResponse(*effect);
    EXPECT_NEAR(SoundMeasure::ResponseDb(s, 1, 0, 250.0, kRate), -3.0103, 0.05);
    EXPECT_NEAR(SoundMeasure::ResponseDb(s, 1, 0, 500.0, kRate), -3.0103, 0.05);
    EXPECT_LT(SoundMeasure::ResponseDb(s, 1, 0, std::sqrt(250.0 * 500.0), kRate), -60.0);
    EXPECT_NEAR(SoundMeasure::ResponseDb(s, 1, 0, 50.0, kRate), 0.0, 0.01);
    EXPECT_NEAR(SoundMeasure::ResponseDb(s, 1, 0, 5000.0, kRate), 0.0, 0.01);
}

TEST(BandEffect, ResponsesFollowTheButterworthCurveOfTheirSteepness)
{
    struct Case {
        double from, to;
        int steepness;
        bool pass;
    } cases[] = {
        {250, 500, 1, true},  {250, 500, 20, true},   {1000, 4000, 3, true},
        {250, 500, 1, false}, {300, 3000, 20, false}, {5000, 15000, 5, false},
    };
    for (const Case& c : cases) {
        EffectPtr effect = Make(Text::BandPassStop);
        As<BandEffect>(effect).SetSettings(Band(c.from, c.to, c.steepness, c.pass));
        const std::vector<float> h = ImpulseResponse(*effect);
        // The edges as designed: whole steps of 1/100000 of the Nyquist frequency.
        const double w1 = std::floor(c.from * 100000 / 22050 + 0.5) / 100000;
        const double w2 = std::floor(c.to * 100000 / 22050 + 0.5) / 100000;
        for (double f = 40.0; f < 20000.0; f *= 1.25) {
            const double expected = ButterworthBandDb(2 * c.steepness, w1, w2, c.pass, f, kRate);
            const double measured = SoundMeasure::ResponseDb(h, 1, 0, f, kRate);
            if (expected > -80.0)
                EXPECT_NEAR(measured, expected, 0.02) << c.from << ".." << c.to << " x" << c.steepness << " at " << f;
            else
                EXPECT_LT(measured, -70.0) << c.from << ".." << c.to << " x" << c.steepness << " at " << f;
        }
    }
}

TEST(BandEffect, OnlyTheSelectedChannelIsFiltered)
{
    EffectPtr effect = Make(Text::BandPassStop);
    for (int mask : {1, 2}) {
        const std::vector<float> h = ImpulseResponse(*effect, 2, mask);
        const int filtered = mask == 1 ? 0 : 1;
        EXPECT_NEAR(SoundMeasure::ResponseDb(h, 2, filtered, 250.0, kRate), -3.0103, 0.05) << mask;
        // The other channel keeps its impulse as it was.
        EXPECT_EQ(h[1 - filtered], 1.0f) << mask;
        EXPECT_EQ(SoundMeasure::Peak(h, 2, 1 - filtered, 1, h.size() / 2), 0.0) << mask;
    }
}

TEST(BandEffect, AMovingBandIsDesignedWhereTheSelectionHasGot)
{
    // 250..500 Hz at the start to 2000..4000 Hz at the end of 10 s: half way the band is 1125..2250 Hz.
    EffectPtr effect = Make(Text::BandPassStop);
    auto& band = As<BandEffect>(effect);
    BandEffect::Settings sweep = Band(250, 500, 5, true);
    sweep.finalFrom = 2000;
    sweep.finalTo = 4000;
    sweep.dynamic = 1;
    band.SetSettings(sweep);
    const double f = std::sqrt(1125.0 * 2250.0);
    auto source = Source(Frames(10 * kRate, 1, [&](int64_t i, int) { return std::sin(2 * M_PI * f * i / kRate); }), 1);
    ASSERT_TRUE(effect->SetSource(source.get()));
    effect->Rewind();
    std::vector<float> out = SxTest::ReadAll(*effect, 4410, nullptr);
    ASSERT_EQ(out.size(), 10u * kRate);
    // The tone at the middle of the band passes about 5 s in, and is held back near the start and the end by as
    // much as the band of that moment holds it back.
    for (double at : {0.5, 2.0, 4.95, 7.0, 9.5}) {
        const auto from = static_cast<size_t>(at * kRate);
        const double level = Db(SoundMeasure::ToneAmplitude(out, 1, 0, f, kRate, from, from + 4410));
        const double x = (at + 0.05) / 10;
        const double w1 = (1134 + std::trunc((9070 - 1134) * x)) / 100000;
        const double w2 = (2268 + std::trunc((18141 - 2268) * x)) / 100000;
        const double expected = ButterworthBandDb(10, w1, w2, true, f, kRate);
        if (expected > -60.0)
            EXPECT_NEAR(level, expected, 0.5) << at;
        else
            EXPECT_LT(level, -60.0) << at;
    }
    EXPECT_NEAR(Db(SoundMeasure::ToneAmplitude(out, 1, 0, f, kRate, 218295, 222705)), 0.0, 0.5);

    effect->Rewind();
    std::vector<float> block(Sfx::BlockFloats);
    int read = 0;
    while (read < 5 * kRate)
        read += effect->Read(block.data(), std::min(Sfx::BlockFrames, 5 * kRate - read));
    const std::array<int, 2> edges = band.DesignedEdges();
    EXPECT_NEAR(edges[0] * 22050.0 / 100000, 1125.0, 0.5);
    EXPECT_NEAR(edges[1] * 22050.0 / 100000, 2250.0, 0.5);

    // A band that stays where it is is never designed again while it runs.
    band.SetSettings(Band(250, 500, 5, true));
    effect->Rewind();
    SxTest::ReadAll(*effect, 4410, nullptr);
    EXPECT_EQ(band.DesignedEdges(), (std::array<int, 2>{0, 0}));
}

TEST(BandEffect, EdgesAreBroughtWithinTheNyquistFrequencyOfTheRate)
{
    // Settings made at 44100 Hz, then a source of 22050 Hz: the top edge comes down to 11025 Hz and its lower
    // edge to 10 Hz below it.
    EffectPtr effect = Make(Text::BandPassStop);
    auto& band = As<BandEffect>(effect);
    BandEffect::Settings wide = Band(11020, 20000, 5, true);
    band.SetSettings(wide);
    EXPECT_EQ(band.Current().initialTo, 20000.0);
    auto source = Source(Frames(100, 1, [](int64_t, int) { return 0.0; }), 1, -1, 22050);
    ASSERT_TRUE(effect->SetSource(source.get()));
    const BandEffect::Settings capped = band.Current();
    EXPECT_EQ(capped.initialTo, 11025.0);
    EXPECT_EQ(capped.initialFrom, 11015.0);
    EXPECT_EQ(capped.finalTo, 11025.0);
    // The capped values are what is stored.
    Bytes block = Written(*effect);
    ASSERT_EQ(block.size(), 38u);
    double to;
    std::memcpy(&to, block.data() + 8, 8);
    EXPECT_EQ(to, 11025.0);
}

Bytes BandBlock(double iFrom, double iTo, double fFrom, double fTo, int32_t steepness, uint8_t pass, uint8_t dynamic)
{
    Bytes b;
    for (double v : {iFrom, iTo, fFrom, fTo})
        PutDouble(b, v);
    PutInt32(b, steepness);
    b.push_back(pass);
    b.push_back(dynamic);
    return b;
}

TEST(BandEffect, StoredBlocks)
{
    EffectPtr effect = Make(Text::BandPassStop);
    auto& band = As<BandEffect>(effect);
    EXPECT_EQ(Written(*effect), BandBlock(250, 500, 250, 500, 5, 1, 0));

    const Bytes moving = BandBlock(100, 200, 3000, 6000, 12, 0, 1);
    Stored good(moving);
    ASSERT_TRUE(effect->ReadConfig(good.get()));
    EXPECT_EQ(band.Current().finalTo, 6000.0);
    EXPECT_EQ(band.Current().steepness, 12);
    EXPECT_EQ(band.Current().bandPass, 0);
    EXPECT_EQ(Written(*effect), moving);

    Bytes shortBlock = moving;
    shortBlock.pop_back();
    const std::vector<Bytes> bad = {
        shortBlock,
        BandBlock(NaN, 500, 250, 500, 5, 1, 0),
        BandBlock(250, Inf, 250, 500, 5, 1, 0),
        BandBlock(250, 500, 0.0, 500, 5, 1, 0),
        BandBlock(250, 500, 250, -500, 5, 1, 0),
        BandBlock(250, 22051, 250, 500, 5, 1, 0), // above the Nyquist frequency of 44100 Hz
        BandBlock(250, 500, 250, 500, 0, 1, 0),
        BandBlock(250, 500, 250, 500, 21, 1, 0),
        BandBlock(250, 500, 250, 500, 5, 2, 0),
        BandBlock(250, 500, 250, 500, 5, 1, 7),
    };
    for (const Bytes& b : bad) {
        Stored block(b);
        EXPECT_FALSE(effect->ReadConfig(block.get())) << b.size();
        EXPECT_EQ(Written(*effect), moving);
    }
    // The Nyquist frequency itself is an edge.
    Stored top(BandBlock(250, 22050, 250, 22050, 5, 1, 0));
    EXPECT_TRUE(effect->ReadConfig(top.get()));
}

// ---- equalizer ----

// The magnitude in dB of a digital Butterworth low pass (or high pass) of order n with its cutoff at the fraction
// w of the Nyquist frequency, at f Hz, over the warped frequencies as above.
double ButterworthPassDb(int n, double w, bool high, double f, int rate)
{
    double x = std::tan(std::numbers::pi * f / rate) / std::tan(std::numbers::pi * w / 2);
    if (high)
        x = 1.0 / x;
    return -10.0 * std::log10(1.0 + std::pow(x * x, n));
}

EqualizerEffect::Settings Equalizer(std::array<double, 7> dB, double masterDb = 0.0)
{
    EqualizerEffect::Settings s;
    for (size_t i = 0; i < dB.size(); ++i)
        s.gains[i] = std::pow(10.0, dB[i] / 20);
    s.volume = std::pow(10.0, masterDb / 20);
    return s;
}

std::vector<float> EqualizerResponse(const EqualizerEffect::Settings& settings, int rate = kRate)
{
    EffectPtr effect = Make(Text::Equalizer);
    As<EqualizerEffect>(effect).SetSettings(settings);
    return ImpulseResponse(*effect, 1, -1, rate);
}

TEST(Equalizer, TheRateDecidesHowManyBandsAreBuilt)
{
    struct Case {
        int rate;
        int bands;
    } cases[] = {{44100, 7}, {48000, 7}, {22050, 7}, {11025, 6}, {8000, 6}, {4000, 5}};
    for (const Case& c : cases) {
        EffectPtr effect = Make(Text::Equalizer);
        auto source = Source(SoundMeasure::Impulse(10, 1), 1, -1, c.rate);
        ASSERT_TRUE(effect->SetSource(source.get()));
        EXPECT_EQ(As<EqualizerEffect>(effect).BandCount(), c.bands) << c.rate;
    }
}

TEST(Equalizer, EachBandIsItsButterworthFilter)
{
    // The bank is linear in its gains: raising one band by a factor of 2 adds that band's output once more, so
    // the difference of two responses is the band alone. Its edges lie 4 % inside the edge table.
    const std::vector<float> flat = EqualizerResponse(Equalizer({0, 0, 0, 0, 0, 0, 0}));
    const double nyquist = kRate / 2;
    const double edges[] = {60, 150, 500, 1000, 2400, 6000};
    for (size_t band = 0; band < 7; ++band) {
        std::array<double, 7> dB = {};
        dB[band] = Db(2.0);
        const std::vector<float> raised = EqualizerResponse(Equalizer(dB));
        std::vector<float> alone(flat.size());
        for (size_t i = 0; i < flat.size(); ++i)
            alone[i] = raised[i] - flat[i];
        for (double f = 20.0; f < 20000.0; f *= 1.2) {
            double expected;
            if (band == 0)
                expected = ButterworthPassDb(4, 60 / 1.04 / nyquist, false, f, kRate);
            else if (band == 6)
                expected = ButterworthPassDb(4, 6000 * 1.04 / nyquist, true, f, kRate);
            else
                expected = ButterworthBandDb(4, edges[band - 1] * 1.04 / nyquist, edges[band] / 1.04 / nyquist, true, f,
                                             kRate);
            const double measured = SoundMeasure::ResponseDb(alone, 1, 0, f, kRate);
            if (expected > -60.0)
                EXPECT_NEAR(measured, expected, 0.05) << "band " << band + 1 << " at " << f;
            else
                EXPECT_LT(measured, -55.0) << "band " << band + 1 << " at " << f;
        }
    }
}

// The bank's bands at a rate, in the order they are summed, designed as the effect designs them: the low pass, the
// band passes that the rate leaves room for and the high pass, each two sections (of the fourth order for the band
// passes, of the second for the low and the high pass) in the layout of engine/IIRFilter's cascades.
struct EqualizerBand {
    bool fourth;
    std::vector<double> b, a;
};

std::vector<EqualizerBand> EqualizerBands(int rate)
{
    const double nyquist = rate / 2;
    const double edges[] = {60, 150, 500, 1000, 2400, 6000, 15000};
    std::vector<EqualizerBand> bank;
    auto add = [&](bool fourth) {
        bank.push_back({fourth, std::vector<double>(10), std::vector<double>(10)});
        return &bank.back();
    };
    EqualizerBand* low = add(false);
    DesignPassSections(4, low->b.data(), low->a.data(), 60 / 1.04 / nyquist, false);
    int k = 1;
    for (; edges[k] < static_cast<int>(nyquist - 200) && k < 6; ++k) {
        EqualizerBand* band = add(true);
        DesignBandSections(4, band->b.data(), band->a.data(), edges[k - 1] * 1.04 / nyquist, edges[k] / 1.04 / nyquist,
                           true);
    }
    EqualizerBand* high = add(false);
    DesignPassSections(4, high->b.data(), high->a.data(), edges[k - 1] * 1.04 / nyquist, true);
    return bank;
}

// The bank over stereo frames band after band, each band's two cascades run sample by sample in long double
// (engine/IIRFilter's per-sample routines), summed in the order of the bands, rounded to floats.
std::vector<float> EqualizerByBand(const std::vector<float>& in, int rate, const EqualizerEffect::Settings& s)
{
    const std::vector<EqualizerBand> bank = EqualizerBands(rate);
    // Each band's histories of each channel.
    std::vector<std::array<std::vector<double>, 2>> x(bank.size()), y(bank.size());
    for (size_t j = 0; j < bank.size(); ++j)
        for (int c = 0; c < 2; ++c)
            x[j][c] = y[j][c] = std::vector<double>(10);
    std::vector<float> out(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        const int c = static_cast<int>(i % 2);
        double e = 0.0;
        for (size_t j = 0; j < bank.size(); ++j) {
            const EqualizerBand& band = bank[j];
            x[j][c][0] = in[i];
            const double v =
                band.fourth ? RunFourthOrderCascade(x[j][c].data(), y[j][c].data(), band.b.data(), band.a.data(), 1)
                            : RunSecondOrderCascade(x[j][c].data(), y[j][c].data(), band.b.data(), band.a.data(), 1);
            e += s.gains[j] * v;
        }
        out[i] = static_cast<float>(e * s.volume);
    }
    return out;
}

TEST(Equalizer, TheBankIsEveryBandRunOnItsOwnAndSummed)
{
    // Noise with tones, through gains up and down, at rates that build seven and six bands, read in blocks that
    // cut the bank's chunks anywhere: within a float's rounding (and a hair for sums near zero) of the bands run
    // one by one. Loud input drives the bands' outputs past the sizes the bank checks at a glance, and past the
    // bound, where each band's output is held; the hair grows with the level, as the bands' rounding does.
    struct Case {
        int rate;
        std::array<double, 7> dB;
        double master;
        int block;
        double level = 1.0;
        double hair = 1e-9;
    } cases[] = {
        {44100, {6, 0, -6, 0, 3, 0, -3}, 0, Sfx::BlockFrames},
        {44100, {12, -24, 12, -24, 12, -24, 12}, -6, 1000},
        {8000, {-3, 3, -3, 3, -3, 3, 0}, 2, 333},
        {48000, {0, 0, 0, 0, 0, 0, 0}, 0, 4097},
        {44100, {0, 3, 0, -3, 0, 3, 0}, 0, 2049, 60.0, 2e-7},
        {22050, {0, 0, 0, 0, 0, 0, 0}, 0, 777, 6000.0, 1e-4},
    };
    for (const Case& c : cases) {
        const int64_t frames = c.rate / 2;
        uint32_t seed = 5;
        const std::vector<float> in = Frames(frames, 2, [&](int64_t i, int ch) {
            seed = seed * 1664525u + 1013904223u;
            return c.level *
                   (0.2 * (static_cast<double>(seed >> 8) / (1 << 24) - 0.5) +
                    0.3 * std::sin(2 * std::numbers::pi * (ch ? 90.0 : 3000.0) * static_cast<double>(i) / c.rate));
        });
        const EqualizerEffect::Settings settings = Equalizer(c.dB, c.master);
        EffectPtr effect = Make(Text::Equalizer);
        auto source = Source(in, 2, -1, c.rate);
        ASSERT_TRUE(effect->SetSource(source.get()));
        As<EqualizerEffect>(effect).SetSettings(settings);
        const std::vector<float> out = Through(*effect, *source, c.block);
        const std::vector<float> expected = EqualizerByBand(in, c.rate, settings);
        ASSERT_EQ(out.size(), expected.size());
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_NEAR(out[i], expected[i], std::fabs(expected[i]) * 2.5e-7 + c.hair)
                << c.rate << " Hz, block " << c.block << ", sample " << i;
    }
}

// The bank over stereo frames band after band through engine/IIRFilter's block cascade, whose sums are formed in
// double precision with each product rounded on its own: each band's outputs scaled by its gain and summed from +0 in
// the order of the bands, the sum scaled by the volume and rounded to floats, a NaN to the one quiet NaN.
std::vector<float> EqualizerByBlockCascade(const std::vector<float>& in, int rate, const EqualizerEffect::Settings& s)
{
    const int frames = static_cast<int>(in.size() / 2);
    const std::vector<EqualizerBand> bank = EqualizerBands(rate);
    std::vector<double> sum(in.size());
    for (size_t j = 0; j < bank.size(); ++j) {
        const EqualizerBand& band = bank[j];
        std::vector<double> pairs(in.begin(), in.end());
        std::vector<double> xl(10), yl(10), xr(10), yr(10);
        (band.fourth ? RunFourthOrderCascadePairs : RunSecondOrderCascadePairs)(
            pairs.data(), frames, xl.data(), yl.data(), xr.data(), yr.data(), band.b.data(), band.a.data(), 1);
        for (size_t i = 0; i < sum.size(); ++i)
            sum[i] = (j == 0 ? 0.0 : sum[i]) + s.gains[j] * pairs[i];
    }
    std::vector<float> out(in.size());
    for (size_t i = 0; i < out.size(); ++i) {
        const double v = sum[i] * s.volume;
        out[i] = std::isnan(v) ? std::numeric_limits<float>::quiet_NaN() : static_cast<float>(v);
    }
    return out;
}

// The bank in every build of its vector routines, over noise and tones with loud stretches past the bound and with
// infinities and NaNs (of either sign, quiet and signalling) in each channel, at rates that build seven and six bands,
// read in blocks that cut its chunks and splits in many places. Each build gives the same bits however the work is cut
// (its sparse and full roads, its groups alone and side by side, its clamped reruns); the builds with multiply-adds
// give the same bits as each other; the baseline gives the bits of the block cascade run band by band; every NaN
// output is the one quiet NaN, whatever NaNs made it; and the builds put their NaNs in the same places.
TEST(Equalizer, EveryBuildGivesItsBitsHoweverTheWorkIsCut)
{
    struct Poison {
        int64_t frame;
        int channel;
        uint32_t bits;
    };
    struct Case {
        const char* what;
        int rate;
        std::vector<Poison> poison;
    };
    constexpr uint32_t plusInf = 0x7F800000, minusInf = 0xFF800000, plusNaN = 0x7FC00000, minusNaN = 0xFFC00000;
    const Case cases[] = {
        {"finite", 44100, {}},
        {"infinities", 44100, {{5000, 0, plusInf}, {5003, 0, minusInf}, {9000, 1, minusInf}}},
        {"infinities and NaNs in each channel",
         44100,
         {{3000, 0, plusInf},
          {3001, 0, plusNaN},
          {3500, 0, minusInf},
          {4000, 1, 0xFFA12345},
          {4010, 1, plusInf},
          {7000, 1, 0x7FC0BEEF}}},
        {"NaNs of both signs, then infinities, at 8000 Hz",
         8000,
         {{2000, 0, minusNaN},
          {2100, 0, plusNaN},
          {2200, 0, plusInf},
          {6000, 1, plusNaN},
          {6001, 1, minusNaN},
          {6300, 1, minusInf}}},
    };
    const EqualizerEffect::Settings settings = Equalizer({6, -3, 0, 12, -24, 3, -6}, -2);
    const int frames = 12000;
    for (const Case& c : cases) {
        uint32_t seed = 9;
        std::vector<float> in = Frames(frames, 2, [&](int64_t i, int ch) {
            seed = seed * 1664525u + 1013904223u;
            // Loud stretches drive the bands past the sizes the bank checks at a glance, and past the bound.
            const double level = i >= 1000 && i < 1600 ? 3000.0 : i >= 8000 && i < 8100 ? 60.0 : 1.0;
            return level *
                   (0.2 * (static_cast<double>(seed >> 8) / (1 << 24) - 0.5) +
                    0.3 * std::sin(2 * std::numbers::pi * (ch ? 90.0 : 3000.0) * static_cast<double>(i) / c.rate));
        });
        for (const Poison& p : c.poison)
            in[2 * p.frame + p.channel] = std::bit_cast<float>(p.bits);
        const auto run = [&](int block) {
            EffectPtr effect = Make(Text::Equalizer);
            auto source = Source(in, 2, -1, c.rate);
            As<EqualizerEffect>(effect).SetSettings(settings);
            return Through(*effect, *source, block);
        };
        std::vector<std::pair<std::string, std::vector<float>>> builds;
        InEveryBuild([&](const std::string& build) {
            const std::vector<float> whole = run(Sfx::BlockFrames);
            ASSERT_EQ(whole.size(), in.size()) << c.what << ", " << build;
            for (int block : {4097, 2049, 1000, 257, 256, 255, 17, 1}) {
                const int64_t at = FirstDifferentBits(run(block), whole);
                EXPECT_EQ(at, -1) << c.what << ", " << build << ", blocks of " << block << ": sample " << at;
            }
            int64_t other = 0;
            for (float v : whole)
                other += std::isnan(v) && BitsOf(v) != plusNaN;
            EXPECT_EQ(other, 0) << c.what << ", " << build << ": NaNs other than the quiet NaN";
            builds.emplace_back(build, whole);
        });
        const std::vector<float> cascade = EqualizerByBlockCascade(in, c.rate, settings);
        for (const auto& [build, out] : builds) {
            if (build == "default") {
                const int64_t at = FirstDifferentBits(out, cascade);
                EXPECT_EQ(at, -1) << c.what << ": the baseline against the block cascade, sample " << at;
            } else {
                const int64_t at = FirstDifferentBits(out, builds.front().second);
                EXPECT_EQ(at, -1) << c.what << ": " << build << " against " << builds.front().first << ", sample "
                                  << at;
            }
            int64_t misplaced = 0;
            for (size_t i = 0; i < out.size(); ++i)
                misplaced += std::isnan(out[i]) != std::isnan(cascade[i]);
            EXPECT_EQ(misplaced, 0) << c.what << ": " << build << "'s NaNs where the block cascade's are not";
        }
    }
}

TEST(Equalizer, AFlatBankDeviatesOnlyWhereTwoBandsMeet)
{
    // With every band at 0 dB the output is the plain sum of the bands, which is not flat where two bands
    // overlap: there their outputs add with the phases of their slopes, so the bank ripples around each edge.
    // Measured over 20 Hz..20 kHz: the low pass and the first band pass, close together, add to +2.79 dB near
    // 67 Hz (and +2.6 dB near 5.5 kHz); the deepest dip, -0.27 dB, lies near 1 kHz. The figures are kept so that
    // any change to the bank shows.
    const std::vector<float> flat = EqualizerResponse(Equalizer({0, 0, 0, 0, 0, 0, 0}));
    double lowest = 0.0, highest = -100.0, lowestAt = 0.0, highestAt = 0.0;
    for (double f = 20.0; f < 20000.0; f *= 1.01) {
        const double dB = SoundMeasure::ResponseDb(flat, 1, 0, f, kRate);
        if (dB < lowest)
            lowest = dB, lowestAt = f;
        if (dB > highest)
            highest = dB, highestAt = f;
    }
    EXPECT_NEAR(highest, 2.787, 0.01);
    EXPECT_NEAR(highestAt, 67.0, 2.0);
    EXPECT_NEAR(lowest, -0.267, 0.01);
    EXPECT_NEAR(lowestAt, 1000.0, 40.0);
    // Below the first band pass and above the last one the bank passes the sound at 0 dB.
    for (double f : {20.0, 9000.0, 15000.0})
        EXPECT_NEAR(SoundMeasure::ResponseDb(flat, 1, 0, f, kRate), 0.0, 0.05) << f;
}

TEST(Equalizer, GainsChangeTheirOwnBandsAndTheMasterChangesAll)
{
    // Against the flat bank, deep inside a band: the neighbours' tails, which keep their gain, hold the change
    // a few tenths of a decibel short of the band's own.
    const std::vector<float> flat = EqualizerResponse(Equalizer({0, 0, 0, 0, 0, 0, 0}));
    struct Case {
        const char* what;
        EqualizerEffect::Settings settings;
        std::vector<std::pair<double, double>> changes; // frequency, dB against the flat bank
        int rate;
    } cases[] = {
        // Band 1 down by 24 dB lowers the content below about 58 Hz and leaves the rest.
        {"band 1 -24 dB", Equalizer({-24, 0, 0, 0, 0, 0, 0}), {{25, -24}, {300, 0}, {1000, 0}, {10000, 0}}, kRate},
        {"band 4 +12 dB", Equalizer({0, 0, 0, 12, 0, 0, 0}), {{30, 0}, {720, 12}, {5000, 0}}, kRate},
        {"band 7 -24 dB", Equalizer({0, 0, 0, 0, 0, 0, -24}), {{200, 0}, {15000, -24}}, kRate},
        {"master -6 dB", Equalizer({0, 0, 0, 0, 0, 0, 0}, -6), {{30, -6}, {700, -6}, {15000, -6}}, kRate},
        // At 8000 Hz the sixth band is the high pass above 2496 Hz, and the seventh gain is unused.
        {"8000 Hz, band 6 -24 dB", Equalizer({0, 0, 0, 0, 0, -24, 0}), {{700, 0}, {3500, -24}}, 8000},
        {"8000 Hz, band 7 -24 dB", Equalizer({0, 0, 0, 0, 0, 0, -24}), {{700, 0}, {3500, 0}}, 8000},
    };
    for (const Case& c : cases) {
        const std::vector<float> base =
            c.rate == kRate ? flat : EqualizerResponse(Equalizer({0, 0, 0, 0, 0, 0, 0}), c.rate);
        const std::vector<float> h = EqualizerResponse(c.settings, c.rate);
        for (auto [f, dB] : c.changes)
            EXPECT_NEAR(SoundMeasure::ResponseDb(h, 1, 0, f, c.rate) - SoundMeasure::ResponseDb(base, 1, 0, f, c.rate),
                        dB, 0.5)
                << c.what << " at " << f;
    }
}

TEST(Equalizer, OnlyTheSelectedChannelIsEqualized)
{
    EffectPtr effect = Make(Text::Equalizer);
    As<EqualizerEffect>(effect).SetSettings(Equalizer({0, 0, 0, 0, 0, 0, 0}, -6));
    const std::vector<float> h = ImpulseResponse(*effect, 2, 2);
    EXPECT_EQ(h[0], 1.0f);
    EXPECT_EQ(SoundMeasure::Peak(h, 2, 0, 1, h.size() / 2), 0.0);
    const std::vector<float> flat = EqualizerResponse(Equalizer({0, 0, 0, 0, 0, 0, 0}));
    EXPECT_NEAR(SoundMeasure::ResponseDb(h, 2, 1, 700.0, kRate) - SoundMeasure::ResponseDb(flat, 1, 0, 700.0, kRate),
                -6.0, 0.001);
}

Bytes EqualizerBlock(std::vector<double> values)
{
    Bytes b;
    for (double v : values)
        PutDouble(b, v);
    return b;
}

TEST(Equalizer, StoredBlocks)
{
    EffectPtr effect = Make(Text::Equalizer);
    auto& equalizer = As<EqualizerEffect>(effect);
    EXPECT_EQ(Written(*effect), EqualizerBlock({1, 1, 1, 1, 1, 1, 1, 1}));

    const double low = std::pow(10.0, -24.0 / 20), high = std::pow(10.0, 12.0 / 20);
    const Bytes block = EqualizerBlock({low, 0.5, 1, 2, high, 1.5, 0.25, 0.7});
    Stored good(block);
    ASSERT_TRUE(effect->ReadConfig(good.get()));
    EXPECT_EQ(equalizer.Current().gains[4], high);
    EXPECT_EQ(equalizer.Current().volume, 0.7);
    EXPECT_EQ(Written(*effect), block);

    Bytes almostWhole = EqualizerBlock({2, 2, 2, 2, 2, 2, 2, 2});
    almostWhole.pop_back();
    // A short block (five gains, or one byte short) changes nothing, nor does a value outside -24..+12 dB or not a
    // number.
    const std::vector<Bytes> bad = {
        EqualizerBlock({2, 2, 2, 2, 2}),
        almostWhole,
        EqualizerBlock({NaN, 1, 1, 1, 1, 1, 1, 1}),
        EqualizerBlock({1, 1, 1, 1, 1, 1, Inf, 1}),
        EqualizerBlock({1, 1, 1, 0.0, 1, 1, 1, 1}),
        EqualizerBlock({1, 1, -1, 1, 1, 1, 1, 1}),
        EqualizerBlock({1, 1, 1, 1, 1, 1, 1, 4.0}),  // +12.04 dB
        EqualizerBlock({1, 0.06, 1, 1, 1, 1, 1, 1}), // -24.4 dB
    };
    for (const Bytes& b : bad) {
        Stored stored(b);
        EXPECT_FALSE(effect->ReadConfig(stored.get())) << b.size();
        EXPECT_EQ(Written(*effect), block);
    }
}

} // namespace
