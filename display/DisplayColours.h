// The thirteen colours of the waveform display, kept program-wide and read by the wave boxes at every paint.
// They start with the built-in table; LoadDisplayColours (the main window's first step) reads the user's colours
// over it, and the colour options write them back.
//
// The table and its loading belong to the main thread; the reading and writing of a key's values may run anywhere.
#pragma once

#include "platform/ui/Color.h"

#include <array>

class SXRegistry;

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

// A copy of the thirteen colours, in table order.
using ColourTable = std::array<TColor, kDisplayColourCount>;

// The settings key of the colours; the values "0" .. "12" hold them as eight upper-case hexadecimal digits.
inline constexpr const char* kColourKey = "Colour";

// Reads the values "0" .. "12" of an open key into colours. A value that is missing, not a text or holds no
// hexadecimal number keeps the colour the table had.
void ReadColourValues(const SXRegistry& key, ColourTable& colours);
// Writes the thirteen colours as "%08X" texts. Raises Registry::Error when the store cannot be written.
void WriteColourValues(SXRegistry& key, const ColourTable& colours);

ColourTable CurrentDisplayColours();
void SetDisplayColours(const ColourTable& colours);
// Reads the key "Colour" into DisplayColours (creating nothing); an unreadable store keeps the table.
void LoadDisplayColours();
