#include "components/ShapeBox.h"

#include "tests/components/WindowHost.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A box of 230 x 130 pixels: with the default margins its plot runs from (33, 8) to (222, 109), so 188
// pixels wide and 100 high for the pixel mapping.
constexpr int BoxWidth = 230;
constexpr int BoxHeight = 130;

// The events a box fires, counted.
struct Events {
    int point = 0, coord = 0, shape = 0;
    void Listen(TShapeBox& box)
    {
        box.OnPointChange = [this] { ++point; };
        box.OnCoordChange = [this] { ++coord; };
        box.OnShapeChange = [this] { ++shape; };
    }
};

// A shown box in an active window, the mouse going to it through the window as from the platform.
struct Editor {
    WindowHost host{BoxWidth + 40, BoxHeight + 40};
    TShapeBox box{&host.window};
    Events events;
    Editor()
    {
        box.setGeometry(20, 20, BoxWidth, BoxHeight);
        box.show();
        events.Listen(box);
    }
    QPoint At(int x, int y) { return host.At(&box, x, y); }
    TPoint PixelOf(int index)
    {
        TPoint p;
        box.ToPoint(box.PointAt(index), p);
        return p;
    }
    void Press(Qt::MouseButton button, TPoint p) { QTest::mousePress(host.Handle(), button, {}, At(p.x, p.y)); }
    void Move(TPoint p) { QTest::mouseMove(host.Handle(), At(p.x, p.y)); }
    void Release(Qt::MouseButton button, TPoint p) { QTest::mouseRelease(host.Handle(), button, {}, At(p.x, p.y)); }
    void Drag(TPoint from, TPoint to)
    {
        Press(Qt::LeftButton, from);
        Move(to);
        Release(Qt::LeftButton, to);
    }
};

Shape ShapeOf(std::initializer_list<ShapePoint> points, double xMin = 0, double xMax = 1, double yMin = 0,
              double yMax = 1)
{
    Shape s;
    s.count = 0;
    for (const ShapePoint& p : points)
        s.points[s.count++] = p;
    s.XMin = xMin;
    s.XMax = xMax;
    s.YMin = yMin;
    s.YMax = yMax;
    return s;
}

void ExpectPoints(const TShapeBox& box, std::initializer_list<ShapePoint> expected, double tolerance = 1e-12)
{
    ASSERT_EQ(box.Count(), static_cast<int>(expected.size()));
    int i = 0;
    for (const ShapePoint& p : expected) {
        EXPECT_NEAR(box.PointAt(i).x, p.x, tolerance) << "point " << i;
        EXPECT_NEAR(box.PointAt(i).y, p.y, tolerance) << "point " << i;
        ++i;
    }
}

TEST(ShapeBox, StartsAsTheDefaultCurveOverUnitRanges)
{
    TShapeBox box;
    EXPECT_EQ(box.size(), QSize(100, 100));
    EXPECT_EQ(box.pos(), QPoint(0, 0));
    ExpectPoints(box, {{0, 0}, {1, 1}});
    EXPECT_EQ(box.XMin(), 0.0);
    EXPECT_EQ(box.XMax(), 1.0);
    EXPECT_EQ(box.YMin(), 0.0);
    EXPECT_EQ(box.YMax(), 1.0);
    EXPECT_EQ(box.Spacing(), 0.001);
    EXPECT_EQ(box.XAxis(), TShapeBox::Linear);
    EXPECT_EQ(box.YAxis(), TShapeBox::Linear);
    EXPECT_EQ(box.XMove(), TShapeBox::Fixed);
    EXPECT_EQ(box.YMove(), TShapeBox::CanMove);
    EXPECT_EQ(box.Line(), clYellow);
    EXPECT_EQ(box.Point(), 1);
    EXPECT_TRUE(box.ShapeVisible());
    EXPECT_EQ(box.GetShapeRect(), (TRect{33, 8, 92, 79})); // margins 30, 5, 5, 18 and 3 more
    EXPECT_EQ(box.Profile(), "2 (0,0)(1,1)");
}

TEST(ShapeBox, ProfileTextsInAndOut)
{
    const struct {
        const char* text;
        std::vector<ShapePoint> points; // empty: the default curve
    } cases[] = {
        {"3 (0,0)(0.5,0.25)(1,1)", {{0, 0}, {5, 0.25}, {10, 1}}},
        {"3 (0,0)(0.5,2)(1,1)", {}},                    // a value outside 0..1
        {"3 (0,0)(0.6,0)(0.5,1)", {}},                  // x going back
        {"4 (0,0)(0.5,0.25)(1,1)", {}},                 // fewer points than counted
        {"1 (0,0)", {}},                                // too few to be a curve
        {"-3 (0,0)(0.5,0)(1,1)", {}},                   // a count below 2
        {"600 (0,0)(1,1)", {}},                         // more than 500 can never be read
        {"3 nothing", {}},                              // no points at all
        {"3 (0,0)(0.5 ,0)(1,1)", {}},                   // a blank where the comma belongs
        {"3 (0,0)(nan,0)(1,1)", {}},                    // not a number
        {"2(0,0.5)( 1, 0.75)", {{0, 0.5}, {10, 0.75}}}, // blanks before numbers, none after the count
        {"3 (0,0)(0.25,1)(1,1) and more", {{0, 0}, {2.5, 1}, {10, 1}}},
        {"3 (0.1,0)(0.5,1)(0.9,1)", {{0, 0}, {5, 1}, {10, 1}}}, // the fixed ends go to the ranges' ends
    };
    for (const auto& c : cases) {
        TShapeBox box;
        box.SetXMax(10);
        box.SetY1(0.3); // a default curve that shows
        box.SetY2(0.7);
        box.SetPoint(2);
        Events events;
        events.Listen(box);
        box.SetProfile(c.text);
        const std::vector<ShapePoint> expected =
            c.points.empty() ? std::vector<ShapePoint>{{0, 0.3}, {10, 0.7}} : c.points;
        ASSERT_EQ(box.Count(), static_cast<int>(expected.size())) << c.text;
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_NEAR(box.PointAt(i).x, expected[i].x, 1e-12) << c.text << " " << i;
            EXPECT_NEAR(box.PointAt(i).y, expected[i].y, 1e-12) << c.text << " " << i;
        }
        EXPECT_EQ(box.Point(), 1) << c.text;
        EXPECT_EQ(events.shape, 1) << c.text;
        EXPECT_EQ(events.point, c.points.empty() ? 0 : 1) << c.text;
    }

    // Out: normalised to the ranges, four significant digits, in the C locale whatever the user's is.
    TShapeBox box;
    box.SetXMin(2);
    box.SetXMax(6);
    box.SetYMin(-1);
    box.SetYMax(1);
    box.SetShape(ShapeOf({{2, -1}, {3, 0.5}, {14.0 / 3, 0}, {6, 1}}, 2, 6, -1, 1));
    EXPECT_EQ(box.Profile(), "4 (0,0)(0.25,0.75)(0.6667,0.5)(1,1)");
    TShapeBox copy;
    copy.SetXMin(2);
    copy.SetXMax(6);
    copy.SetYMin(-1);
    copy.SetYMax(1);
    copy.SetProfile(box.Profile());
    EXPECT_EQ(copy.Profile(), box.Profile());
}

TEST(ShapeBox, SetShapeTakesTheRecordAndRefusesCountsThatAreNoCurve)
{
    TShapeBox box;
    box.SetY1(0.5);
    box.SetY2(0.5);
    Events events;
    events.Listen(box);
    box.SetShape(ShapeOf({{0, 1}, {4, 3}, {8, 2}}, 0, 8, 0, 4));
    ExpectPoints(box, {{0, 1}, {4, 3}, {8, 2}}); // the x of the ends pinned, their y free
    EXPECT_EQ(events.shape, 0);
    EXPECT_DOUBLE_EQ(box.Spacing(), 0.008);

    for (int count : {0, 1, -7, 501, 100000}) {
        Shape bad = ShapeOf({{0, 0}, {2, 1}, {5, 1}}, 0, 5, 0, 2);
        bad.count = count;
        box.SetShape(bad);
        EXPECT_EQ(box.Count(), 2) << count;
        EXPECT_EQ(box.XMax(), 5.0) << count;
        EXPECT_EQ(box.YMax(), 2.0) << count;
        EXPECT_EQ(box.PointAt(0).x, 0.0) << count;
        EXPECT_EQ(box.PointAt(1).x, 5.0) << count;
        EXPECT_EQ(box.Point(), 1) << count;
    }
    Shape full;
    full.count = Shape::MaxPoints;
    for (int i = 0; i < full.count; ++i)
        full.points[i] = {static_cast<double>(i) / (full.count - 1), 0.5};
    box.SetShape(full);
    EXPECT_EQ(box.Count(), Shape::MaxPoints);
}

TEST(ShapeBox, EndsFollowTheMoveFlags)
{
    TShapeBox box;
    box.SetShape(ShapeOf({{0.1, 0.2}, {0.5, 0.5}, {0.9, 0.8}}));
    // XMove Fixed pins both x; YMove CanMove leaves both y.
    ExpectPoints(box, {{0, 0.2}, {0.5, 0.5}, {1, 0.8}});

    box.SetXMove(TShapeBox::MaxMove);
    box.SetYMove(TShapeBox::MinMove);
    box.SetShape(ShapeOf({{0.1, 0.2}, {0.5, 0.5}, {0.9, 0.8}}));
    ExpectPoints(box, {{0, 0.2}, {0.5, 0.5}, {0.9, 1}});
    EXPECT_FALSE(box.XMoveable()); // the first point
    EXPECT_TRUE(box.YMoveable());
    box.SetPoint(3);
    EXPECT_TRUE(box.XMoveable());
    EXPECT_FALSE(box.YMoveable());
    box.SetPoint(2);
    EXPECT_TRUE(box.XMoveable());
    EXPECT_TRUE(box.YMoveable());

    // Moving a range moves the ends pinned to it; SetX1 and the like move a point without fixing anything.
    box.SetXMove(TShapeBox::Fixed);
    box.SetYMove(TShapeBox::Fixed);
    box.SetYMax(2);
    ExpectPoints(box, {{0, 0}, {0.5, 0.5}, {1, 2}});
    box.SetX1(-1);
    EXPECT_EQ(box.PointAt(0).x, -1.0);
    box.Default();
    ExpectPoints(box, {{0, 0}, {1, 2}});
}

TEST(ShapeBox, TheCurrentPointMovesWithinItsNeighboursLessTheSpacing)
{
    TShapeBox box;
    box.SetXMax(10); // spacing 0.01
    box.SetShape(ShapeOf({{0, 0}, {4, 0.5}, {6, 0.5}, {10, 1}}, 0, 10));
    Events events;
    events.Listen(box);
    box.SetPoint(2);
    EXPECT_EQ(events.point, 0); // choosing by number repaints only
    double lo, hi;
    box.XRange(lo, hi);
    EXPECT_DOUBLE_EQ(lo, 0.01);
    EXPECT_DOUBLE_EQ(hi, 5.99);
    box.YRange(lo, hi);
    EXPECT_EQ(lo, 0.0);
    EXPECT_EQ(hi, 1.0);
    const struct {
        ShapePoint to, expected;
    } moves[] = {{{9, 2}, {5.99, 1}}, {{-3, -1}, {0.01, 0}}, {{2, 0.25}, {2, 0.25}}};
    for (const auto& m : moves) {
        box.Change(1, m.to);
        EXPECT_DOUBLE_EQ(box.X(), m.expected.x);
        EXPECT_DOUBLE_EQ(box.Y(), m.expected.y);
    }
    EXPECT_EQ(events.coord, 3);
    EXPECT_EQ(events.shape, 3);

    // SetX and SetY store what they are given; on a fixed end they do nothing.
    box.SetX(7.5);
    EXPECT_EQ(box.X(), 7.5);
    box.SetPoint(1);
    box.SetX(3);
    box.SetY(0.75);
    EXPECT_EQ(box.X(), 0.0);
    EXPECT_EQ(box.Y(), 0.75);
    EXPECT_EQ(events.shape, 5);
    box.SetPoint(9); // no such point
    EXPECT_EQ(box.Point(), 1);
}

TEST(ShapeBox, AddHalvesASegmentAndRemoveKeepsTheEnds)
{
    TShapeBox box;
    box.SetXMax(10); // spacing 0.01
    box.SetShape(ShapeOf({{0, 0}, {4, 1}, {4.015, 1}, {10, 0}}, 0, 10));
    Events events;
    events.Listen(box);
    box.Add(); // after the first point: between 0 and 4
    EXPECT_EQ(box.Point(), 2);
    EXPECT_DOUBLE_EQ(box.X(), 2);
    EXPECT_DOUBLE_EQ(box.Y(), 0.5);
    EXPECT_EQ(events.point, 1);
    EXPECT_EQ(events.shape, 1);
    box.SetPoint(3);
    box.Add(); // 4 .. 4.015 is shorter than twice the spacing: nothing
    EXPECT_EQ(box.Count(), 5);
    EXPECT_EQ(events.shape, 1);
    box.SetPoint(5);
    box.Add(); // the last point: the segment before it
    EXPECT_EQ(box.Count(), 6);
    EXPECT_EQ(box.Point(), 5);
    EXPECT_NEAR(box.X(), 7.0075, 1e-12);

    box.Remove();
    EXPECT_EQ(box.Count(), 5);
    EXPECT_EQ(box.Point(), 4);
    box.SetPoint(1);
    box.Remove();
    box.SetPoint(5);
    box.Remove();
    EXPECT_EQ(box.Count(), 5);

    // 500 points take no more.
    Shape full;
    full.count = Shape::MaxPoints;
    for (int i = 0; i < full.count; ++i)
        full.points[i] = {static_cast<double>(i) * 2, 0.5};
    full.XMax = 998;
    box.SetShape(full);
    box.Add();
    EXPECT_EQ(box.Count(), Shape::MaxPoints);
}

TEST(ShapeBox, FindAndInsertKeepTheOrder)
{
    TShapeBox box;
    box.SetShape(ShapeOf({{0, 0}, {0.25, 0}, {0.75, 0}, {1, 0}}));
    EXPECT_EQ(box.Find({0.5, 0}, false), 2);
    EXPECT_EQ(box.Find({0.45, 0}, true), 1);
    EXPECT_EQ(box.Find({0.55, 0}, true), 2);
    EXPECT_EQ(box.Find({0.5, 0}, true), 2); // a tie stays on the later point
    EXPECT_EQ(box.Find({0.25, 0}, false), 1);
    EXPECT_EQ(box.Find({2, 0}, false), 3); // never past the last point
    EXPECT_EQ(box.Insert({0.5, 1}), 2);
    EXPECT_EQ(box.Insert({7, 1}), 4);
    EXPECT_EQ(box.Count(), 6);
    EXPECT_EQ(box.PointAt(5).x, 1.0);
    box.Delete(9);
    EXPECT_EQ(box.Count(), 6);
    box.Delete(4);
    box.Delete(2);
    ExpectPoints(box, {{0, 0}, {0.25, 0}, {0.75, 0}, {1, 0}});
}

TEST(ShapeBox, PixelsAndValuesMapBothWays)
{
    TShapeBox box;
    box.resize(BoxWidth, BoxHeight);
    EXPECT_EQ(box.GetShapeRect(), (TRect{33, 8, 222, 109}));
    box.SetXMin(-2);
    box.SetXMax(2);
    box.SetYMin(-1);
    box.SetYMax(1);
    const struct {
        ShapePoint value;
        TPoint pixel;
    } cases[] = {{{-2, -1}, {33, 108}}, {{2, 1}, {221, 8}}, {{0, 0}, {127, 58}}, {{1, 0.5}, {174, 33}}};
    for (const auto& c : cases) {
        TPoint pixel;
        box.ToPoint(c.value, pixel);
        EXPECT_EQ(pixel, c.pixel) << c.value.x << ", " << c.value.y;
        ShapePoint back;
        box.ToShapePoint(pixel, back);
        EXPECT_NEAR(back.x, c.value.x, 1e-12);
        EXPECT_NEAR(back.y, c.value.y, 1e-12);
    }

    // A logarithmic x axis: decades share the width; values up to 0.01 sit at the left edge.
    box.SetXAxis(TShapeBox::Log);
    EXPECT_EQ(box.Spacing(), 1.0);
    box.SetXMin(20);
    box.SetXMax(20000);
    EXPECT_EQ(box.Spacing(), 1.0);
    TPoint pixel;
    for (const auto& [value, x] : {std::pair{20.0, 33}, std::pair{20000.0, 221}, std::pair{632.456, 127},
                                   std::pair{200.0, 96}, std::pair{0.005, 33}}) {
        box.ToPoint({value, 0}, pixel);
        EXPECT_EQ(pixel.x, x) << value;
    }
    ShapePoint back;
    box.ToShapePoint({127, 58}, back);
    EXPECT_NEAR(back.x, 632.456, 632.456 * 0.02);
}

TEST(ShapeBox, LogGridLabelsEveryOneTwoAndFive)
{
    std::vector<std::string> labels;
    int lines = 0;
    for (const LogGridMark& mark : LogGridMarks(20, 20000)) {
        ++lines;
        if (!mark.label.empty())
            labels.push_back(mark.label);
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"20", "50", "100", "200", "500", "1k", "2k", "5k", "10k", "20k"}));
    EXPECT_EQ(lines, 8 + 9 + 9 + 2); // 20..90, 100..900, 1k..9k, then 10k and 20k
    EXPECT_EQ(LogGridMarks(1000, 999).size(), 0u);
}

TEST(ShapeBox, ClickAddsAPointAndDragsItWithinItsNeighbours)
{
    Editor e;
    e.box.SetXMax(10); // spacing 0.01
    e.box.SetShape(ShapeOf({{0, 0}, {4, 0.5}, {6, 0.5}, {10, 1}}, 0, 10));
    // A click on empty plot between 0 and 4 adds a point there and makes it current.
    ShapePoint expected;
    e.box.ToShapePoint({60, 40}, expected);
    e.Press(Qt::LeftButton, {60, 40});
    EXPECT_TRUE(e.box.Dragging());
    EXPECT_EQ(e.box.Count(), 5);
    EXPECT_EQ(e.box.Point(), 2);
    EXPECT_NEAR(e.box.X(), expected.x, 1e-12);
    EXPECT_NEAR(e.box.Y(), expected.y, 1e-12);
    EXPECT_EQ(e.events.point, 1);
    EXPECT_GE(e.events.coord, 1);
    // Dragged far right and above: it stops one spacing short of its neighbour and at the top of the range.
    e.Move({215, 0});
    e.Release(Qt::LeftButton, {215, 0});
    EXPECT_FALSE(e.box.Dragging());
    EXPECT_DOUBLE_EQ(e.box.X(), 4 - 0.01);
    EXPECT_DOUBLE_EQ(e.box.Y(), 1);
    // And far left and below.
    e.Drag(e.PixelOf(1), {0, BoxHeight - 1});
    EXPECT_DOUBLE_EQ(e.box.X(), 0.01);
    EXPECT_DOUBLE_EQ(e.box.Y(), 0);
    EXPECT_EQ(e.box.Count(), 5);

    // A click within 3 pixels of a point takes that point, whatever the vertical distance.
    const TPoint third = e.PixelOf(2);
    const int points = e.box.Count();
    e.Press(Qt::LeftButton, {third.x + 3, 100});
    EXPECT_EQ(e.box.Count(), points);
    EXPECT_EQ(e.box.Point(), 3);
    e.Release(Qt::LeftButton, {third.x + 3, 100});
    EXPECT_NEAR(e.box.X(), 4.0, 4.0 * 10 / 188);

    // A click outside the plot (and its two-pixel rim) does nothing.
    const int before = e.events.shape;
    e.Press(Qt::LeftButton, {5, 5});
    e.Release(Qt::LeftButton, {5, 5});
    EXPECT_EQ(e.box.Count(), points);
    EXPECT_EQ(e.events.shape, before);
}

TEST(ShapeBox, FixedEndsMoveOnlyVertically)
{
    Editor e;
    e.Drag(e.PixelOf(0), {120, 40});
    EXPECT_EQ(e.box.Point(), 1);
    EXPECT_EQ(e.box.X(), 0.0);
    ShapePoint expected;
    e.box.ToShapePoint({120, 40}, expected);
    EXPECT_NEAR(e.box.Y(), expected.y, 1e-12);
    // With YMove Fixed as well, the last point does not move at all.
    e.box.SetYMove(TShapeBox::Fixed);
    e.Drag(e.PixelOf(1), {120, 60});
    EXPECT_EQ(e.box.Point(), 2);
    EXPECT_EQ(e.box.X(), 1.0);
    EXPECT_EQ(e.box.Y(), 1.0);
    EXPECT_EQ(e.box.Count(), 2);
}

TEST(ShapeBox, RightClickDeletesInnerPointsOnly)
{
    Editor e;
    e.box.SetShape(ShapeOf({{0, 0}, {0.25, 0.5}, {0.5, 0.5}, {0.75, 0.5}, {1, 1}}));
    e.box.SetPoint(4);
    const int shapes = e.events.shape;
    for (int end : {0, 4}) {
        const TPoint p = e.PixelOf(end);
        e.Press(Qt::RightButton, p);
        e.Release(Qt::RightButton, p);
    }
    EXPECT_EQ(e.box.Count(), 5);
    EXPECT_EQ(e.events.shape, shapes);

    // Deleting a point before the current one keeps the current point; deleting the current one makes the
    // one before it current.
    TPoint p = e.PixelOf(1);
    e.Press(Qt::RightButton, p);
    e.Release(Qt::RightButton, p);
    ExpectPoints(e.box, {{0, 0}, {0.5, 0.5}, {0.75, 0.5}, {1, 1}});
    EXPECT_EQ(e.box.Point(), 3);
    EXPECT_DOUBLE_EQ(e.box.X(), 0.75);
    EXPECT_EQ(e.events.point, 1);
    p = e.PixelOf(2);
    e.Press(Qt::RightButton, p);
    e.Release(Qt::RightButton, p);
    EXPECT_EQ(e.box.Count(), 3);
    EXPECT_EQ(e.box.Point(), 2);
    // Deleting after the current point leaves it alone.
    e.box.SetPoint(1);
    p = e.PixelOf(1);
    e.Press(Qt::RightButton, p);
    e.Release(Qt::RightButton, p);
    EXPECT_EQ(e.box.Count(), 2);
    EXPECT_EQ(e.box.Point(), 1);
    EXPECT_EQ(e.events.point, 2);
}

TEST(ShapeBox, AFullCurveTakesNoClickedPointAndAHiddenOneNoMouse)
{
    Editor e;
    Shape full;
    full.count = Shape::MaxPoints;
    for (int i = 0; i < full.count; ++i)
        full.points[i] = {i < 250 ? i * 0.0005 : 0.75 + (i - 250) * 0.001, 0.5};
    full.points[Shape::MaxPoints - 1].x = 1.0;
    e.box.SetShape(full);
    e.box.SetPoint(3);
    // Far from every point: nothing at all happens, no drag either.
    e.Press(Qt::LeftButton, {160, 30});
    EXPECT_FALSE(e.box.Dragging());
    e.Release(Qt::LeftButton, {160, 30});
    EXPECT_EQ(e.box.Count(), Shape::MaxPoints);
    EXPECT_EQ(e.box.Point(), 3);
    EXPECT_EQ(e.events.shape, 0);
    EXPECT_EQ(e.events.point, 0);

    e.box.SetShape(ShapeOf({{0, 0}, {0.5, 0.5}, {1, 1}}));
    e.box.SetShapeVisible(false);
    const TPoint middle = e.PixelOf(1);
    e.Press(Qt::RightButton, middle);
    e.Press(Qt::LeftButton, {60, 40});
    EXPECT_FALSE(e.box.Dragging());
    EXPECT_EQ(e.box.Count(), 3);
}

TEST(ShapeBox, AReleaseTheBoxDidNotHearEndsTheDrag)
{
    Editor e;
    e.Press(Qt::LeftButton, {100, 50});
    ASSERT_TRUE(e.box.Dragging());
    const double x = e.box.X();
    // The button is up by the time the next move arrives (the release went to another window).
    QMouseEvent move(QEvent::MouseMove, QPointF(150, 20), QPointF(150, 20), e.box.mapToGlobal(QPointF(150, 20)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&e.box, &move);
    EXPECT_FALSE(e.box.Dragging());
    EXPECT_EQ(e.box.X(), x);
    e.Release(Qt::LeftButton, {150, 20});
    EXPECT_FALSE(e.box.Dragging());
}

TEST(ShapeBox, PaintsTheCachedBackgroundThenTheCurveAndItsPoints)
{
    Editor e;
    int backs = 0, grids = 0, paints = 0;
    TRect all, graph;
    e.box.OnDrawBack = [&](TCanvas* canvas, const TRect& a, const TRect& g) {
        ++backs;
        all = a;
        graph = g;
        canvas->Brush.Color = clNavy;
        canvas->FillRect(g);
    };
    e.box.OnDrawGrid = [&](TCanvas*, const TRect&, const TRect&) { ++grids; };
    e.box.OnPaint = [&] { ++paints; };
    e.box.SetLine(clRed);
    e.box.SetShape(ShapeOf({{0, 0}, {0.5, 0.8}, {1, 0.2}}));
    e.box.SetPoint(2);
    e.box.Repaint();
    EXPECT_EQ(backs, 1);
    EXPECT_EQ(grids, 1);
    EXPECT_GE(paints, 1);
    EXPECT_EQ(all, (TRect{0, 0, BoxWidth, BoxHeight}));
    EXPECT_EQ(graph, (TRect{33, 8, 222, 109}));

    QImage image = e.box.Surface().copy();
    const TPoint first = e.PixelOf(0), middle = e.PixelOf(1);
    EXPECT_EQ(PixelOf(image, middle.x, middle.y), clLime); // the current point
    EXPECT_EQ(PixelOf(image, middle.x + 2, middle.y), clBlack);
    EXPECT_EQ(PixelOf(image, first.x, first.y - 1), clWhite); // another point's inside
    // The curve between the points in its colour, over the owner's background.
    const int x = (first.x + middle.x) / 2;
    bool line = false;
    for (int y = graph.Top; y < graph.Bottom; ++y)
        line = line || PixelOf(image, x, y) == clRed;
    EXPECT_TRUE(line);
    EXPECT_EQ(PixelOf(image, x, graph.Top + 1), clNavy);
    EXPECT_EQ(PixelOf(image, 0, 0), ColorToRGB(clBtnShadow));  // the sunken frame
    EXPECT_EQ(PixelOf(image, graph.Left, 50), clBlack);        // the y axis line
    EXPECT_EQ(PixelOf(image, 150, graph.Bottom - 1), clBlack); // the x axis line

    // Dragging repaints over the cached picture; a property change or a resize makes it anew.
    e.Drag(middle, {middle.x, middle.y + 20});
    e.box.Repaint();
    EXPECT_EQ(backs, 1);
    e.box.SetYMax(2);
    e.box.Repaint();
    EXPECT_EQ(backs, 2);
    e.box.resize(BoxWidth + 10, BoxHeight);
    e.box.Repaint();
    EXPECT_EQ(backs, 3);
    EXPECT_EQ(all.Right, BoxWidth + 10);
    // A hidden curve leaves only the background.
    e.box.SetShapeVisible(false);
    e.box.Repaint();
    image = e.box.Surface().copy();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ASSERT_NE(PixelOf(image, x, y), clLime) << x << ", " << y;
}

// The labels of a logarithmic grid, as wide as the spectrum filter's and narrower, each whole inside the frame and
// apart from its neighbours: at the top of the range the last label is moved in at the edge, where it would meet the
// one before ("50k100k") unless one of them is left out.
TEST(ShapeBox, LogarithmicGridLabelsStandWholeAndApart)
{
    struct Case {
        int width;
        double min, max;
    } const cases[] = {{436, 10, 100000}, {230, 20, 20000}, {600, 10, 22050}, {120, 20, 20000}, {300, 20, 22050}};
    for (const Case& c : cases) {
        TShapeBox box;
        box.resize(c.width, BoxHeight);
        box.SetXAxis(TShapeBox::Log);
        box.SetXMin(c.min);
        box.SetXMax(c.max);
        box.Repaint();
        const std::vector<DrawnText> labels = box.DrawnTexts();
        const std::string name =
            std::to_string(c.width) + " px, " + std::to_string(c.min) + ".." + std::to_string(c.max);
        EXPECT_GE(labels.size(), 3u) << name;
        for (size_t i = 0; i < labels.size(); ++i) {
            EXPECT_TRUE(labels[i].room.contains(labels[i].rect)) << name << ": " << labels[i].text.toStdString();
            for (size_t j = 0; j < i; ++j)
                EXPECT_FALSE(labels[j].rect.adjusted(-1, 0, 1, 0).intersects(labels[i].rect))
                    << name << ": " << labels[j].text.toStdString() << labels[i].text.toStdString();
        }
    }
}

TEST(ShapeBox, LogarithmicGridLinesReachDownToTheirLabels)
{
    TShapeBox box;
    box.resize(BoxWidth, BoxHeight);
    box.SetXAxis(TShapeBox::Log);
    box.SetXMin(20);
    box.SetXMax(20000);
    box.SetShapeVisible(false);
    box.Repaint();
    const QImage image = box.Surface().copy();
    const TRect plot = box.GetShapeRect();
    auto column = [&](double value) {
        TPoint p;
        box.ToPoint({value, 0}, p);
        return p.x;
    };
    const int labelled = column(100), plain = column(300);
    for (int y = plot.Top; y < plot.Bottom + 4; ++y)
        EXPECT_EQ(PixelOf(image, labelled, y), clBlack) << y;
    for (int y = plot.Top; y < plot.Bottom; ++y)
        EXPECT_EQ(PixelOf(image, plain, y), clBlack) << y;
    EXPECT_EQ(PixelOf(image, plain, plot.Bottom + 1), ColorToRGB(clBtnFace));
    // Some ink of the label "100" under its line.
    bool ink = false;
    for (int y = plot.Bottom + 4; y < BoxHeight - 2; ++y)
        for (int x = labelled - 8; x <= labelled + 8; ++x)
            ink = ink || (x != labelled && PixelOf(image, x, y) != ColorToRGB(clBtnFace));
    EXPECT_TRUE(ink);
}

} // namespace
