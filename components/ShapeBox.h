// The curve editor: a polyline of points drawn over a value grid, edited with the mouse. A left click on
// the plot picks the point within 3 pixels (or adds one there) and drags it; a right click deletes an inner
// point. The curve and its rules are those of ShapeCurve; this control paints them: a cached picture of
// frame, background and grid (the owner may paint the background and add to the grid), then the curve and
// its points over it, the current point in lime.
#pragma once

#include "components/Bitton.h"
#include "components/ShapeCurve.h"
#include "platform/ui/TextFit.h"

#include <functional>
#include <memory>
#include <vector>

// The lines of a logarithmic frequency grid from min to max across plot (xOf gives a value's column), each labelled one
// with its label centred under it, placed by a LabelRow over clip: moved whole inside at an end, left out where it
// would meet a label of a rounder number (the powers of ten first, then the twos, then the fives). Answers the labels
// drawn, in that order.
std::vector<DrawnText> DrawLogGrid(TCanvas* canvas, const TRect& plot, const TRect& clip, double min, double max,
                                   const std::function<int(double)>& xOf);

class TShapeBox : public TBaseControl, public ShapeCurve, public DrawnTextSource {
    Q_OBJECT
public:
    explicit TShapeBox(QWidget* parent = nullptr);
    ~TShapeBox() override;

    TColor Line() const { return line_; }
    void SetLine(TColor colour);
    bool ShapeVisible() const { return shapeVisible_; }
    void SetShapeVisible(bool visible);
    bool Dragging() const { return dragging_; }

    // Marks the cached background stale and repaints.
    void Refresh();
    // Invalidates the band of the plot from index's left neighbour to its right one (the plot's edges where
    // it has none), the part that moving the point changes.
    void Refresh(int index);

    // The axis labels of the last picture of the grid, each kept inside the frame.
    std::vector<DrawnText> DrawnTexts() const override { return labels_; }

    std::function<void()> OnPaint;
    // Both get the canvas of the cached background, the client rectangle (All) and the plot (Graph).
    std::function<void(TCanvas*, const TRect&, const TRect&)> OnDrawBack;
    std::function<void(TCanvas*, const TRect&, const TRect&)> OnDrawGrid;

protected:
    // The background of the cached picture: OnDrawBack when assigned.
    virtual void PaintBackground(TCanvas* canvas);
    virtual void PaintGrid(TCanvas* canvas);

    TRect ClientArea() const override { return ClientRect(); }
    void RepaintCurve() override { Invalidate(); }
    void RedrawAll() override { Refresh(); }
    void RepaintBand(int index) override { Refresh(index); }

    void Paint() override;
    void Resize() override;
    void RatioChange() override;
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseMove(TShiftState shift, int x, int y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;

private:
    void EndDrag();

    std::unique_ptr<TBitmap> background_; // none until the first paint and after a resize
    std::vector<DrawnText> labels_;
    bool backgroundStale_ = true;
    bool dragging_ = false;
    bool shapeVisible_ = true;
    TColor line_ = clYellow;
};
