/*
 * Keeps the curve as an array of points and applies its editing rules, beside the pixel mapping
 * and the text form. The index current is shared by the property setters, the editing calls and
 * the derived control. Insert and Delete shift the array and fire OnShapeChange, but leave current
 * and the repaint to their callers. Repaints go out through virtual hooks: RepaintBand and
 * RepaintCurve for the curve, RedrawAll where ranges, axes or margins change and the grid must
 * follow.
 */
#include "components/ShapeCurve.h"

#include "engine/NumText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace {

// A number as the C library's scanf reads one in the C locale: blanks skipped, an optional sign, then the
// number. Advances at past it; false when there is none.
bool ReadNumber(const char*& at, const char* end, double& value)
{
    while (at < end && IsAsciiBlank(*at))
        ++at;
    // from_chars ignores the locale and takes a leading minus, but neither blanks nor a plus, so
    // those are stepped over first.
    const char* from = at < end && *at == '+' ? at + 1 : at;
    const auto [stop, error] = std::from_chars(from, end, value, std::chars_format::general);
    if (error != std::errc())
        return false;
    at = stop;
    return true;
}

bool ReadChar(const char*& at, const char* end, char wanted)
{
    if (at >= end || *at != wanted)
        return false;
    ++at;
    return true;
}

// The count at the start of a profile, as strtol reads it (0 when there is none).
long ReadCount(const char*& at, const char* end)
{
    while (at < end && IsAsciiBlank(*at))
        ++at;
    const char* from = at < end && *at == '+' ? at + 1 : at;
    long value = 0;
    const auto [stop, error] = std::from_chars(from, end, value);
    // An overflowing count keeps only its sense: -1 or one more than MaxPoints. SetProfile answers
    // both with the default curve, the first as too small, the second because it never reads that
    // many points.
    if (error == std::errc::result_out_of_range)
        return *from == '-' ? -1 : Shape::MaxPoints + 1;
    if (error != std::errc())
        return 0;
    at = stop;
    return value;
}

// "%.4g" in the C locale.
void AppendShort(std::string& text, double value)
{
    char buffer[32];
    // Trailing zeros are dropped as printf does: 0.123456 becomes 0.1235 and 1.0 becomes 1. A
    // failed conversion appends nothing.
    const auto [stop, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 4);
    text.append(buffer, error == std::errc() ? stop : buffer);
}

} // namespace

std::vector<LogGridMark> LogGridMarks(double min, double max)
{
    std::vector<LogGridMark> marks;
    double step = 10.0;
    for (double v = std::trunc(min); v <= max; v += step) {
        // The step grows before the digit is taken. Starting at 20, the line at 100 gives 100 / 10
        // = 10, above 9, so the step becomes 100 and the digit 1; the next line is 200.
        if (v / step > 9.0)
            step *= 10.0;
        const double digit = v / step;
        LogGridMark mark{v, {}};
        // Start and steps are whole numbers, so the exact comparison works: 2000 / 1000 is exactly
        // 2, and the label is 2k.
        if (digit == 1.0 || digit == 2.0 || digit == 5.0) {
            const auto whole = static_cast<long long>(v);
            mark.label = whole >= 1000 ? std::to_string(whole / 1000) + "k" : std::to_string(whole);
            mark.digit = static_cast<int>(digit);
        }
        marks.push_back(std::move(mark));
    }
    return marks;
}

ShapeCurve::ShapeCurve()
{
    shape.count = 2;
    shape.points[0] = {0.0, 0.0};
    shape.points[1] = {1.0, 1.0};
}

// ---- the current point ----

void ShapeCurve::SetX(double value)
{
    if (!XMoveable())
        return;
    shape.points[current].x = value;
    if (OnShapeChange)
        OnShapeChange();
    RepaintBand(current);
}

void ShapeCurve::SetY(double value)
{
    if (!YMoveable())
        return;
    shape.points[current].y = value;
    if (OnShapeChange)
        OnShapeChange();
    RepaintBand(current);
}

void ShapeCurve::SetPoint(int number)
{
    if (number < 1 || number > shape.count)
        return;
    current = number - 1;
    RepaintCurve();
}

bool ShapeCurve::XMoveable() const
{
    // Inner points move freely; the flags hold back only the two ends. With xMove at MinMove the
    // first point may move along x and the last may not.
    if (current > 0 && current < shape.count - 1)
        return true;
    return current == 0 ? (xMove & MinMove) != 0 : (xMove & MaxMove) != 0;
}

bool ShapeCurve::YMoveable() const
{
    if (current > 0 && current < shape.count - 1)
        return true;
    return current == 0 ? (yMove & MinMove) != 0 : (yMove & MaxMove) != 0;
}

void ShapeCurve::XRange(double& lo, double& hi) const
{
    // The same limits Change applies to the current point. With neighbours at 0.2 and 0.9 and a
    // spacing of 0.001, the range is 0.201 to 0.899; an end point reaches to the edge of the value
    // range.
    lo = current > 0 ? shape.points[current - 1].x + spacing : shape.XMin;
    hi = current < shape.count - 1 ? shape.points[current + 1].x - spacing : shape.XMax;
}

void ShapeCurve::YRange(double& lo, double& hi) const
{
    lo = shape.YMin;
    hi = shape.YMax;
}

void ShapeCurve::Current()
{
    RepaintCurve();
    if (OnPointChange)
        OnPointChange();
}

// ---- editing ----

void ShapeCurve::Add()
{
    if (shape.count >= Shape::MaxPoints || shape.count < 2)
        return;
    // The last point has no segment after it, so the one before is split: with 5 points and
    // current at 4, left is 3.
    const int left = current < shape.count - 1 ? current : current - 1;
    const ShapePoint& a = shape.points[left];
    const ShapePoint& b = shape.points[left + 1];
    // A copy, since a and b refer into the array that Insert is about to shift.
    const ShapePoint middle{(a.x + b.x) / 2, (a.y + b.y) / 2};
    // Half the segment must hold one spacing. With a spacing of 0.001, a segment 0.0015 long is
    // refused, as its middle would lie 0.00075 from each end.
    if (a.x + spacing > middle.x)
        return;
    current = Insert(middle);
    Current();
}

void ShapeCurve::Remove()
{
    if (current <= 0 || current >= shape.count - 1)
        return;
    // Asked for while the point still exists, because the band is worked out from its neighbours.
    RepaintBand(current);
    Delete(current);
    --current;
    Current();
}

void ShapeCurve::Default()
{
    shape.count = 2;
    shape.points[0] = {x1, y1};
    shape.points[1] = {x2, y2};
    // A current point past the two that remain would read and edit slots no longer in use.
    current = 0;
    // Overrides the default points where an end may not move: with xMove at Fixed and XMax at
    // 20000, an x2 of 1 still ends at 20000.
    FixEnds();
    RepaintCurve();
    if (OnShapeChange)
        OnShapeChange();
}

void ShapeCurve::FixEnds()
{
    if (shape.count < 1)
        return;
    ShapePoint& first = shape.points[0];
    ShapePoint& last = shape.points[shape.count - 1];
    if (!(xMove & MinMove))
        first.x = shape.XMin;
    if (!(xMove & MaxMove))
        last.x = shape.XMax;
    if (!(yMove & MinMove))
        first.y = shape.YMin;
    if (!(yMove & MaxMove))
        last.y = shape.YMax;
}

void ShapeCurve::SetShape(const Shape& record)
{
    if (record.count >= 2 && record.count <= Shape::MaxPoints) {
        shape = record;
    } else {
        shape.XMin = record.XMin;
        shape.XMax = record.XMax;
        shape.YMin = record.YMin;
        shape.YMax = record.YMax;
        shape.count = 2;
        shape.points[0] = {x1, y1};
        shape.points[1] = {x2, y2};
    }
    // The record may bring a new x range, on which the spacing depends. The new curve may also be
    // shorter than the old one, so current goes back to the first point.
    UpdateSpacing();
    current = 0;
    FixEnds();
    RedrawAll();
}

int ShapeCurve::Find(const ShapePoint& p, bool nearest) const
{
    int i = 0;
    // Stops at the last point even when p lies beyond it. With points at 0, 0.4 and 1 and p.x at
    // 0.1 the loop answers 1; nearest then steps back to 0, as 0.1 is less than 0.3. A tie stays
    // with the right-hand point.
    while (i < shape.count - 1 && shape.points[i].x < p.x)
        ++i;
    if (nearest && i > 0 && std::fabs(p.x - shape.points[i - 1].x) < std::fabs(shape.points[i].x - p.x))
        --i;
    return i;
}

int ShapeCurve::Insert(const ShapePoint& p)
{
    // Needs a free slot: callers compare count with MaxPoints first, as Add and
    // TShapeBox::MouseDown do. The tail moves one place up, copied from its end backwards so that
    // no point is overwritten before it has moved.
    const int i = Find(p, false);
    std::copy_backward(shape.points + i, shape.points + shape.count, shape.points + shape.count + 1);
    shape.points[i] = p;
    ++shape.count;
    if (OnShapeChange)
        OnShapeChange();
    return i;
}

void ShapeCurve::Delete(int index)
{
    if (index < 0 || index >= shape.count)
        return;
    std::copy(shape.points + index + 1, shape.points + shape.count, shape.points + index);
    --shape.count;
    if (OnShapeChange)
        OnShapeChange();
}

void ShapeCurve::Change(int index, const ShapePoint& p)
{
    // The move tests below look at current, not at index, so the two must be the same point.
    ShapePoint& point = shape.points[index];
    if (YMoveable())
        point.y = std::min(std::max(p.y, shape.YMin), shape.YMax);
    if (XMoveable()) {
        const double lo = index > 0 ? shape.points[index - 1].x + spacing : shape.XMin;
        const double hi = index < shape.count - 1 ? shape.points[index + 1].x - spacing : shape.XMax;
        // Where the neighbours are closer than two spacings, lo exceeds hi and the result is hi;
        // std::clamp does not allow such bounds.
        point.x = std::min(std::max(p.x, lo), hi);
    }
    if (OnCoordChange)
        OnCoordChange();
    if (OnShapeChange)
        OnShapeChange();
}

// ---- the profile ----

std::string ShapeCurve::Profile() const
{
    // The ranges are not written, so a profile read back under other ranges stretches to fit them.
    // Over a range of 0 to 20 an x of 5 is written as 0.25; the straight curve from corner to
    // corner reads "2 (0,0)(1,1)".
    std::string text = std::to_string(shape.count) + " ";
    const double width = shape.XMax - shape.XMin;
    const double height = shape.YMax - shape.YMin;
    for (int i = 0; i < shape.count; ++i) {
        text += '(';
        AppendShort(text, (shape.points[i].x - shape.XMin) / width);
        text += ',';
        AppendShort(text, (shape.points[i].y - shape.YMin) / height);
        text += ')';
    }
    return text;
}

void ShapeCurve::SetProfile(const std::string& text)
{
    const char* at = text.data();
    const char* const end = at + text.size();
    const long count = ReadCount(at, end);
    if (count <= 1) {
        Default();
        return;
    }
    // Searches from the start of the text, so anything between the count and the first bracket is
    // skipped. Without a bracket the loop does not run and the default curve follows.
    at = std::find(text.data(), end, '(');
    int read = 0;
    while (at < end && read < count && read < Shape::MaxPoints) {
        double u, v;
        if (!ReadChar(at, end, '(') || !ReadNumber(at, end, u) || !ReadChar(at, end, ',') || !ReadNumber(at, end, v) ||
            !ReadChar(at, end, ')'))
            break;
        // Phrased as a negated test so that a NaN, which from_chars can read, is refused too.
        if (!(u >= 0.0 && u <= 1.0 && v >= 0.0 && v <= 1.0))
            break;
        const ShapePoint p{shape.XMin + u * (shape.XMax - shape.XMin), shape.YMin + v * (shape.YMax - shape.YMin)};
        if (read > 0 && p.x < shape.points[read - 1].x)
            break;
        // Points overwrite the live curve as they are read. If a later one fails, Default resets
        // the count and both ends, so no half-read curve remains.
        shape.points[read++] = p;
    }
    // A text promising three points but holding two ends here, as does a count above MaxPoints.
    // Text after the promised number of points is ignored.
    if (read < count) {
        Default();
        return;
    }
    // The count goes first, because FixEnds finds the last point by it.
    shape.count = read;
    FixEnds();
    current = 0;
    Current();
    if (OnShapeChange)
        OnShapeChange();
}

// ---- properties ----

void ShapeCurve::UpdateSpacing()
{
    // A thousandth of the range: 0 to 20 gives 0.02. A Log axis keeps the fixed spacing that
    // SetXAxis gave it.
    if (xAxis != Log)
        spacing = (shape.XMax - shape.XMin) / 1000.0;
}

void ShapeCurve::SetXMin(double value)
{
    shape.XMin = value;
    UpdateSpacing();
    FixEnds();
    RedrawAll();
}

void ShapeCurve::SetXMax(double value)
{
    shape.XMax = value;
    UpdateSpacing();
    FixEnds();
    RedrawAll();
}

void ShapeCurve::SetYMin(double value)
{
    shape.YMin = value;
    FixEnds();
    RedrawAll();
}

void ShapeCurve::SetYMax(double value)
{
    shape.YMax = value;
    FixEnds();
    RedrawAll();
}

void ShapeCurve::SetXAxis(Axis axis)
{
    xAxis = axis;
    if (axis == Log)
        spacing = 1.0;
    RedrawAll();
}

void ShapeCurve::SetYAxis(Axis axis)
{
    yAxis = axis;
    RedrawAll();
}

void ShapeCurve::SetX1(double value)
{
    x1 = value;
    shape.points[0].x = value;
    RepaintCurve();
}

void ShapeCurve::SetX2(double value)
{
    x2 = value;
    // The max keeps the index at 0 rather than -1 should the count be 0.
    shape.points[std::max(shape.count - 1, 0)].x = value;
    RepaintCurve();
}

void ShapeCurve::SetY1(double value)
{
    y1 = value;
    shape.points[0].y = value;
    RepaintCurve();
}

void ShapeCurve::SetY2(double value)
{
    y2 = value;
    shape.points[std::max(shape.count - 1, 0)].y = value;
    RepaintCurve();
}

void ShapeCurve::SetLeftMargin(int pixels)
{
    margins.Left = pixels;
    RedrawAll();
}

void ShapeCurve::SetTopMargin(int pixels)
{
    margins.Top = pixels;
    RedrawAll();
}

void ShapeCurve::SetRightMargin(int pixels)
{
    margins.Right = pixels;
    RedrawAll();
}

void ShapeCurve::SetBottomMargin(int pixels)
{
    margins.Bottom = pixels;
    RedrawAll();
}

// ---- mapping ----

TRect ShapeCurve::GetShapeRect() const
{
    // With the default margins, a client area of 0, 0, 100, 100 gives a plot of 33, 8, 92, 79.
    const TRect client = ClientArea();
    return {client.Left + margins.Left + 3, client.Top + margins.Top + 3, client.Right - (margins.Right + 3),
            client.Bottom - (margins.Bottom + 3)};
}

void ShapeCurve::ToPoint(const ShapePoint& value, TPoint& pixel) const
{
    const TRect r = GetShapeRect();
    // One less than the rectangle's width, so that XMin falls on r.Left and XMax on r.Right - 1,
    // the last column inside. For a plot from 33 to 92 the width is 58, and the middle of a linear
    // range lands on int(29 + 33 + 0.5) = 62.
    const double width = r.Right - r.Left - 1;
    const double height = r.Bottom - r.Top - 1;
    // A logarithm needs a positive XMin; otherwise the mapping falls back to linear. Values up to
    // 0.01 go to the left edge, which keeps zero and negatives away from log10. From 20 to 20000,
    // the value 200 lies one decade of three along, at a third of the width.
    if (xAxis == Log && shape.XMin > 0.0) {
        pixel.x = value.x <= 0.01 ? r.Left
                                  : static_cast<int>((std::log10(value.x) - std::log10(shape.XMin)) * width /
                                                         (std::log10(shape.XMax) - std::log10(shape.XMin)) +
                                                     r.Left + 0.5);
    } else {
        pixel.x = static_cast<int>((value.x - shape.XMin) / (shape.XMax - shape.XMin) * width + r.Left + 0.5);
    }
    pixel.y = r.Bottom - 1 - static_cast<int>((value.y - shape.YMin) / (shape.YMax - shape.YMin) * height + 0.5);
}

void ShapeCurve::ToShapePoint(const TPoint& pixel, ShapePoint& value) const
{
    const TRect r = GetShapeRect();
    const double width = r.Right - r.Left - 1;
    const double height = r.Bottom - r.Top - 1;
    // Chooses log or linear by the same test as ToPoint, so the two stay inverse up to rounding.
    // Nothing is clamped: a pixel outside the plot gives a value outside the ranges, which Change
    // then limits during a drag.
    if (xAxis == Log && shape.XMin > 0.0) {
        const double low = std::log10(shape.XMin);
        value.x = std::pow(10.0, low + (std::log10(shape.XMax) - low) * (pixel.x - r.Left) / width);
    } else {
        value.x = shape.XMin + (pixel.x - r.Left) / width * (shape.XMax - shape.XMin);
    }
    value.y = shape.YMin + (r.Bottom - pixel.y - 1) / height * (shape.YMax - shape.YMin);
}

bool ShapeCurve::GetClose(int& index, const TPoint& pixel) const
{
    bool found = false;
    int best = 0;
    for (int i = 0; i < shape.count; ++i) {
        TPoint at;
        ToPoint(shape.points[i], at);
        // Stopping here relies on the points running in increasing x. For a click at column 50,
        // columns 47 to 53 qualify.
        if (at.x > pixel.x + 3)
            break;
        if (at.x < pixel.x - 3)
            continue;
        const int distance = std::abs(at.y - pixel.y);
        // The vertical distance has no limit and only ranks the candidates; of two equally far,
        // the earlier point wins. When none qualifies, index is left as it was.
        if (!found || distance < best) {
            found = true;
            best = distance;
            index = i;
        }
    }
    return found;
}
