/*
 * Draws horizontal, vertical and logarithmic axes with ticks, labels and matching grid lines. X
 * and Y axes lay out their scale for the canvas font first, then visit each tick, draw it and try
 * to place a label if it is a major one; labels that do not fit are dropped. What was drawn is
 * recorded as rectangles for later inspection. The logarithmic axis does all its drawing in the
 * constructor and keeps the tick columns for its grid.
 */
#include "display/Axis.h"

#include "display/DrawHelpers.h"

#include <QFontMetrics>
#include <algorithm>

namespace {

constexpr char kMeasureText[] = "108";

// The drawing code counts ticks longer than 2, which leaves out the minor ones, and the lane below
// is the major 6 plus one clear pixel. Change these lengths together with both.
int TickLength(TickKind kind)
{
    return kind == TickKind::Major ? 6 : kind == TickKind::Middle ? 4 : 2;
}

// The longest ticks and a clear pixel beside them: the lane along the plot's edge where no label is written.
constexpr int kTickLane = 7;

// Half-open like the rectangles: for Left 10 and Right 20, column 19 is inside and 20 is not.
bool InColumns(const TRect& r, int x)
{
    return x >= r.Left && x < r.Right;
}

bool InRows(const TRect& r, int y)
{
    return y >= r.Top && y < r.Bottom;
}

} // namespace

// Qt measures the tight rectangle from the baseline, with negative tops. Adding the ascent makes
// it relative to the top left corner where the text is drawn: a top of -9 with an ascent of 12
// becomes 3.
QRect LabelInk(TCanvas* canvas, const std::string& text)
{
    const QFontMetrics metrics(canvas->Font.ToQFont());
    return metrics.tightBoundingRect(QString::fromStdString(text)).translated(0, metrics.ascent());
}

DrawnText LabelDrawn(TCanvas* canvas, int x, int y, const std::string& text, const TRect& room)
{
    return {QString::fromStdString(text), LabelInk(canvas, text).translated(x, y),
            QRect(room.Left, room.Top, room.Width(), room.Height())};
}

// Format 3 means plain numbers; any other value is passed on as a time format. The text is
// measured here, so the canvas must already have the font used for drawing.
void XAxis::Layout(TCanvas* canvas)
{
    const int charWidth = canvas->TextWidth(kMeasureText) / 3;
    if (LabelFormat == 3)
        LayoutNumbers(false, charWidth, canvas->TextHeight(kMeasureText));
    else
        LayoutTime(LabelFormat, charWidth);
}

std::string XAxis::LabelOf(double value) const
{
    return LabelFormat == 3 ? NumberLabel(value) : TimeLabel(value, LabelFormat);
}

int XAxis::Height(TCanvas* canvas)
{
    return canvas->TextHeight(kMeasureText) + 4;
}

void XAxis::Draw(TCanvas* canvas, int x, int y)
{
    if (Span == 0)
        return;
    const TRect axisRect{x, y, x + Length, y + Height(canvas)};
    // Without a ClipRect of its own the axis keeps to its own strip. The background fill and the
    // room for labels follow this rectangle even when Clip is off; Clip governs the ticks and the
    // clipping of text.
    const TRect clip = ClipRect.IsEmpty() ? axisRect : ClipRect;
    if (!NoBackground)
        FillSolidRect(canvas, &clip, BackgroundColour);
    Layout(canvas);
    TickCount = 0;
    Drawn.clear();
    Ticks.clear();

    const TColor tickColour = Style == 2 ? FlatColour : TickColour;
    canvas->Font.Color = Style == 2 ? FlatColour : HighlightColour;
    const int ly = axisRect.Top + (CentreLabels ? 5 : 3);
    // Compares with the ticks recorded so far, including the one the label belongs to, which is
    // added before its label is tried.
    const auto overTick = [this](const QRect& label) {
        return std::any_of(Ticks.begin(), Ticks.end(), [&](const QRect& tick) { return tick.intersects(label); });
    };
    LabelRow row(clip.Left, clip.Right);
    ForEachTick(false, [&](double value, TickKind kind) {
        const int px = x + OffsetOf(value);
        const int length = TickLength(kind);
        if (!Clip || InColumns(axisRect, px)) {
            DrawVLine(canvas, axisRect.Top, axisRect.Top + length, px, tickColour);
            Ticks.emplace_back(px, axisRect.Top, 1, length);
            if (length > 2)
                ++TickCount;
        }
        // The light line beside the tick is tested separately, because a tick in the last column
        // is inside while its neighbour is not.
        if (Style != 2 && (!Clip || InColumns(axisRect, px + 1))) {
            DrawVLine(canvas, axisRect.Top, axisRect.Top + length, px + 1, HighlightColour);
            Ticks.emplace_back(px + 1, axisRect.Top, 1, length);
        }
        if (kind != TickKind::Major)
            return;
        const std::string text = LabelOf(value);
        const QRect ink = LabelInk(canvas, text);
        const int inkEnd = ink.left() + ink.width();
        // Centred, a text 21 wide on column 100 starts at 89. Otherwise it starts at 102, clear of
        // the tick's two columns. With the clip ending at 200, a tick at 190 and ink ending 18 in,
        // 192 + 18 passes the edge, so the label starts at 171 and its ink stops before 189,
        // leaving one column free.
        int start = CentreLabels ? px - (canvas->TextWidth(text.c_str()) + 1) / 2 : px + 2;
        // A label with no room right of its tick stands left of it, as far from it: moved whole inside from there, it
        // would be written over its own tick.
        if (!CentreLabels && start + inkEnd > clip.Right)
            start = px - 1 - inkEnd;
        // Beside the ticks' rows, a label that still meets a tick (one centred on an end tick, moved inside) is left
        // out.
        const std::optional<int> inside = LabelStartInside(start, ink.left(), inkEnd, clip.Left, clip.Right);
        if (inside && overTick(ink.translated(*inside, ly)))
            return;
        const std::optional<int> lx = row.Place(px, start, ink.left(), inkEnd);
        if (!lx)
            return;
        canvas->Brush.Style = bsClear;
        DrawStyledText(canvas, *lx, ly, text.c_str(), Style, Clip ? &clip : nullptr);
        Drawn.push_back(LabelDrawn(canvas, *lx, ly, text, clip));
    });
    canvas->Brush.Style = bsSolid;
}

// Lays the scale out again, so it does not depend on an earlier Draw. Columns count from r's left
// edge, so r must start where the axis does for the lines to meet the ticks. Positions are
// appended, not replaced.
void XAxis::DrawGrid(TCanvas* canvas, const TRect* r, TColor colour, std::vector<int>* positions)
{
    if (Span == 0)
        return;
    Layout(canvas);
    ForEachTick(false, [&](double value, TickKind kind) {
        if (kind == TickKind::Minor)
            return;
        const int px = r->Left + OffsetOf(value);
        if (Clip && !InColumns(*r, px))
            return;
        DrawVLineInRect(canvas, r, px, colour);
        if (positions)
            positions->push_back(px);
    });
}

void YAxis::Layout(TCanvas* canvas)
{
    LayoutNumbers(true, canvas->TextWidth(kMeasureText) / 3, canvas->TextHeight(kMeasureText));
}

void YAxis::Draw(TCanvas* canvas, int x, int y)
{
    if (Span == 0)
        return;
    const int charWidth = canvas->TextWidth(kMeasureText) / 3;
    const int textHeight = canvas->TextHeight(kMeasureText);
    Layout(canvas);
    TickCount = 0;

    // With 3 digits, 2 decimals, a point and characters 7 wide, the strip is 6 * 7 + 8 = 50
    // pixels, lying right or left of x according to the label side.
    const int room = (Decimals + Digits + Point) * charWidth + 8;
    const TRect axisRect = LabelsRight ? TRect{x, y, x + room, y + Length} : TRect{x - room, y, x, y + Length};
    const TRect clip = ClipRect.IsEmpty() ? axisRect : ClipRect;
    if (!NoBackground)
        FillSolidRect(canvas, &clip, BackgroundColour);
    Drawn.clear();
    Ticks.clear();

    const TColor tickColour = Style == 2 ? FlatColour : TickColour;
    canvas->Font.Color = Style == 2 ? FlatColour : HighlightColour;
    // The labels keep out of the ticks' lane: one too wide for the room beside it is left out, not moved over the
    // ticks.
    const TRect labels =
        LabelsRight ? TRect{std::max(clip.Left, axisRect.Left + kTickLane), clip.Top, clip.Right, clip.Bottom}
                    : TRect{clip.Left, clip.Top, std::min(clip.Right, axisRect.Right - kTickLane), clip.Bottom};
    // The max keeps the range from turning round when the clip is shorter than the two end gaps;
    // it becomes empty instead.
    const int labelsFrom = clip.Top + LabelEndGap, labelsTo = std::max(labelsFrom, clip.Bottom - LabelEndGap);
    LabelRow rows(labelsFrom, labelsTo);
    ForEachTick(true, [&](double value, TickKind kind) {
        // Values grow upwards while rows grow downwards: with Top 0 and Bottom 100, offset 0 is
        // row 99 and offset 99 is row 0.
        const int row = axisRect.Bottom - 1 - OffsetOf(value);
        const int length = TickLength(kind);
        const int column = LabelsRight ? axisRect.Left : axisRect.Right - length;
        if (!Clip || InRows(axisRect, row)) {
            DrawHLine(canvas, column, column + length, row, tickColour);
            Ticks.emplace_back(column, row, length, 1);
            if (length > 2)
                ++TickCount;
        }
        if (Style != 2 && (!Clip || InRows(axisRect, row + 1))) {
            DrawHLine(canvas, column, column + length, row + 1, HighlightColour);
            Ticks.emplace_back(column, row + 1, length, 1);
        }
        if (kind != TickKind::Major)
            return;
        const std::string text = NumberLabel(value);
        const QRect ink = LabelInk(canvas, text);
        const int start =
            LabelsRight ? axisRect.Left + 7 : axisRect.Right - (CentreLabels ? 8 : 4) - canvas->TextWidth(text.c_str());
        const std::optional<int> lx =
            LabelStartInside(start, ink.left(), ink.left() + ink.width(), labels.Left, labels.Right);
        // A tick in the end rows still has its label, moved out of them.
        const int tick = row >= clip.Top && row <= clip.Bottom ? std::clamp(row, labelsFrom, labelsTo) : row;
        // A label without a column is not offered to the rows at all. The wanted top is half a
        // text height above the tick when centred, for example 43 for row 50 and height 14, and
        // otherwise the row just below it.
        const std::optional<int> ly =
            lx ? rows.Place(tick, CentreLabels ? row - textHeight / 2 : row + 1, ink.top(), ink.top() + ink.height())
               : std::nullopt;
        if (!ly)
            return;
        canvas->Brush.Style = bsClear;
        DrawStyledText(canvas, *lx, *ly, text.c_str(), Style, Clip ? &clip : nullptr);
        Drawn.push_back(LabelDrawn(canvas, *lx, *ly, text, {labels.Left, labelsFrom, labels.Right, labelsTo}));
    });
    canvas->Brush.Style = bsSolid;
}

// The widest major label's ink, one pixel and the tick lane: ink of 20 gives 28. It measures with
// the canvas's present font, so that must be the one Draw will use. An empty span needs no width.
int YAxis::Width(TCanvas* canvas)
{
    if (Span == 0)
        return 0;
    Layout(canvas);
    int widest = 0;
    ForEachTick(true, [&](double value, TickKind kind) {
        if (kind == TickKind::Major)
            widest = std::max(widest, LabelInk(canvas, NumberLabel(value)).width());
    });
    return widest + 1 + kTickLane;
}

void YAxis::DrawGrid(TCanvas* canvas, const TRect* r, TColor colour, std::vector<int>* positions)
{
    if (Span == 0)
        return;
    Layout(canvas);
    ForEachTick(true, [&](double value, TickKind kind) {
        if (kind == TickKind::Minor)
            return;
        // The same formula as in Draw, so the lines meet the ticks when r spans the axis's rows.
        const int row = r->Bottom - 1 - OffsetOf(value);
        if (Clip && !InRows(*r, row))
            return;
        DrawHLineInRect(canvas, r, row, colour);
        if (positions)
            positions->push_back(row);
    });
}

LogAxis::LogAxis(TCanvas* canvas, const TRect* r, double low, double high)
    : layout_(r->Width(), low, high, true, [canvas](const std::string& text) {
          // Some glyphs ink a pixel past their advance ("k"): the label's width covers its ink.
          const QRect ink = LabelInk(canvas, text);
          return std::max(canvas->TextWidth(text.c_str()), ink.left() + ink.width());
      })
{
    // An empty range leaves the records and positions empty, so DrawGrid then draws nothing.
    if (low == high)
        return;
    // Only the colour changes after the layout has measured the texts, so the measured widths
    // still hold.
    canvas->Font.Color = Colour;
    const TBrushStyle brushStyle = canvas->Brush.Style;
    // The ticks take the top four rows, so the labels' room begins below them.
    const TRect room{r->Left, r->Top + 4, r->Right, r->Bottom};
    for (const LogAxisLayout::Label& label : layout_.Labels()) {
        canvas->Brush.Style = bsClear;
        DrawStyledText(canvas, r->Left + label.textLeft, r->Top + 4, label.text.c_str(), 2, r);
        record_.labels.push_back(LabelDrawn(canvas, r->Left + label.textLeft, r->Top + 4, label.text, room));
        DrawVLine(canvas, r->Top, r->Top + 4, r->Left + label.x, Colour);
        record_.ticks.emplace_back(r->Left + label.x, r->Top, 1, 4);
        positions_.push_back(r->Left + label.x);
    }
    canvas->Brush.Style = brushStyle;
}

// The stored columns are absolute canvas positions, taken from the constructor's rectangle. Unlike
// the X axis's grid nothing is added from r, so r must share that rectangle's left edge and scale.
void LogAxis::DrawGrid(TCanvas* canvas, const TRect* r, TColor colour, std::vector<int>* positions) const
{
    for (int x : positions_) {
        DrawVLineInRect(canvas, r, x, colour);
        if (positions)
            positions->push_back(x);
    }
}
