// A real effect plug-in module beside the built-in one: it is loaded after it, its effects are made by name and
// run through a document's chain, and an effect that throws or faults while the chain reads it fails that run
// with a reported error, leaving the document as it was.
#include "EffectFixtures.h"

#include "effects/EffectRunner.h"
#include "engine/AudioEditor.h"
#include "engine/DocumentTrain.h"
#include "engine/EngineMessages.h"
#include "engine/SException.h"
#include "engine/Texts.h"
#include "tests/engine/SoundFixtures.h"
#include "tests/support/RecordingMessages.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace EffectTest;
namespace fs = std::filesystem;

namespace {

class PluginEffects : public ::testing::Test {
protected:
    PluginEffects()
    {
        base = SxTest::ScratchPath("exe") + "/";
        fs::create_directories(base + "Effect");
        fs::copy_file(SX_EFFECT_MODULE, base + "Effect/Tools.pis");
        SoundFixtures::MakeSound(sound, 2, 44100, {{3000, 0.0f}});
        sound.SetFinish(2000);
    }

    // Applies the effect of that identity to the selection as the Effect menu does; true when it was applied.
    bool Apply(EffectManager& manager, const std::string& identity)
    {
        TrainEffect train(&sound, nullptr);
        Sfx::Effect* effect = nullptr;
        EXPECT_EQ(AddEffectToTrain(manager, identity, train, effect, "", nullptr), nullptr) << identity;
        train.Rewind();
        return sound.ApplyEffect(effect->GetName(), train, 0.0, 1.0, nullptr);
    }

    std::string base;
    AudioEditor sound;
};

TEST_F(PluginEffects, TheModuleIsListedAfterTheBuiltInOneAndMakesItsEffects)
{
    EffectManager manager(BuiltinModuleName, &BuiltinEffectRecord(), true, base);
    ASSERT_EQ(manager.Count(), 2);
    EXPECT_EQ(manager.Get(0)->name, "Sonatrix*");
    EXPECT_EQ(manager.Get(1)->name, "Tools");
    EXPECT_EQ(manager.Get(1)->Count(), 3);

    EffectPtr gain(FindEffect(manager, "Gain <Tools>"));
    ASSERT_NE(gain, nullptr);
    EXPECT_STREQ(gain->GetName(), "Gain");
    EXPECT_STREQ(gain->moduleName, "Tools");
    EXPECT_EQ(FindEffect(manager, "Gain <Sonatrix*>"), nullptr);
    EffectPtr builtin(FindEffect(manager, LocationOf(Text::ChangeVolume)));
    ASSERT_NE(builtin, nullptr);
    EXPECT_STREQ(builtin->moduleName, "Sonatrix*");

    // Without the scan only the built-in module is there.
    EffectManager alone(BuiltinModuleName, &BuiltinEffectRecord(), false, base);
    EXPECT_EQ(alone.Count(), 1);
}

TEST_F(PluginEffects, APluginEffectRunsThroughADocumentsChain)
{
    EffectManager manager(BuiltinModuleName, &BuiltinEffectRecord(), true, base);
    const std::vector<float> before = SoundFixtures::ReadAll(sound);
    ASSERT_TRUE(Apply(manager, "Gain <Tools>"));
    const std::vector<float> after = SoundFixtures::ReadAll(sound);
    ASSERT_EQ(after.size(), before.size());
    for (size_t k = 0; k < after.size(); ++k)
        EXPECT_EQ(after[k], k < 4000 ? before[k] * 0.5f : before[k]) << k;
}

TEST_F(PluginEffects, AnEffectThatThrowsOrFaultsInReadFailsTheRunAndChangesNothing)
{
    EffectManager manager(BuiltinModuleName, &BuiltinEffectRecord(), true, base);
    const std::vector<float> before = SoundFixtures::ReadAll(sound);
    for (const char* identity : {"Throw In Read <Tools>", "Fault In Read <Tools>"}) {
        SxTest::RecordingMessages messages;
        EXPECT_FALSE(Apply(manager, identity)) << identity;
        ASSERT_EQ(messages.errors.size(), 1u) << identity;
        EXPECT_FALSE(messages.errors[0].empty());
        EXPECT_EQ(SoundFixtures::ReadAll(sound), before) << identity;
        EXPECT_EQ(sound.UndoCount(), 0u) << identity;
    }

    // Run directly, the chain hands the failure to its caller as an exception, never as a crash.
    TrainEffect train(&sound, nullptr);
    Sfx::Effect* effect = nullptr;
    ASSERT_EQ(AddEffectToTrain(manager, "Fault In Read <Tools>", train, effect, "", nullptr), nullptr);
    EXPECT_THROW(GuardedCall([&train] { train.Run(); }), SException);
}

} // namespace
