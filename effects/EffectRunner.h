// The chain-building step of applying an effect, shared by the Effect menu, batch processing and effect chains:
// an identity text becomes an effect inside a chain, with what its ability flags ask for (the clipboard sound, an
// analysis pass, a preset). Showing the settings page and running the chain are the caller's. Main thread, or a batch's
// worker for an effect that leaves the clipboard sound alone, given a progress object of the worker's.
//
// Every call into the effect (plug-in code for a library module) runs guarded: a fault or an exception there
// counts as the effect refusing, it never reaches the caller.
#pragma once

#include "engine/Train.h"
#include "plugins/PluginManager.h"
#include "sdk/Sfx.h"

#include <string_view>

// The effect an identity text ("name <module>") names, created by the first module of that exact name and
// stamped with it; null when either part is empty, there is no such module or it makes no such effect.
Sfx::Effect* FindEffect(EffectManager& manager, std::string_view identity);

// Creates the effect, appends it to the chain and prepares it:
//   - the clipboard sound (flags 0x0200 or 0x0400), when it holds sound, is offered as a second source;
//   - the analysis pass (flags 0x0040 or 0x0080) runs with the progress object, or a new one without one;
//   - the named preset is loaded, or with an empty name the default preset.
// Answers null when the chain is ready, with the effect (now owned by the chain) in `effect`; otherwise the
// interface text of the reason, with `effect` null and the chain as it was:
//   148 no such effect, 151 the effect refuses the chain's stream, 149 it needs the clipboard sound and got none,
//   150 its required analysis failed or was cancelled, 152 the named preset could not be loaded (the effect then
//   stays in the chain; a missing default preset is no error).
// The progress object is taken over in every case: the analysis gets it, or it is released.
const char* AddEffectToTrain(EffectManager& manager, std::string_view identity, Train& train, Sfx::Effect*& effect,
                             std::string_view presetName, Sfx::Progress* progress);
