// Noise reduction and spectrum filter: what they do to a sound, measured here (tone levels by the test's own
// projection, noise floors by RMS); the unprocessed channel passing through unchanged; the envelope's sources; a
// failing step reported as a status; their stored settings byte by byte with the blocks they must refuse.
#include "EffectFixtures.h"
#include "engine/Texts.h"
#include "tests/support/SoundMeasures.h"

#include "effects/EffectFrequencyFilter.h"
#include "effects/EffectNoiseReduction.h"
#include "engine/ProgressFactory.h"
#include "engine/Serr.h"
#include "engine/Vocoder.h"
#include "platform/system/SystemHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <future>
#include <limits>
#include <thread>
#include <vector>

using namespace EffectTest;
using namespace SoundMeasure;

namespace {

constexpr int SpectralRate = 44100;
constexpr double FrequencyDomainNaN = std::numeric_limits<double>::quiet_NaN();

// White noise of an even spread in -amplitude..amplitude from a fixed seed, the same on every run.
std::vector<double> Noise(int64_t frames, double amplitude, uint32_t seed)
{
    std::vector<double> out(static_cast<size_t>(frames));
    uint32_t state = seed;
    for (double& v : out) {
        state = state * 1664525u + 1013904223u;
        v = amplitude * (static_cast<double>(state >> 8) / 8388608.0 - 1.0);
    }
    return out;
}

double Sine(int64_t i, double hertz, double amplitude)
{
    return amplitude * std::sin(2 * Pi * hertz * static_cast<double>(i) / SpectralRate);
}

// A curve of (frequency, dB) points over the spectrum filter's range.
Shape FilterCurve(std::initializer_list<ShapePoint> points)
{
    Shape shape = SpectrumFilterEffect::DefaultCurve();
    shape.count = 0;
    for (const ShapePoint& p : points)
        shape.points[shape.count++] = p;
    return shape;
}

// ---- spectrum filter ----

TEST(SpectrumFilter, TheCurveAndTheGainShapeTheResponse)
{
    // Tones at 500 Hz and 5 kHz through curves whose levels at the two frequencies are known; the output is as long
    // as the input and its tones measured away from the ends.
    const struct {
        Shape curve;
        double gain;
        int exponent, overlap;
        double low, high; // dB expected at 500 Hz and 5 kHz
    } cases[] = {
        {SpectrumFilterEffect::DefaultCurve(), 1.0, 12, 4, 0.0, 0.0},
        {SpectrumFilterEffect::DefaultCurve(), 2.0, 11, 8, 6.02, 6.02},
        {FilterCurve({{10, 0}, {1500, 0}, {2500, -40}, {100000, -40}}), 1.0, 12, 4, 0.0, -40.0},
        {FilterCurve({{10, -20}, {1000, -20}, {3000, 10}, {100000, 10}}), 0.5, 12, 20, -26.02, 3.98},
        // Between two points the curve is a straight line in dB over hertz: 5 kHz lies halfway.
        {FilterCurve({{10, 0}, {1000, 0}, {9000, -20}, {100000, -20}}), 1.0, 13, 10, 0.0, -10.0},
    };
    const int64_t frames = SpectralRate;
    for (const auto& c : cases) {
        EffectPtr effect = Make(Text::SpectrumFilter);
        auto& filter = As<SpectrumFilterEffect>(effect);
        auto source =
            Source(Frames(frames, 2, [](int64_t i, int) { return Sine(i, 500, 0.3) + Sine(i, 5000, 0.3); }), 2);
        ASSERT_TRUE(effect->SetSource(source.get()));
        ASSERT_TRUE(filter.Configure(c.exponent, c.overlap, c.curve, c.gain));
        EXPECT_EQ(filter.HopSize(), (1 << c.exponent) / c.overlap);
        effect->Rewind();
        const std::vector<float> out = SxTest::ReadAll(*effect);
        ASSERT_EQ(out.size(), static_cast<size_t>(frames * 2));
        for (int ch = 0; ch < 2; ++ch) {
            const std::vector<double> x = Channel(out, 2, ch);
            EXPECT_NEAR(Db(ToneLevel(x, SpectralRate / 4, SpectralRate / 2, 500, SpectralRate) / 0.3), c.low, 0.3)
                << c.exponent << "/" << c.overlap << " channel " << ch;
            EXPECT_NEAR(Db(ToneLevel(x, SpectralRate / 4, SpectralRate / 2, 5000, SpectralRate) / 0.3), c.high, 0.5)
                << c.exponent << "/" << c.overlap << " channel " << ch;
        }
    }
}

TEST(SpectrumFilter, ASelectedChannelRunsAloneAndTheOtherPassesThroughUnchanged)
{
    // The left channel is cut to -100 dB; the right, left out of the selection, must come out sample for sample.
    const std::vector<float> in =
        Frames(30000, 2, [](int64_t i, int c) { return c ? Sine(i, 300, 0.4) : Sine(i, 1000, 0.4); });
    const Shape silence = FilterCurve({{10, -100}, {100000, -100}});
    for (int mask : {1, 2, 3}) {
        EffectPtr effect = Make(Text::SpectrumFilter);
        auto& filter = As<SpectrumFilterEffect>(effect);
        auto source = Source(in, 2, mask);
        ASSERT_TRUE(effect->SetSource(source.get()));
        ASSERT_TRUE(filter.Configure(12, 4, silence, 1.0));
        EXPECT_EQ(filter.HasWorkers(), mask == 3 && GetProcessorCount() > 1) << mask;
        effect->Rewind();
        // Blocks of an odd size cross the hops at every place.
        const std::vector<float> out = SxTest::ReadAll(*effect, 1000);
        ASSERT_EQ(out.size(), in.size());
        for (int c = 0; c < 2; ++c) {
            const bool processed = (mask >> c) & 1;
            const std::vector<double> x = Channel(out, 2, c);
            const std::vector<double> original = Channel(in, 2, c);
            if (processed) {
                EXPECT_LT(Rms(x, 0, 30000), 1e-4) << mask << " channel " << c;
            } else {
                EXPECT_EQ(x, original) << mask << " channel " << c;
            }
        }
    }
}

TEST(SpectrumFilter, ACurveChangedWhilePlayingIsHeardFromTheNextHop)
{
    EffectPtr effect = Make(Text::SpectrumFilter);
    auto& filter = As<SpectrumFilterEffect>(effect);
    auto source = Source(Frames(SpectralRate, 1, [](int64_t i, int) { return Sine(i, 1000, 0.5); }), 1);
    ASSERT_TRUE(effect->SetSource(source.get()));
    ASSERT_TRUE(filter.Configure(11, 4, SpectrumFilterEffect::DefaultCurve(), 1.0));
    effect->Rewind();
    std::vector<float> block(Sfx::BlockFloats);
    ASSERT_EQ(effect->Read(block.data(), 8192), 8192);
    const std::vector<double> before(block.begin() + 4096, block.begin() + 8192);
    EXPECT_NEAR(Db(ToneLevel(before, 0, 4096, 1000, SpectralRate) / 0.5), 0.0, 0.2);
    ASSERT_TRUE(filter.SetShape(FilterCurve({{10, -60}, {100000, -60}}), 1.0));
    std::vector<float> after;
    for (int n; (n = effect->Read(block.data(), 8192)) > 0;)
        after.insert(after.end(), block.begin(), block.begin() + n);
    ASSERT_EQ(after.size(), static_cast<size_t>(SpectralRate - 8192));
    // Past the frames already made and the frame that overlaps the change, the tone is 60 dB down.
    const std::vector<double> x(after.begin(), after.end());
    EXPECT_NEAR(Db(ToneLevel(x, 4096, 16384, 1000, SpectralRate) / 0.5), -60.0, 1.0);
}

TEST(SpectrumFilter, WithoutSettingsAReadIsRefusedWithAStatus)
{
    EffectPtr effect = Make(Text::SpectrumFilter);
    auto source = Source(std::vector<float>(2000, 0.1f), 2);
    int status = 0;
    EXPECT_TRUE(Through(*effect, *source, 512, &status).empty());
    EXPECT_EQ(status, -Serr::StatusInvalidParameter);
}

Bytes FilterBlock(int32_t version, const Shape& curve, int32_t exponent, int32_t overlap, double gain)
{
    Bytes b;
    PutInt32(b, version);
    PutInt32(b, curve.count);
    for (int i = 0; i < curve.count; ++i) {
        PutDouble(b, (curve.points[i].x - 10.0) / (100000.0 - 10.0));
        PutDouble(b, (curve.points[i].y + 100.0) / 120.0);
    }
    PutInt32(b, exponent);
    PutInt32(b, overlap);
    PutDouble(b, gain);
    return b;
}

TEST(SpectrumFilter, StoredSettings)
{
    EffectPtr effect = Make(Text::SpectrumFilter);
    auto& filter = As<SpectrumFilterEffect>(effect);
    auto source = Source(std::vector<float>(8000, 0.0f), 2);
    ASSERT_TRUE(effect->SetSource(source.get()));
    const Shape curve = FilterCurve({{10, -20}, {1000, 5}, {100000, 20}});
    ASSERT_TRUE(filter.Configure(13, 10, curve, 2.0));
    const Bytes block = FilterBlock(1, curve, 13, 10, 2.0);
    EXPECT_EQ(Written(*effect), block);

    // Read back into a fresh effect: the same block comes out, and the layout is applied (there is no page).
    EffectPtr copy = Make(Text::SpectrumFilter);
    ASSERT_TRUE(copy->SetSource(source.get()));
    Stored stored(block);
    ASSERT_TRUE(copy->ReadConfig(stored.get()));
    EXPECT_EQ(Written(*copy), block);
    EXPECT_EQ(As<SpectrumFilterEffect>(copy).HopSize(), 8192 / 10);

    const Shape flat = SpectrumFilterEffect::DefaultCurve();
    Bytes oneStoredPoint = FilterBlock(1, flat, 12, 4, 1.0);
    oneStoredPoint[4] = 1; // the count says one point; the rest of the block follows as it was
    const struct {
        const char* what;
        Bytes bytes;
    } refused[] = {
        {"version 2", FilterBlock(2, flat, 12, 4, 1.0)},
        {"one point", oneStoredPoint},
        {"overlap 0", FilterBlock(1, flat, 12, 0, 1.0)},
        {"overlap 1", FilterBlock(1, flat, 12, 1, 1.0)},
        {"overlap 65", FilterBlock(1, flat, 12, 65, 1.0)},
        {"exponent 7", FilterBlock(1, flat, 7, 4, 1.0)},
        {"exponent 17", FilterBlock(1, flat, 17, 4, 1.0)},
        {"gain NaN", FilterBlock(1, flat, 12, 4, FrequencyDomainNaN)},
        {"gain 0", FilterBlock(1, flat, 12, 4, 0.0)},
        {"gain +26 dB", FilterBlock(1, flat, 12, 4, 20.0)},
    };
    for (const auto& r : refused) {
        Stored bad(r.bytes);
        EXPECT_FALSE(effect->ReadConfig(bad.get())) << r.what;
        EXPECT_EQ(Written(*effect), block) << r.what;
        EXPECT_EQ(filter.HopSize(), 8192 / 10) << r.what;
    }
    // A block that ends early raises the stream's exception, with nothing changed.
    Bytes shortBlock = FilterBlock(1, flat, 12, 4, 1.0);
    shortBlock.resize(shortBlock.size() - 3);
    Stored cut(shortBlock);
    EXPECT_THROW(effect->ReadConfig(cut.get()), Sbase::ConfigException);
    EXPECT_EQ(Written(*effect), block);
    // The form's own checks: no layout or gain outside the ranges.
    EXPECT_FALSE(filter.Configure(12, 0, flat, 1.0));
    EXPECT_FALSE(filter.Configure(20, 4, flat, 1.0));
    EXPECT_FALSE(filter.SetShape(flat, FrequencyDomainNaN));
    EXPECT_EQ(Written(*effect), block);
}

// ---- noise reduction ----

// Noise alone for the first second, then the noise with a 1 kHz tone.
std::vector<float> NoisyTone(int channels, double noise, double tone)
{
    const std::vector<double> n = Noise(2 * SpectralRate, noise, 12345);
    return Frames(2 * SpectralRate, channels, [&](int64_t i, int c) {
        const double hiss = n[static_cast<size_t>((i + c * 7919) % (2 * SpectralRate))];
        return hiss + (i >= SpectralRate ? Sine(i, 1000, tone) : 0.0);
    });
}

TEST(NoiseReduction, ANoisePrintLowersTheNoiseAndKeepsTheTone)
{
    const struct {
        double scale;
        int exponent, overlap;
        double leastCut; // dB the noise falls by at least: the more the envelope is scaled, the more
    } cases[] = {
        {0.1, 11, 8, 0.3}, {1.0, 11, 8, 10.0}, {2.0, 11, 8, 24.0}, {1.0, 12, 4, 10.0}, {2.0, 13, 20, 24.0},
    };
    for (const auto& c : cases) {
        EffectPtr effect = Make(Text::NoiseReduction);
        auto& reduction = As<NoiseReductionEffect>(effect);
        auto source = Source(NoisyTone(2, 0.05, 0.3), 2);
        ASSERT_TRUE(effect->SetSource(source.get()));
        ASSERT_TRUE(reduction.ApplyNoiseSettings(NoiseReductionEffect::FromSpectrum, 0.1, c.exponent, c.overlap,
                                                 NoiseReductionEffect::DefaultCurve(), c.scale));
        effect->Rewind();
        const std::vector<float> out = SxTest::ReadAll(*effect);
        ASSERT_EQ(out.size(), static_cast<size_t>(4 * SpectralRate));
        for (int ch = 0; ch < 2; ++ch) {
            const std::vector<double> x = Channel(out, 2, ch);
            const std::vector<double> original = Channel(source->data, 2, ch);
            const double cut =
                Db(Rms(original, SpectralRate / 4, SpectralRate / 2) / Rms(x, SpectralRate / 4, SpectralRate / 2));
            const double tone =
                Db(ToneLevel(x, SpectralRate + SpectralRate / 4, SpectralRate / 2, 1000, SpectralRate) / 0.3);
            EXPECT_GT(cut, c.leastCut) << c.scale << " " << c.exponent << "/" << c.overlap;
            EXPECT_NEAR(tone, 0.0, 1.0) << c.scale << " " << c.exponent << "/" << c.overlap;
        }
    }
}

// The noise cut and the tone's level (dB) on a channel of the noisy tone after the effect.
struct Outcome {
    double cut;
    double tone;
};
Outcome Measure(const std::vector<float>& in, const std::vector<float>& out, int channels, int c)
{
    const std::vector<double> x = Channel(out, channels, c);
    const std::vector<double> original = Channel(in, channels, c);
    return {Db(Rms(original, SpectralRate / 4, SpectralRate / 2) / Rms(x, SpectralRate / 4, SpectralRate / 2)),
            Db(ToneLevel(x, SpectralRate + SpectralRate / 4, SpectralRate / 2, 1000, SpectralRate) / 0.3)};
}

Shape NoiseCurve(double dB)
{
    Shape shape = NoiseReductionEffect::DefaultCurve();
    shape.points[0].y = shape.points[1].y = dB;
    return shape;
}

TEST(NoiseReduction, EachEnvelopeSource)
{
    // The clipboard holds the noise alone, as a user would copy a stretch of hiss.
    const std::vector<float> in = NoisyTone(1, 0.05, 0.3);
    const struct {
        const char* what;
        int envelope;
        Shape curve;
        bool clipboard;
        double leastCut, mostCut;
    } cases[] = {
        // A floor far above the noise's bins takes everything but the tone's peak away.
        {"curve at -20 dB", NoiseReductionEffect::FromShape, NoiseCurve(-20), false, 20.0, 200.0},
        {"spectrum", NoiseReductionEffect::FromSpectrum, NoiseReductionEffect::DefaultCurve(), false, 10.0, 40.0},
        {"average", NoiseReductionEffect::FromAverage, NoiseReductionEffect::DefaultCurve(), false, 3.0, 40.0},
        {"clipboard", NoiseReductionEffect::FromClipboard, NoiseReductionEffect::DefaultCurve(), true, 10.0, 40.0},
    };
    for (const auto& c : cases) {
        EffectPtr effect = Make(Text::NoiseReduction);
        auto& reduction = As<NoiseReductionEffect>(effect);
        auto source = Source(in, 1);
        ASSERT_TRUE(effect->SetSource(source.get()));
        if (c.clipboard) {
            std::vector<float> hiss(in.begin(), in.begin() + SpectralRate);
            ASSERT_TRUE(effect->SetClipboardSource(Source(hiss, 1).release(), 0));
            EXPECT_TRUE(reduction.ClipboardUsable());
        }
        ASSERT_TRUE(reduction.ApplyNoiseSettings(c.envelope, 0.1, 11, 8, c.curve, 1.0)) << c.what;
        effect->Rewind();
        const std::vector<float> out = SxTest::ReadAll(*effect, 3000);
        ASSERT_EQ(out.size(), in.size()) << c.what;
        const Outcome o = Measure(in, out, 1, 0);
        EXPECT_GE(o.cut, c.leastCut) << c.what;
        EXPECT_LE(o.cut, c.mostCut) << c.what;
        // A steady tone is what the running average learns too: only the fixed envelopes keep it.
        if (c.envelope == NoiseReductionEffect::FromSpectrum || c.envelope == NoiseReductionEffect::FromClipboard) {
            EXPECT_NEAR(o.tone, 0.0, 1.0) << c.what;
        }
    }
}

TEST(NoiseReduction, ACurveAtMinus100DbSubtractsAlmostNothing)
{
    // Every bin's envelope is 1e-5 x the scale x the gain of the vocoder's Kaiser window.
    const std::vector<float> in = NoisyTone(2, 0.05, 0.3);
    EffectPtr reduction = Make(Text::NoiseReduction);
    auto& noise = As<NoiseReductionEffect>(reduction);
    auto first = Source(in, 2);
    ASSERT_TRUE(reduction->SetSource(first.get()));
    ASSERT_TRUE(noise.ApplyNoiseSettings(NoiseReductionEffect::FromShape, 0.0, 11, 8, NoiseCurve(-100), 0.5));
    Fourier kaiser(11);
    kaiser.SetWindow(Fourier::WindowKaiser);
    const float expected = static_cast<float>(1e-5 * 0.5) * kaiser.WindowGain();
    for (int c = 0; c < 2; ++c) {
        const std::vector<float> thresholds = noise.Thresholds(c);
        ASSERT_EQ(thresholds.size(), 1024u);
        for (size_t i = 0; i < thresholds.size(); ++i)
            ASSERT_NEAR(thresholds[i], expected, expected * 1e-5) << c << " bin " << i;
    }
    reduction->Rewind();
    const std::vector<float> reduced = SxTest::ReadAll(*reduction);

    // The same frames resynthesised unchanged, by the spectrum filter's flat curve, are the reference: what the
    // subtraction took is 40 dB below it.
    EffectPtr filter = Make(Text::SpectrumFilter);
    auto second = Source(in, 2);
    ASSERT_TRUE(filter->SetSource(second.get()));
    ASSERT_TRUE(As<SpectrumFilterEffect>(filter).Configure(11, 8, SpectrumFilterEffect::DefaultCurve(), 1.0));
    filter->Rewind();
    const std::vector<float> reference = SxTest::ReadAll(*filter);
    ASSERT_EQ(reduced.size(), in.size());
    ASSERT_EQ(reference.size(), in.size());
    std::vector<double> taken(in.size()), kept(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        taken[i] = static_cast<double>(reference[i]) - reduced[i];
        kept[i] = reference[i];
    }
    const auto all = static_cast<int64_t>(in.size());
    EXPECT_LT(Db(Rms(taken, 0, all) / Rms(kept, 0, all)), -40.0);
}

TEST(NoiseReduction, AnEnvelopeThatCannotBeMadeChangesNothing)
{
    EffectPtr effect = Make(Text::NoiseReduction);
    auto& reduction = As<NoiseReductionEffect>(effect);
    auto source = Source(NoisyTone(2, 0.05, 0.3), 2);
    ASSERT_TRUE(effect->SetSource(source.get()));
    ASSERT_TRUE(reduction.ApplyNoiseSettings(NoiseReductionEffect::FromSpectrum, 0.1, 11, 8,
                                             NoiseReductionEffect::DefaultCurve(), 1.0));
    const Bytes before = Written(*effect);
    const std::vector<float> thresholds = reduction.Thresholds(0);
    const Shape curve = NoiseReductionEffect::DefaultCurve();

    // No clipboard sound; a scan the user cancels; layouts and scales outside the form's reach.
    EXPECT_FALSE(reduction.ClipboardUsable());
    EXPECT_FALSE(reduction.ApplyNoiseSettings(NoiseReductionEffect::FromClipboard, 0.0, 12, 4, curve, 1.0));
    auto* progress = new HeadlessProgress;
    progress->cancelAfterUpdates = 2;
    ASSERT_TRUE(effect->Analyze(progress));
    EXPECT_FALSE(reduction.ApplyNoiseSettings(NoiseReductionEffect::FromSpectrum, 0.5, 12, 4, curve, 1.0));
    EXPECT_EQ(progress->caption, InterfaceText(Text::ShrinkEnvelope));
    EXPECT_EQ(progress->finishes, 1);
    EXPECT_FALSE(reduction.ApplyNoiseSettings(NoiseReductionEffect::FromSpectrum, 0.5, 12, 0, curve, 1.0));
    EXPECT_FALSE(reduction.ApplyNoiseSettings(NoiseReductionEffect::FromSpectrum, 0.5, 15, 8, curve, 1.0));
    EXPECT_FALSE(
        reduction.ApplyNoiseSettings(NoiseReductionEffect::FromSpectrum, 0.5, 11, 8, curve, FrequencyDomainNaN));
    EXPECT_FALSE(reduction.ApplyNoiseSettings(4, 0.5, 11, 8, curve, 1.0));
    EXPECT_EQ(Written(*effect), before);
    EXPECT_EQ(reduction.Thresholds(0), thresholds);
    EXPECT_EQ(reduction.FrameSize(), 2048);
    // A clipboard sound at another rate cannot serve.
    ASSERT_TRUE(effect->SetClipboardSource(Source(std::vector<float>(4000, 0.1f), 1, -1, 22050).release(), 0));
    EXPECT_FALSE(reduction.ClipboardUsable());
}

// The settings window's progress lets the page repaint while the noise is scanned, on the same thread: the repaint
// reads the sound and the settings under the lock the scan holds.
TEST(NoiseReduction, APageRepaintDuringTheScanReadsWithoutWaitingForTheScan)
{
    struct RepaintingProgress : HeadlessProgress {
        NoiseReductionEffect* reduction = nullptr;
        int framesRead = 0;
        bool Update(double position) override
        {
            std::vector<float> frames(2 * 256);
            framesRead += reduction->ReadAt(0.2, frames.data(), 256);
            (void)reduction->Current();
            (void)reduction->Curve();
            return HeadlessProgress::Update(position);
        }
    };
    EffectPtr effect = Make(Text::NoiseReduction);
    auto& reduction = As<NoiseReductionEffect>(effect);
    auto source = Source(NoisyTone(2, 0.05, 0.3), 2);
    ASSERT_TRUE(effect->SetSource(source.get()));
    auto* progress = new RepaintingProgress;
    progress->reduction = &reduction;
    ASSERT_TRUE(effect->Analyze(progress));

    // A deadlock would never return: the scan runs on a thread of its own and the test waits a bounded time.
    auto done = std::make_shared<std::promise<bool>>();
    std::future<bool> result = done->get_future();
    std::thread([&reduction, done] {
        done->set_value(reduction.ApplyNoiseSettings(NoiseReductionEffect::FromSpectrum, 0.5, 12, 4,
                                                     NoiseReductionEffect::DefaultCurve(), 1.0));
    }).detach();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the scan waits for itself";
    EXPECT_TRUE(result.get());
    EXPECT_GT(progress->updates, 0);
    EXPECT_EQ(progress->framesRead, 256 * progress->updates);
}

TEST(NoiseReduction, TheLargestFrameFillsTheProfileForBothChannels)
{
    // Different noise on each channel gives each its own envelope over all 8192 bins.
    const std::vector<double> a = Noise(SpectralRate, 0.05, 1), b = Noise(SpectralRate, 0.01, 2);
    auto source =
        Source(Frames(SpectralRate, 2, [&](int64_t i, int c) { return (c ? b : a)[static_cast<size_t>(i)]; }), 2);
    EffectPtr effect = Make(Text::NoiseReduction);
    auto& reduction = As<NoiseReductionEffect>(effect);
    ASSERT_TRUE(effect->SetSource(source.get()));
    ASSERT_TRUE(reduction.ApplyNoiseSettings(NoiseReductionEffect::FromSpectrum, 0.0, 14, 4,
                                             NoiseReductionEffect::DefaultCurve(), 1.0));
    const std::vector<float> left = reduction.Thresholds(0), right = reduction.Thresholds(1);
    ASSERT_EQ(left.size(), 8192u);
    ASSERT_EQ(right.size(), 8192u);
    double sumLeft = 0.0, sumRight = 0.0;
    for (size_t i = 1; i < 8192; ++i) {
        ASSERT_GT(right[i], 0.0f) << i;
        sumLeft += left[i];
        sumRight += right[i];
    }
    // The noise levels differ by a factor of 5: so do the envelopes, near enough.
    EXPECT_NEAR(sumLeft / sumRight, 5.0, 0.5);
    // The scan moved the source back where it was.
    EXPECT_EQ(source->position, 0);
}

TEST(NoiseReduction, AOneChannelSelectionRunsWithoutWorkersAndPassesTheOtherChannel)
{
    const std::vector<float> in = NoisyTone(2, 0.05, 0.3);
    for (int mask : {1, 2}) {
        EffectPtr effect = Make(Text::NoiseReduction);
        auto& reduction = As<NoiseReductionEffect>(effect);
        auto source = Source(in, 2, mask);
        ASSERT_TRUE(effect->SetSource(source.get()));
        ASSERT_TRUE(reduction.ApplyNoiseSettings(NoiseReductionEffect::FromSpectrum, 0.1, 11, 8,
                                                 NoiseReductionEffect::DefaultCurve(), 1.0));
        EXPECT_FALSE(reduction.HasWorkers());
        effect->Rewind();
        const std::vector<float> out = SxTest::ReadAll(*effect, 777);
        ASSERT_EQ(out.size(), in.size());
        const int processed = mask == 1 ? 0 : 1;
        EXPECT_GT(Measure(in, out, 2, processed).cut, 10.0) << mask;
        EXPECT_EQ(Channel(out, 2, 1 - processed), Channel(in, 2, 1 - processed)) << mask;
    }
}

// One channel of a noise reduction hop after hop, as a lone vocoder gives it: each hop analysed, its magnitudes
// lowered by the table, synthesised; the hops that give output, end to end, cut to the input's length.
std::vector<float> ReducedHopByHop(const std::vector<float>& in, int channels, int c, const std::vector<float>& table,
                                   int exponent, int overlap)
{
    Vocoder vocoder;
    vocoder.SetWindow(Fourier::WindowKaiser);
    vocoder.Setup(exponent, overlap, 1.0f, 1);
    const size_t frames = in.size() / static_cast<size_t>(channels);
    const size_t hop = (size_t{1} << exponent) / static_cast<size_t>(overlap);
    std::vector<float> out;
    std::vector<float> buffer(hop);
    for (size_t at = 0; out.size() < frames; at += hop) {
        for (size_t i = 0; i < hop; ++i)
            buffer[i] = at + i < frames ? in[(at + i) * channels + c] : 0.0f;
        vocoder.Analyse(buffer.data());
        if (vocoder.SynthesiseModified(buffer.data(), table.data(), 3))
            out.insert(out.end(), buffer.begin(), buffer.end());
    }
    out.resize(frames);
    return out;
}

TEST(NoiseReduction, TheOutputIsTheHopByHopReductionHoweverTheReadsAreCut)
{
    // Reads of a frame, of less than a hop, of odd sizes that end inside hops (also the last one), and of a whole
    // block; on workers (both channels), on the reading thread (one channel) and mono: the output is, to the bit,
    // each channel's vocoder run one hop after the other.
    struct Case {
        int channels;
        int mask;
        int exponent, overlap;
        int block;
    } cases[] = {
        {2, -1, 11, 8, Sfx::BlockFrames},
        {2, -1, 11, 8, 777},
        {2, -1, 9, 4, 1},
        {2, -1, 12, 20, 5000},
        {2, 1, 11, 8, 300},
        {1, -1, 10, 8, 4096},
        {2, 2, 11, 10, 8191},
    };
    const int64_t frames = SpectralRate / 2 + 123;
    const std::vector<double> noise = Noise(frames, 0.2, 99);
    for (const Case& c : cases) {
        const std::vector<float> in = Frames(frames, c.channels, [&](int64_t i, int ch) {
            return noise[static_cast<size_t>(i)] + Sine(i, 700 + 300 * ch, 0.4);
        });
        EffectPtr effect = Make(Text::NoiseReduction);
        auto& reduction = As<NoiseReductionEffect>(effect);
        auto source = Source(in, c.channels, c.mask);
        ASSERT_TRUE(effect->SetSource(source.get()));
        ASSERT_TRUE(reduction.ApplyNoiseSettings(NoiseReductionEffect::FromSpectrum, 0.0, c.exponent, c.overlap,
                                                 NoiseReductionEffect::DefaultCurve(), 1.0));
        effect->Rewind();
        const std::vector<float> out = SxTest::ReadAll(*effect, c.block);
        ASSERT_EQ(out.size(), in.size()) << c.block;
        for (int ch = 0; ch < c.channels; ++ch) {
            const bool processed = c.mask == -1 || c.mask == (ch == 0 ? 1 : 2);
            if (!processed) {
                EXPECT_EQ(Channel(out, c.channels, ch), Channel(in, c.channels, ch)) << "block " << c.block;
                continue;
            }
            const std::vector<float> reduced =
                ReducedHopByHop(in, c.channels, ch, reduction.Thresholds(ch), c.exponent, c.overlap);
            EXPECT_EQ(Channel(out, c.channels, ch), std::vector<double>(reduced.begin(), reduced.end()))
                << "block " << c.block << ", channel " << ch;
        }
    }
}

// A noise reduction whose step fails the way a worker's can: out of memory.
class FailingReduction : public NoiseReductionEffect {
public:
    bool ChannelStep(SpectralChannel& channel, float* hop) override
    {
        if (++steps > 3)
            throw Serr::Exception(Serr::StatusNoMemory);
        return NoiseReductionEffect::ChannelStep(channel, hop);
    }
    std::atomic<int> steps{0};
};

TEST(NoiseReduction, AFailedStepEndsTheReadWithItsStatus)
{
    for (int mask : {1, 3}) {
        FailingReduction effect;
        auto source = Source(NoisyTone(2, 0.05, 0.3), 2, mask);
        ASSERT_TRUE(effect.SetSource(source.get()));
        ASSERT_TRUE(effect.ApplyNoiseSettings(NoiseReductionEffect::FromShape, 0.0, 11, 8,
                                              NoiseReductionEffect::DefaultCurve(), 1.0));
        int status = 0;
        effect.Rewind();
        SxTest::ReadAll(effect, 4096, &status);
        EXPECT_EQ(status, -Serr::StatusNoMemory) << mask;
    }
}

Bytes NoiseBlock(const Shape& curve, int32_t envelope, int32_t exponent, int32_t overlap, double scale)
{
    Bytes b;
    PutInt32(b, curve.count);
    for (int i = 0; i < curve.count; ++i) {
        PutDouble(b, (curve.points[i].x - 20.0) / (20000.0 - 20.0));
        PutDouble(b, (curve.points[i].y + 100.0) / 100.0);
    }
    PutInt32(b, envelope);
    PutInt32(b, exponent);
    PutInt32(b, overlap);
    PutDouble(b, scale);
    return b;
}

TEST(NoiseReduction, StoredSettings)
{
    // A selection that starts a second into the sound: without a page the stored settings apply at once, the
    // spectrum taken where the selection starts.
    auto source = std::make_unique<SxTest::RangeSource>(NoisyTone(2, 0.05, 0.3), 2, SpectralRate / 2, 2 * SpectralRate);
    EffectPtr effect = Make(Text::NoiseReduction);
    auto& reduction = As<NoiseReductionEffect>(effect);
    ASSERT_TRUE(effect->SetSource(source.get()));
    Shape curve = NoiseReductionEffect::DefaultCurve();
    curve.count = 3;
    curve.points[0] = {20, -80};
    curve.points[1] = {1000, -40};
    curve.points[2] = {20000, -60};
    ASSERT_TRUE(reduction.ApplyNoiseSettings(NoiseReductionEffect::FromAverage, 0.5, 12, 10, curve, 1.5));
    const Bytes block = NoiseBlock(curve, 2, 12, 10, 1.5);
    EXPECT_EQ(Written(*effect), block);

    EffectPtr copy = Make(Text::NoiseReduction);
    ASSERT_TRUE(copy->SetSource(source.get()));
    Stored stored(block);
    ASSERT_TRUE(copy->ReadConfig(stored.get()));
    EXPECT_EQ(Written(*copy), block);
    EXPECT_EQ(As<NoiseReductionEffect>(copy).FrameSize(), 4096);
    EXPECT_GT(As<NoiseReductionEffect>(copy).Thresholds(0)[100], 0.0f);

    // Any other source reads as the current spectrum.
    Stored seven(NoiseBlock(curve, 7, 12, 10, 1.5));
    ASSERT_TRUE(copy->ReadConfig(seven.get()));
    EXPECT_EQ(As<NoiseReductionEffect>(copy).Current().envelope, NoiseReductionEffect::FromSpectrum);

    const Shape flat = NoiseReductionEffect::DefaultCurve();
    Bytes noPoints = NoiseBlock(flat, 1, 11, 8, 1.0);
    noPoints[0] = 0;
    const struct {
        const char* what;
        Bytes bytes;
    } refused[] = {
        {"no points", noPoints},
        {"overlap 0", NoiseBlock(flat, 1, 11, 0, 1.0)},
        {"overlap -4", NoiseBlock(flat, 1, 11, -4, 1.0)},
        {"exponent 0", NoiseBlock(flat, 1, 0, 8, 1.0)},
        {"exponent 15", NoiseBlock(flat, 1, 15, 8, 1.0)},
        {"scale NaN", NoiseBlock(flat, 1, 11, 8, FrequencyDomainNaN)},
        {"scale 5 %", NoiseBlock(flat, 1, 11, 8, 0.05)},
        {"scale 250 %", NoiseBlock(flat, 1, 11, 8, 2.5)},
        {"clipboard without one", NoiseBlock(flat, 3, 11, 8, 1.0)},
    };
    for (const auto& r : refused) {
        Stored bad(r.bytes);
        EXPECT_FALSE(effect->ReadConfig(bad.get())) << r.what;
        EXPECT_EQ(Written(*effect), block) << r.what;
        EXPECT_EQ(reduction.FrameSize(), 4096) << r.what;
    }
    Bytes shortBlock = NoiseBlock(flat, 1, 11, 8, 1.0);
    shortBlock.resize(shortBlock.size() - 1);
    Stored cut(shortBlock);
    EXPECT_THROW(effect->ReadConfig(cut.get()), Sbase::ConfigException);
    EXPECT_EQ(Written(*effect), block);
}

} // namespace
