// The spectral effects' worker threads: both channels worked on two workers give, sample for sample, what each
// channel gives worked alone on the reading thread; and the settings form's edits and spectrum reads while a
// preview plays do not race with the reading thread or its workers (this program also runs under
// ThreadSanitizer).
#include "EffectFixtures.h"

#include "effects/EffectFrequencyFilter.h"
#include "effects/EffectNoiseReduction.h"
#include "engine/Texts.h"
#include "platform/system/SystemHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

using namespace EffectTest;

namespace {

constexpr int FrequencyDomainRate = 44100;

std::vector<float> Sound(int64_t frames)
{
    uint32_t state = 7;
    return Frames(frames, 2, [&](int64_t i, int c) {
        state = state * 1664525u + 1013904223u;
        const double hiss = 0.02 * (static_cast<double>(state >> 8) / 8388608.0 - 1.0);
        return hiss + 0.3 * std::sin(2 * M_PI * (c ? 700.0 : 450.0) * static_cast<double>(i) / FrequencyDomainRate);
    });
}

Shape Slope()
{
    Shape shape = SpectrumFilterEffect::DefaultCurve();
    shape.count = 3;
    shape.points[0] = {10, -30};
    shape.points[1] = {600, 0};
    shape.points[2] = {100000, -10};
    return shape;
}

// The effect over the sound with that channel mask, set up by `apply` after the source is attached.
std::vector<float> Processed(Text name, int mask, const std::vector<float>& in,
                             const std::function<void(Sfx::Effect&)>& apply, bool* workers = nullptr)
{
    EffectPtr effect = Make(name);
    auto source = Source(in, 2, mask);
    EXPECT_TRUE(effect->SetSource(source.get()));
    apply(*effect);
    if (workers)
        *workers = dynamic_cast<SpectralEffect&>(*effect).HasWorkers();
    effect->Rewind();
    return SxTest::ReadAll(*effect, 1500);
}

TEST(SpectralWorkers, BothChannelsOnWorkersMatchEachChannelAlone)
{
    const std::vector<float> in = Sound(FrequencyDomainRate / 2);
    const struct {
        Text name;
        std::function<void(Sfx::Effect&)> apply;
    } cases[] = {
        {Text::SpectrumFilter,
         [](Sfx::Effect& e) { ASSERT_TRUE(dynamic_cast<SpectrumFilterEffect&>(e).Configure(11, 8, Slope(), 1.0)); }},
        // The running average changes each channel's table on its own worker.
        {Text::NoiseReduction,
         [](Sfx::Effect& e) {
             ASSERT_TRUE(dynamic_cast<NoiseReductionEffect&>(e).ApplyNoiseSettings(
                 NoiseReductionEffect::FromAverage, 0.0, 11, 8, NoiseReductionEffect::DefaultCurve(), 1.0));
         }},
    };
    for (const auto& c : cases) {
        bool workers = false;
        const std::vector<float> both = Processed(c.name, 3, in, c.apply, &workers);
        EXPECT_EQ(workers, GetProcessorCount() > 1);
        const std::vector<float> left = Processed(c.name, 1, in, c.apply);
        const std::vector<float> right = Processed(c.name, 2, in, c.apply);
        ASSERT_EQ(both.size(), in.size());
        ASSERT_EQ(left.size(), in.size());
        ASSERT_EQ(right.size(), in.size());
        for (size_t i = 0; i < in.size(); i += 2) {
            ASSERT_EQ(both[i], left[i]) << InterfaceText(c.name) << " frame " << i / 2;
            ASSERT_EQ(both[i + 1], right[i + 1]) << InterfaceText(c.name) << " frame " << i / 2;
        }
    }
}

TEST(SpectralWorkers, EditsAndSpectrumReadsWhileAPreviewPlays)
{
    const std::vector<float> in = Sound(FrequencyDomainRate / 2);
    EffectPtr effect = Make(Text::SpectrumFilter);
    auto& filter = As<SpectrumFilterEffect>(effect);
    auto source = Source(in, 2);
    ASSERT_TRUE(effect->SetSource(source.get()));
    ASSERT_TRUE(filter.Configure(10, 4, SpectrumFilterEffect::DefaultCurve(), 1.0));
    effect->Rewind();
    std::atomic<bool> done{false};
    int bad = 0;
    std::thread player([&] {
        std::vector<float> block(2 * 512);
        for (int b = 0; b < 300; ++b) {
            const int n = effect->Read(block.data(), 512);
            if (n <= 0) {
                effect->Rewind(); // the preview starts over at the end
                continue;
            }
            for (int i = 0; i < 2 * n; ++i)
                bad += !std::isfinite(block[static_cast<size_t>(i)]) || std::fabs(block[static_cast<size_t>(i)]) > 4.0f;
        }
        done = true;
    });
    std::vector<float> shown(2 * 1024);
    for (int k = 0; !done; ++k) {
        // The curve and the gain as a person drags them, and the page's spectrum behind the curve.
        EXPECT_TRUE(filter.SetShape(k % 2 ? Slope() : SpectrumFilterEffect::DefaultCurve(), k % 3 ? 1.0 : 0.5));
        EXPECT_EQ(filter.ReadAt(0.1, shown.data(), 1024), 1024);
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    player.join();
    EXPECT_EQ(bad, 0);
    EXPECT_TRUE(filter.HasRead());
}

} // namespace
