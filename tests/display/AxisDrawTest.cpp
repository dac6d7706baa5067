// Rulers painted on real images: background, tick lengths and colours, tick counts, grid positions,
// labels kept inside the clip rectangle and off the ticks, and the logarithmic ruler's ticks.
#include "display/Axis.h"

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <memory>
#include <string>

namespace {

constexpr TColor kPaper = RGB(250, 240, 230);

struct Surface {
    Surface(int w, int h) : bitmap(w, h)
    {
        bitmap.Canvas()->Brush.Color = kPaper;
        bitmap.Canvas()->FillRect({0, 0, w, h});
    }
    TCanvas* canvas() { return bitmap.Canvas(); }
    TColor at(int x, int y) { return FromQRgb(bitmap.Image().pixel(x, y)); }
    bool untouched()
    {
        const QImage& image = bitmap.Image();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (FromQRgb(image.pixel(x, y)) != kPaper)
                    return false;
        return true;
    }
    // Rows 0.. of column x that hold exactly colour, counted from the top until the first other pixel.
    int run(int x, TColor colour, int from = 0)
    {
        int n = 0;
        while (at(x, from + n) == colour)
            ++n;
        return n;
    }
    TBitmap bitmap;
};

} // namespace

TEST(AxisDraw, EmptyRangeDrawsNothingAtAll)
{
    Surface s(100, 40);
    XAxis x(5, 5, 100, 2);
    x.Draw(s.canvas(), 0, 0);
    YAxis y(3, 3, 30, 0);
    y.Draw(s.canvas(), 60, 0);
    std::vector<int> positions;
    TRect r{0, 0, 100, 40};
    x.DrawGrid(s.canvas(), &r, clRed, &positions);
    EXPECT_TRUE(s.untouched());
    EXPECT_TRUE(positions.empty());
}

TEST(AxisDraw, FlatHorizontalTicksHangFromTheTop)
{
    Surface s(520, 40);
    XAxis axis(0, 10, 500, 2);
    axis.Draw(s.canvas(), 0, 0);
    EXPECT_EQ(axis.Subdivisions, 10);
    EXPECT_EQ(axis.TickCount, 21); // 11 labelled and 10 middle ticks

    const TColor face = ColorToRGB(clBtnFace);
    const int height = s.canvas()->TextHeight("108") + 4;
    EXPECT_EQ(s.at(510, 0), kPaper); // background only over the axis rectangle
    EXPECT_EQ(s.at(1, height - 1), face);
    EXPECT_EQ(s.at(1, height), kPaper);

    EXPECT_EQ(s.run(0, clBlack), 6);                  // labelled tick at 0
    EXPECT_EQ(s.run(axis.OffsetOf(0.5), clBlack), 4); // middle tick
    EXPECT_EQ(s.run(axis.OffsetOf(0.3), clBlack), 2); // minor tick
    EXPECT_EQ(s.at(axis.OffsetOf(0.3) + 1, 0), face); // flat style: no highlight line
    EXPECT_EQ(s.run(axis.OffsetOf(10), clBlack), 6);  // the last tick at pixel 499
    EXPECT_EQ(axis.OffsetOf(10), 499);

    // The label of 10 starts at 501, outside the axis rectangle, so it is clipped away entirely.
    for (int y = 0; y < 40; ++y)
        for (int x = 500; x < 520; ++x)
            EXPECT_EQ(s.at(x, y), kPaper) << x << "," << y;
}

TEST(AxisDraw, RaisedStyleAddsHighlightBesideEachTick)
{
    Surface s(220, 30);
    XAxis axis(0, 100, 200, 0);
    axis.TickColour = clRed;
    axis.HighlightColour = clBlue;
    axis.NoBackground = 1;
    axis.Draw(s.canvas(), 10, 2);
    EXPECT_EQ(s.at(10, 1), kPaper);
    EXPECT_EQ(s.run(10, clRed, 2), 6);
    EXPECT_EQ(s.run(11, clBlue, 2), 6);
}

TEST(AxisDraw, GridPositionsMatchTheDrawnLines)
{
    Surface s(300, 60);
    XAxis axis(0, 10, 300, 2);
    axis.Draw(s.canvas(), 0, 0);
    const int counted = axis.TickCount;

    Surface grid(300, 60);
    TRect plot{0, 10, 300, 50};
    std::vector<int> positions;
    axis.DrawGrid(grid.canvas(), &plot, clRed, &positions);
    ASSERT_EQ(static_cast<int>(positions.size()), counted);
    for (int x : positions) {
        EXPECT_EQ(grid.at(x, 10), clRed) << x;
        EXPECT_EQ(grid.at(x, 49), clRed) << x;
        EXPECT_EQ(grid.at(x, 9), kPaper) << x;
        EXPECT_EQ(grid.at(x, 50), kPaper) << x;
    }
    EXPECT_EQ(positions.front(), 0);
    EXPECT_EQ(positions.back(), 299);
    int lines = 0;
    for (int x = 0; x < 300; ++x)
        lines += grid.at(x, 30) == clRed;
    EXPECT_EQ(lines, counted);

    // Positions are appended, so a long-lived vector simply grows.
    axis.DrawGrid(grid.canvas(), &plot, clRed, &positions);
    EXPECT_EQ(static_cast<int>(positions.size()), 2 * counted);
}

TEST(AxisDraw, VerticalTicksSitOnThePlotEdge)
{
    Surface s(120, 130);
    YAxis axis(-1, 1, 101, 2);
    axis.Draw(s.canvas(), 100, 10);
    EXPECT_EQ(axis.Point, 1);
    EXPECT_GT(axis.TickCount, 0);
    // The top tick (value 1) is on row 10, the bottom one (value -1) on row 110; labelled ticks reach 6 pixels
    // left of the edge.
    for (int row : {10, 110}) {
        for (int x = 94; x < 100; ++x)
            EXPECT_EQ(s.at(x, row), clBlack) << x << "," << row;
        EXPECT_EQ(s.at(100, row), kPaper);
    }
    // Labels stay left of the ticks' lane: the four columns before the edge hold only tick pixels.
    for (int y = 10; y < 111; ++y) {
        if (s.at(99, y) == clBlack)
            continue;
        for (int x = 96; x < 100; ++x)
            EXPECT_EQ(s.at(x, y), ColorToRGB(clBtnFace)) << x << "," << y;
    }
    // Grid rows count from the rectangle's bottom.
    std::vector<int> rows;
    TRect plot{0, 10, 50, 111};
    axis.DrawGrid(s.canvas(), &plot, clRed, &rows);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), 110);
    EXPECT_EQ(rows.back(), 10);
}

TEST(AxisDraw, LogAxisTicksAtItsLabelPositions)
{
    Surface s(440, 30);
    TRect r{20, 5, 420, 25};
    LogAxis axis(s.canvas(), &r, 20, 20000);
    ASSERT_FALSE(axis.Positions().empty());
    EXPECT_EQ(axis.Positions().front(), 20 + axis.PositionOf(10000));
    for (int x : axis.Positions()) {
        if (x >= r.Right)
            continue; // the 20 kHz label sits on the right edge; its tick falls outside
        EXPECT_EQ(s.at(x, 5), clBlack) << x;
        EXPECT_EQ(s.at(x, 8), clBlack) << x;
    }
    // Nothing outside the rectangle.
    for (int x = 0; x < 440; ++x) {
        EXPECT_EQ(s.at(x, 4), kPaper) << x;
        EXPECT_EQ(s.at(x, 25), kPaper) << x;
    }
    // Label texts are clipped to the rectangle; only the tick of a label on the right end (20 kHz at
    // x = 420) stands in the column just past it.
    for (int y = 0; y < 30; ++y) {
        EXPECT_EQ(s.at(19, y), kPaper);
        if (y >= 9) {
            EXPECT_EQ(s.at(420, y), kPaper);
        }
    }
    std::vector<int> grid;
    axis.DrawGrid(s.canvas(), &r, clRed, &grid);
    EXPECT_EQ(grid, axis.Positions());
}

TEST(AxisDraw, TimeLabelsComeFromTheTimeText)
{
    Surface s(620, 30);
    XAxis axis(0, 3600, 600, 2);
    axis.LabelFormat = 1;
    axis.Draw(s.canvas(), 0, 0);
    EXPECT_GE(axis.MajorStep, 60);
    EXPECT_EQ(axis.LabelOf(600), "00:10:00");
    EXPECT_EQ(axis.LabelOf(3600), "01:00:00");

    XAxis seconds(0, 2, 600, 2);
    seconds.SetTimeLabels(true);
    seconds.Draw(s.canvas(), 0, 0);
    EXPECT_EQ(seconds.Decimals, 1);
    EXPECT_EQ(seconds.LabelOf(1.2), "0:01.2");
    EXPECT_EQ(seconds.LabelOf(0.4), "0:00.4");
}

TEST(AxisDraw, ClipRectLabelsRightAndUnclippedTicks)
{
    // A clip rectangle narrower than the axis limits the background, not the ticks.
    Surface s(140, 60);
    XAxis x(0, 10, 100, 2);
    x.ClipRect = {0, 0, 50, 30};
    x.Draw(s.canvas(), 0, 0);
    EXPECT_EQ(s.at(20, 8), ColorToRGB(clBtnFace));
    EXPECT_EQ(s.at(98, 8), kPaper);
    EXPECT_EQ(s.run(99, clBlack), 6); // the tick of 10 is inside the axis rectangle

    // Without Clip the ticks before Min are drawn too, left of the axis.
    Surface unclipped(140, 30);
    XAxis early(0.5, 10, 100, 2);
    early.NoBackground = 1;
    early.Draw(unclipped.canvas(), 20, 0);
    const int first = 20 + early.OffsetOf(early.FirstTick());
    ASSERT_LT(first, 20);
    EXPECT_EQ(unclipped.at(first, 0), kPaper);
    early.Clip = 0;
    early.Draw(unclipped.canvas(), 20, 0);
    EXPECT_EQ(unclipped.run(first, clBlack), 6);

    // Vertical ruler with labels on the right: ticks hang off the left edge at x.
    Surface v(80, 120);
    YAxis y(0, 10, 101, 2);
    y.LabelsRight = 1;
    y.Draw(v.canvas(), 10, 0);
    for (int col = 10; col < 16; ++col)
        EXPECT_EQ(v.at(col, 100), clBlack) << col; // value 0 on the bottom row
    EXPECT_EQ(v.at(16, 100), ColorToRGB(clBtnFace));
    EXPECT_EQ(v.at(9, 100), kPaper);
    EXPECT_EQ(v.at(10, 0), clBlack); // value 10 on the top row
}

TEST(AxisDraw, NoLabelStandsOverATick)
{
    // Rulers in the visuals' small font whose rooms are tight: a vertical one no wider than its widest label and its
    // ticks, horizontal ones whose last labelled tick lies close to the end (20000 of 22050 Hz over 191 pixels).
    Surface s(400, 300);
    TCanvas* canvas = s.canvas();
    canvas->Font.Height = 8;
    struct Case {
        bool vertical;
        double min, max;
        int length;
        TRect clip;
    };
    const Case cases[] = {
        {true, -100, 0, 200, {0, 0, 20, 200}},       {true, -100, 0, 200, {0, 0, 24, 200}},
        {true, 0, 48000, 150, {0, 0, 24, 150}},      {true, -100, 0, 200, {0, 0, 60, 200}},
        {false, 0, 22050, 191, {24, 200, 215, 215}}, {false, 0, 4000, 191, {24, 200, 215, 215}},
        {false, -3.2, 0, 191, {24, 200, 215, 215}},  {false, 0, 48000, 350, {24, 200, 374, 215}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.vertical ? "vertical " : "horizontal ") + std::to_string(c.min) + ".." +
                     std::to_string(c.max) + " over " + std::to_string(c.length));
        std::unique_ptr<Axis> axis;
        if (c.vertical)
            axis = std::make_unique<YAxis>(c.min, c.max, c.length, 2);
        else
            axis = std::make_unique<XAxis>(c.min, c.max, c.length, 2);
        axis->ClipRect = c.clip;
        if (c.vertical)
            axis->Draw(canvas, c.clip.Right, c.clip.Top);
        else
            axis->Draw(canvas, c.clip.Left, c.clip.Top);
        const DrawnRuler drawn = axis->Record();
        EXPECT_FALSE(drawn.labels.empty());
        EXPECT_FALSE(drawn.ticks.empty());
        for (const DrawnText& label : drawn.labels) {
            EXPECT_TRUE(label.room.contains(label.rect)) << label.text.toStdString();
            for (const QRect& tick : drawn.ticks)
                EXPECT_FALSE(tick.intersects(label.rect))
                    << label.text.toStdString() << " at " << label.rect.x() << "," << label.rect.y()
                    << " over the tick at " << tick.x() << "," << tick.y();
        }
    }
    // A vertical ruler as wide as it says it needs shows every label, the widest included.
    YAxis level(-100, 0, 200, 2);
    const int width = level.Width(canvas);
    level.ClipRect = {0, 0, width, 200};
    level.Draw(canvas, width, 0);
    for (const char* text : {"0", "-100"})
        EXPECT_TRUE(std::any_of(level.Drawn.begin(), level.Drawn.end(), [&](const DrawnText& label) {
            return label.text == QString::fromLatin1(text);
        })) << text;
}
