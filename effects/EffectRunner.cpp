/*
 * Builds a ready effect inside a chain from its identity text. AddEffectToTrain creates the effect
 * through FindEffect, appends it, then offers the clipboard sound, runs the analysis and loads the
 * preset, in that order. The ability flags, read once before appending, decide which of the middle
 * steps happen. Up to the analysis a failure leaves no effect behind; a preset failure leaves it
 * in the chain.
 */
#include "effects/EffectRunner.h"

#include "engine/AudioEditor.h"
#include "engine/DocumentTrain.h"
#include "engine/ProgressFactory.h"
#include "engine/SException.h"
#include "engine/Texts.h"
#include "plugins/Presets.h"

#include <memory>
#include <string>

namespace {

// Runs a call into the effect; a fault or exception inside it gives `failed`.
template <class F> auto Guarded(F&& call, decltype(call()) failed) noexcept -> decltype(call())
{
    try {
        return GuardedCall(std::forward<F>(call));
    } catch (...) {
        return failed;
    }
}

void ReleaseEffect(Sfx::Effect*& effect)
{
    // The caller's pointer is cleared before the release, so it never refers to a released effect.
    Sfx::Effect* const gone = effect;
    effect = nullptr;
    ReleaseGuarded([gone] { gone->Release(); });
}

// Takes the effect back out of the chain and releases it.
void Withdraw(Train& train, Sfx::Effect*& effect)
{
    // The chain has to let go first; released while still linked, the effect would leave a
    // dangling stage.
    train.Remove(effect, false);
    ReleaseEffect(effect);
}

// Offers a reader over the whole clipboard sound; true when the effect took it.
bool OfferClipboard(Sfx::Effect* effect)
{
    AudioEditor& clipboard = ClipboardSound();
    if (clipboard.TotalLength() <= 0)
        return false;
    auto reader = std::make_unique<TransformReader>(&clipboard, 0, clipboard.TotalLength());
    Sfx::Transform* const offered = reader.get();
    if (!Guarded([effect, offered] { return effect->SetClipboardSource(offered, 0); }, false))
        return false; // declined: the reader goes with the unique_ptr
    // Ownership passes only after the effect has accepted; giving it up earlier would leak a
    // declined reader.
    reader.release();
    return true;
}

} // namespace

Sfx::Effect* FindEffect(EffectManager& manager, std::string_view identity)
{
    std::string moduleName;
    std::string effectName;
    SplitPluginLocation(identity, moduleName, effectName);
    if (moduleName.empty() || effectName.empty())
        return nullptr;
    EffectModule* const module = manager.Get(manager.FindModule(moduleName));
    return module ? module->CreateEffect(effectName.c_str()) : nullptr;
}

const char* AddEffectToTrain(EffectManager& manager, std::string_view identity, Train& train, Sfx::Effect*& effect,
                             std::string_view presetName, Sfx::Progress* progress)
{
    // Whatever path leaves here, an unused progress object goes.
    std::unique_ptr<Sfx::Progress, void (*)(Sfx::Progress*)> owned(
        progress, [](Sfx::Progress* p) { ReleaseGuarded([p] { p->Release(); }); });
    effect = FindEffect(manager, identity);
    if (!effect)
        return InterfaceText(Text::CannotCreateEffect);
    Sfx::Effect* const created = effect;
    // If this call fails the flags are 0, so the clipboard and analysis steps are skipped.
    const uint32_t flags = Guarded([created] { return created->GetAbilities(); }, 0u);

    // A refused effect never joined the chain, so it is released directly instead of through
    // Withdraw.
    if (!Guarded([&train, created] { return train.Append(created); }, false)) {
        ReleaseEffect(effect);
        return InterfaceText(Text::EffectIncompatible);
    }

    if (flags & (Sfx::EffectUsesClipboard | Sfx::EffectNeedsClipboard)) {
        // Both flags cause an offer, but only EffectNeedsClipboard makes a refusal or an empty
        // clipboard fatal.
        if (!OfferClipboard(effect) && (flags & Sfx::EffectNeedsClipboard)) {
            Withdraw(train, effect);
            return InterfaceText(Text::EffectNeedsMatchingClipboard);
        }
    }

    if (flags & (Sfx::EffectAnalyze | Sfx::EffectAnalyzeRequired)) {
        // Given up before the call, so that `owned` does not release it a second time.
        Sfx::Progress* const given = owned ? owned.release() : NewProgress();
        const bool analysed = Guarded([created, given] { return created->Analyze(given); }, false);
        if (!analysed && (flags & Sfx::EffectAnalyzeRequired)) {
            Withdraw(train, effect);
            return InterfaceText(Text::EffectScanFailed);
        }
    }

    if (!LoadPreset("Effect\\", effect, presetName) && !presetName.empty())
        return InterfaceText(Text::EffectPresetUnusable);
    return nullptr;
}
