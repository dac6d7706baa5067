// The level colour scales painted in the slots of the volume faders: green for quiet levels, bright green
// round -20 dB, yellow at 0 dB and red for levels above it, fitted to the fader's own range.
#pragma once

#include "display/Gradient.h"

// Rebuilds gradient's stops for a slot that spans minDb..maxDb (the colour scale of the volume frame).
void BuildLevelGradient(GradientX& gradient, double minDb, double maxDb);

// The simpler scale of the combo-box volume frame: green at the left, red at the right and yellow where
// 0 dB lies in minDb..maxDb.
void BuildVolumeBoxGradient(GradientX& gradient, double minDb, double maxDb);
