#include "tools/chains/ChainPreset.h"

#include "effects/EffectRunner.h"
#include "engine/KeyName.h"
#include "engine/SException.h"
#include "engine/SXRegistry.h"
#include "engine/Texts.h"
#include "engine/Train.h"
#include "platform/registry/Registry.h"
#include "plugins/ConfigStream.h"
#include "plugins/PluginManager.h"

#include <string>

namespace {

constexpr std::string_view kChains = "Chains";

// Runs a call into plug-in code; a fault or an exception inside it gives `failed`.
template <class F> auto Guarded(F&& call, decltype(call()) failed) noexcept -> decltype(call())
{
    try {
        return GuardedCall(std::forward<F>(call));
    } catch (...) {
        return failed;
    }
}

// Whether the effect keeps settings; one without gets an empty record and reads none, as with presets.
bool HasSettings(Sfx::Effect* effect)
{
    return Guarded([effect] { return effect->GetAbilities(); }, 0u) & Sbase::AbilityHasSettings;
}

// The chain's key below the settings root.
std::string ChainKey(std::string_view name)
{
    return std::string(kChains) + "\\" + std::string(name);
}

// Whether a key below the settings root exists, without creating it.
bool KeyExists(std::string_view relative)
{
    std::string path = SXRegistry::RootKey;
    path += '\\';
    path += relative;
    return Registry::KeyExists(path);
}

bool ChainExists(std::string_view name)
{
    return KeyExists(ChainKey(name));
}

// "无法载入预置：" and the chain's name, with the effect and the reason in brackets when there are some.
std::string LoadError(std::string_view chain, std::string_view effect = {}, std::string_view reason = {})
{
    std::string text = std::string(InterfaceText(Text::CannotLoadPreset)) + std::string(chain);
    if (effect.empty() && reason.empty())
        return text;
    text += " (" + std::string(effect);
    if (!reason.empty())
        text += ": " + std::string(reason);
    return text + ")";
}

// The module and effect of a value name ("position:name <module>").
void SplitStoredEffect(const std::string& valueName, std::string& moduleName, std::string& effectName)
{
    const size_t colon = valueName.find(':');
    const std::string_view stored =
        colon == std::string::npos ? std::string_view() : std::string_view(valueName).substr(colon + 1);
    SplitPluginLocation(stored, moduleName, effectName);
}

} // namespace

void ListChains(std::vector<std::string>& names)
{
    names.clear();
    // Listing creates nothing: a program that never saved a chain keeps no "Chains" key.
    if (!KeyExists(kChains))
        return;
    const SXRegistry chains(kChains);
    chains.GetKeyNames(names);
}

void DeleteChain(std::string_view name)
{
    // An empty name would be "Chains" itself, and every chain with it.
    if (!IsKeyName(name) || !ChainExists(name))
        return;
    SXRegistry key(kChains, name);
    key.DeleteKey();
}

bool ChainPreset::Load(std::string_view name)
{
    errorText.clear();
    const int count = train.Count();
    try {
        // The key is opened only when it exists: a chain deleted since it was chosen is an error, not an empty
        // chain that succeeds while changing nothing.
        if (!IsKeyName(name) || !ChainExists(name)) {
            errorText = LoadError(name);
            return false;
        }
        std::vector<std::string> values;
        {
            const SXRegistry key(kChains, name);
            key.GetValueNames(values);
        }
        for (const std::string& value : values)
            if (!LoadEffect(name, value))
                break;
    } catch (...) {
        // The store failed (or memory ran out) part way.
        if (errorText.empty())
            errorText = LoadError(name);
    }
    if (errorText.empty())
        return true;
    Withdraw(count);
    return false;
}

std::vector<std::string> ChainEffects(std::string_view name)
{
    std::vector<std::string> identities;
    if (!IsKeyName(name) || !ChainExists(name))
        return identities;
    std::vector<std::string> values;
    const SXRegistry key(kChains, name);
    key.GetValueNames(values);
    for (const std::string& value : values) {
        std::string moduleName;
        std::string effectName;
        SplitStoredEffect(value, moduleName, effectName);
        identities.push_back(MakePluginLocation(moduleName, effectName));
    }
    return identities;
}

bool ChainPreset::LoadEffect(std::string_view chain, const std::string& valueName)
{
    std::string moduleName;
    std::string effectName;
    SplitStoredEffect(valueName, moduleName, effectName);
    const std::string identity = MakePluginLocation(moduleName, effectName);

    Sfx::Effect* effect = nullptr;
    if (const char* reason = AddEffectToTrain(manager, identity, train, effect, {}, progress)) {
        // A failed named preset leaves the effect in the chain; none is named here, but the rule holds anyway.
        errorText = LoadError(chain, effectName, reason);
        return false;
    }
    bool read = false;
    try {
        const SXRegistry key(kChains, chain);
        SXReadConfig stream(key, valueName);
        read = effect &&
               (!HasSettings(effect) || Guarded([effect, &stream] { return effect->ReadConfig(&stream); }, false));
    } catch (...) {
        read = false; // the value is gone, or is no settings block
    }
    if (!read)
        errorText = LoadError(chain, effectName);
    return read;
}

void ChainPreset::Withdraw(int count)
{
    while (train.Count() > count) {
        Sfx::Transform* const stage = train.Item(train.Count() - 1);
        train.Remove(stage, false);
        ReleaseGuarded([stage] { stage->Release(); });
    }
}

bool ChainPreset::Save(std::string_view name, int first)
{
    errorText.clear();
    if (!IsKeyName(name))
        return false;
    try {
        DeleteChain(name);
        // The key exists from here on, so a chain saved without effects is still a chain.
        SXRegistry key(kChains, name);
        for (int p = first; p < train.Count(); ++p)
            if (!SaveEffect(name, p))
                return false;
        return true;
    } catch (...) {
        return false;
    }
}

bool ChainPreset::SaveEffect(std::string_view chain, int position)
{
    auto* const effect = dynamic_cast<Sfx::Effect*>(train.Item(position));
    if (!effect)
        return false;
    const char* const effectName = Guarded([effect] { return effect->GetName(); }, nullptr);
    if (!effectName)
        return false;
    const std::string valueName =
        std::to_string(position) + ":" + MakePluginLocation(effect->moduleName ? effect->moduleName : "", effectName);
    SXWriteConfig stream;
    if (HasSettings(effect) && !Guarded([effect, &stream] { return effect->WriteConfig(&stream); }, false))
        return false;
    stream.SaveToKey(ChainKey(chain), valueName);
    return true;
}
