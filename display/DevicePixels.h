// The device pixels behind a control's back surface. The surface is made at the window's device pixel ratio and the
// canvas draws on it in points; what must be exact to the pixel (the wave's columns, the overlays that save what they
// cover and put it back) is written here in device pixels instead, through a view of the same memory.
//
// Point coordinate v begins at device pixel DeviceEdge(v, ratio), the canvas's own rule (DevicePoints.h), so that the
// points tile the device as the canvas lays them, and a line one point wide covers its point's device pixels.
//
// Threads: main thread only (the surface belongs to a widget).
#pragma once

#include "platform/ui/Canvas.h"
#include "platform/ui/Color.h"
#include "platform/ui/Types.h"

#include <QImage>
#include <QRect>

// The point edges around a device edge: the last at or before it, and one at or after it.
int PointBefore(int device, double ratio);
int PointAfter(int device, double ratio);

// Reads and writes the pixels of a canvas's image in device pixels. Making one ends the canvas's painter, so that
// the pixels are complete; the next drawing call of the canvas starts a new one. Nothing outside the image is
// touched, and changes are not reported (the caller asks for the repaint of what it changed).
class DevicePixels {
public:
    explicit DevicePixels(TCanvas* canvas);

    bool Valid() const { return !view_.isNull(); }
    double Ratio() const { return ratio_; }
    int Width() const { return view_.width(); }
    int Height() const { return view_.height(); }

    void Fill(const QRect& r, TColor colour);
    void Set(int x, int y, TColor colour);
    TColor Pixel(int x, int y) const;
    // The pixels of r (clipped to the image) as an image of their own.
    QImage Copy(const QRect& r) const;
    // The pixels of image replace those at `at`, one for one.
    void Put(const QImage& image, QPoint at);
    // Image drawn over the pixels at `at`, one for one, blended by its alpha.
    void Blend(const QImage& image, QPoint at);

private:
    QRgb* Line(int y) { return reinterpret_cast<QRgb*>(bits_ + y * stride_); }

    QImage view_; // the image's memory as plain device pixels (ratio 1)
    double ratio_ = 1;
    uchar* bits_ = nullptr; // set for 32-bit pixels that can be written as they are: a column is written row by row
    qsizetype stride_ = 0;
};
