// What the colour options keep and decide without a window: the colours and the name of their scheme as OK
// stores them, the named colour schemes below "Colour\Scheme", and which colour a click on the dialog's preview
// picks.
//
// A scheme's name is typed by the user and becomes a key: an empty name or one holding "\" would name the parent
// key "Colour\Scheme" itself (deleting it would erase every scheme) or a key nested below another, so such names
// are refused by every operation here.
//
// Main thread only.
#pragma once

#include "display/DisplayColours.h"

#include <string>
#include <vector>

// The key of the named schemes, below the settings root.
inline constexpr const char* kColourSchemesKey = "Colour\\Scheme";

// The scheme name the stored colours came from ("Last Scheme" of the key "Colour"); empty when there is none.
std::string LastColourScheme();
// OK of the colour options: writes the colours "0" .. "12" and "Last Scheme". Raises Registry::Error when the
// store cannot be written.
void StoreColourOptions(const ColourTable& colours, const std::string& schemeName);

// The stored schemes' names, in the store's order; none when nothing can be read.
std::vector<std::string> ColourSchemeNames();
// Reads the scheme's values into colours; a value the scheme lacks keeps the colour given. False, with the colours
// untouched, for a refused name or a scheme that is not stored.
bool LoadColourScheme(const std::string& name, ColourTable& colours);
// Writes the thirteen colours under the scheme's key. False for a refused name or a store that cannot be written.
bool SaveColourScheme(const std::string& name, const ColourTable& colours);
// Deletes the scheme's key with everything below it. False, deleting nothing, for a refused name or a scheme that
// is not stored.
bool DeleteColourScheme(const std::string& name);

// The colour a left click at (x, y) of a preview `width` by `height` pixels picks, counting the clicks made before
// it (`clicks`): the marker lines, the play, record and cue lines, the grid numbers, and over the waveform area in
// turn the channel colour, the background and the grid, inside or outside the selection band.
int PreviewItemAt(int width, int height, int x, int y, int clicks);
