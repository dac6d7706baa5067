// The curve of the curve editor without its window: a polyline of up to 500 points over value ranges, its
// editing rules (which ends may move, the least spacing between neighbours, the 500-point limit), the mapping
// between values and the pixels of a plot rectangle, the short profile text of a curve, and the marks of a
// logarithmic frequency grid. TShapeBox (ShapeBox.h) puts it on the screen; nothing here needs Qt, so the
// rules are checked without a window.
//
// Main thread only, like the window it belongs to.
#pragma once

#include "engine/Shape.h"
#include "platform/ui/Types.h"

#include <functional>
#include <string>
#include <vector>

// A line of the logarithmic frequency grid: its value and, for 1, 2 and 5 times a power of ten, its label.
struct LogGridMark {
    double value;
    std::string label; // empty: a line without a label
    int digit = 0;     // the 1, 2 or 5 of a labelled line
};

// From trunc(min) in steps of 10, the step growing tenfold at each new decade, up to max: 20 .. 20000 gives
// lines at 20, 30, .. 90, 100, 200, .. and the labels 20, 50, 100, 200, 500, 1k, 2k, 5k, 10k, 20k.
std::vector<LogGridMark> LogGridMarks(double min, double max);

class ShapeCurve {
public:
    enum Axis { None = 0, Linear = 1, Log = 2, Time = 3 };
    // Bits: which end points may move along an axis.
    enum MoveFlag { Fixed = 0, MinMove = 1, MaxMove = 2, CanMove = 3 };

    ShapeCurve();
    virtual ~ShapeCurve() = default;
    ShapeCurve(const ShapeCurve&) = delete;
    ShapeCurve& operator=(const ShapeCurve&) = delete;

    // The whole record. SetShape copies it (no OnShapeChange); a record whose count is not 2..500 keeps its
    // ranges and gets the default two points, as a stored curve of no sensible length must.
    const Shape& GetShape() const { return shape; }
    void SetShape(const Shape& record);

    int Count() const { return shape.count; }
    const ShapePoint& PointAt(int index) const { return shape.points[index]; }

    // The current point: X and Y read its coordinates; SetX and SetY store a value as given (callers clamp
    // with XRange and YRange) when the point may move that way. Point counts from 1.
    double X() const { return shape.points[current].x; }
    double Y() const { return shape.points[current].y; }
    void SetX(double value);
    void SetY(double value);
    int Point() const { return current + 1; }
    void SetPoint(int number);
    bool XMoveable() const;
    bool YMoveable() const;
    void XRange(double& lo, double& hi) const;
    void YRange(double& lo, double& hi) const;

    // A point halfway along the segment after the current point (before it when the current point is the
    // last), unless 500 exist or the segment is shorter than twice the spacing.
    void Add();
    // Deletes the current point unless it is the first or the last.
    void Remove();
    // Two points, (X1, Y1) and (X2, Y2), ends fixed as the move flags say.
    void Default();
    void FixEnds();

    // "count (x,y)(x,y)...", each coordinate normalised to its range, four significant digits.
    std::string Profile() const;
    // A profile that does not describe a curve of 2..500 points in increasing x within the ranges gives
    // the default curve.
    void SetProfile(const std::string& text);

    double XMin() const { return shape.XMin; }
    double XMax() const { return shape.XMax; }
    double YMin() const { return shape.YMin; }
    double YMax() const { return shape.YMax; }
    void SetXMin(double value);
    void SetXMax(double value);
    void SetYMin(double value);
    void SetYMax(double value);
    Axis XAxis() const { return xAxis; }
    Axis YAxis() const { return yAxis; }
    void SetXAxis(Axis axis);
    void SetYAxis(Axis axis);
    int XMove() const { return xMove; }
    int YMove() const { return yMove; }
    void SetXMove(int flags) { xMove = flags; }
    void SetYMove(int flags) { yMove = flags; }
    double X1() const { return x1; }
    double X2() const { return x2; }
    double Y1() const { return y1; }
    double Y2() const { return y2; }
    // Also move the first (X1, Y1) or last (X2, Y2) point there, without fixing ends or events.
    void SetX1(double value);
    void SetX2(double value);
    void SetY1(double value);
    void SetY2(double value);
    double Spacing() const { return spacing; }
    int LeftMargin() const { return margins.Left; }
    int TopMargin() const { return margins.Top; }
    int RightMargin() const { return margins.Right; }
    int BottomMargin() const { return margins.Bottom; }
    void SetLeftMargin(int pixels);
    void SetTopMargin(int pixels);
    void SetRightMargin(int pixels);
    void SetBottomMargin(int pixels);

    // The plot: the client area less the margins and 3 more pixels on each side. Every mapping uses it.
    virtual TRect GetShapeRect() const;
    void ToPoint(const ShapePoint& value, TPoint& pixel) const;
    void ToShapePoint(const TPoint& pixel, ShapePoint& value) const;

    // The point nearest a click: among those within 3 pixels to either side, the least far up or down.
    bool GetClose(int& index, const TPoint& pixel) const;
    // The first point whose x is not below p's (the last at most); with nearest, the one before it when that
    // is strictly closer.
    int Find(const ShapePoint& p, bool nearest) const;
    // Puts p before the first point whose x is not below it (never after the last point); answers its index.
    int Insert(const ShapePoint& p);
    void Delete(int index);
    // Moves the current point (index) towards p: y within the y range, x between its neighbours less the
    // spacing, each only when the point may move that way.
    void Change(int index, const ShapePoint& p);

    std::function<void()> OnPointChange; // another point became current
    std::function<void()> OnCoordChange; // the current point moved
    std::function<void()> OnShapeChange; // the curve changed

protected:
    // The window's part: the client area, and the repaints after a change (the curve alone; the cached
    // background and grid too; the band from one point's neighbour to the other).
    virtual TRect ClientArea() const = 0;
    virtual void RepaintCurve() {}
    virtual void RedrawAll() {}
    virtual void RepaintBand(int index) {}
    // Repaint and OnPointChange.
    void Current();

    Shape shape;
    int current = 0;

private:
    void UpdateSpacing();

    double spacing = 0.001; // the least x distance between neighbours
    double x1 = 0.0;
    double x2 = 1.0;
    double y1 = 0.0;
    double y2 = 1.0;
    Axis xAxis = Linear;
    Axis yAxis = Linear;
    int xMove = Fixed;
    int yMove = CanMove;
    TRect margins{30, 5, 5, 18}; // left, top, right, bottom
};
