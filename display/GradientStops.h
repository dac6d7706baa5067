// Colour-stop arithmetic of the gradients, in integers with 15-bit fractions. No painting here: the
// gradient classes turn the stripe plan into fills.
#pragma once

#include <cstdint>
#include <vector>

constexpr int kGradientEnd = 32768; // position of the right (bottom) edge
constexpr int kGradientMaxStops = 15;

struct GradientStop {
    uint32_t colour;  // red in the low byte, then green, then blue; never a system colour
    int32_t position; // 0 .. kGradientEnd
};

// Inserts a stop into a list sorted by position, or replaces the colour of the stop already at that position.
// True when a stop was added; false when only a colour was replaced or the list is full.
bool InsertGradientStop(GradientStop* stops, int count, const GradientStop& stop);

// The colour between two stops at position d (prev.position <= d < next.position).
uint32_t InterpolateStops(const GradientStop& prev, const GradientStop& next, int d);

// The colour at x in 0..1 of a stop list starting at position 0.
uint32_t GradientColourAt(const GradientStop* stops, int count, double x);

// One solid stripe of a drawn gradient: offsets from the rectangle's start edge, end exclusive.
struct GradientStripe {
    int begin;
    int end;
    uint32_t colour;
};

// The stripes that paint a gradient over `extent` pixels with stripes `stripeWidth` wide. At most one stop is
// passed per stripe; the plan ends early when the last stop is passed.
std::vector<GradientStripe> PlanGradientStripes(const GradientStop* stops, int count, int stripeWidth, int extent);
