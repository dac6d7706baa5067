// A drawing canvas over QPainter with the class library's rules: a pen, a brush and a font colour kept
// on the canvas; LineTo leaves out its end pixel; rectangles exclude their right column and bottom row;
// TextOut places the top-left of the text cell and fills its background unless the brush is clear.
//
// Coordinates are points. An image with a device pixel ratio (a surface made for a high-density screen) takes
// several device pixels a point: every drawing call puts a point on the same device pixels (DeviceRect, by the rule of
// DevicePoints.h), so rectangles tile, one-point lines are as wide as the point, and what one call covers a
// save-under can copy and put back exactly. Text, ellipses and polygons are drawn at the device's resolution. At a
// ratio of 1 a point is a pixel and nothing differs.
#pragma once

#include "platform/ui/Color.h"
#include "platform/ui/DevicePoints.h"
#include "platform/ui/Types.h"

#include <QFont>
#include <QImage>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QPainter;
class QRect;

// The device pixels that a rectangle of points covers at ratio (empty for an empty one).
QRect DeviceRect(const TRect& r, double ratio);

enum TPenStyle { psSolid, psDot, psClear };
enum TBrushStyle { bsSolid, bsClear };

struct TPen {
    TColor Color = clBlack;
    int Width = 1;
    TPenStyle Style = psSolid;
};

struct TBrush {
    TColor Color = clWhite;
    TBrushStyle Style = bsSolid;
};

using TFontStyles = unsigned;
constexpr TFontStyles fsBold = 1;
constexpr TFontStyles fsItalic = 2;
constexpr TFontStyles fsUnderline = 4;

// The program's font: the CJK face by default, its height in pixels (a negative height counts the same).
struct TFont {
    QString Name = QStringLiteral("WenQuanYi Micro Hei");
    int Height = 12;
    TColor Color = clWindowText;
    TFontStyles Style = 0;

    QFont ToQFont() const;
};

// The font every form and control starts with (12-pixel CJK face).
QFont DefaultFont();

class TCanvas {
public:
    // A canvas that draws into image (not owned; may be null until SetImage).
    explicit TCanvas(QImage* image = nullptr);
    ~TCanvas();
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    void SetImage(QImage* image);
    QImage* Image() const { return image_; }
    // Device pixels a point of what the canvas draws on: its image's ratio, or the outside painter's device's.
    double Ratio() const;
    // Draws through a painter that its owner keeps active on an image, under that painter's transform (a
    // reflecting one included), instead of through a painter of its own; null goes back to the canvas's own
    // image. Pixel access follows the transform too. The canvas never ends an outside painter.
    void SetPainter(QPainter* painter);
    // Ends the painter held on the image; the next drawing call starts a new one. Call before the
    // image is resized or replaced.
    void Release();

    TPen Pen;
    TBrush Brush;
    TFont Font;
    TPoint PenPos;

    // Called with the rectangle that each drawing call changed (a control flushes it to the screen).
    std::function<void(const TRect&)> OnChange;

    void MoveTo(int x, int y);
    // A line from the pen position to (x, y) without its end pixel; the pen position becomes (x, y).
    void LineTo(int x, int y);
    void Polyline(const std::vector<TPoint>& points);
    void FillRect(const TRect& r);
    void FrameRect(const TRect& r);
    // Outline in the pen, inside filled with the brush; (left, top, right, bottom) right/bottom exclusive.
    void Rectangle(int left, int top, int right, int bottom);
    void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
    void Ellipse(int left, int top, int right, int bottom);
    void Polygon(const std::vector<TPoint>& points);
    void DrawFocusRect(const TRect& r);

    void TextOut(int x, int y, const QString& text);
    void TextOut(int x, int y, const char* utf8) { TextOut(x, y, QString::fromUtf8(utf8)); }
    void TextOut(int x, int y, const std::string& utf8) { TextOut(x, y, QString::fromStdString(utf8)); }
    // Text at (x, y) clipped to r; with a solid brush the whole of r is filled first.
    void TextRect(const TRect& r, int x, int y, const QString& text);
    void TextRect(const TRect& r, int x, int y, const char* utf8) { TextRect(r, x, y, QString::fromUtf8(utf8)); }
    void TextRect(const TRect& r, int x, int y, const std::string& utf8)
    {
        TextRect(r, x, y, QString::fromStdString(utf8));
    }
    TSize TextExtent(const QString& text) const;
    TSize TextExtent(const char* utf8) const { return TextExtent(QString::fromUtf8(utf8)); }
    int TextWidth(const QString& text) const { return TextExtent(text).cx; }
    int TextWidth(const char* utf8) const { return TextExtent(utf8).cx; }
    int TextHeight(const QString& text) const { return TextExtent(text).cy; }
    int TextHeight(const char* utf8) const { return TextExtent(utf8).cy; }

    // Pixel access by point (the first device pixel of its tile); reading outside the image gives clNone.
    TColor Pixel(int x, int y) const;
    void SetPixel(int x, int y, TColor color);

    // Draws image with its top-left at (x, y): pixel for pixel when it has the canvas's ratio, else enlarged to its
    // size in points without smoothing (a picture made for a lower density stays sharp, only coarser).
    void Draw(int x, int y, const QImage& image);
    // Copies source (a rectangle of another image, in that image's points) into dest of this canvas, scaled when
    // sizes differ. Of the same size in points and at the same ratio, the device pixels are copied one for one.
    void CopyRect(const TRect& dest, const QImage& source, const TRect& sourceRect);
    void CopyRect(const TRect& dest, const TCanvas& source, const TRect& sourceRect);
    // The pixels of r as a new image at the canvas's ratio (a save-under).
    QImage Grab(const TRect& r) const;

private:
    class Drawing;
    friend class Drawing;

    QPainter* Painter();
    void Changed(const TRect& r);
    // Fills r and tells OnChange; Fill alone answers whether it drew.
    void FillPixels(const TRect& r, TColor color);
    bool Fill(const TRect& r, TColor color);
    // The image pixel that canvas pixel (x, y) lands on, and that image; null when there is none.
    QImage* Target(int& x, int& y) const;

    QImage* image_ = nullptr;
    std::unique_ptr<QPainter> painter_;
    QPainter* outside_ = nullptr;
    bool ownInDevicePixels_ = false; // the own painter's transform takes device pixels (ratio above 1)
};

// A class-library style bitmap: an RGB image with its own canvas. Its size is in points; at a ratio above 1 its
// image has DeviceEdge(size, ratio) device pixels a side.
class TBitmap {
public:
    TBitmap() : canvas_(&image_) {}
    TBitmap(int width, int height, double ratio = 1);
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }
    bool Empty() const { return image_.isNull() || width_ == 0 || height_ == 0; }
    double Ratio() const { return ratio_; }
    // Makes the bitmap again at another ratio, at the same size in points and white.
    void SetRatio(double ratio);
    // Resizes, keeping the pixels that still fit; new pixels are white.
    void SetSize(int width, int height);
    // Takes image and its ratio; its size in points is its size in pixels over the ratio, rounded.
    void Assign(const QImage& image);
    TCanvas* Canvas() { return &canvas_; }
    // The image; ends the canvas's painter first so the pixels are complete.
    const QImage& Image();

    TColor TransparentColor = clDefault;

private:
    QImage image_;
    TCanvas canvas_;
    int width_ = 0;
    int height_ = 0;
    double ratio_ = 1;
};
