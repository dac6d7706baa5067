/*
 * Keeps the program-wide colour table and moves it to and from a settings key. Loading works on a
 * ColourTable copy that is put into DisplayColours in one go at the end, and saving writes from
 * such a copy.
 */
#include "display/DisplayColours.h"

#include "engine/SXRegistry.h"

#include <algorithm>
#include <string>

const TColor kBuiltInDisplayColours[kDisplayColourCount] = {
    0x000000, 0x800000, 0x008000, 0x00FF00, 0x000080, 0x0000FF, 0xFFFF00,
    0xFFFFFF, 0x00FFFF, 0x808080, 0xC0C0C0, 0xFF00FF, 0xFFC0C0,
};

// Starts with the same values as the built-in table, so painting has colours before anything is
// loaded.
TColor DisplayColours[kDisplayColourCount] = {
    0x000000, 0x800000, 0x008000, 0x00FF00, 0x000080, 0x0000FF, 0xFFFF00,
    0xFFFFFF, 0x00FFFF, 0x808080, 0xC0C0C0, 0xFF00FF, 0xFFC0C0,
};

void ReadColourValues(const SXRegistry& key, ColourTable& colours)
{
    for (int i = 0; i < kDisplayColourCount; ++i) {
        // The colour already in the table is handed to ReadHex as the fallback.
        ReadKeeping(colours[i], [&key, i](TColor current) {
            return static_cast<TColor>(key.ReadHex(std::to_string(i), static_cast<int>(current)));
        });
    }
}

void WriteColourValues(SXRegistry& key, const ColourTable& colours)
{
    for (int i = 0; i < kDisplayColourCount; ++i)
        key.WriteHex(std::to_string(i), static_cast<int>(colours[i]));
}

ColourTable CurrentDisplayColours()
{
    ColourTable colours;
    std::copy(std::begin(DisplayColours), std::end(DisplayColours), colours.begin());
    return colours;
}

void SetDisplayColours(const ColourTable& colours)
{
    std::copy(colours.begin(), colours.end(), std::begin(DisplayColours));
}

void LoadDisplayColours()
{
    try {
        if (!SXRegistry().KeyExists(kColourKey))
            return;
        // Starting from the current colours lets missing values keep theirs. An error raised
        // halfway skips SetDisplayColours, so the display never gets a half-read table.
        ColourTable colours = CurrentDisplayColours();
        ReadColourValues(SXRegistry(kColourKey), colours);
        SetDisplayColours(colours);
    } catch (const Registry::Error&) {
        // A store that cannot be read leaves the colours as they are.
    }
}
