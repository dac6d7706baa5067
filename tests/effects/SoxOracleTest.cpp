// The effects against an independent tool: the test writes a float WAV file, sox applies the same effect to it,
// and what the effect makes of the same samples in a document (through the runner and the document's effect
// path) must match what sox wrote, to float rounding. The fades have no counterpart in sox of the same curve:
// they are checked against their ramp computed here. The filters and the pitch shift are designed differently from
// sox's: they are compared loosely, by the levels and frequencies of tones measured in both outputs.
#include "EffectFixtures.h"

#include "effects/EffectChannelMix.h"
#include "effects/EffectEcho.h"
#include "effects/EffectFade.h"
#include "effects/EffectFlanger.h"
#include "effects/EffectMaximize.h"
#include "effects/EffectOffset.h"
#include "effects/EffectPan.h"
#include "effects/EffectParametricEQ.h"
#include "effects/EffectPass.h"
#include "effects/EffectPitch.h"
#include "effects/EffectRunner.h"
#include "effects/EffectVolume.h"
#include "effects/EffectVolumeShape.h"
#include "engine/AudioEditor.h"
#include "engine/DocumentTrain.h"
#include "engine/LevelConversion.h"
#include "engine/MemoryStorage.h"
#include "engine/Texts.h"
#include "tests/engine/SoundFixtures.h"
#include "tests/formats/WaveFiles.h"
#include "tests/support/SoundMeasures.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace EffectTest;

namespace {

constexpr int kRate = 44100;
constexpr int64_t kFrames = 30000;

bool HaveSox()
{
    return std::system("command -v sox >/dev/null 2>&1") == 0;
}

// A stereo test signal within -0.85..0.85: two sweeps, a little noise and a small offset on the left.
std::vector<float> Signal()
{
    uint32_t noise = 2024;
    return Frames(kFrames, 2, [&](int64_t i, int c) {
        noise = noise * 1664525u + 1013904223u;
        const double t = static_cast<double>(i) / kRate;
        const double sweep = 0.6 * std::sin(2 * M_PI * (300 + 500 * c) * t * (1 + 2 * t));
        return sweep + 0.1 * ((noise >> 8) / 16777216.0 - 0.5) + (c ? -0.02 : 0.05);
    });
}

void WriteFloatWave(const std::string& path, const std::vector<float>& samples)
{
    WaveFiles::Bytes data;
    for (float s : samples) {
        uint32_t bits;
        std::memcpy(&bits, &s, 4);
        WaveFiles::Put32(data, bits);
    }
    WaveFiles::WriteFile(path, WaveFiles::Riff({WaveFiles::Chunk("fmt ", WaveFiles::Fmt(3, 2, kRate, 8, 32)),
                                                WaveFiles::Chunk("data", data)}));
}

// The samples of a WAV file, through the program's own Wave reader.
std::vector<float> ReadWave(const std::string& path)
{
    Wave wave;
    EXPECT_EQ(wave.OpenRead(path.c_str(), nullptr), Serr::StatusOk) << path;
    return WaveFiles::ReadAll(wave, 2);
}

// A shape effect's curve over the whole selection through the given (fraction of the selection, y) points, as
// the page hands it over.
std::function<void(Sfx::Effect&)> Curve(std::initializer_list<ShapePoint> fractions, int mix = -1)
{
    std::vector<ShapePoint> points(fractions);
    return [points, mix](Sfx::Effect& e) {
        auto& effect = dynamic_cast<EffectShape&>(e);
        Shape curve = effect.Curve();
        curve.count = 0;
        for (const ShapePoint& p : points)
            curve.points[curve.count++] = {curve.XMin + p.x * (curve.XMax - curve.XMin), p.y};
        effect.SetShape(curve, 0);
        if (mix >= 0)
            dynamic_cast<PanEffect&>(e).SetMix(mix != 0);
    };
}

// sox with the effect over the signal, written as 32-bit float without dither.
std::vector<float> Sox(const std::vector<float>& in, const std::string& effect)
{
    const std::string from = SxTest::ScratchPath("in.wav");
    const std::string to = SxTest::ScratchPath("out.wav");
    WriteFloatWave(from, in);
    const std::string command = "sox -D '" + from + "' -e floating-point -b 32 '" + to + "' " + effect + " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return ReadWave(to);
}

// The built-in effect over frames from..to of a document holding the samples, applied as the Effect menu applies
// it; `set` does what the settings page would do. Answers the whole document afterwards.
std::vector<float> Applied(const std::vector<float>& in, Text name, const std::function<void(Sfx::Effect&)>& set,
                           int64_t from = 0, int64_t to = kFrames)
{
    AudioEditor sound;
    sound.SetChannels(2);
    sound.SetRate(kRate);
    RegionRef storage = MakeRegion<MemoryStorage>(kFrames, 2, false);
    storage->Write(in.data(), 0, static_cast<int>(kFrames));
    sound.AppendLink(VirtualStorage::RegionLink(std::move(storage)));
    sound.SetStart(from);
    sound.SetFinish(to);
    EffectManager manager(BuiltinModuleName, &BuiltinEffectRecord(), false);
    TrainEffect train(&sound, nullptr);
    Sfx::Effect* effect = nullptr;
    const char* reason = AddEffectToTrain(manager, LocationOf(name), train, effect, "", nullptr);
    EXPECT_EQ(reason, nullptr) << (reason ? reason : "");
    if (set)
        set(*effect);
    train.Rewind();
    EXPECT_TRUE(sound.ApplyEffect(effect->GetName(), train, 0.0, 1.0, nullptr));
    return SoundFixtures::ReadAll(sound);
}

// Equal to float rounding: sox carries samples as 32-bit integers, which adds far less than that.
void ExpectMatch(const std::vector<float>& ours, const std::vector<float>& theirs, const std::string& what)
{
    ASSERT_EQ(ours.size(), theirs.size()) << what;
    int differing = 0;
    double worst = 0;
    for (size_t k = 0; k < ours.size(); ++k) {
        const double d = std::fabs(static_cast<double>(ours[k]) - theirs[k]);
        worst = std::max(worst, d);
        differing += d > 2e-7;
    }
    EXPECT_EQ(differing, 0) << what << ": worst difference " << worst;
}

TEST(SoxOracle, LevelEffectsMatchSox)
{
    if (!HaveSox())
        GTEST_SKIP() << "sox is not installed";
    const std::vector<float> in = Signal();
    struct Case {
        const char* sox;
        Text name;
        std::function<void(Sfx::Effect&)> set;
    } cases[] = {
        {"vol 0.5", Text::ChangeVolume, [](Sfx::Effect& e) { dynamic_cast<VolumeEffect&>(e).SetGain(0.5); }},
        {"vol -1", Text::Invert, nullptr},
        {"reverse", Text::Reverse, nullptr},
        // 0 dB as the settings page leaves it after the scan.
        {"gain -n", Text::MaximizeVolume, [](Sfx::Effect& e) { dynamic_cast<MaximizeEffect&>(e).SetTarget(1.0); }},
        {"dcshift 0.1", Text::Offset, [](Sfx::Effect& e) { dynamic_cast<OffsetEffect&>(e).SetOffsets(0.1, 0.1); }},
        {"vol 0.5", Text::ShapeVolume, Curve({{0.0, 0.5}, {1.0, 0.5}})},
        {"fade t 30000s", Text::ShapeVolume, Curve({{0.0, 0.0}, {1.0, 1.0}})},
        // Pan 0.1 towards the left: mixing moves a tenth of the right side into the left one.
        {"remix -m 1,2v0.1 2v0.9", Text::Pan, Curve({{0.0, 0.1}, {1.0, 0.1}}, 1)},
        {"remix -m 1v1.1 2v0.9", Text::Pan, Curve({{0.0, 0.1}, {1.0, 0.1}}, 0)},
        {"remix -m 1v0.75 2,1v0.25", Text::Pan, Curve({{0.0, -0.25}, {1.0, -0.25}}, 1)},
        {"remix -m 1v0.3,2v0.7 1v-0.5,2v0.25", Text::ChannelMixer,
         [](Sfx::Effect& e) {
             dynamic_cast<ChannelMixEffect&>(e).SetSettings({0.3, 0.7, -0.5, 0.25});
         }},
    };
    for (const Case& c : cases) {
        const std::vector<float> ours = Applied(in, c.name, c.set);
        EXPECT_NE(ours, in) << c.sox << " changed nothing";
        ExpectMatch(ours, Sox(in, c.sox), c.sox);
    }
}

// Repeats without feedback are sox's echo with one delay and decay a repeat, the delays whole multiples of the
// first and the decays its powers. The signal is halved so that the sum stays inside full scale; sox's tail is cut
// to the selection, as make tail off leaves it.
TEST(SoxOracle, EchoAndAStillFlangerMatchSoxEcho)
{
    if (!HaveSox())
        GTEST_SKIP() << "sox is not installed";
    std::vector<float> in = Signal();
    for (float& s : in)
        s *= 0.5f;
    struct Case {
        const char* sox;
        EchoEffect::Settings settings;
    } cases[] = {
        {"echo 1 1 100 0.5", {0.1, 0.5, 0.0, 1, 0, 0}},
        {"echo 1 1 20 0.5 40 0.25 60 0.125", {0.02, 0.5, 0.0, 3, 0, 0}},
    };
    for (const Case& c : cases) {
        const std::vector<float> ours =
            Applied(in, Text::Echo, [&](Sfx::Effect& e) { dynamic_cast<EchoEffect&>(e).SetSettings(c.settings); });
        EXPECT_NE(ours, in) << c.sox << " changed nothing";
        ExpectMatch(ours, Sox(in, std::string(c.sox) + " trim 0 " + std::to_string(kFrames) + "s"), c.sox);
    }
    // A flanger whose delay does not move (variable 0) and without feedback is the same echo: 10 ms and the
    // frame the flanger adds are 442 frames at 44100 Hz, 10.0227 ms for sox.
    const std::vector<float> flanged = Applied(in, Text::Flanger, [](Sfx::Effect& e) {
        dynamic_cast<FlangerEffect&>(e).SetSettings({1.0, 0.5, 0.0, 0.010, 0.0, 0.01, 1, 0});
    });
    ExpectMatch(flanged, Sox(in, "echo 1 1 10.0227 0.5 trim 0 " + std::to_string(kFrames) + "s"), "flanger");
}

// The ramp of a fade over frames s..s+n of the signal: frame s+i gets start + i (end - start) / n, as a gain or as
// decibels rounded to single precision; the rest is untouched.
std::vector<float> Ramp(const std::vector<float>& in, int64_t s, int64_t n, double start, double end, bool dB)
{
    std::vector<float> out = in;
    for (int64_t i = 0; i < n; ++i) {
        const double v = start + static_cast<double>(i) * (end - start) / static_cast<double>(n);
        const double gain = dB ? std::pow(10.0, static_cast<float>(v) / 20.0) : v;
        for (int c = 0; c < 2; ++c)
            out[static_cast<size_t>((s + i) * 2 + c)] *= static_cast<float>(gain);
    }
    return out;
}

TEST(SoxOracle, FadesFollowTheirRamp)
{
    const std::vector<float> in = Signal();
    const int64_t s = 4000;
    const int64_t n = 20000;
    auto settings = [](FadeEffect::Settings wanted) {
        return [wanted](Sfx::Effect& e) { dynamic_cast<FadeEffect&>(e).SetSettings(wanted); };
    };
    ExpectMatch(Applied(in, Text::FadeIn, nullptr, s, s + n), Ramp(in, s, n, 0.0, 1.0, false), "fade in");
    ExpectMatch(Applied(in, Text::FadeOut, nullptr, s, s + n), Ramp(in, s, n, 1.0, 0.0, false), "fade out");
    ExpectMatch(Applied(in, Text::FadeIn, settings({-48.0, 0.0, 1}), s, s + n), Ramp(in, s, n, -48.0, 0.0, true),
                "logarithmic fade in");
    ExpectMatch(Applied(in, Text::FadeOut, settings({0.0, -96.0, 1}), s, s + n), Ramp(in, s, n, 0.0, -96.0, true),
                "logarithmic fade out");
}

// Tones of 0.1 at each probe frequency, on both channels.
constexpr double kProbes[] = {125, 250, 500, 1000, 2000, 4000, 8000};
std::vector<float> Probes()
{
    return Frames(kFrames, 2, [](int64_t i, int) {
        double sum = 0.0;
        for (double hertz : kProbes)
            sum += 0.1 * std::sin(2 * M_PI * hertz * static_cast<double>(i) / kRate);
        return sum;
    });
}

TEST(SoxOracle, FiltersMatchSoxsResponseAtEveryProbe)
{
    if (!HaveSox())
        GTEST_SKIP() << "sox is not installed";
    const std::vector<float> in = Probes();
    struct Case {
        const char* sox;
        Text name;
        std::function<void(Sfx::Effect&)> set;
        double tolerance; // dB
    } cases[] = {
        // One second-order Butterworth section is what sox's two-pole filters are at their default width.
        {"highpass 1000", Text::LowHighPass,
         [](Sfx::Effect& e) { dynamic_cast<PassEffect&>(e).SetParameters(1000, 1000, 1, true); }, 0.1},
        {"lowpass 2000", Text::LowHighPass,
         [](Sfx::Effect& e) { dynamic_cast<PassEffect&>(e).SetParameters(2000, 2000, 1, false); }, 0.1},
        // A peak of +6 dB, 500 Hz wide, at 1 kHz: equal at the centre, near it around it.
        {"equalizer 1000 500h 6", Text::ParametricEqualizer,
         [](Sfx::Effect& e) {
             dynamic_cast<ParametricEQEffect&>(e).SetBands({{6.0, 1000.0, 500.0}});
         },
         0.5},
    };
    for (const Case& c : cases) {
        const std::vector<float> ours = Applied(in, c.name, c.set);
        const std::vector<float> theirs = Sox(in, c.sox);
        ASSERT_EQ(ours.size(), theirs.size()) << c.sox;
        for (int ch = 0; ch < 2; ++ch) {
            const std::vector<double> a = SoundMeasure::Channel(ours, 2, ch);
            const std::vector<double> b = SoundMeasure::Channel(theirs, 2, ch);
            for (double hertz : kProbes) {
                const double mine = SoundMeasure::Db(SoundMeasure::ToneLevel(a, 8000, 20000, hertz, kRate));
                const double sox = SoundMeasure::Db(SoundMeasure::ToneLevel(b, 8000, 20000, hertz, kRate));
                EXPECT_NEAR(mine, sox, c.tolerance) << c.sox << " at " << hertz << " Hz, channel " << ch;
            }
        }
    }
}

TEST(SoxOracle, PitchMovesATuneAsSoxDoes)
{
    if (!HaveSox())
        GTEST_SKIP() << "sox is not installed";
    // A fifth up (702 cents) keeping the tempo: 440 Hz and 1000 Hz move to the same frequencies in both, at the
    // same level.
    const std::vector<float> in = Frames(kFrames, 2, [](int64_t i, int c) {
        return 0.3 * std::sin(2 * M_PI * (c ? 1000.0 : 440.0) * static_cast<double>(i) / kRate);
    });
    const double scale = std::pow(2.0, 702.0 / 1200.0);
    const std::vector<float> ours = Applied(in, Text::Pitch, [scale](Sfx::Effect& e) {
        dynamic_cast<PitchEffect&>(e).SetParameters({scale, 11, 88, 1, 1});
    });
    const std::vector<float> theirs = Sox(in, "pitch 702");
    ASSERT_EQ(ours.size(), theirs.size());
    for (int ch = 0; ch < 2; ++ch) {
        const double expected = (ch ? 1000.0 : 440.0) * scale;
        const std::vector<double> a = SoundMeasure::Channel(ours, 2, ch);
        const std::vector<double> b = SoundMeasure::Channel(theirs, 2, ch);
        const double mine = SoundMeasure::PeakHertz(a, 8000, 16384, expected - 60, expected + 60, kRate);
        const double sox = SoundMeasure::PeakHertz(b, 8000, 16384, expected - 60, expected + 60, kRate);
        EXPECT_NEAR(mine, expected, expected * 0.005) << ch;
        EXPECT_NEAR(mine, sox, expected * 0.005) << ch;
        // Both keep the tone's level.
        const double ourLevel = SoundMeasure::Db(SoundMeasure::ToneLevel(a, 8000, 16384, expected, kRate) / 0.3);
        const double soxLevel = SoundMeasure::Db(SoundMeasure::ToneLevel(b, 8000, 16384, expected, kRate) / 0.3);
        EXPECT_NEAR(ourLevel, 0.0, 1.0) << ch;
        EXPECT_NEAR(ourLevel, soxLevel, 1.0) << ch;
    }
}

} // namespace
