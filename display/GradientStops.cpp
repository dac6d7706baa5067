/*
 * Computes gradients in integers over positions 0 to kGradientEnd. Insertion keeps the stops
 * sorted with no position twice, and the lookup and the stripe plan rely on that order. Both blend
 * neighbouring stops through InterpolateStops.
 */
#include "display/GradientStops.h"

#include <algorithm>
#include <cmath>

bool InsertGradientStop(GradientStop* stops, int count, const GradientStop& stop)
{
    if (count >= kGradientMaxStops)
        return false;
    int index = 0;
    while (index < count && stops[index].position < stop.position)
        ++index;
    if (index < count && stops[index].position == stop.position) {
        stops[index].colour = stop.colour;
        return false;
    }
    // Moving from the back copies each stop before its place is overwritten. The array must have
    // room for one more than count.
    for (int i = count; i > index; --i)
        stops[i] = stops[i - 1];
    stops[index] = stop;
    return true;
}

uint32_t InterpolateStops(const GradientStop& prev, const GradientStop& next, int d)
{
    int64_t distance = next.position - prev.position;
    // frac is the way from prev to next in 1/32768 steps. Halfway it is 16384, and a channel going
    // from 0 to 255 becomes 127. The distance is 0 when the plan passes the same stop twice, ahead
    // of a first stop that is not at 0.
    int64_t frac = distance == 0 ? 0 : (static_cast<int64_t>(d - prev.position) << 15) / distance;
    uint32_t colour = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        int a = static_cast<int>((prev.colour >> shift) & 0xFF);
        int b = static_cast<int>((next.colour >> shift) & 0xFF);
        // Arithmetic shift keeps the sign of a falling channel.
        int channel = a == b ? a : a + static_cast<int>(((b - a) * frac) >> 15);
        colour |= static_cast<uint32_t>(channel & 0xFF) << shift;
    }
    return colour;
}

uint32_t GradientColourAt(const GradientStop* stops, int count, double x)
{
    if (count <= 0)
        return 0;
    // The clamp keeps the conversion within int even for a huge x.
    int d = static_cast<int>(std::trunc(std::clamp(x, -1.0, 2.0) * kGradientEnd + 0.5));
    // This also ensures that the search below ends at an existing stop, since d is less than the
    // last position.
    if (d >= stops[count - 1].position)
        return stops[count - 1].colour;
    int next = 0;
    while (next < count && stops[next].position <= d)
        ++next;
    if (next == 0) // before the first stop: no earlier colour to blend from
        return stops[0].colour;
    return InterpolateStops(stops[next - 1], stops[next], d);
}

std::vector<GradientStripe> PlanGradientStripes(const GradientStop* stops, int count, int stripeWidth, int extent)
{
    std::vector<GradientStripe> stripes;
    if (extent <= 0 || count <= 0 || stripeWidth <= 0)
        return stripes;
    // The length of one stripe in gradient positions: 983 for width 3 and extent 100.
    const int64_t lookahead = static_cast<int64_t>(stripeWidth) * kGradientEnd / extent;
    int prev = 0;
    int next = 0;
    for (int x = 0; x < extent; x += stripeWidth) {
        int64_t pos = static_cast<int64_t>(x) * kGradientEnd / extent;
        if (pos >= stops[next].position) {
            prev = next;
            if (++next >= count)
                break;
        }
        // A stripe that reaches the next stop takes its exact colour. With width 3 and extent 100,
        // the stripe at 96 (31457 + 983) is still blended, while the one at 99 (32440 + 983) gets
        // the end colour.
        uint32_t colour = pos + lookahead < stops[next].position
                              ? InterpolateStops(stops[prev], stops[next], static_cast<int>(pos))
                              : stops[next].colour;
        stripes.push_back({x, std::min(x + stripeWidth, extent), colour});
        if (x > extent - stripeWidth) // the next x would overflow near INT_MAX
            break;
    }
    return stripes;
}
