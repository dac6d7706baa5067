/*
 * Paints the curve over a cached picture of frame, background and grid, and turns mouse events
 * into edits of the inherited ShapeCurve. Refresh() marks the picture stale but keeps its bitmap,
 * while a resize or ratio change drops the bitmap so that the next Paint makes one that fits. A
 * left press picks or inserts a point and then runs through MouseMove, so the press and the drag
 * move the point by the same path; dragging_ ties press, moves and release together.
 */
#include "components/ShapeBox.h"

#include "display/Axis.h"
#include "display/DrawHelpers.h"

#include <algorithm>
#include <optional>
#include <vector>

std::vector<DrawnText> DrawLogGrid(TCanvas* canvas, const TRect& plot, const TRect& clip, double min, double max,
                                   const std::function<int(double)>& xOf)
{
    std::vector<LogGridMark> marks = LogGridMarks(min, max);
    // Where two labels would meet, the power of ten keeps its place before the two, and the two before the five; the
    // first and the last label, half outside, are moved in.
    std::stable_sort(marks.begin(), marks.end(), [](const LogGridMark& a, const LogGridMark& b) {
        // Unlabelled lines (digit 0) share the last rank with the fives, which does no harm as
        // they claim no label place. The stable sort keeps equal ranks in rising value.
        const auto rank = [](int digit) { return digit == 1 ? 0 : digit == 2 ? 1 : 2; };
        return rank(a.digit) < rank(b.digit);
    });
    std::vector<DrawnText> drawn;
    const TBrushStyle brush = canvas->Brush.Style;
    canvas->Brush.Style = bsClear;
    LabelRow row(clip.Left, clip.Right);
    for (const LogGridMark& mark : marks) {
        const int x = xOf(mark.value);
        // Stays empty both for a line without a label and for a label the row has no room for; the
        // line then ends at the plot's bottom.
        std::optional<int> left;
        if (!mark.label.empty()) {
            const QRect ink = LabelInk(canvas, mark.label);
            left = row.Place(x, x - canvas->TextWidth(mark.label.c_str()) / 2, ink.left(), ink.left() + ink.width());
        }
        if (left) {
            DrawStyledText(canvas, *left, plot.Bottom + 4, mark.label.c_str(), 2, nullptr);
            drawn.push_back(LabelDrawn(canvas, *left, plot.Bottom + 4, mark.label, clip));
        }
        // A labelled line reaches down to its label.
        DrawVLine(canvas, plot.Top, plot.Bottom + (left ? 4 : 0), x, clBlack);
    }
    canvas->Brush.Style = brush;
    return drawn;
}

TShapeBox::TShapeBox(QWidget* parent) : TBaseControl(parent)
{
    setGeometry(0, 0, 100, 100);
}

TShapeBox::~TShapeBox() = default;

void TShapeBox::SetLine(TColor colour)
{
    line_ = colour;
    Refresh();
}

void TShapeBox::SetShapeVisible(bool visible)
{
    if (visible == shapeVisible_)
        return;
    shapeVisible_ = visible;
    Refresh();
}

void TShapeBox::Refresh()
{
    backgroundStale_ = true;
    Invalidate();
}

void TShapeBox::Refresh(int index)
{
    if (index < 0 || index >= shape.count)
        return;
    // Only the two segments meeting at the point change with it. The extra pixels match the
    // circles Paint draws, from 2 before the centre to 3 after it.
    TRect band = GetShapeRect();
    InflateRectBy(band, 2, 2);
    ++band.Bottom;
    TPoint pixel;
    if (index > 0) {
        ToPoint(shape.points[index - 1], pixel);
        band.Left = pixel.x - 2;
    }
    if (index < shape.count - 1) {
        ToPoint(shape.points[index + 1], pixel);
        band.Right = pixel.x + 3;
    }
    InvalidateRect(band);
}

void TShapeBox::Resize()
{
    background_.reset();
}

void TShapeBox::RatioChange()
{
    background_.reset();
}

// ---- painting ----

void TShapeBox::Paint()
{
    // Runs before the stale check, so a Refresh() made by the handler takes effect in this same
    // painting.
    if (OnPaint)
        OnPaint();
    if (!background_ || backgroundStale_) {
        if (!background_)
            background_ = std::make_unique<TBitmap>(width(), height(), Ratio());
        // Cleared before the owner's drawing handlers run, so a Refresh() made by one of them
        // leaves the picture stale for the next paint instead of being lost.
        backgroundStale_ = false;
        TCanvas* canvas = background_->Canvas();
        canvas->Font = Canvas()->Font;
        const TRect client = ClientRect();
        DrawBevel(canvas, &client, -1, true);
        PaintBackground(canvas);
        PaintGrid(canvas);
    }
    TCanvas* canvas = Canvas();
    canvas->Draw(0, 0, background_->Image());
    if (!shapeVisible_)
        return;
    std::vector<TPoint> pixels(shape.count);
    for (int i = 0; i < shape.count; ++i)
        ToPoint(shape.points[i], pixels[i]);
    canvas->Pen.Color = line_;
    canvas->Pen.Width = 1;
    canvas->Pen.Style = psSolid;
    canvas->Polyline(pixels);
    canvas->Pen.Color = clBlack;
    canvas->Brush.Style = bsSolid;
    for (int i = 0; i < shape.count; ++i) {
        canvas->Brush.Color = i == current ? clLime : clWhite;
        canvas->Ellipse(pixels[i].x - 2, pixels[i].y - 2, pixels[i].x + 3, pixels[i].y + 3);
    }
}

void TShapeBox::PaintBackground(TCanvas* canvas)
{
    if (OnDrawBack)
        OnDrawBack(canvas, ClientRect(), GetShapeRect());
}

void TShapeBox::PaintGrid(TCanvas* canvas)
{
    const TRect client = ClientRect();
    const TRect plot = GetShapeRect();
    TRect clip = client;
    InflateRectBy(clip, -2, -2);
    canvas->Font.Color = clBlack;
    labels_.clear();
    switch (XAxis()) {
    case Linear:
    case Time: {
        ::XAxis axis(shape.XMin, shape.XMax, plot.Width(), 2);
        // XAxis() is the inherited getter, which hides the axis class of the same name; hence the
        // leading :: in the declaration above.
        if (XAxis() == Time)
            axis.SetTimeLabels(true);
        axis.CentreLabels = 1;
        axis.NoBackground = 1;
        axis.ClipRect = clip;
        axis.Draw(canvas, plot.Left, plot.Bottom);
        axis.DrawGrid(canvas, &plot, clBlack, nullptr);
        labels_.insert(labels_.end(), axis.Drawn.begin(), axis.Drawn.end());
        DrawHLine(canvas, plot.Left, plot.Right, plot.Bottom - 1, clBlack);
        break;
    }
    case Log: {
        // The columns come from ToPoint, so the grid lines fall where the curve's own mapping puts
        // those values. YMin merely fills the point, as pixel.y is not used.
        const std::vector<DrawnText> drawn = DrawLogGrid(canvas, plot, clip, shape.XMin, shape.XMax, [this](double x) {
            TPoint pixel;
            ToPoint({x, shape.YMin}, pixel);
            return pixel.x;
        });
        labels_.insert(labels_.end(), drawn.begin(), drawn.end());
        DrawHLine(canvas, plot.Left, plot.Right, plot.Bottom - 1, clBlack);
        break;
    }
    default:
        break;
    }
    // A Log or None y axis gets no lines or labels here; OnDrawGrid still runs after it.
    if (YAxis() == Linear || YAxis() == Time) {
        ::YAxis axis(shape.YMin, shape.YMax, plot.Height(), 2);
        axis.CentreLabels = 1;
        axis.NoBackground = 1;
        axis.ClipRect = clip;
        axis.Draw(canvas, plot.Left, plot.Top);
        axis.DrawGrid(canvas, &plot, clBlack, nullptr);
        labels_.insert(labels_.end(), axis.Drawn.begin(), axis.Drawn.end());
        DrawVLine(canvas, plot.Top, plot.Bottom, plot.Left, clBlack);
    }
    if (OnDrawGrid)
        OnDrawGrid(canvas, client, plot);
}

// ---- the mouse ----

void TShapeBox::MouseDown(TMouseButton button, TShiftState shift, int x, int y)
{
    if (!shapeVisible_)
        return;
    const TPoint at{x, y};
    if (button == mbRight) {
        int index;
        if (dragging_ || !GetClose(index, at) || index == 0 || index == shape.count - 1)
            return;
        // Must come before Delete: the band is found from the point's neighbours, and afterwards
        // the index names another point.
        Refresh(index);
        Delete(index);
        // Later points shift down by one. With current at 4 and point 2 deleted, current becomes 3
        // and still names the same point; deleting the current point itself makes its left
        // neighbour current. Index 0 was refused above, so current cannot fall below 0.
        if (current >= index) {
            --current;
            Current();
        }
        return;
    }
    if (button != mbLeft || dragging_)
        return;
    // The circles of points on the plot's edge spill over it by two pixels, and a click there must
    // still count.
    TRect area = GetShapeRect();
    InflateRectBy(area, 2, 2);
    if (!area.Contains(x, y))
        return;
    int index;
    // GetClose sets index only when it answers true; otherwise Insert supplies it.
    if (!GetClose(index, at)) {
        if (shape.count >= Shape::MaxPoints)
            return;
        ShapePoint p;
        ToShapePoint(at, p);
        index = Insert(p);
    }
    current = index;
    Current();
    dragging_ = true;
    // Moves the point to the click at once, with Change holding a new point to the ranges and
    // spacing. ssLeft is added because MouseMove ends the drag without it.
    MouseMove(shift | ssLeft, x, y);
}

void TShapeBox::MouseMove(TShiftState shift, int x, int y)
{
    if (!dragging_)
        return;
    // The button came up where this control did not hear it: the drag is over.
    if (!(shift & ssLeft)) {
        EndDrag();
        return;
    }
    ShapePoint p;
    ToShapePoint({x, y}, p);
    // Change keeps x between the neighbours, which stand still during the drag, so the band
    // between them covers the point's old and new places.
    Change(current, p);
    Refresh(current);
}

void TShapeBox::MouseUp(TMouseButton button, TShiftState, int, int)
{
    if (button == mbLeft && dragging_)
        EndDrag();
}

void TShapeBox::EndDrag()
{
    dragging_ = false;
}
