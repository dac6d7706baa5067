/*
 * Reads and writes a canvas's image in device pixels through view_, which shares the image's
 * memory but has ratio 1. The constructor picks the path: 32-bit formats are written directly
 * through bits_, others through QPainter or QImage. The view owns no pixels, so an object must not
 * be used after the canvas's image is gone or replaced.
 */
#include "display/DevicePixels.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

int PointBefore(int device, double ratio)
{
    // At ratio 1.5, device edge 4 lies at point 2.67: PointBefore gives 2, PointAfter 3.
    return static_cast<int>(std::floor(device / ratio));
}

int PointAfter(int device, double ratio)
{
    return static_cast<int>(std::ceil(device / ratio));
}

DevicePixels::DevicePixels(TCanvas* canvas)
{
    QImage* image = canvas ? canvas->Image() : nullptr;
    // view_ stays null here, Valid() is false, and the other methods find nothing to touch.
    if (!image || image->isNull())
        return;
    canvas->Release();
    ratio_ = image->devicePixelRatio();
    // The same memory without the ratio: a painter on it works in device pixels, and its pixels are the image's.
    view_ = QImage(image->bits(), image->width(), image->height(), image->bytesPerLine(), image->format());
    // In these formats an opaque colour is the same 32-bit word, premultiplied or not, so QRgb
    // values can be stored unchanged.
    if (image->format() == QImage::Format_RGB32 || image->format() == QImage::Format_ARGB32 ||
        image->format() == QImage::Format_ARGB32_Premultiplied) {
        bits_ = view_.bits();
        stride_ = view_.bytesPerLine();
    }
}

void DevicePixels::Fill(const QRect& r, TColor colour)
{
    const QRect clipped = r & view_.rect();
    if (clipped.isEmpty())
        return;
    const QRgb pixel = ToQColor(colour).rgb();
    if (!bits_) {
        QPainter(&view_).fillRect(clipped, QColor::fromRgb(pixel));
        return;
    }
    // right is exclusive, while QRect's bottom() is the last row inside, hence the <= in the row
    // loops.
    const int left = clipped.left(), right = left + clipped.width();
    if (right - left == 1) {
        // A column, as the wave's are: one store a row.
        for (QRgb *at = Line(clipped.top()) + left, *end = Line(clipped.bottom()) + left; at <= end;
             at = reinterpret_cast<QRgb*>(reinterpret_cast<uchar*>(at) + stride_))
            *at = pixel;
        return;
    }
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        QRgb* line = Line(y);
        std::fill(line + left, line + right, pixel);
    }
}

void DevicePixels::Set(int x, int y, TColor colour)
{
    if (!view_.valid(x, y))
        return;
    if (bits_)
        Line(y)[x] = ToQColor(colour).rgb();
    else
        view_.setPixel(x, y, ToQColor(colour).rgb());
}

TColor DevicePixels::Pixel(int x, int y) const
{
    return view_.valid(x, y) ? FromQRgb(view_.pixel(x, y)) : clNone;
}

QImage DevicePixels::Copy(const QRect& r) const
{
    const QRect clipped = r & view_.rect();
    return clipped.isEmpty() ? QImage() : view_.copy(clipped);
}

void DevicePixels::Put(const QImage& image, QPoint at)
{
    if (image.isNull() || view_.isNull())
        return;
    QPainter p(&view_);
    // Source mode replaces the alpha too, where the default mode used by Blend would mix. The
    // target rectangle has the image's size in pixels, so its own pixel ratio causes no scaling.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QRect(at, image.size()), image);
}

void DevicePixels::Blend(const QImage& image, QPoint at)
{
    if (image.isNull() || view_.isNull())
        return;
    QPainter(&view_).drawImage(QRect(at, image.size()), image);
}
