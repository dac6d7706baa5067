// The level conversions moved to the engine, where every layer reaches them; this name stays only until the
// number field includes them from there.
#pragma once

#include "engine/LevelConversion.h"
