// Chains the benchmarks convert with, stored as the chain editor stores them.
#pragma once

#include "effects/BuiltinEffects.h"
#include "effects/EffectRunner.h"
#include "effects/EffectVolume.h"
#include "engine/AudioEditor.h"
#include "engine/DocumentTrain.h"
#include "engine/LevelConversion.h"
#include "engine/Texts.h"
#include "plugins/PluginManager.h"
#include "tools/chains/ChainPreset.h"

#include <cstdlib>

namespace BenchChains {

// Stores the chain `name` holding one volume change of `db` decibels, the conversion the batch benchmarks time.
inline void SaveVolumeChain(EffectManager& effects, const char* name, double db)
{
    AudioEditor sound;
    TrainEffect train(&sound, nullptr);
    Sfx::Effect* volume = nullptr;
    if (AddEffectToTrain(effects, MakePluginLocation(BuiltinModuleName, InterfaceText(Text::ChangeVolume)), train,
                         volume, {}, nullptr))
        std::abort();
    dynamic_cast<VolumeEffect*>(volume)->SetGain(DbToGain(db));
    if (!ChainPreset(train, effects).Save(name, 1))
        std::abort();
}

} // namespace BenchChains
