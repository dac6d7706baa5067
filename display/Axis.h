// Rulers drawn on a canvas: XAxis (horizontal, numbers or times), YAxis (vertical, numbers) and the
// self-drawing logarithmic frequency ruler LogAxis. The step choice and label texts live in AxisLayout.h.
#pragma once

#include "display/AxisLayout.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Color.h"
#include "platform/ui/TextFit.h"
#include "platform/ui/Types.h"

#include <string>
#include <vector>

// A label as the control that drew it reports it (TextFit.h): the text written with its top-left corner at (x, y) on
// the canvas, the rectangle its ink covers, and room, the rectangle it had to stay in.
DrawnText LabelDrawn(TCanvas* canvas, int x, int y, const std::string& text, const TRect& room);
// The rectangle the ink of text covers when the canvas writes it with its top-left corner at (0, 0).
QRect LabelInk(TCanvas* canvas, const std::string& text);

// What one ruler drew, in the canvas's coordinates: its labels, each with the room it had to stay in, and its tick
// marks, one rectangle each. A check can then see that no label is cut, runs into another or stands over a tick
// without guessing from pixels.
struct DrawnRuler {
    bool vertical = false; // the ticks are rows beside a vertical ruler, not columns under a horizontal one
    std::vector<DrawnText> labels;
    std::vector<QRect> ticks;
};

class Axis : public AxisScale {
public:
    TColor BackgroundColour = clBtnFace;
    TColor TickColour = clBtnShadow;
    TColor HighlightColour = clBtnHighlight;
    TColor FlatColour = 0;
    TRect ClipRect; // when not empty, replaces the axis's own rectangle for background and clipping
    // The labels of the last Draw, placed by a LabelRow over the clip, none over a tick: a label that would stand
    // beyond an end of it (half of a centred one does at the first and the last tick) is moved whole inside, one whose
    // tick lies outside (the ticks before Min without Clip) or that would overlap the label before it is left out. A
    // horizontal ruler's label with no room right of its tick stands left of it, and one that would still meet a tick
    // is left out; a vertical ruler's labels keep out of the lane of its ticks, and one wider than the room beside
    // them is left out. Each names as its room the clip, a vertical ruler's less that lane.
    std::vector<DrawnText> Drawn;
    std::vector<QRect> Ticks; // the tick marks of the last Draw (highlight lines included), one rectangle each

    Axis() = default;
    Axis(double min, double max, int length, int style) : AxisScale(min, max, length, style) {}

    // Draws the ruler with its top-left (XAxis) or its plot-side edge (YAxis) at (x, y).
    virtual void Draw(TCanvas* canvas, int x, int y) = 0;
    // One-pixel lines across r at every labelled and middle tick. When positions is given, the pixel position
    // of each line drawn is appended to it.
    virtual void DrawGrid(TCanvas* canvas, const TRect* r, TColor colour, std::vector<int>* positions) = 0;
    // The labels and ticks of the last Draw.
    virtual DrawnRuler Record() const = 0;
};

class XAxis : public Axis {
public:
    int LabelFormat = 3; // 3 plain numbers; 0, 1, 2 time texts in that style

    XAxis() { UseNumberLabels(); }
    XAxis(double min, double max, int length, int style) : Axis(min, max, length, style) { UseNumberLabels(); }

    void UseNumberLabels() { LabelFormat = 3; }
    void SetTimeLabels(bool seconds) { LabelFormat = seconds ? 2 : 3; }

    void Draw(TCanvas* canvas, int x, int y) override;
    void DrawGrid(TCanvas* canvas, const TRect* r, TColor colour, std::vector<int>* positions) override;
    DrawnRuler Record() const override { return {false, Drawn, Ticks}; }

    // Lays the ticks out for the canvas's font (kept until the range changes).
    void Layout(TCanvas* canvas);
    // The height of the ruler's own rectangle in the canvas's font: its ticks and a line of labels below their tops.
    static int Height(TCanvas* canvas);
    std::string LabelOf(double value) const;
};

class YAxis : public Axis {
public:
    // Rows at each end of the ruler that no label's ink enters, for lines the plot draws along its edges: a label that
    // would reach into them is moved inside, off its tick when it must.
    int LabelEndGap = 0;

    YAxis() = default;
    YAxis(double min, double max, int length, int style) : Axis(min, max, length, style) {}

    void Draw(TCanvas* canvas, int x, int y) override;
    void DrawGrid(TCanvas* canvas, const TRect* r, TColor colour, std::vector<int>* positions) override;
    DrawnRuler Record() const override { return {true, Drawn, Ticks}; }

    void Layout(TCanvas* canvas);
    // The width the ruler takes between the edge of its room and its plot in the canvas's font: its widest label
    // with a pixel to spare at the outer edge, then the ticks' lane. A room of that width shows every label whole.
    int Width(TCanvas* canvas);
};

// A logarithmic frequency ruler that lays out and draws its labels and label ticks when constructed.
class LogAxis {
public:
    LogAxis(TCanvas* canvas, const TRect* r, double low, double high);

    // A one-pixel line across r at every label position; the positions are appended to `positions` when given.
    void DrawGrid(TCanvas* canvas, const TRect* r, TColor colour, std::vector<int>* positions) const;
    int PositionOf(double value) const { return layout_.PositionOf(value); }
    // The x position of every drawn label, in placing order.
    const std::vector<int>& Positions() const { return positions_; }
    const LogAxisLayout& Layout() const { return layout_; }
    // The labels, each with the rows of r below the ticks as its room, and the ticks.
    const DrawnRuler& Record() const { return record_; }

    TColor Colour = 0;

private:
    LogAxisLayout layout_;
    std::vector<int> positions_;
    DrawnRuler record_;
};
