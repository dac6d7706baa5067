/*
 * Holds the logo's shape as constant points and turns it into scaled polygons or finished icons.
 * LogoPolygonsAt scales by whole units for callers that place the logo themselves, while
 * ProgramIconImage uses a fractional unit so the wave fits any icon size. Both read LogoPolygons,
 * so a changed point shows in both.
 */
#include "shell/startup/Logo.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygon>

const std::vector<std::vector<TPoint>>& LogoPolygons()
{
    // Each half-wave stands on the axis at y = 8 and reaches a little past it, so the four read as one wave.
    static const std::vector<std::vector<TPoint>> polygons = {
        {{1, 8}, {2, 6}, {3, 4}, {4, 2}, {5, 1}, {6, 1}, {7, 1}, {8, 2}, {9, 4}, {10, 6}, {11, 8}, {11, 9}, {1, 9}},
        {{13, 8},
         {14, 10},
         {15, 12},
         {16, 13},
         {17, 14},
         {18, 14},
         {19, 14},
         {20, 13},
         {21, 12},
         {22, 10},
         {23, 8},
         {23, 7},
         {13, 7}},
        {{25, 8},
         {26, 7},
         {27, 6},
         {28, 5},
         {29, 4},
         {30, 4},
         {31, 4},
         {32, 5},
         {33, 6},
         {34, 7},
         {35, 8},
         {35, 9},
         {25, 9}},
        {{37, 8},
         {38, 9},
         {39, 9},
         {40, 10},
         {41, 10},
         {42, 10},
         {43, 10},
         {44, 10},
         {45, 9},
         {46, 9},
         {47, 8},
         {47, 7},
         {37, 7}},
    };
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    return polygons;
}

std::vector<std::vector<TPoint>> LogoPolygonsAt(int unit, int x, int y)
{
    std::vector<std::vector<TPoint>> scaled;
    for (const auto& polygon : LogoPolygons()) {
        std::vector<TPoint> points;
        // With unit 3 at (10, 20), the point (5, 1) becomes (25, 23).
        for (const TPoint& p : polygon)
            points.push_back(TPoint{x + p.x * unit, y + p.y * unit});
        scaled.push_back(std::move(points));
    }
    return scaled;
}

QImage ProgramIconImage(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage starts with undefined pixels, and the corners outside the rounded square are
    // never painted.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath square;
    square.addRoundedRect(QRectF(0.5, 0.5, size - 1, size - 1), size / 6.0, size / 6.0);
    p.fillPath(square, QColor(0, 0, 128));
    // The logo is three times wider than high: it spans the square's width around its middle.
    const double unit = (size - 2.0) / kLogoUnitsWide;
    // At size 50 the unit is 1 and top is 17, so the axis at y = 8 falls on 25, the middle.
    const double top = (size - kLogoUnitsHigh * unit) / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 224, 64));
    for (const auto& polygon : LogoPolygons()) {
        QPolygonF shape;
        for (const TPoint& pt : polygon)
            shape << QPointF(1 + pt.x * unit, top + pt.y * unit);
        p.drawPolygon(shape);
    }
    return image;
}

QIcon ProgramIcon()
{
    QIcon icon;
    // Each size is drawn afresh rather than scaled from one picture, which keeps small icons
    // sharp.
    for (int size : {16, 32, 48, 64})
        icon.addPixmap(QPixmap::fromImage(ProgramIconImage(size)));
    return icon;
}
