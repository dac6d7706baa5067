// Colour-stop gradients painted in solid stripes: GradientX left to right, GradientY top to bottom.
#pragma once

#include "display/GradientStops.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Color.h"
#include "platform/ui/Types.h"

#include <cstdint>

class GradientX {
public:
    // A two-stop gradient: from at the start edge, to at the end edge.
    GradientX(TColor from, TColor to);
    virtual ~GradientX() = default;

    // Fills r with the gradient in stripes StripeWidth pixels wide; the brush keeps the last stripe's colour.
    virtual void Draw(TCanvas* canvas, const TRect* r);

    // Adds a stop at position (0 start edge .. 32768 end edge), or recolours the stop already there.
    // Ignored once the list holds 15 stops.
    void AddStop(TColor colour, int position);
    static bool InsertStop(GradientStop* list, int count, const GradientStop& stop);
    // The gradient's colour at x in 0..1.
    TColor ColourAt(double x) const;

    GradientStop Stops[kGradientMaxStops]; // sorted by position; only the first Count are valid
    int Count = 0;
    int StripeWidth = 3;
    uint8_t NearestColour = 0; // when set, each stripe takes the nearest colour the surface can hold

protected:
    void FillStripes(TCanvas* canvas, const TRect* r, bool vertical);
};

class GradientY : public GradientX {
public:
    GradientY(TColor from, TColor to) : GradientX(from, to) {}
    // Paints top to bottom; the brush colour is left at the last stripe's, its style as it was.
    void Draw(TCanvas* canvas, const TRect* r) override;
};
