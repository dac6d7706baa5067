/*
 * Paints gradients by turning the stripe plan from GradientStops into solid fills. Both classes
 * share the stop list and FillStripes; they differ in the axis and in whether Draw puts the brush
 * style back.
 */
#include "display/Gradient.h"

#include "display/DrawHelpers.h"

#include <algorithm>

GradientX::GradientX(TColor from, TColor to)
{
    AddStop(from, 0);
    AddStop(to, kGradientEnd);
}

void GradientX::AddStop(TColor colour, int position)
{
    if (Count >= kGradientMaxStops)
        return;
    // InsertStop also returns false when it only recolours an existing stop, and then Count must
    // not grow. System colours are resolved here because the stop arithmetic works on plain bytes.
    if (InsertStop(Stops, Count, {ColorToRGB(colour), position}))
        ++Count;
}

bool GradientX::InsertStop(GradientStop* list, int count, const GradientStop& stop)
{
    return InsertGradientStop(list, count, stop);
}

TColor GradientX::ColourAt(double x) const
{
    return GradientColourAt(Stops, Count, x);
}

void GradientX::FillStripes(TCanvas* canvas, const TRect* r, bool vertical)
{
    const int extent = vertical ? r->Height() : r->Width();
    // The plan counts from 0, so each stripe is shifted by the rectangle's left or top edge.
    for (const GradientStripe& stripe : PlanGradientStripes(Stops, Count, StripeWidth, extent)) {
        TColor colour = NearestColour ? GetNearestColor(canvas, stripe.colour) : stripe.colour;
        TRect part = vertical ? TRect{r->Left, r->Top + stripe.begin, r->Right, r->Top + stripe.end}
                              : TRect{r->Left + stripe.begin, r->Top, r->Left + stripe.end, r->Bottom};
        canvas->Brush.Color = colour;
        canvas->Brush.Style = bsSolid;
        canvas->FillRect(part);
    }
}

void GradientX::Draw(TCanvas* canvas, const TRect* r)
{
    FillStripes(canvas, r, false);
}

void GradientY::Draw(TCanvas* canvas, const TRect* r)
{
    // FillStripes leaves the style solid, so it is saved around the call.
    const TBrushStyle style = canvas->Brush.Style;
    FillStripes(canvas, r, true);
    canvas->Brush.Style = style;
}
