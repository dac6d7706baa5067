/*
 * Keeps the colour table, the last scheme's name and the named schemes in the registry, and maps a
 * click on the preview to a colour item. Reading and deleting first ask Stored, so a missing key
 * ends the call early. Registry errors turn into an empty result or false, except in
 * StoreColourOptions, which passes them on to its caller.
 */
#include "shell/options/ColourSchemes.h"

#include "engine/KeyName.h"
#include "engine/SXRegistry.h"
#include "platform/registry/Registry.h"

namespace {

constexpr const char* kLastScheme = "Last Scheme";

// Whether a key below the settings root exists; looking creates nothing.
bool Stored(const std::string& relative)
{
    return SXRegistry().KeyExists(relative);
}

std::string SchemeKey(const std::string& name)
{
    return std::string(kColourSchemesKey) + "\\" + name;
}

} // namespace

std::string LastColourScheme()
{
    try {
        if (!Stored(kColourKey))
            return {};
        return SXRegistry(kColourKey).ReadString(kLastScheme, "");
    } catch (const Registry::Error&) {
        return {};
    }
}

void StoreColourOptions(const ColourTable& colours, const std::string& schemeName)
{
    SXRegistry key(kColourKey);
    WriteColourValues(key, colours);
    key.WriteString(kLastScheme, schemeName);
}

std::vector<std::string> ColourSchemeNames()
{
    std::vector<std::string> names;
    try {
        if (Stored(kColourSchemesKey))
            SXRegistry(kColourSchemesKey).GetKeyNames(names);
    } catch (const Registry::Error&) {
        // Names gathered before an error are dropped, so the caller gets the whole list or none.
        names.clear();
    }
    return names;
}

bool LoadColourScheme(const std::string& name, ColourTable& colours)
{
    if (!IsKeyName(name))
        return false;
    try {
        if (!Stored(SchemeKey(name)))
            return false;
        ReadColourValues(SXRegistry(kColourSchemesKey, name), colours);
        return true;
    } catch (const Registry::Error&) {
        return false;
    }
}

bool SaveColourScheme(const std::string& name, const ColourTable& colours)
{
    if (!IsKeyName(name))
        return false;
    try {
        SXRegistry key(kColourSchemesKey, name);
        if (!key.IsOpen())
            return false;
        WriteColourValues(key, colours);
        return true;
    } catch (const Registry::Error&) {
        return false;
    }
}

bool DeleteColourScheme(const std::string& name)
{
    if (!IsKeyName(name))
        return false;
    try {
        if (!Stored(SchemeKey(name)))
            return false;
        SXRegistry key(kColourSchemesKey, name);
        key.DeleteKey();
        return true;
    } catch (const Registry::Error&) {
        return false;
    }
}

int PreviewItemAt(int width, int height, int x, int y, int clicks)
{
    // The preview's lines are found in four-pixel steps, so a line one or two pixels wide can be hit.
    const int w = width - 3, h = height - 3;
    // For the dialog's 264 by 150 preview, w = 261 gives q = 65 and f = 32: the markers answer in
    // steps 16 and 49, play in 30, record in 35, cue in 22. Step 30 covers x from 119 to 122.
    const int xUnit = (x + 1) / 4, y1 = y + 1;
    const int q = w / 4, f = w / 8;
    if (xUnit == q / 4 || xUnit == 3 * q / 4 + 1)
        return dcMarkers;
    if (f == xUnit + 2)
        return dcPlayLine;
    if (xUnit == f + 3)
        return dcRecordLine;
    if (f == xUnit + 10)
        return dcCueLines;
    // With h = 147 the two digits answer where y1 is 37 to 59 and 111 to 133, both bounds of the
    // test being exclusive.
    const auto within = [y1, h](int top) { return y1 > top && y1 < top + h / 6; };
    if (x + 1 < 12 && (within(h / 4) || within(3 * h / 4)))
        return dcGridNumbers;
    const bool inside = q / 4 < xUnit && xUnit < 3 * q / 4;
    // The first click arrives with 0 and picks a channel colour, the second the background, the
    // third the grid, then round again.
    switch (clicks % 3) {
    case 1:
        return inside ? dcSelectedBackground : dcBackground;
    case 2:
        return dcGrid;
    default:
        if (y1 < h / 2)
            return inside ? dcSelectedLeft : dcLeft;
        return inside ? dcSelectedRight : dcRight;
    }
}
