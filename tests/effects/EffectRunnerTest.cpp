// The runner's chain-building step: what each ability flag makes it do, the reason texts it stops with, and the
// presets it loads, over a real document and the real settings store.
#include "EffectFixtures.h"

#include "effects/EffectRunner.h"
#include "effects/EffectVolume.h"
#include "engine/AudioEditor.h"
#include "engine/DocumentTrain.h"
#include "engine/ProgressFactory.h"
#include "engine/Texts.h"
#include "plugins/Presets.h"
#include "tests/engine/SoundFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace EffectTest;

namespace {

// An effect of chosen flags that records what the runner did with it.
struct Probe final : Sfx::Effect {
    uint32_t flags;
    bool analysis; // what Analyze answers when not cancelled
    bool takesClipboard = true;
    static inline int live = 0;
    static inline int analysed = 0;
    static inline Sfx::Transform* clipboard = nullptr;

    Probe(uint32_t f, bool answer) : flags(f), analysis(answer) { ++live; }
    ~Probe() override
    {
        --live;
        if (clipboard)
            clipboard->Release();
        clipboard = nullptr;
    }
    const char* GetName() override { return "Probe"; }
    uint32_t GetAbilities() override { return flags; }
    bool Analyze(Sfx::Progress* progress) override
    {
        ++analysed;
        const bool going = progress->Update(0.0);
        progress->Release();
        return going && analysis;
    }
    bool SetClipboardSource(Sfx::Transform* reader, int index) override
    {
        if (!takesClipboard || index != 0)
            return false;
        clipboard = reader;
        return true;
    }
    int Read(float* frames, int count) override { return source ? source->Read(frames, count) : 0; }
};

Sfx::Effect* CreateProbe(const char* name)
{
    const std::string n = name;
    if (n == "Needs Clipboard")
        return new Probe(0x0401, true);
    if (n == "Uses Clipboard")
        return new Probe(0x0200, true);
    if (n == "Scan Required")
        return new Probe(0x0080, true);
    if (n == "Scan Fails")
        return new Probe(0x0040, false);
    if (n == "Required Scan Fails")
        return new Probe(0x0080, false);
    return nullptr;
}

const Sfx::EffectEntry kProbes[] = {{"Needs Clipboard", 0x0401, 1},     {"Uses Clipboard", 0x0200, 2},
                                    {"Scan Required", 0x0080, 3},       {"Scan Fails", 0x0040, 4},
                                    {"Required Scan Fails", 0x0080, 5}, {"Scan Throws", 0x0040, 6},
                                    {"Scan Keeps Progress", 0x0040, 7}};
const Sfx::Interface kProbeRecord = {1.0f, 7, kProbes, CreateProbe, nullptr};

class Runner : public ::testing::Test {
protected:
    Runner() : manager(BuiltinModuleName, &BuiltinEffectRecord(), false)
    {
        manager.modules.push_back(std::make_unique<EffectModule>("Probes", &kProbeRecord));
        SoundFixtures::MakeSound(sound, 2, 44100, {{1000, 0.0f}});
        Probe::analysed = 0;
    }
    ~Runner() override
    {
        train.reset();
        EXPECT_EQ(Probe::live, 0);
    }

    // The runner over a chain reading the sound's selection; answers its reason text ("" for none).
    std::string Add(const std::string& identity, const std::string& preset = "", Sfx::Progress* progress = nullptr)
    {
        train = std::make_unique<TrainEffect>(&sound, nullptr);
        const int stages = train->Count();
        const char* reason = AddEffectToTrain(manager, identity, *train, effect, preset, progress);
        // The chain holds the effect when it is ready, and also when only its named preset failed.
        const bool kept = !reason || std::strcmp(reason, InterfaceText(Text::EffectPresetUnusable)) == 0;
        if (kept) {
            EXPECT_EQ(train->Count(), stages + 1) << identity;
            EXPECT_EQ(train->Item(stages), static_cast<Sfx::Transform*>(effect)) << identity;
        } else {
            EXPECT_EQ(train->Count(), stages) << identity << ": the chain is left as it was";
            EXPECT_EQ(effect, nullptr) << identity;
        }
        return reason ? reason : "";
    }

    EffectManager manager;
    AudioEditor sound;
    std::unique_ptr<TrainEffect> train;
    Sfx::Effect* effect = nullptr;
};

TEST_F(Runner, ReasonTextsForWhatTheFlagsAsk)
{
    ASSERT_EQ(ClipboardSound().TotalLength(), 0);
    struct Case {
        const char* identity;
        Text reason; // Text::Empty: none
        int analysed;
    } cases[] = {
        {"Needs Clipboard <Probes>", Text::EffectNeedsMatchingClipboard, 0},
        {"Uses Clipboard <Probes>", Text::Empty, 0}, // no clipboard sound: carries on without one
        {"Scan Required <Probes>", Text::Empty, 1},
        {"Scan Fails <Probes>", Text::Empty, 1}, // an optional pass may fail
        {"Required Scan Fails <Probes>", Text::EffectScanFailed, 1},
        {"Missing <Probes>", Text::CannotCreateEffect, 0},
        {"Scan Required <probes>", Text::CannotCreateEffect, 0}, // module names compare exactly
        {"Scan Required", Text::CannotCreateEffect, 0},
        {"<Probes>", Text::CannotCreateEffect, 0},
    };
    for (const Case& c : cases) {
        Probe::analysed = 0;
        const std::string expected = c.reason == Text::Empty ? "" : InterfaceText(c.reason);
        EXPECT_EQ(Add(c.identity), expected) << c.identity;
        EXPECT_EQ(Probe::analysed, c.analysed) << c.identity;
        train.reset();
    }
}

TEST_F(Runner, ACancelledRequiredAnalysisStops)
{
    // The built-in maximize effect: its scan cancelled through the progress object it is given.
    auto* progress = new HeadlessProgress;
    progress->cancelAfterUpdates = 0;
    const std::string location = LocationOf(Text::MaximizeVolume);
    ASSERT_EQ(location, std::string(InterfaceText(Text::MaximizeVolume)) + " <Sonatrix*>");
    EXPECT_EQ(Add(location, "", progress), InterfaceText(Text::EffectScanFailed));
    // Not cancelled, the same effect is ready; the runner made a progress object for its pass.
    HeadlessProgressFactory factory;
    SetProgressFactory(&factory);
    EXPECT_EQ(Add(location), "");
    SetProgressFactory(nullptr);
    EXPECT_EQ(factory.created, 1);
}

TEST_F(Runner, TheProgressObjectMadeForAnAnalysisIsReleasedOnceByTheEffectThatTookItOver)
{
    // Counts the progress objects the runner makes and their releases. An effect may keep its progress object past
    // the pass (noise reduction scans again when its settings change), so it is released when the effect is done
    // with it, at the latest with the effect.
    struct Counting : ProgressFactory {
        struct Counted : HeadlessProgress {
            int* released;
            explicit Counted(int* counter) : released(counter) {}
            ~Counted() override { ++*released; }
        };
        int created = 0;
        int released = 0;
        Sfx::Progress* NewProgress() override
        {
            ++created;
            return new Counted(&released);
        }
    } factory;
    SetProgressFactory(&factory);
    for (const std::string& identity : std::vector<std::string>{
             "Scan Required <Probes>", LocationOf(Text::MaximizeVolume), LocationOf(Text::NoiseReduction)}) {
        factory.created = factory.released = 0;
        EXPECT_EQ(Add(identity), "") << identity;
        EXPECT_EQ(factory.created, 1) << identity;
        train.reset();
        EXPECT_EQ(factory.released, 1) << identity << ": released once";
    }
    SetProgressFactory(nullptr);
}

TEST_F(Runner, AStreamNoEffectCanProcessIsIncompatible)
{
    struct Stream : Sfx::Transform {
        Stream(int ch, int hz)
        {
            channels = ch;
            rate = hz;
        }
        int Read(float*, int) override { return 0; }
    };
    for (auto [channels, rate] : {std::pair{0, 44100}, {2, 0}}) {
        Train chain(nullptr, new Stream(channels, rate));
        Sfx::Effect* added = nullptr;
        const char* reason = AddEffectToTrain(manager, LocationOf(Text::ChangeVolume), chain, added, "", nullptr);
        ASSERT_NE(reason, nullptr);
        EXPECT_STREQ(reason, InterfaceText(Text::EffectIncompatible));
        EXPECT_EQ(added, nullptr);
        EXPECT_EQ(chain.Count(), 1);
    }
}

TEST_F(Runner, TheClipboardSoundIsOfferedWhenItHoldsSound)
{
    sound.Copy(); // the whole sound to the clipboard
    ASSERT_GT(ClipboardSound().TotalLength(), 0);
    EXPECT_EQ(Add("Needs Clipboard <Probes>"), "");
    ASSERT_NE(Probe::clipboard, nullptr);
    EXPECT_EQ(Probe::clipboard->EndTime(), static_cast<long double>(1000) / 44100);
    train.reset();
    EXPECT_EQ(Add("Uses Clipboard <Probes>"), "");
    EXPECT_NE(Probe::clipboard, nullptr);
    train.reset();
    // Emptied again for the other tests of this program.
    ClipboardSound().CopyFrom(AudioEditor());
}

TEST_F(Runner, PresetsTheNamedOneOrTheDefault)
{
    const std::string key = MakePresetKey("Effect\\", "Sonatrix*", InterfaceText(Text::ChangeVolume));
    auto store = [&](const char* name, double gain) {
        Bytes b;
        PutDouble(b, gain);
        SXRegistry(key, std::string_view()).WriteBinary(name, b.data(), b.size());
    };
    const std::string volume = LocationOf(Text::ChangeVolume);

    // No default preset stored: no error, the effect keeps its own settings.
    EXPECT_EQ(Add(volume), "");
    EXPECT_EQ(dynamic_cast<VolumeEffect*>(effect)->Gain(), 1.0);
    // A named preset that does not exist stops the run.
    EXPECT_EQ(Add(volume, "Loud"), InterfaceText(Text::EffectPresetUnusable));

    store(InterfaceText(Text::DefaultPreset), 0.5);
    store("Loud", 4.0);
    EXPECT_EQ(Add(volume), "");
    EXPECT_EQ(dynamic_cast<VolumeEffect*>(effect)->Gain(), 0.5);
    EXPECT_EQ(Add(volume, "Loud"), "");
    EXPECT_EQ(dynamic_cast<VolumeEffect*>(effect)->Gain(), 4.0);
    // A stored preset the effect refuses (a gain outside its range) is unusable too.
    store("Broken", 99.0);
    EXPECT_EQ(Add(volume, "Broken"), InterfaceText(Text::EffectPresetUnusable));
    EXPECT_EQ(dynamic_cast<VolumeEffect*>(effect)->Gain(), 1.0); // only the named preset is read
}

} // namespace
