// Effect chains: named, ordered lists of effects with their settings, applied in one pass. A chain is one key of the
// settings store, "Chains\<name>", holding one binary value per effect: the value's name is the effect's position
// in the chain it was saved from, ":" and the effect's identity text ("1:name <module>"), its data the effect's
// settings block. The values keep their order of creation, and that order (not the positions in the names) is the
// chain's order.
//
// No Qt here: the chain editor and batch runs both load chains through it. Main thread only (effects are created
// and set up here, as the effect runner does).
#pragma once

#include <string>
#include <string_view>
#include <vector>

class EffectManager;
class Train;

class ChainPreset {
public:
    // Loads into or saves from the chain (not owned), creating effects through the manager.
    ChainPreset(Train& train, EffectManager& manager) : train(train), manager(manager) {}

    // Appends the chain's effects after the chain's current items. False with the error text set when the chain
    // does not exist, an effect cannot be created or refuses its stored settings (a record that is short, from a
    // newer version or holds values out of range); the effects added so far are then taken off again. A stored
    // chain without effects loads as nothing and succeeds.
    bool Load(std::string_view name);
    // Rewrites the chain from the items at position `first` onward; false when the name is no key name (IsKeyName), an
    // item is no effect, an effect refuses to write its settings or the store fails (values written before stay).
    bool Save(std::string_view name, int first);

    // Why the last Load or Save failed; empty when it did not say.
    const std::string& ErrorText() const { return errorText; }

private:
    bool LoadEffect(std::string_view chain, const std::string& valueName);
    bool SaveEffect(std::string_view chain, int position);
    // Takes the items from position `count` on off the chain again and releases them.
    void Withdraw(int count);

    Train& train;
    EffectManager& manager;
    std::string errorText;
};

// The names of the stored chains, in the store's order.
void ListChains(std::vector<std::string>& names);
// Deletes the chain with all it holds; a text that is no key name deletes nothing.
void DeleteChain(std::string_view name);
