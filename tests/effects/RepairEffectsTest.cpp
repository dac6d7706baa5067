// Pop and click removal and silence reduction: clicks put into a tone are found where they were put and repaired
// to within a measured error, the rest left alone; quiet gaps longer than the set duration shrink as the settings
// say and the others stay. Their stored settings byte by byte, with the blocks they must refuse.
#include "EffectFixtures.h"
#include "engine/Texts.h"
#include "tests/support/SoundMeasures.h"

#include "effects/EffectPopClick.h"
#include "effects/EffectSilence.h"
#include "engine/LevelConversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace EffectTest;
using namespace SoundMeasure;

namespace {

constexpr int Rate = 44100;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

std::vector<float> Tone(int64_t frames, int channels, double hertz, double amplitude)
{
    return Frames(frames, channels, [=](int64_t i, int) { return amplitude * std::sin(2 * Pi * hertz * i / Rate); });
}

// ---- pop and click ----

// A click: a short burst of alternating spikes, loud against the tone.
void PutClick(std::vector<float>& frames, int channels, int channel, int64_t at, int length)
{
    for (int k = 0; k < length; ++k)
        frames[static_cast<size_t>((at + k) * channels + channel)] += (k % 2 ? -0.6f : 0.7f);
}

TEST(PopClick, ClicksAreFoundWhereTheyAreAndRepaired)
{
    // A tone that fades out before it ends (its end is no click), with clicks of 3, 8 and 20 frames in the left
    // channel.
    const int64_t frames = 3 * Rate;
    std::vector<float> clean = Tone(frames, 2, 440, 0.3);
    for (int64_t i = frames - 2000; i < frames; ++i)
        for (int c = 0; c < 2; ++c)
            clean[static_cast<size_t>(2 * i + c)] *= static_cast<float>((frames - i) / 2000.0);
    std::vector<float> clicked = clean;
    const int64_t at[] = {20000, 51000, 90017};
    const int lengths[] = {3, 8, 20};
    for (int i = 0; i < 3; ++i)
        PutClick(clicked, 2, 0, at[i], lengths[i]);
    EffectPtr effect = Make(Text::PopsClicks);
    auto& declick = As<DeclickEffect>(effect);
    auto source = Source(clicked, 2, Sfx::MaskLeft);
    const std::vector<float> out = Through(*effect, *source, 1000);
    ASSERT_EQ(out.size(), clicked.size());
    // A click may be found in more than one piece; each piece is repaired.
    EXPECT_GE(declick.ClicksFound(0), 3);
    EXPECT_EQ(declick.ClicksRepaired(0), declick.ClicksFound(0));
    // The stretches the effect changed: one around each click, none elsewhere.
    std::vector<std::pair<int64_t, int64_t>> changed;
    for (int64_t i = 0; i < frames; ++i) {
        const size_t k = static_cast<size_t>(2 * i);
        ASSERT_EQ(out[k + 1], clicked[k + 1]) << i; // the right channel passes unchanged
        if (out[k] == clicked[k])
            continue;
        if (changed.empty() || i > changed.back().second + 1)
            changed.push_back({i, i});
        changed.back().second = i;
    }
    std::vector<bool> covered(3, false);
    for (auto [first, last] : changed) {
        bool nearClick = false;
        for (int c = 0; c < 3; ++c) {
            if (first <= at[c] && last >= at[c] + lengths[c] - 1)
                covered[static_cast<size_t>(c)] = true;
            nearClick = nearClick || (first >= at[c] - 300 && last < at[c] + 300);
        }
        EXPECT_TRUE(nearClick) << "changed " << first << ".." << last;
    }
    for (int c = 0; c < 3; ++c)
        EXPECT_TRUE(covered[static_cast<size_t>(c)]) << "click at " << at[c];
    // Repaired, the sound is within a few thousandths of the clean tone (the clicks reached 0.7).
    double worst = 0.0;
    for (size_t k = 0; k < out.size(); k += 2)
        worst = std::max(worst, std::fabs(static_cast<double>(out[k]) - clean[k]));
    EXPECT_LT(worst, 0.005);
}

TEST(PopClick, TheEndOfTheSoundIsNoClickButAClickNearItIsRepaired)
{
    // Sounds that stop at full swing, in both channels: tones cut at several phases and loud noise. Their last
    // frames pass as they are.
    struct Case {
        const char* what;
        std::vector<float> sound;
    };
    std::vector<float> noise(static_cast<size_t>(2 * Rate));
    uint32_t state = 7;
    for (float& v : noise) {
        state = state * 1664525u + 1013904223u;
        v = 0.8f * (static_cast<float>(state >> 8) / 8388608.0f - 1.0f);
    }
    const Case cases[] = {{"tone cut at its peak", Tone(Rate + 25, 2, 441, 0.5)},
                          {"tone cut rising", Tone(Rate + 1, 2, 441, 0.9)},
                          {"low tone cut falling", Tone(Rate + 3000, 2, 50, 0.7)},
                          {"noise", noise}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EffectPtr effect = Make(Text::PopsClicks);
        auto source = Source(c.sound, 2);
        const std::vector<float> out = Through(*effect, *source, 1000);
        ASSERT_EQ(out.size(), c.sound.size());
        for (size_t i = c.sound.size() - 2 * 300; i < c.sound.size(); ++i)
            ASSERT_EQ(out[i], c.sound[i]) << "frame " << i / 2 << " of " << c.sound.size() / 2;
    }

    // A click 400 frames before the end is repaired, and nothing after it changes.
    const int64_t frames = Rate;
    const std::vector<float> clean = Tone(frames, 1, 441, 0.5);
    std::vector<float> clicked = clean;
    const int64_t at = frames - 400;
    PutClick(clicked, 1, 0, at, 5);
    EffectPtr effect = Make(Text::PopsClicks);
    auto& declick = As<DeclickEffect>(effect);
    auto source = Source(clicked, 1);
    const std::vector<float> out = Through(*effect, *source, 1000);
    ASSERT_EQ(out.size(), clicked.size());
    EXPECT_GE(declick.ClicksRepaired(0), 1);
    double worst = 0.0;
    for (int64_t i = 0; i < frames; ++i) {
        const size_t k = static_cast<size_t>(i);
        if (i < at - 300 || i >= at + 300) {
            ASSERT_EQ(out[k], clicked[k]) << i;
        }
        worst = std::max(worst, std::fabs(static_cast<double>(out[k]) - clean[k]));
    }
    EXPECT_LT(worst, 0.005);
}

TEST(PopClick, SilenceLongClicksAndTolerance)
{
    // Silence gives silence of the same length, aligned.
    EffectPtr effect = Make(Text::PopsClicks);
    auto& declick = As<DeclickEffect>(effect);
    const std::vector<float> quiet(2 * 5000, 0.0f);
    auto silent = Source(quiet, 2);
    EXPECT_EQ(Through(*effect, *silent, 777), quiet);

    // A disturbance of 110 frames is found but left as it is (more than 104 frames).
    std::vector<float> in = Tone(2 * Rate, 1, 300, 0.3);
    PutClick(in, 1, 0, 40000, 110);
    auto longClick = Source(in, 1);
    const std::vector<float> out = Through(*effect, *longClick);
    EXPECT_EQ(declick.ClicksFound(0), 1);
    EXPECT_EQ(declick.ClicksRepaired(0), 0);
    EXPECT_EQ(out, in);

    // A higher tolerance finds fewer: a mild click that 500 % finds passes unnoticed at 2000 %.
    std::vector<float> mild = Tone(Rate, 1, 300, 0.3);
    for (int k = 0; k < 4; ++k)
        mild[static_cast<size_t>(20000 + k)] += (k % 2 ? -0.01f : 0.01f);
    int found[2];
    const double tolerances[2] = {5.0, 20.0};
    for (int i = 0; i < 2; ++i) {
        declick.SetTolerance(tolerances[i]);
        auto source = Source(mild, 1);
        Through(*effect, *source);
        found[i] = declick.ClicksFound(0);
    }
    EXPECT_GE(found[0], 1);
    EXPECT_EQ(found[1], 0);
}

TEST(PopClick, RunningSumsComeBackToZeroInSilenceAfterNoise)
{
    // The running sums over loud noise come back down by subtraction when digital silence follows; rounding must
    // not leave them below zero, where an empty window would weigh as a negative background.
    for (uint32_t seed : {1u, 99u, 2024u, 31337u}) {
        std::vector<float> in(static_cast<size_t>(2 * Rate), 0.0f);
        uint32_t state = seed;
        for (int64_t i = 0; i < Rate / 2; ++i) {
            state = state * 1664525u + 1013904223u;
            in[static_cast<size_t>(i)] = 0.9f * (static_cast<float>(state >> 8) / 8388608.0f - 1.0f);
        }
        EffectPtr effect = Make(Text::PopsClicks);
        auto& declick = As<DeclickEffect>(effect);
        auto noisy = Source(in, 1);
        const std::vector<float> out = Through(*effect, *noisy);
        ASSERT_EQ(out.size(), in.size());
        // Back to zero, give or take rounding, and never under it.
        for (double sum : {declick.RoughnessSum(0), declick.SpectrumSum(0)}) {
            EXPECT_GE(sum, 0.0) << seed;
            EXPECT_LT(sum, 1e-9) << seed;
        }
        for (size_t i = Rate; i < out.size(); ++i)
            ASSERT_EQ(out[i], 0.0f) << seed << " at " << i;
    }
}

TEST(PopClick, RewindInTheMiddleStartsAgain)
{
    std::vector<float> in = Tone(30000, 2, 1000, 0.4);
    PutClick(in, 2, 1, 12000, 5);
    EffectPtr effect = Make(Text::PopsClicks);
    auto source = Source(in, 2);
    const std::vector<float> whole = Through(*effect, *source);
    effect->Rewind();
    float block[2 * 4000];
    ASSERT_EQ(effect->Read(block, 4000), 4000);
    EXPECT_NEAR(static_cast<double>(effect->Position()), 4000.0 / Rate, 1e-12);
    effect->Rewind();
    EXPECT_EQ(SxTest::ReadAll(*effect), whole);
}

TEST(PopClick, StoredSettings)
{
    EffectPtr effect = Make(Text::PopsClicks);
    auto& declick = As<DeclickEffect>(effect);
    EXPECT_EQ(declick.Tolerance(), 10.0); // 1000 %
    Bytes block;
    PutDouble(block, 20.0);
    Stored stored(block);
    ASSERT_TRUE(effect->ReadConfig(stored.get()));
    EXPECT_EQ(Written(*effect), block);
    for (double bad : {NaN, 1.0, 60.0, -10.0}) {
        Bytes b;
        PutDouble(b, bad);
        Stored refused(b);
        EXPECT_FALSE(effect->ReadConfig(refused.get())) << bad;
        EXPECT_EQ(declick.Tolerance(), 20.0);
    }
    Stored cut(Bytes{0, 0, 0, 0});
    EXPECT_THROW(effect->ReadConfig(cut.get()), Sbase::ConfigException);
    EXPECT_EQ(declick.Tolerance(), 20.0);
}

// ---- silence reduction ----

// Tone and quiet stretches in turn (seconds), starting with a tone; the tone never falls below the threshold (a
// square wave of 0.5).
std::vector<float> Gaps(const std::vector<double>& seconds, int channels = 2)
{
    std::vector<float> out;
    for (size_t k = 0; k < seconds.size(); ++k) {
        const auto n = static_cast<int64_t>(seconds[k] * Rate);
        for (int64_t i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c)
                out.push_back(k % 2 ? 0.001f : ((i / 50) % 2 ? -0.5f : 0.5f));
    }
    return out;
}

// The lengths of the runs of loud and quiet frames in the left channel, in frames.
std::vector<int64_t> Runs(const std::vector<float>& frames, int channels)
{
    std::vector<int64_t> runs;
    bool quiet = false;
    for (size_t i = 0; i < frames.size(); i += static_cast<size_t>(channels)) {
        const bool q = std::fabs(frames[i]) < 0.1f;
        if (runs.empty() || q != quiet) {
            runs.push_back(0);
            quiet = q;
        }
        ++runs.back();
    }
    return runs;
}

TEST(SilenceReduction, LongGapsShortenToTheSetLength)
{
    struct Case {
        const char* what;
        double duration, maximum, reduceTo;
        std::vector<double> in;
        std::vector<double> out;
    } cases[] = {
        {"1.5 s passes, 4 s halves", 2.0, 10.0, 50.0, {1, 1.5, 1, 4, 1}, {1, 1.5, 1, 2, 1}},
        {"at most the maximum", 2.0, 1.0, 50.0, {1, 4, 1}, {1, 1, 1}},
        {"reduce to a quarter", 1.0, 10.0, 25.0, {1, 4, 0.5, 0.8, 1}, {1, 1, 0.5, 0.8, 1}},
        {"to nothing", 1.0, 10.0, 0.0, {1, 3, 1}, {2}},
    };
    for (const Case& c : cases) {
        EffectPtr effect = Make(Text::SilenceReduction);
        auto& silencer = As<SilencerEffect>(effect);
        auto source = Source(Gaps(c.in), 2);
        ASSERT_TRUE(effect->SetSource(source.get()));
        silencer.SetSettings({c.duration, c.maximum, DbToGain(-48.0), c.reduceTo});
        effect->Rewind();
        const std::vector<float> out = SxTest::ReadAll(*effect, 5000);
        const std::vector<int64_t> runs = Runs(out, 2);
        ASSERT_EQ(runs.size(), c.out.size()) << c.what;
        // Up to four loud frames after a gap are taken into it, so the runs may differ by that many frames.
        for (size_t k = 0; k < runs.size(); ++k)
            EXPECT_NEAR(runs[k], c.out[k] * Rate, 4) << c.what << ", run " << k;
        // The position is the time reached in the source, however much shorter the output.
        EXPECT_NEAR(static_cast<double>(effect->Position()), Gaps(c.in).size() / 2.0 / Rate, 1e-9) << c.what;
    }
}

TEST(SilenceReduction, TheCrossfadeRunsFromTheGapsStartIntoItsEnd)
{
    // A quiet ramp from 0 to 0.04 over 4 s between two half seconds of tone; duration 2 s, reduce to 50 %. The run
    // is the ramp and the first four frames of the tone after it (taken in), n frames; it becomes r = n / 2 frames
    // going from its start into its end: frame i is ((c - i) x run[i] + i x run[n - r + i]) / c with c = r - 1.
    const int64_t gap = 4 * Rate;
    const int64_t half = Rate / 2;
    const std::vector<float> tone = Gaps({0.5, 0, 0.5});
    std::vector<float> frames(tone.begin(), tone.begin() + 2 * half);
    std::vector<double> run;
    for (int64_t i = 0; i < gap; ++i) {
        run.push_back(0.04 * i / gap);
        frames.push_back(static_cast<float>(run.back()));
        frames.push_back(static_cast<float>(run.back()));
    }
    frames.insert(frames.end(), tone.begin() + 2 * half, tone.end());
    for (int k = 0; k < 4; ++k)
        run.push_back(tone[static_cast<size_t>(2 * (half + k))]);
    EffectPtr effect = Make(Text::SilenceReduction);
    auto& silencer = As<SilencerEffect>(effect);
    auto source = Source(frames, 2);
    ASSERT_TRUE(effect->SetSource(source.get()));
    silencer.SetSettings({2.0, 10.0, 0.05, 50.0});
    effect->Rewind();
    const std::vector<float> out = SxTest::ReadAll(*effect);
    const auto n = static_cast<int64_t>(run.size());
    const int64_t r = n / 2;
    ASSERT_EQ(out.size(), static_cast<size_t>(2 * (half + r + half - 4)));
    const double c = static_cast<double>(r - 1);
    for (int64_t i = 0; i < r; i += 997) {
        const double expected = ((c - i) * run[static_cast<size_t>(i)] + i * run[static_cast<size_t>(n - r + i)]) / c;
        ASSERT_NEAR(out[static_cast<size_t>(2 * (half + i))], expected, 1e-6) << i;
    }
}

TEST(SilenceReduction, FourLoudFramesStayInsideAGapFiveEndIt)
{
    // Half a second of tone, 3 s quiet with a few loud frames 0.5 s into it, half a second of tone; duration 1 s,
    // reduce to 50 %. Each run also takes in the first four frames of the tone after it.
    const int64_t half = Rate / 2;
    const int64_t gap = 3 * Rate;
    for (int loud : {4, 5}) {
        std::vector<float> frames = Gaps({0.5, 3, 0.5}, 1);
        for (int k = 0; k < loud; ++k)
            frames[static_cast<size_t>(half + half + k)] = 0.5f;
        EffectPtr effect = Make(Text::SilenceReduction);
        auto& silencer = As<SilencerEffect>(effect);
        auto source = Source(frames, 1);
        ASSERT_TRUE(effect->SetSource(source.get()));
        silencer.SetSettings({1.0, 10.0, DbToGain(-48.0), 50.0});
        effect->Rewind();
        const std::vector<float> out = SxTest::ReadAll(*effect);
        int64_t expected;
        if (loud == 4) {
            // One run of the whole gap (and four frames of the tone) halves.
            expected = half + (gap + 4) / 2 + half - 4;
        } else {
            // The fifth loud frame ends a run of half a second and four loud frames, too short to reduce; the rest
            // of the gap is a run of its own and halves.
            const int64_t first = half + 4;
            const int64_t second = gap - half - 5 + 4;
            expected = half + first + 1 + second / 2 + half - 4;
        }
        EXPECT_EQ(static_cast<int64_t>(out.size()), expected) << loud;
    }
}

TEST(SilenceReduction, AGapAtTheEndGivesOnlyWhatWasHeld)
{
    // Duration 1 s and a maximum of 3 s: a gap of 4 s at the end keeps the 1 s that was held, no frame more.
    std::vector<float> frames = Gaps({1, 4}, 2);
    EffectPtr effect = Make(Text::SilenceReduction);
    auto& silencer = As<SilencerEffect>(effect);
    auto source = Source(frames, 2);
    ASSERT_TRUE(effect->SetSource(source.get()));
    silencer.SetSettings({1.0, 3.0, DbToGain(-48.0), 50.0});
    effect->Rewind();
    const std::vector<float> out = SxTest::ReadAll(*effect, 3000);
    ASSERT_EQ(out.size(), static_cast<size_t>(2 * 2 * Rate));
    for (size_t i = 2 * Rate; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0.001f) << i;
    EXPECT_EQ(silencer.HoldLimit(), Rate);
    EXPECT_EQ(silencer.TailSize(), 3 * Rate);
}

TEST(SilenceReduction, OneChannelIsTestedAndCopiedAlone)
{
    // The right channel is loud throughout but not selected: the left's gap is reduced all the same, and the right
    // channel's samples are not written (the runner puts the document's back).
    std::vector<float> frames = Gaps({0.5, 3, 0.5}, 2);
    for (size_t i = 1; i < frames.size(); i += 2)
        frames[i] = 0.9f;
    EffectPtr effect = Make(Text::SilenceReduction);
    auto source = Source(frames, 2, Sfx::MaskLeft);
    ASSERT_TRUE(effect->SetSource(source.get()));
    As<SilencerEffect>(effect).SetSettings({1.0, 10.0, DbToGain(-48.0), 50.0});
    effect->Rewind();
    std::vector<float> block(Sfx::BlockFloats, -7.0f);
    int64_t total = 0;
    for (int n; (n = effect->Read(block.data(), 4096)) > 0;) {
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(block[static_cast<size_t>(2 * i + 1)], -7.0f);
        total += n;
    }
    EXPECT_NEAR(total, 2.5 * Rate, 2);
}

TEST(SilenceReduction, StoredSettings)
{
    EffectPtr effect = Make(Text::SilenceReduction);
    auto& silencer = As<SilencerEffect>(effect);
    const SilencerEffect::Settings defaults = silencer.Current();
    EXPECT_EQ(defaults.duration, 2.0);
    EXPECT_EQ(defaults.maximum, 1.0);
    EXPECT_NEAR(defaults.threshold, DbToGain(-48.0), 1e-15);
    EXPECT_EQ(defaults.reduceTo, 50.0);

    Bytes two;
    PutInt32(two, 2);
    for (double v : {3.0, 2.0, 0.01, 40.0})
        PutDouble(two, v);
    Stored stored(two);
    ASSERT_TRUE(effect->ReadConfig(stored.get()));
    EXPECT_EQ(Written(*effect), two); // the version, then 32 bytes
    EXPECT_EQ(silencer.HoldLimit(), 3 * Rate);

    Bytes one;
    PutInt32(one, 1);
    for (double v : {1.0, 0.5, 0.02})
        PutDouble(one, v);
    Stored older(one);
    ASSERT_TRUE(effect->ReadConfig(older.get()));
    EXPECT_EQ(silencer.Current().reduceTo, 100.0);
    EXPECT_EQ(silencer.Current().duration, 1.0);

    auto blob = [](int32_t version, std::initializer_list<double> values) {
        Bytes b;
        PutInt32(b, version);
        for (double v : values)
            PutDouble(b, v);
        return b;
    };
    for (const Bytes& b : {blob(3, {1, 1, 0.01, 50}), blob(0, {1, 1, 0.01}), blob(2, {1, 1, 0.01}),
                           blob(2, {NaN, 1, 0.01, 50}), blob(2, {0.001, 1, 0.01, 50}), blob(2, {1, 11, 0.01, 50}),
                           blob(2, {1, 1, 1.5, 50}), blob(2, {1, 1, 0.01, 101}), Bytes{2, 0}}) {
        Stored refused(b);
        EXPECT_FALSE(effect->ReadConfig(refused.get()));
        EXPECT_EQ(silencer.Current().duration, 1.0);
        EXPECT_EQ(silencer.Current().reduceTo, 100.0);
    }
}

} // namespace
