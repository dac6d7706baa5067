// Mechanize without its page: the oscillators' products against their waveforms computed here, the clipboard's
// sound repeated, the oscillator standing in when the clipboard's sound cannot serve, silence after a modulator
// that ends for good, the channels it leaves alone, and the stored record as bytes, read back and refused.
#include "EffectFixtures.h"

#include "effects/EffectMechanize.h"
#include "engine/Texts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

using namespace EffectTest;

namespace {

// A power of two: the oscillator's time step is then exact and the square's edges fall on whole frames.
constexpr int kMechanizeRate = 16384;

EffectPtr Mechanize(int type, double hertz)
{
    EffectPtr effect = Make(Text::Mechanize);
    auto& m = As<MechanizeEffect>(effect);
    m.SetModulator(type);
    m.SetFrequency(hertz);
    return effect;
}

TEST(Mechanize, TheSoundIsMultipliedByTheOscillatorsWaveform)
{
    const double level = 0.8;
    struct Case {
        int type;
        double hertz;
        double (*wave)(double x);
    } cases[] = {
        {MechanizeEffect::Sine, 100.0, [](double x) { return std::sin(2 * std::numbers::pi * x); }},
        {MechanizeEffect::Triangle, 50.0, [](double x) { return 1 - 2 * std::fabs(1 - std::fmod(2 * x, 2.0)); }},
        // Gating: the first half of every period silent, the second unchanged.
        {MechanizeEffect::Square, 1.0, [](double x) { return std::fmod(std::floor(2 * x), 2.0); }},
    };
    for (const Case& c : cases) {
        EffectPtr effect = Mechanize(c.type, c.hertz);
        auto source =
            Source(std::vector<float>(kMechanizeRate * 5 / 2, static_cast<float>(level)), 1, -1, kMechanizeRate);
        const std::vector<float> out = Through(*effect, *source, 1000);
        ASSERT_EQ(out.size(), static_cast<size_t>(kMechanizeRate * 5 / 2));
        double peak = 0;
        for (size_t i = 0; i < out.size(); ++i) {
            const double expected = level * c.wave(c.hertz * static_cast<double>(i) / kMechanizeRate);
            ASSERT_NEAR(out[i], expected, 1e-4) << c.type << " at frame " << i;
            peak = std::max(peak, std::fabs(static_cast<double>(out[i])));
        }
        EXPECT_NEAR(peak, level, 1e-3) << c.type;
    }
}

TEST(Mechanize, AClipboardSoundShorterThanTheSelectionRepeatsFromItsStart)
{
    EffectPtr effect = Mechanize(MechanizeEffect::Clipboard, 100.0);
    ASSERT_TRUE(effect->SetClipboardSource(Source({1, -1, 2, -2, 3, -3}, 2, -1, kMechanizeRate).release(), 0));
    auto source = Source(Frames(8, 2, [](int64_t i, int c) { return c ? 10.0 : i + 1.0; }), 2, -1, kMechanizeRate);
    // Blocks of 2 frames: the clipboard's end falls inside a block and on a block's edge.
    const std::vector<float> out = Through(*effect, *source, 2);
    const std::vector<float> expected = {1, -10, 4, -20, 9, -30, 4, -10, 10, -20, 18, -30, 7, -10, 16, -20};
    EXPECT_EQ(out, expected);
    // Rewound, it starts again from the clipboard's start.
    effect->Rewind();
    EXPECT_EQ(SxTest::ReadAll(*effect, 8), expected);
}

TEST(Mechanize, ClipboardTypeWithoutAUsableClipboardSoundUsesTheOscillator)
{
    // The square at 1 Hz as it would gate a constant: the first half second silent.
    auto gated = [](const std::vector<float>& out) {
        return out.size() == static_cast<size_t>(kMechanizeRate) && out[0] == 0.0f &&
               out[kMechanizeRate / 2 - 1] == 0.0f && out[kMechanizeRate / 2] == 0.5f &&
               out[kMechanizeRate - 1] == 0.5f;
    };
    struct Case {
        const char* what;
        int rate; // of the clipboard's sound; 0: none
        int channels;
    } cases[] = {
        {"no clipboard sound", 0, 1}, {"another rate", 22050, 1}, {"another channel count", kMechanizeRate, 2}};
    for (const Case& c : cases) {
        EffectPtr effect = Mechanize(MechanizeEffect::Square, 1.0);
        if (c.rate) {
            ASSERT_TRUE(effect->SetClipboardSource(
                Source(std::vector<float>(100 * c.channels, 0.25f), c.channels, -1, c.rate).release(), 0));
        }
        As<MechanizeEffect>(effect).SetModulator(MechanizeEffect::Clipboard);
        auto source = Source(std::vector<float>(kMechanizeRate, 0.5f), 1, -1, kMechanizeRate);
        const std::vector<float> out = Through(*effect, *source);
        EXPECT_TRUE(gated(out)) << c.what;
        EXPECT_EQ(As<MechanizeEffect>(effect).ModulatorType(), MechanizeEffect::Clipboard) << c.what;
    }
}

TEST(Mechanize, AModulatorThatEndsForGoodSilencesTheRest)
{
    // The sine fills the modulator's buffer with its values first; an empty clipboard sound must not reuse them.
    EffectPtr effect = Mechanize(MechanizeEffect::Sine, 100.0);
    ASSERT_TRUE(effect->SetClipboardSource(Source({}, 1, -1, kMechanizeRate).release(), 0));
    auto source = Source(std::vector<float>(3000, 0.5f), 1, -1, kMechanizeRate);
    ASSERT_TRUE(effect->SetSource(source.get()));
    effect->Rewind();
    std::vector<float> block(1000);
    ASSERT_EQ(effect->Read(block.data(), 1000), 1000);
    EXPECT_NE(block[40], 0.0f);
    As<MechanizeEffect>(effect).SetModulator(MechanizeEffect::Clipboard);
    ASSERT_EQ(effect->Read(block.data(), 1000), 1000);
    EXPECT_EQ(block, std::vector<float>(1000, 0.0f));
}

TEST(Mechanize, OnlyTheChosenChannelIsModulated)
{
    const std::vector<float> in = Frames(kMechanizeRate, 2, [](int64_t, int c) { return c ? 0.5 : 0.25; });
    for (int mask : {1, 2}) {
        EffectPtr effect = Mechanize(MechanizeEffect::Square, 1.0);
        auto source = Source(in, 2, mask, kMechanizeRate);
        const std::vector<float> out = Through(*effect, *source);
        ASSERT_EQ(out.size(), in.size());
        const int changed = mask == 1 ? 0 : 1;
        for (size_t f = 0; f < static_cast<size_t>(kMechanizeRate / 2); ++f) {
            EXPECT_EQ(out[2 * f + changed], 0.0f) << mask << " frame " << f;
            EXPECT_EQ(out[2 * f + 1 - changed], in[2 * f + 1 - changed]) << mask << " frame " << f;
        }
    }
}

Bytes Record(int32_t type, double hertz)
{
    Bytes b;
    PutInt32(b, type);
    PutDouble(b, hertz);
    return b;
}

TEST(Mechanize, StoredRecordIsTheTypeThenTheFrequency)
{
    EffectPtr effect = Make(Text::Mechanize);
    EXPECT_EQ(Written(*effect), Record(0, 100.0));
    auto& m = As<MechanizeEffect>(effect);
    m.SetModulator(MechanizeEffect::Square);
    m.SetFrequency(440.5);
    EXPECT_EQ(Written(*effect), Record(2, 440.5));
    ASSERT_EQ(Written(*effect).size(), 12u);

    // Read back before a source is attached, the frequency stays for the oscillator made later.
    EffectPtr other = Make(Text::Mechanize);
    Stored block(Record(2, 1.0));
    ASSERT_TRUE(other->ReadConfig(block.get()));
    EXPECT_EQ(Written(*other), Record(2, 1.0));
    auto source = Source(std::vector<float>(kMechanizeRate, 1.0f), 1, -1, kMechanizeRate);
    const std::vector<float> out = Through(*other, *source);
    ASSERT_EQ(out.size(), static_cast<size_t>(kMechanizeRate));
    EXPECT_EQ(out[kMechanizeRate / 2 - 1], 0.0f);
    EXPECT_EQ(out[kMechanizeRate / 2], 1.0f);
}

TEST(Mechanize, AStreamThatRefusesAWriteThrows)
{
    // Room for the type only: the frequency's write fails.
    FullStream stream(4);
    EffectPtr effect = Make(Text::Mechanize);
    EXPECT_THROW(effect->WriteConfig(&stream), Sbase::ConfigException);
}

TEST(Mechanize, BadRecordsAreRefusedAndNothingChanges)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Bytes refused[] = {Record(4, 100), Record(-1, 100), Record(0, 0.0), Record(0, 0.05), Record(1, 20000.5),
                             Record(0, nan), Record(2, std::numeric_limits<double>::infinity()),
                             // The clipboard's type without a page and without a usable clipboard sound.
                             Record(3, 100)};
    for (const Bytes& bytes : refused) {
        EffectPtr effect = Mechanize(MechanizeEffect::Triangle, 250.0);
        Stored block(bytes);
        EXPECT_FALSE(effect->ReadConfig(block.get()));
        EXPECT_EQ(Written(*effect), Record(1, 250.0));
    }
    // A block that ends early throws before anything changed.
    for (size_t size : {0u, 4u, 11u}) {
        EffectPtr effect = Mechanize(MechanizeEffect::Triangle, 250.0);
        Bytes bytes = Record(2, 30.0);
        bytes.resize(size);
        Stored block(bytes);
        EXPECT_THROW(effect->ReadConfig(block.get()), Sbase::ConfigException) << size;
        EXPECT_EQ(Written(*effect), Record(1, 250.0)) << size;
    }
    // With a clipboard sound of the stage's kind the clipboard's type is taken.
    EffectPtr effect = Mechanize(MechanizeEffect::Triangle, 250.0);
    auto source = Source(std::vector<float>(4, 1.0f), 1, -1, kMechanizeRate);
    ASSERT_TRUE(effect->SetSource(source.get()));
    ASSERT_TRUE(effect->SetClipboardSource(Source({0.5f, 0.25f}, 1, -1, kMechanizeRate).release(), 0));
    Stored block(Record(3, 100));
    ASSERT_TRUE(effect->ReadConfig(block.get()));
    EXPECT_EQ(Through(*effect, *source), (std::vector<float>{0.5f, 0.25f, 0.5f, 0.25f}));
}

} // namespace
