// What pictures drawn for a screen of some device pixel ratio are judged by. A picture drawn one pixel a point and
// enlarged changes colour only where two points meet, never inside one; a picture drawn at the device's own pixels
// does inside them too (glyph strokes, curves).
#pragma once

#include <QImage>
#include <QRect>
#include <cmath>

namespace SxTest {

// The device columns (rows with columns false) of area at which the colour changes from the pixel before, in any
// row (column) of it.
inline int ChangePositions(const QImage& image, const QRect& area, bool columns)
{
    const QRect inside = area & image.rect();
    int count = 0;
    const int from = columns ? inside.left() : inside.top(), to = columns ? inside.right() : inside.bottom();
    for (int p = from + 1; p <= to; ++p) {
        bool changes = false;
        const int acrossFrom = columns ? inside.top() : inside.left(),
                  acrossTo = columns ? inside.bottom() : inside.right();
        for (int q = acrossFrom; q <= acrossTo && !changes; ++q)
            changes = columns ? image.pixel(p - 1, q) != image.pixel(p, q) : image.pixel(q, p - 1) != image.pixel(q, p);
        count += changes;
    }
    return count;
}

// Whether area of a picture at ratio has detail finer than a point: more places where the colour changes, across or
// down, than points meet in it. A picture enlarged from one pixel a point has at most one a point, wherever its
// enlargement put the points' edges.
inline bool FinerThanAPoint(const QImage& image, const QRect& area, double ratio)
{
    const int across = static_cast<int>(std::ceil(area.width() / ratio)),
              down = static_cast<int>(std::ceil(area.height() / ratio));
    return ChangePositions(image, area, true) > across || ChangePositions(image, area, false) > down;
}

// Whether device pixels d and d + 1 (columns or rows) lie in one point at ratio, point p on the device pixels from
// ceil(p x ratio) on: a picture of points enlarged fills both from the same pixel.
inline bool OnePoint(int d, double ratio)
{
    return std::floor(d / ratio) == std::floor((d + 1) / ratio);
}

// The 2 x 2 blocks of area over two device columns of one point and two device rows of one point that hold more than
// one colour: edges finer than a point. A picture of points enlarged has none at any ratio (at ratio 2 these are the
// aligned blocks); one drawn at the device's pixels has them along its glyph strokes, curves and slopes.
inline int MixedBlocks(const QImage& image, const QRect& area, double ratio)
{
    const QRect inside = area & image.rect();
    int mixed = 0;
    for (int y = inside.top(); y < inside.bottom(); ++y) {
        if (!OnePoint(y, ratio))
            continue;
        for (int x = inside.left(); x < inside.right(); ++x) {
            if (!OnePoint(x, ratio))
                continue;
            const QRgb c = image.pixel(x, y);
            mixed += image.pixel(x + 1, y) != c || image.pixel(x, y + 1) != c || image.pixel(x + 1, y + 1) != c;
        }
    }
    return mixed;
}

// The same over the whole picture.
inline int MixedBlocks(const QImage& image, double ratio)
{
    return MixedBlocks(image, image.rect(), ratio);
}

} // namespace SxTest
