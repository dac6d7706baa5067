// The icons of effects and effect modules as icon objects: the built-in effects' 16 x 16 icons are resources of
// the program under their catalogue ids, a library module's are PNG files beside it (EffectModule::GetEffectIcon
// says which). Main thread only.
#pragma once

#include "plugins/PluginManager.h"

#include <QIcon>

// The icon the source names; a null icon when it names none or the image cannot be loaded (the caller then
// substitutes a stock one).
QIcon LoadEffectIcon(const EffectIconSource& source);

// The icon of an effect of the module (or, without a name, of the module itself).
QIcon GetEffectIcon(const EffectModule& module, const char* effectName);
