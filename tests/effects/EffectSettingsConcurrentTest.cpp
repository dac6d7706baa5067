// Settings changed while a preview plays: one thread reads blocks through the effect, as the playback thread does,
// while another changes the settings, as the settings form does on the main thread. Every block must come out
// wholly under one setting or wholly under the other, never a mixture, and the threads must not race (this
// program also runs under ThreadSanitizer).
#include "EffectFixtures.h"

#include "effects/EffectExpander.h"
#include "effects/EffectFade.h"
#include "effects/EffectFlanger.h"
#include "effects/EffectMatch.h"
#include "effects/EffectMaximize.h"
#include "effects/EffectOffset.h"
#include "effects/EffectVolume.h"
#include "engine/Texts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

using namespace EffectTest;

namespace {

// A stereo stream of a constant value that never ends; its range is one second.
struct Constant : Sfx::Transform {
    explicit Constant(float v) : value(v) {}
    int Read(float* frames, int count) override
    {
        std::fill_n(frames, count * 2, value);
        return count;
    }
    void Rewind() override {}
    long double StartTime() override { return 0.0L; }
    long double EndTime() override { return 1.0L; }
    long double Position() override { return 0.0L; }
    float value;
};

// Reads at least 4000 blocks, and on until blocks of both settings have come out (for at most a minute: a loaded
// machine may not have run this thread's changes while the first 4000 went by), while `change(k)` runs for
// k = 0, 1, 2 ... on this thread; `blockFits(block, frames)` names which setting a whole block followed (0 or 1) or
// -1 for a mixture. Answers how many blocks followed each.
std::pair<int, int> Race(Sfx::Effect& effect, float value, const std::function<void(int)>& change,
                         const std::function<int(const float*, int)>& blockFits)
{
    Constant source(value);
    EXPECT_TRUE(effect.SetSource(&source));
    effect.Rewind();
    change(0);
    std::atomic<bool> done{false};
    int mixed = 0;
    int counts[2] = {0, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    std::thread player([&] {
        std::vector<float> block(2 * 512);
        for (int b = 0; b < 4000 || ((counts[0] == 0 || counts[1] == 0) && std::chrono::steady_clock::now() < deadline);
             ++b) {
            if (b % 40 == 0)
                effect.Rewind(); // the preview starts over now and then
            const int n = effect.Read(block.data(), 512);
            const int fit = n == 512 ? blockFits(block.data(), n) : -1;
            if (fit < 0)
                ++mixed;
            else
                ++counts[fit];
        }
        done = true;
    });
    // A person moves a control now and then, not in a busy loop that would keep the lock from the player.
    for (int k = 1; !done; ++k) {
        change(k);
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    player.join();
    EXPECT_EQ(mixed, 0) << effect.GetName();
    // Both settings were met while reading: the two threads really took turns.
    EXPECT_GT(counts[0], 0) << effect.GetName();
    EXPECT_GT(counts[1], 0) << effect.GetName();
    return {counts[0], counts[1]};
}

// 0 or 1 when every sample of the block equals that value, else -1.
int AllEqual(const float* block, int frames, float first, float second)
{
    for (float wanted : {first, second}) {
        bool all = true;
        for (int i = 0; i < frames * 2 && all; ++i)
            all = block[i] == wanted;
        if (all)
            return wanted == first ? 0 : 1;
    }
    return -1;
}

TEST(SettingsLock, VolumeMatchAndMaximize)
{
    EffectPtr volume = Make(Text::ChangeVolume);
    Race(
        *volume, 1.0f, [&](int k) { As<VolumeEffect>(volume).SetGain(k % 2 ? 0.25 : 0.5); },
        [](const float* b, int n) { return AllEqual(b, n, 0.25f, 0.5f); });

    EffectPtr match = Make(Text::MatchVolume);
    As<MatchEffect>(match).leftAverage = As<MatchEffect>(match).rightAverage = 0.1;
    Race(
        *match, 1.0f, [&](int k) { As<MatchEffect>(match).SetTarget(k % 2 ? 0.05 : 0.025); },
        [](const float* b, int n) { return AllEqual(b, n, 0.5f, 0.25f); });

    EffectPtr maximize = Make(Text::MaximizeVolume);
    As<MaximizeEffect>(maximize).leftPeak = As<MaximizeEffect>(maximize).rightPeak = 0.5;
    Race(
        *maximize, 0.5f, [&](int k) { As<MaximizeEffect>(maximize).SetTarget(k % 2 ? 0.25 : 0.125); },
        [](const float* b, int n) { return AllEqual(b, n, 0.25f, 0.125f); });
}

TEST(SettingsLock, OffsetAndItsScanState)
{
    EffectPtr offset = Make(Text::Offset);
    Race(
        *offset, 0.0f,
        [&](int k) {
            As<OffsetEffect>(offset).SetOffsets(k % 2 ? 0.25 : -0.5, k % 2 ? 0.25 : -0.5);
            (void)As<OffsetEffect>(offset).CanScan(); // the form's button update reads what Read writes
        },
        [](const float* b, int n) { return AllEqual(b, n, 0.25f, -0.5f); });
}

TEST(SettingsLock, FadeRampsFollowOneSettingPerBlock)
{
    // Fading in and fading out linearly over the one-second range: a block follows one of them when every frame
    // steps by +1/44100 or every frame by -1/44100; a change inside a block would jump.
    EffectPtr fade = Make(Text::FadeIn);
    const FadeEffect::Settings settings[2] = {{0.0, 1.0, 0}, {1.0, 0.0, 0}};
    auto onRamp = [](const float* block, int n) {
        for (int s = 0; s < 2; ++s) {
            const double step = s == 0 ? 1.0 / 44100 : -1.0 / 44100;
            bool all = true;
            for (int i = 1; i < n && all; ++i)
                all = std::fabs((static_cast<double>(block[2 * i]) - block[2 * i - 2]) - step) < 1e-6;
            if (all)
                return s;
        }
        return -1;
    };
    Race(
        *fade, 1.0f, [&](int k) { As<FadeEffect>(fade).SetSettings(settings[k % 2]); }, onRamp);
}

TEST(SettingsLock, CompressorAndFlangerChangeOnlyBetweenBlocks)
{
    // A compressor that reaches its target at once (no attack, no smoother, no look-ahead): a level of 0.5 over a
    // threshold of 0.125 at multiplier 0.5 is halved; at multiplier 1 it passes.
    EffectPtr compressor = Make(Text::CompressorExpander);
    Race(
        *compressor, 0.5f,
        [&](int k) {
            As<ExpanderEffect>(compressor).SetSettings({k % 2 ? 0.5 : 1.0, 0.125, 0.0, 0.0, 0, 0, 0});
        },
        [](const float* b, int n) { return AllEqual(b, n, 0.25f, 0.5f); });

    // The flanger's copy silent: the sound at one level or the other.
    EffectPtr flanger = Make(Text::Flanger);
    Race(
        *flanger, 1.0f,
        [&](int k) {
            As<FlangerEffect>(flanger).SetSettings({k % 2 ? 0.25 : 0.5, 0.0, 0.0, 0.001, 0.001, 5.0, 1, 0});
        },
        [](const float* b, int n) { return AllEqual(b, n, 0.25f, 0.5f); });
}

} // namespace
