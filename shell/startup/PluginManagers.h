// The effect and file-format plug-in managers as the start of a run makes them: the built-in module first, then the
// plug-in folder unless a start-up option bit says not to scan it. A manager that cannot be made (a damaged module)
// is reported with its message and the exception passed on: the start fails and the program ends.
//
// Main thread only.
#pragma once

#include <memory>

class AudioManager;
class EffectManager;

std::unique_ptr<EffectManager> CreateEffectManager();
std::unique_ptr<AudioManager> CreateAudioManager();
