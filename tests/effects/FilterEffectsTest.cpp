// The filter effects: low-pass/high-pass, parametric equalizer, remove vocals, smoother and reverb. What each does to
// tones and impulses, measured here from the samples (levels by projection, delays by position), and their stored
// settings byte by byte with the blocks they must refuse.
#include "EffectFixtures.h"
#include "engine/Texts.h"
#include "tests/support/SoundMeasures.h"

#include "effects/EffectParametricEQ.h"
#include "effects/EffectPass.h"
#include "effects/EffectRemoveVocals.h"
#include "effects/EffectReverb.h"
#include "effects/EffectSmoother.h"
#include "engine/IIRFilter.h"
#include "engine/LevelConversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

using namespace EffectTest;
using namespace SoundMeasure;

namespace {

constexpr int Rate = 44100;
constexpr double FilterNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double FilterInf = std::numeric_limits<double>::infinity();

Bytes Doubles(std::initializer_list<double> values)
{
    Bytes b;
    for (double v : values)
        PutDouble(b, v);
    return b;
}

// A stereo tone: left at `left` Hz, right at `right` Hz, both of amplitude 0.5.
std::vector<float> Tones(int64_t frames, double left, double right, int rate = Rate)
{
    return Frames(frames, 2, [=](int64_t i, int c) { return 0.5 * std::sin(2 * Pi * (c ? right : left) * i / rate); });
}

// The gain in dB a channel of the effect's output gives the tone of that frequency, measured over the last half
// second of a one-second tone (the filter has settled by then).
double GainDb(Sfx::Effect& effect, double hertz, int channel = 0, int rate = Rate)
{
    auto source = Source(Tones(rate, hertz, hertz, rate), 2, -1, rate);
    const std::vector<float> out = Through(effect, *source);
    EXPECT_EQ(out.size(), static_cast<size_t>(2 * rate));
    return Db(ToneLevel(Channel(out, 2, channel), rate / 2, rate / 2, hertz, rate) / 0.5);
}

// ---- low-pass / high-pass ----

TEST(PassFilter, ButterworthResponseAtAndAroundTheCutoff)
{
    // A Butterworth of 2n poles is -3.01 dB at its cutoff and about 40 n log10(f / fc) dB down far from it (a little
    // more in the digital design, whose frequency axis is bent toward half the rate).
    struct Case {
        bool highPass;
        int steepness;
        double cutoff;
        double hertz;
        double expectedDb;
        double tolerance;
    } cases[] = {
        {false, 5, 1000, 1000, -3.0103, 0.05}, {true, 5, 1000, 1000, -3.0103, 0.05},
        {false, 5, 1000, 100, 0.0, 0.01},      {false, 5, 1000, 4000, -123.0, 3.0},
        {true, 5, 1000, 250, -121.0, 3.0},     {false, 1, 2000, 2000, -3.0103, 0.05},
        {false, 20, 500, 500, -3.0103, 0.05},  {true, 2, 300, 10000, 0.0, 0.01},
    };
    for (const Case& c : cases) {
        EffectPtr effect = Make(Text::LowHighPass);
        As<PassEffect>(effect).SetParameters(c.cutoff, c.cutoff, c.steepness, c.highPass);
        EXPECT_NEAR(GainDb(*effect, c.hertz), c.expectedDb, c.tolerance)
            << (c.highPass ? "high" : "low") << "-pass " << c.steepness << " at " << c.cutoff << " Hz, tone "
            << c.hertz;
    }
}

TEST(PassFilter, SweepFollowsItsLine)
{
    // 200 Hz to 2000 Hz over 10 s: the cutoff passes 1100 Hz at 5 s, where a 1100 Hz tone is then 3 dB down; early
    // on the tone lies far above the cutoff, at the end far below it.
    const int64_t frames = 10 * Rate;
    EffectPtr effect = Make(Text::LowHighPass);
    auto& pass = As<PassEffect>(effect);
    auto source = Source(Tones(frames, 1100, 1100), 2);
    ASSERT_TRUE(effect->SetSource(source.get()));
    pass.SetParameters(200, 2000, 5, false);
    effect->Rewind();
    std::vector<float> out;
    std::vector<float> block(Sfx::BlockFloats);
    int64_t read = 0;
    while (read < 5 * Rate) {
        const int n = effect->Read(block.data(), static_cast<int>(std::min<int64_t>(4410, 5 * Rate - read)));
        ASSERT_GT(n, 0);
        out.insert(out.end(), block.begin(), block.begin() + 2 * n);
        read += n;
    }
    // The design follows the frame: the last frame read, 1 / 44100 s before 5 s, was filtered at the line's value
    // there (just under 1100 Hz), to the millihertz.
    auto line = [&](int64_t frame) { return static_cast<int64_t>((200 + 1800.0 * frame / frames) * 1000); };
    EXPECT_EQ(pass.DesignCutoff(), line(5 * Rate - 1));
    const std::vector<float> rest = SxTest::ReadAll(*effect);
    out.insert(out.end(), rest.begin(), rest.end());
    ASSERT_EQ(out.size(), static_cast<size_t>(2 * frames));
    const std::vector<double> left = Channel(out, 2, 0);
    // Over 50 ms around 5 s the cutoff moves by 9 Hz: the level there is that of the cutoff itself.
    EXPECT_NEAR(Db(ToneLevel(left, 5 * Rate - 1102, 2205, 1100, Rate) / 0.5), -3.01, 0.3);
    EXPECT_LT(Db(ToneLevel(left, Rate, 4410, 1100, Rate) / 0.5), -40.0);          // cutoff near 380 Hz
    EXPECT_NEAR(Db(ToneLevel(left, 9 * Rate, 4410, 1100, Rate) / 0.5), 0.0, 0.1); // cutoff near 1820 Hz
    EXPECT_EQ(pass.DesignCutoff(), line(frames - 1));
}

TEST(PassFilter, StaticDesignCutoffAndItsLimits)
{
    EffectPtr effect = Make(Text::LowHighPass);
    auto& pass = As<PassEffect>(effect);
    auto source = Source(Tones(Rate, 100, 100, 22050), 2, -1, 22050);
    ASSERT_TRUE(effect->SetSource(source.get()));
    // A cutoff above half the rate is limited to it.
    pass.SetParameters(30000, 30000, 5, false);
    EXPECT_EQ(pass.Current().initial, 11025.0);
    EXPECT_EQ(pass.DesignCutoff(), 11025000);
    pass.SetParameters(1000, 1000, 5, false);
    EXPECT_EQ(pass.DesignCutoff(), 1000000);
}

TEST(PassFilter, OnlyTheSelectedChannelAndRewindRepeats)
{
    EffectPtr effect = Make(Text::LowHighPass);
    As<PassEffect>(effect).SetParameters(500, 500, 5, false);
    const std::vector<float> in = Tones(8000, 3000, 3000);
    auto source = Source(in, 2, Sfx::MaskRight);
    const std::vector<float> first = Through(*effect, *source);
    const std::vector<float> second = Through(*effect, *source);
    EXPECT_EQ(first, second);
    for (size_t i = 0; i < in.size(); i += 2)
        ASSERT_EQ(first[i], in[i]) << i; // left untouched
    EXPECT_LT(Rms(Channel(first, 2, 1), 4000, 4000), 0.01);
}

TEST(PassFilter, AFixedDesignIsTheSampleBySampleCascadeWithinTheLastBit)
{
    // The block run of a fixed design must give what the cascade run one sample at a time in the same precision
    // gives, rounded to floats: compared here with that cascade over noise, per channel, with its own histories.
    struct Case {
        bool highPass;
        int steepness;
        double cutoff;
        int channels;
        int mask;
        int block;
    } cases[] = {
        {false, 1, 2000, 2, -1, Sfx::BlockFrames},
        {true, 1, 1000, 2, -1, 4410},
        {false, 5, 300, 2, -1, 1000},
        {true, 20, 5000, 2, -1, 333},
        {false, 5, 2000, 1, -1, 4096},
        {true, 3, 800, 2, Sfx::MaskLeft, 777},
    };
    const int64_t frames = 20000;
    for (const Case& c : cases) {
        uint32_t seed = 12345;
        const std::vector<float> in = Frames(frames, c.channels, [&](int64_t, int) {
            seed = seed * 1664525u + 1013904223u;
            return static_cast<double>(seed >> 8) / (1 << 24) - 0.5;
        });
        EffectPtr effect = Make(Text::LowHighPass);
        As<PassEffect>(effect).SetParameters(c.cutoff, c.cutoff, c.steepness, c.highPass);
        auto source = Source(in, c.channels, c.mask);
        const std::vector<float> out = Through(*effect, *source, c.block);
        ASSERT_EQ(out.size(), in.size());
        for (int ch = 0; ch < c.channels; ++ch) {
            const bool processed = c.mask == -1 || (c.mask == Sfx::MaskLeft) == (ch == 0);
            std::vector<double> b(60), a(60), x(60), y(60);
            DesignPassSections(2 * c.steepness, b.data(), a.data(), c.cutoff / (Rate / 2), c.highPass);
            for (int64_t i = 0; i < frames; ++i) {
                const size_t at = static_cast<size_t>(i * c.channels + ch);
                x[0] = in[at];
                const double filtered = RunSecondOrderCascade(x.data(), y.data(), b.data(), a.data(), c.steepness - 1);
                const float expected = processed ? static_cast<float>(filtered) : in[at];
                // One step of the float's last bit for the order of the sums.
                ASSERT_NEAR(out[at], expected, std::fabs(expected) * 1.2e-7 + 1e-30)
                    << (c.highPass ? "high" : "low") << "-pass " << c.steepness << ", channel " << ch << ", frame "
                    << i;
            }
        }
    }
}

TEST(PassFilter, StoredSettings)
{
    EffectPtr effect = Make(Text::LowHighPass);
    auto& pass = As<PassEffect>(effect);
    Bytes block = Doubles({200.0, 2000.0});
    PutInt32(block, 7);
    block.push_back(1);
    Stored stored(block);
    ASSERT_TRUE(effect->ReadConfig(stored.get()));
    const PassEffect::Settings now = pass.Current();
    EXPECT_EQ(now.initial, 200.0);
    EXPECT_EQ(now.final, 2000.0);
    EXPECT_EQ(now.steepness, 7);
    EXPECT_EQ(now.highPass, 1);
    EXPECT_EQ(Written(*effect), block); // 21 bytes in record order

    auto record = [](double initial, double final, int32_t steepness, uint8_t highPass) {
        Bytes b = Doubles({initial, final});
        PutInt32(b, steepness);
        b.push_back(highPass);
        return b;
    };
    const Bytes bad[] = {record(FilterNaN, 1000, 5, 0), record(1000, FilterInf, 5, 0), record(0, 1000, 5, 0),
                         record(1000, -5, 5, 0),        record(1000, 1000, 0, 0),      record(1000, 1000, 21, 0),
                         record(1000, 1000, 5, 2)};
    for (const Bytes& b : bad) {
        Stored refused(b);
        EXPECT_FALSE(effect->ReadConfig(refused.get()));
        EXPECT_EQ(pass.Current().steepness, 7);
        EXPECT_EQ(pass.Current().initial, 200.0);
    }
    Bytes shortBlock = record(1000, 1000, 5, 0);
    shortBlock.pop_back();
    Stored cut(shortBlock);
    EXPECT_THROW(effect->ReadConfig(cut.get()), Sbase::ConfigException);
    EXPECT_EQ(pass.Current().steepness, 7);
}

// ---- parametric equalizer ----

TEST(ParametricEQ, APeakBandMeasuresItsGainAtItsCentre)
{
    struct Case {
        std::vector<ParametricBand> bands;
        double hertz;
        double expectedDb;
        double tolerance;
    } cases[] = {
        {{{6.0, 1000.0, 100.0}}, 1000, 6.0, 0.05},
        {{{-12.0, 3000.0, 500.0}}, 3000, -12.0, 0.05},
        {{{6.0, 1000.0, 100.0}}, 5000, 0.0, 0.05},
        // Two bands far apart each keep their own centre.
        {{{6.0, 500.0, 50.0}, {-6.0, 8000.0, 400.0}}, 8000, -6.0, 0.05},
        // A band at 0 dB, or one centred above 0.999 of Nyquist, adds no section.
        {{{0.0005, 1000.0, 100.0}}, 1000, 0.0, 1e-6},
    };
    for (const Case& c : cases) {
        EffectPtr effect = Make(Text::ParametricEqualizer);
        auto& eq = As<ParametricEQEffect>(effect);
        eq.SetBands(c.bands);
        EXPECT_NEAR(GainDb(*effect, c.hertz), c.expectedDb, c.tolerance) << c.hertz;
    }
    EffectPtr effect = Make(Text::ParametricEqualizer);
    auto& eq = As<ParametricEQEffect>(effect);
    auto source = Source(Tones(100, 100, 100, 22050), 2, -1, 22050);
    ASSERT_TRUE(effect->SetSource(source.get()));
    eq.SetBands({{6.0, 11020.0, 100.0}, {0.0, 1000.0, 20.0}, {3.0, 2000.0, 100.0}});
    EXPECT_EQ(eq.ActiveSections(), 1);
    // With no active section the samples pass exactly.
    eq.SetBands({});
    EXPECT_EQ(Through(*effect, *source), Tones(100, 100, 100, 22050));
}

TEST(ParametricEQ, StoredBands)
{
    EffectPtr effect = Make(Text::ParametricEqualizer);
    auto& eq = As<ParametricEQEffect>(effect);
    ASSERT_EQ(eq.Bands().size(), 1u); // a new band: 0 dB at 1000 Hz, 20 Hz wide
    EXPECT_EQ(eq.Bands()[0].centre, 1000.0);
    EXPECT_EQ(eq.Bands()[0].width, 20.0);

    Bytes two;
    PutInt32(two, 2);
    for (double v : {6.0, 1000.0, 100.0, -3.5, 250.0, 40.0})
        PutDouble(two, v);
    Stored stored(two);
    ASSERT_TRUE(effect->ReadConfig(stored.get()));
    ASSERT_EQ(eq.Bands().size(), 2u);
    EXPECT_EQ(eq.Bands()[1].gain, -3.5);
    EXPECT_EQ(Written(*effect), two); // the count, then 24 bytes a band

    // 50 stored bands read as 40; a negative count as none.
    Bytes fifty;
    PutInt32(fifty, 50);
    for (int i = 0; i < 50; ++i)
        for (double v : {1.0, 100.0 + i, 30.0})
            PutDouble(fifty, v);
    Stored many(fifty);
    ASSERT_TRUE(effect->ReadConfig(many.get()));
    EXPECT_EQ(eq.Bands().size(), 40u);
    Bytes negative;
    PutInt32(negative, -3);
    Stored none(negative);
    ASSERT_TRUE(effect->ReadConfig(none.get()));
    EXPECT_TRUE(eq.Bands().empty());

    eq.SetBands({{1.0, 500.0, 50.0}});
    auto oneBand = [](double gain, double centre, double width) {
        Bytes b;
        PutInt32(b, 1);
        for (double v : {gain, centre, width})
            PutDouble(b, v);
        return b;
    };
    for (const Bytes& b : {oneBand(FilterNaN, 1000, 20), oneBand(31, 1000, 20), oneBand(0, 10, 20), oneBand(0, 1000, 0),
                           oneBand(0, 1000, FilterInf)}) {
        Stored refused(b);
        EXPECT_FALSE(effect->ReadConfig(refused.get()));
        ASSERT_EQ(eq.Bands().size(), 1u);
        EXPECT_EQ(eq.Bands()[0].centre, 500.0);
    }
    Bytes cut = oneBand(1, 1000, 20);
    cut.resize(cut.size() - 4);
    Stored shortBlock(cut);
    EXPECT_THROW(effect->ReadConfig(shortBlock.get()), Sbase::ConfigException);
    EXPECT_EQ(eq.Bands()[0].centre, 500.0);
}

// ---- remove vocals ----

TEST(RemoveVocals, CentredSoundCancelsAndTheBandComesBack)
{
    const int64_t frames = Rate;
    // The same tone in both channels: cancelled, unless the band-stop brings back what lies outside 300..2500 Hz.
    struct Case {
        double hertz;
        double band; // band gain
        double expectedDb;
        double tolerance;
    } cases[] = {
        {1000, 0.0, -200.0, 0.0}, // silence
        {1000, 1.0, -40.0, 40.0}, // inside the stopped band: far down
        {100, 1.0, 0.0, 0.3},     // below it: back at full level
        {8000, 1.0, 0.0, 0.3},    // above it
    };
    for (const Case& c : cases) {
        EffectPtr effect = Make(Text::RemoveVocals);
        auto& vocals = As<RemoveVocalsEffect>(effect);
        auto source = Source(Tones(frames, c.hertz, c.hertz), 2);
        ASSERT_TRUE(effect->SetSource(source.get()));
        vocals.SetParameters(1.0, c.band, 300, 2500);
        effect->Rewind();
        const std::vector<float> out = SxTest::ReadAll(*effect);
        ASSERT_EQ(out.size(), static_cast<size_t>(2 * frames));
        for (int ch = 0; ch < 2; ++ch) {
            const double level = ToneLevel(Channel(out, 2, ch), frames / 2, frames / 2, c.hertz, Rate);
            if (c.band == 0.0)
                EXPECT_EQ(level, 0.0) << c.hertz;
            else if (c.expectedDb < -30)
                EXPECT_LT(Db(level / 0.5), -30.0) << c.hertz;
            else
                EXPECT_NEAR(Db(level / 0.5), c.expectedDb, c.tolerance) << c.hertz;
        }
    }
    // Both channels become left minus right times the cancellation gain.
    EffectPtr effect = Make(Text::RemoveVocals);
    auto source = Source(Frames(4, 2, [](int64_t i, int c) { return c ? 0.25 : 0.75; }), 2);
    ASSERT_TRUE(effect->SetSource(source.get()));
    As<RemoveVocalsEffect>(effect).SetParameters(0.5, 0.0, 300, 2500);
    EXPECT_EQ(Through(*effect, *source), std::vector<float>(8, 0.25f));
}

TEST(RemoveVocals, MonoPassesAndTheBandHasItsLimits)
{
    EffectPtr effect = Make(Text::RemoveVocals);
    const std::vector<float> mono = Frames(300, 1, [](int64_t i, int) { return 0.001 * i; });
    auto source = Source(mono, 1);
    EXPECT_EQ(Through(*effect, *source), mono);

    struct Case {
        double from, to;
        double storedFrom, storedTo;
    } cases[] = {
        {300, 2500, 300, 2500},   {300, 30000, 300, 22050}, // To limited to half the rate
        {2495, 2500, 2480, 2500},                           // a band narrower than 20 Hz moves From down
        {20, 20, 20, 40},                                   // the defaults: From stays 20, To moves up
        {10, 15, 20, 40},
    };
    for (const Case& c : cases) {
        EffectPtr vocals = Make(Text::RemoveVocals);
        auto stereo = Source(Tones(Rate, 1000, 500), 2);
        ASSERT_TRUE(vocals->SetSource(stereo.get()));
        As<RemoveVocalsEffect>(vocals).SetParameters(1.0, 1.0, c.from, c.to);
        const RemoveVocalsEffect::Settings now = As<RemoveVocalsEffect>(vocals).Current();
        EXPECT_EQ(now.from, c.storedFrom) << c.from << ".." << c.to;
        EXPECT_EQ(now.to, c.storedTo) << c.from << ".." << c.to;
        vocals->Rewind();
        const std::vector<float> out = SxTest::ReadAll(*vocals);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return std::isfinite(v); }))
            << c.from << ".." << c.to;
    }
    // A fresh effect runs on its defaults (a band at 20..40 Hz at gain 1e-10) without a number going bad.
    EffectPtr fresh = Make(Text::RemoveVocals);
    auto stereo = Source(Tones(Rate / 10, 1000, 500), 2);
    const std::vector<float> out = Through(*fresh, *stereo);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return std::isfinite(v); }));
}

TEST(RemoveVocals, StoredSettings)
{
    EffectPtr effect = Make(Text::RemoveVocals);
    auto& vocals = As<RemoveVocalsEffect>(effect);
    const Bytes block = Doubles({0.5, 0.25, 300.0, 2500.0});
    Stored stored(block);
    ASSERT_TRUE(effect->ReadConfig(stored.get()));
    EXPECT_EQ(vocals.Current().band, 0.25);
    EXPECT_EQ(Written(*effect), block);
    for (const Bytes& b : {Doubles({FilterNaN, 0, 300, 2500}), Doubles({4.0, 0, 300, 2500}),
                           Doubles({1, -0.1, 300, 2500}), Doubles({1, 0, 19, 2500}), Doubles({1, 0, 300, 16001})}) {
        Stored refused(b);
        EXPECT_FALSE(effect->ReadConfig(refused.get()));
        EXPECT_EQ(vocals.Current().cancellation, 0.5);
    }
    Stored cut(Doubles({1, 1, 300}));
    EXPECT_THROW(effect->ReadConfig(cut.get()), Sbase::ConfigException);
    EXPECT_EQ(vocals.Current().cancellation, 0.5);
}

// ---- smoother ----

TEST(Smoother, AMovingAverageOfTheSetLength)
{
    // An impulse: L outputs of volume / L, then nothing; L = 1 is the volume alone.
    for (int length : {1, 2, 10, 37, 100}) {
        for (double volume : {1.0, 2.0}) {
            EffectPtr effect = Make(Text::Smoother);
            As<SmootherEffect>(effect).SetParameters(length, volume);
            std::vector<float> in(2 * 300, 0.0f);
            in[2 * 50] = 1.0f;
            in[2 * 50 + 1] = -0.5f;
            auto source = Source(in, 2);
            const std::vector<float> out = Through(*effect, *source, 64);
            ASSERT_EQ(out.size(), in.size());
            for (int i = 0; i < 300; ++i) {
                const double expected = i >= 50 && i < 50 + length ? volume / length : 0.0;
                ASSERT_NEAR(out[2 * i], expected, 1e-6) << length << " at " << i;
                ASSERT_NEAR(out[2 * i + 1], -0.5 * expected, 1e-6) << length << " at " << i;
            }
        }
    }
    // 1, 0, 1, 0 with L = 2: a half each time; a constant c gives c once L samples have passed.
    EffectPtr effect = Make(Text::Smoother);
    auto alternating = Source(Frames(6, 1, [](int64_t i, int) { return i % 2 ? 0.0 : 1.0; }), 1);
    EXPECT_EQ(Through(*effect, *alternating), std::vector<float>(6, 0.5f));
}

TEST(Smoother, ChangingTheLengthCarriesOnFromTheHistory)
{
    EffectPtr effect = Make(Text::Smoother);
    auto& smoother = As<SmootherEffect>(effect);
    smoother.SetParameters(4, 1.0);
    auto source = Source(Frames(400, 2, [](int64_t, int) { return 0.25; }), 2, Sfx::MaskLeft);
    ASSERT_TRUE(effect->SetSource(source.get()));
    effect->Rewind();
    float block[2 * 200];
    ASSERT_EQ(effect->Read(block, 200), 200);
    // A longer length right away averages the stored history: no dip toward silence.
    smoother.SetParameters(50, 1.0);
    ASSERT_EQ(effect->Read(block, 200), 200);
    for (int i = 0; i < 200; ++i) {
        ASSERT_NEAR(block[2 * i], 0.25, 1e-6) << i;
        ASSERT_EQ(block[2 * i + 1], 0.25f); // the right channel is not processed
    }
    // Its position lags by the averaging length.
    EXPECT_NEAR(static_cast<double>(effect->Position()), 400.0 / Rate - 50.0 / Rate, 1e-12);
}

TEST(Smoother, StoredSettings)
{
    EffectPtr effect = Make(Text::Smoother);
    auto& smoother = As<SmootherEffect>(effect);
    EXPECT_EQ(smoother.Current().length, 2);
    Bytes block;
    PutInt32(block, 10);
    PutDouble(block, 2.0);
    Stored stored(block);
    ASSERT_TRUE(effect->ReadConfig(stored.get()));
    EXPECT_EQ(Written(*effect), block); // 12 bytes
    Bytes zero;
    PutInt32(zero, 0);
    PutDouble(zero, 1.0);
    Stored zeroLength(zero);
    ASSERT_TRUE(effect->ReadConfig(zeroLength.get()));
    EXPECT_EQ(smoother.Current().length, 1); // a stored 0 stands for 1
    smoother.SetParameters(10, 2.0);
    for (auto [length, volume] :
         {std::pair{101, 1.0}, std::pair{-1, 1.0}, std::pair{10, FilterNaN}, std::pair{10, 0.5}, std::pair{10, 10.5}}) {
        Bytes b;
        PutInt32(b, length);
        PutDouble(b, volume);
        Stored refused(b);
        EXPECT_FALSE(effect->ReadConfig(refused.get()));
        EXPECT_EQ(smoother.Current().length, 10);
        EXPECT_EQ(smoother.Current().volume, 2.0);
    }
    Stored cut(Bytes{10, 0, 0, 0, 0, 0});
    EXPECT_THROW(effect->ReadConfig(cut.get()), Sbase::ConfigException);
    EXPECT_EQ(smoother.Current().length, 10);
}

// ---- reverb ----

TEST(Reverb, DelaysAndTheFirstWetSample)
{
    EffectPtr effect = Make(Text::Reverb);
    auto& reverb = As<ReverbEffect>(effect);
    const int combs[] = {1116, 1188, 1276, 1356, 1422, 1491, 1557, 1617};
    const int allpasses[] = {556, 441, 341, 225};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(reverb.Comb(i).DelayFrames(), combs[i]) << i;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(reverb.Allpass(i).DelayFrames(), allpasses[i]) << i;
    // Time 1 s: comb 1 falls by 60 dB a second, 0.001^0.0253062 each time round.
    EXPECT_NEAR(reverb.Comb(0).Gain(), 0.8396, 1e-4);

    // An impulse: the dry sample, then nothing until comb 1's line gives it back at 1116 frames, through the four
    // allpasses' direct paths (-g each) and the reverb volume.
    const double volume = DbToGain(-21.0);
    std::vector<float> in(2 * 3000, 0.0f);
    in[0] = 1.0f;
    auto source = Source(in, 2, Sfx::MaskLeft);
    const std::vector<float> out = Through(*effect, *source);
    ASSERT_EQ(out.size(), in.size());
    double direct = volume;
    for (double factor : {0.0126078, 0.0100001, 0.0077325, 0.0051021})
        direct *= -std::pow(0.001, factor / 1.0);
    EXPECT_EQ(out[0], 1.0f); // the combs give nothing back before their delays
    for (int i = 1; i < 1116; ++i)
        ASSERT_EQ(out[2 * i], 0.0f) << i;
    EXPECT_NEAR(out[2 * 1116], direct, 1e-6);
    // The right channel was not selected: untouched.
    for (size_t i = 1; i < out.size(); i += 2)
        ASSERT_EQ(out[i], 0.0f) << i;
}

TEST(Reverb, VolumeZeroRewindAndLength)
{
    const std::vector<float> in = Tones(20000, 440, 660);
    EffectPtr effect = Make(Text::Reverb);
    auto& reverb = As<ReverbEffect>(effect);
    auto source = Source(in, 2);
    reverb.SetParameters(1.0, 1.0, 0.0);
    EXPECT_EQ(Through(*effect, *source), in);
    reverb.SetParameters(2.0, 3.0, 0.5);
    EXPECT_EQ(reverb.Comb(7).DelayFrames(), static_cast<int>(44100 * 2 * 0.0366667));
    source->block = 3000; // a source that delivers less than asked: the effect reads on
    const std::vector<float> first = Through(*effect, *source);
    const std::vector<float> second = Through(*effect, *source);
    EXPECT_EQ(first.size(), in.size());
    EXPECT_EQ(first, second);
    EXPECT_NE(first, in);
}

TEST(Reverb, BothSidesTogetherEqualEachSideAlone)
{
    // With both channels selected the two sides run in one loop; each must come out as it does when its channel
    // is the only one selected.
    const std::vector<float> in = Tones(30000, 440, 660);
    auto run = [&](int mask) {
        EffectPtr effect = Make(Text::Reverb);
        As<ReverbEffect>(effect).SetParameters(1.5, 2.0, 0.7);
        auto source = Source(in, 2, mask);
        return Through(*effect, *source, 1000);
    };
    const std::vector<float> both = run(3), left = run(1), right = run(2);
    ASSERT_EQ(both.size(), in.size());
    for (size_t i = 0; i < in.size(); i += 2) {
        ASSERT_EQ(both[i], left[i]) << i / 2;
        ASSERT_EQ(both[i + 1], right[i + 1]) << i / 2;
    }
    EXPECT_NE(both, in);
}

// The reverb of a sound frame by frame as the effect is described: each of the eight combs and four allpasses a
// line of rate x 3 + 2 frames per channel with the delay and gain the effect reports, the combs' outputs summed
// first to last, the allpasses in series, the sum times the volume added to the processed channels.
std::vector<float> ReverbByFrame(const std::vector<float>& in, int channels, int mask, int rate, ReverbEffect& reverb)
{
    using Comb = TransformLowpassReverb;
    const int64_t length = int64_t{rate} * 3 + 2;
    constexpr int Units = ReverbEffect::Combs + ReverbEffect::Allpasses;
    int delay[Units];
    float gain[Units];
    for (int u = 0; u < Units; ++u) {
        const TransformEcho& unit = u < ReverbEffect::Combs
                                        ? static_cast<const TransformEcho&>(reverb.Comb(u))
                                        : static_cast<const TransformEcho&>(reverb.Allpass(u - ReverbEffect::Combs));
        delay[u] = unit.DelayFrames();
        gain[u] = unit.Gain();
    }
    const bool process[2] = {mask != Sfx::MaskRight, mask != Sfx::MaskLeft && channels == 2};
    const auto volume = static_cast<float>(reverb.Current().volume);
    std::vector<float> out = in;
    for (int c = 0; c < channels; ++c) {
        if (!process[c])
            continue;
        std::vector<std::vector<float>> lines(Units, std::vector<float>(static_cast<size_t>(length)));
        float previousIn[ReverbEffect::Combs] = {}, previousOut[ReverbEffect::Combs] = {};
        int64_t position = 0;
        for (size_t f = 0; f < in.size() / channels; ++f) {
            const float x = in[f * channels + c];
            float wet = 0.0f;
            for (int u = 0; u < Units; ++u) {
                std::vector<float>& line = lines[static_cast<size_t>(u)];
                const int64_t behind = (position - delay[u] + length) % length;
                const float v = line[static_cast<size_t>(behind)];
                if (u < ReverbEffect::Combs) {
                    const float y = Comb::B0 * v + Comb::B1 * previousIn[u] - Comb::A1 * previousOut[u];
                    previousIn[u] = v;
                    previousOut[u] = y;
                    line[static_cast<size_t>(position)] = y * gain[u] + x;
                    wet = u == 0 ? v : wet + v;
                } else {
                    const float w = v * gain[u] + wet;
                    line[static_cast<size_t>(position)] = w;
                    wet = v - gain[u] * w;
                }
            }
            out[f * channels + c] = x + wet * volume;
            position = (position + 1) % length;
        }
    }
    return out;
}

TEST(Reverb, NoiseThroughTheEffectIsTheFrameByFrameReverbToTheBit)
{
    // Both sides together, one side, mono; reads that cut the runs anywhere; and low rates whose delays are shorter
    // than a read, down to allpasses of a single frame.
    struct Case {
        const char* what;
        double depth, time, volume;
        int rate;
        int channels;
        int mask;
        int block;
    } cases[] = {
        {"stereo", 1.0, 1.0, 0.5, 44100, 2, -1, 8192},
        {"stereo, short reads", 1.3, 2.5, 0.8, 44100, 2, -1, 777},
        {"left", 0.7, 0.5, 0.6, 22050, 2, Sfx::MaskLeft, 4096},
        {"right", 2.0, 3.0, 1.0, 8000, 2, Sfx::MaskRight, 1000},
        {"mono", 1.0, 1.5, 0.7, 16000, 1, -1, 3000},
        {"short delays", 0.5, 0.3, 0.9, 1000, 2, -1, 8192},
        {"one-frame allpasses", 0.5, 3.0, 1.0, 300, 2, -1, 5000},
        {"one-frame allpasses, mono", 0.5, 3.0, 1.0, 300, 1, -1, 5000},
    };
    for (const Case& c : cases) {
        uint32_t seed = 11;
        const int64_t frames = std::max(3 * c.rate, 20000);
        const std::vector<float> in = Frames(frames, c.channels, [&](int64_t i, int) {
            seed = seed * 1664525u + 1013904223u;
            // Bursts with silence between them, so that tails ring out into the gaps.
            return (i / 3000) % 3 == 2 ? 0.0 : static_cast<double>(seed >> 8) / (1 << 24) - 0.5;
        });
        EffectPtr effect = Make(Text::Reverb);
        auto& reverb = As<ReverbEffect>(effect);
        ASSERT_TRUE(reverb.SetParameters(c.depth, c.time, c.volume));
        auto source = Source(in, c.channels, c.mask, c.rate);
        const std::vector<float> out = Through(*effect, *source, c.block);
        const std::vector<float> expected = ReverbByFrame(in, c.channels, c.mask, c.rate, reverb);
        ASSERT_EQ(out.size(), expected.size()) << c.what;
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(out[i], expected[i]) << c.what << ", sample " << i;
        EXPECT_NE(out, in) << c.what;
    }
}

TEST(Reverb, StoredSettings)
{
    EffectPtr effect = Make(Text::Reverb);
    auto& reverb = As<ReverbEffect>(effect);
    EXPECT_NEAR(reverb.Current().volume, DbToGain(-21.0), 1e-12);
    const Bytes block = Doubles({0.25, 2.0, 1.5});
    Stored stored(block);
    ASSERT_TRUE(effect->ReadConfig(stored.get()));
    EXPECT_EQ(reverb.Comb(0).DelayFrames(), static_cast<int>(44100 * 1.5 * 0.0253062));
    EXPECT_EQ(Written(*effect), block);
    for (const Bytes& b : {Doubles({FilterNaN, 1, 1}), Doubles({1.5, 1, 1}), Doubles({0.5, 0.05, 1}),
                           Doubles({0.5, 1, 2.5}), Doubles({0.5, FilterInf, 1})}) {
        Stored refused(b);
        EXPECT_FALSE(effect->ReadConfig(refused.get()));
        EXPECT_EQ(reverb.Current().time, 2.0);
    }
    Stored cut(Doubles({0.5, 1.0}));
    EXPECT_THROW(effect->ReadConfig(cut.get()), Sbase::ConfigException);
    EXPECT_EQ(reverb.Current().depth, 1.5);
}

} // namespace
