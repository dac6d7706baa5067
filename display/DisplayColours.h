// The thirteen colours of the waveform display, kept program-wide and read by the wave boxes at every paint.
// They start with the built-in table; the options code loads the user's colours over it.
#pragma once

#include "platform/ui/Color.h"

enum DisplayColour : int {
    dcBackground = 0,
    dcSelectedBackground,
    dcLeft,
    dcSelectedLeft,
    dcRight,
    dcSelectedRight,
    dcMarkers,
    dcPlayLine,
    dcRecordLine,
    dcGrid,
    dcGridNumbers,
    dcDirectEdit,
    dcCueLines,
    kDisplayColourCount
};

extern TColor DisplayColours[kDisplayColourCount];
// The built-in colours.
extern const TColor kBuiltInDisplayColours[kDisplayColourCount];
