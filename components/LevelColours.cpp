/*
 * Turns a decibel range into the colour stops of a fader slot. Fixed colours are first laid on a
 * reference scale through LevelColourPosition; the ends of the requested range are looked up
 * there, and the stops between them are placed linearly in decibels. The combo-box variant skips
 * the reference and runs from green to red.
 */
#include "components/LevelColours.h"

#include "engine/LevelConversion.h"

#include <cmath>

namespace {

constexpr TColor kGreen = RGB(0, 128, 0);
constexpr TColor kBrightGreen = RGB(0, 224, 0);
constexpr TColor kYellow = RGB(255, 255, 0);
constexpr TColor kRed = RGB(255, 0, 0);

int StopPosition(double fraction)
{
    return static_cast<int>(std::trunc(fraction * kGradientEnd));
}

} // namespace

void BuildLevelGradient(GradientX& gradient, double minDb, double maxDb)
{
    GradientX reference(kGreen, kRed);
    reference.AddStop(kBrightGreen, StopPosition(LevelColourPosition(-20)));
    reference.AddStop(kYellow, StopPosition(LevelColourPosition(0)));
    const TColor atMin = reference.ColourAt(LevelColourPosition(minDb));
    const TColor atMax = reference.ColourAt(LevelColourPosition(maxDb));

    gradient.Count = 0;
    if (!(maxDb > minDb)) {
        // An empty range has no scale to spread; show the colour of its level.
        gradient.AddStop(atMin, 0);
        gradient.AddStop(atMin, kGradientEnd);
        return;
    }
    auto f = [&](double dB) { return (dB - minDb) / (maxDb - minDb); };
    // Below -80 dB the slot stays plain green: a range of -100..0 holds kGreen over its first
    // fifth before it starts to brighten.
    if (minDb >= -80) {
        gradient.AddStop(atMin, 0);
    } else {
        gradient.AddStop(kGreen, 0);
        gradient.AddStop(kGreen, StopPosition(f(-80)));
    }
    if (minDb < -20 && -20 < maxDb)
        gradient.AddStop(kBrightGreen, StopPosition(f(-20)));
    // The position equals f(0): for -60..12 it is 1 - 12/72, about 0.83 of the slot.
    if (minDb < 0 && 0 < maxDb)
        gradient.AddStop(kYellow, StopPosition(1 - maxDb / (maxDb - minDb)));
    if (maxDb > 18) {
        gradient.AddStop(kRed, StopPosition(f(18)));
        gradient.AddStop(kRed, kGradientEnd);
    } else {
        gradient.AddStop(atMax, kGradientEnd);
    }
}

void BuildVolumeBoxGradient(GradientX& gradient, double minDb, double maxDb)
{
    gradient = GradientX(RGB(0, 192, 0), kRed);
    if (maxDb > minDb)
        gradient.AddStop(kYellow, StopPosition(1 - maxDb / (maxDb - minDb)));
}
