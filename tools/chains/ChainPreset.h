// Effect chains: named, ordered lists of effects with their settings, applied in one pass. A chain is one key of the
// settings store, "Chains\<name>", holding one binary value per effect: the value's name is the effect's position
// in the chain it was saved from, ":" and the effect's identity text ("1:name <module>"), its data the effect's
// settings block. The values keep their order of creation, and that order (not the positions in the names) is the
// chain's order.
//
// No Qt here: the chain editor and batch runs both load chains through it. A chain is loaded on the thread that runs
// it: a batch's worker loads its own effects, with the worker's progress object for their analysis passes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class EffectManager;
class Train;
namespace Sfx {
class Progress;
}

class ChainPreset {
public:
    // Loads into or saves from the chain (not owned), creating effects through the manager. The analysis passes of
    // loaded effects report to the progress object (not owned), or to a new progress window without one.
    ChainPreset(Train& train, EffectManager& manager, Sfx::Progress* progress = nullptr)
        : train(train), manager(manager), progress(progress)
    {
    }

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
    Sfx::Progress* progress;
    std::string errorText;
};

// The identity texts of a stored chain's effects in the chain's order; empty when there is no such chain.
std::vector<std::string> ChainEffects(std::string_view name);

// The names of the stored chains, in the store's order.
void ListChains(std::vector<std::string>& names);
// Deletes the chain with all it holds; a text that is no key name deletes nothing.
void DeleteChain(std::string_view name);
