#include "platform/ui/Canvas.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>
#include <QTransform>
#include <cmath>
#include <cstdlib>

namespace {

QRect ToQRect(const TRect& r)
{
    return QRect(r.Left, r.Top, r.Width(), r.Height());
}

TRect Bounds(const std::vector<TPoint>& points)
{
    if (points.empty())
        return {};
    TRect r{points[0].x, points[0].y, points[0].x + 1, points[0].y + 1};
    for (const TPoint& p : points) {
        r.Left = std::min(r.Left, p.x);
        r.Top = std::min(r.Top, p.y);
        r.Right = std::max(r.Right, p.x + 1);
        r.Bottom = std::max(r.Bottom, p.y + 1);
    }
    return r;
}

// The device pixel that canvas pixel (x, y) lands on: its centre mapped through the painter's transform. A
// reflection maps pixel areas exactly, while Qt's aliased points would land on the neighbouring row.
QPoint DevicePixel(const QTransform& transform, int x, int y)
{
    const QPointF centre = transform.map(QPointF(x + 0.5, y + 0.5));
    return QPoint(static_cast<int>(std::floor(centre.x())), static_cast<int>(std::floor(centre.y())));
}

void DrawPixels(QPainter* p, const QPolygon& pixels)
{
    const QTransform transform = p->transform();
    if (transform.type() <= QTransform::TxTranslate) {
        p->drawPoints(pixels);
        return;
    }
    QPolygon device;
    device.reserve(pixels.size());
    for (const QPoint& pixel : pixels)
        device << DevicePixel(transform, pixel.x(), pixel.y());
    p->save();
    p->resetTransform();
    p->drawPoints(device);
    p->restore();
}

} // namespace

QFont TFont::ToQFont() const
{
    QFont font(Name);
    font.setPixelSize(std::max(1, std::abs(Height)));
    font.setBold(Style & fsBold);
    font.setItalic(Style & fsItalic);
    font.setUnderline(Style & fsUnderline);
    return font;
}

QFont DefaultFont()
{
    return TFont{}.ToQFont();
}

TCanvas::TCanvas(QImage* image) : image_(image) {}

TCanvas::~TCanvas()
{
    Release();
}

void TCanvas::SetImage(QImage* image)
{
    Release();
    image_ = image;
}

void TCanvas::SetPainter(QPainter* painter)
{
    Release();
    outside_ = painter;
}

QImage* TCanvas::Target(int& x, int& y) const
{
    if (!outside_)
        return image_;
    QPaintDevice* device = outside_->device();
    if (!device || device->devType() != QInternal::Image)
        return nullptr;
    const QPoint pixel = DevicePixel(outside_->transform(), x, y);
    x = pixel.x();
    y = pixel.y();
    return static_cast<QImage*>(device);
}

void TCanvas::Release()
{
    if (painter_) {
        if (painter_->isActive())
            painter_->end();
        painter_.reset();
    }
}

QPainter* TCanvas::Painter()
{
    if (outside_) {
        if (!outside_->isActive())
            return nullptr;
        outside_->setClipping(false);
        outside_->setCompositionMode(QPainter::CompositionMode_SourceOver);
        return outside_;
    }
    if (!image_ || image_->isNull())
        return nullptr;
    if (!painter_)
        painter_ = std::make_unique<QPainter>();
    if (!painter_->isActive()) {
        if (!painter_->begin(image_))
            return nullptr;
        painter_->setRenderHint(QPainter::Antialiasing, false);
    }
    painter_->setClipping(false);
    painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
    return painter_.get();
}

void TCanvas::Changed(const TRect& r)
{
    if (OnChange && !r.IsEmpty())
        OnChange(r);
}

void TCanvas::FillPixels(const TRect& r, TColor color)
{
    if (r.IsEmpty())
        return;
    if (QPainter* p = Painter()) {
        p->fillRect(ToQRect(r), ToQColor(color));
        Changed(r);
    }
}

void TCanvas::MoveTo(int x, int y)
{
    PenPos = {x, y};
}

void TCanvas::LineTo(int x, int y)
{
    int x0 = PenPos.x, y0 = PenPos.y;
    PenPos = {x, y};
    if (Pen.Style == psClear)
        return;
    QPainter* p = Painter();
    if (!p)
        return;
    if (Pen.Width > 1) {
        QPen pen(ToQColor(Pen.Color), Pen.Width, Qt::SolidLine, Qt::FlatCap);
        p->setPen(pen);
        p->drawLine(x0, y0, x, y);
        int w = Pen.Width;
        Changed({std::min(x0, x) - w, std::min(y0, y) - w, std::max(x0, x) + w + 1, std::max(y0, y) + w + 1});
        return;
    }
    // Bresenham without the end point; psDot draws every other pixel.
    QPolygon pixels;
    int dx = std::abs(x - x0), sx = x0 < x ? 1 : -1;
    int dy = -std::abs(y - y0), sy = y0 < y ? 1 : -1;
    int err = dx + dy;
    int cx = x0, cy = y0, n = 0;
    while (cx != x || cy != y) {
        if (Pen.Style != psDot || (n & 1) == 0)
            pixels << QPoint(cx, cy);
        ++n;
        int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            cx += sx;
        }
        if (e2 <= dx) {
            err += dx;
            cy += sy;
        }
    }
    if (pixels.isEmpty())
        return;
    p->setPen(QPen(ToQColor(Pen.Color), 1));
    DrawPixels(p, pixels);
    Changed({std::min(x0, x), std::min(y0, y), std::max(x0, x) + 1, std::max(y0, y) + 1});
}

void TCanvas::Polyline(const std::vector<TPoint>& points)
{
    if (points.empty())
        return;
    TPoint saved = PenPos;
    MoveTo(points[0].x, points[0].y);
    for (size_t i = 1; i < points.size(); ++i)
        LineTo(points[i].x, points[i].y);
    PenPos = saved;
}

void TCanvas::FillRect(const TRect& r)
{
    if (Brush.Style == bsClear)
        return;
    FillPixels(r, Brush.Color);
}

void TCanvas::FrameRect(const TRect& r)
{
    if (r.IsEmpty())
        return;
    FillPixels({r.Left, r.Top, r.Right, r.Top + 1}, Brush.Color);
    FillPixels({r.Left, r.Bottom - 1, r.Right, r.Bottom}, Brush.Color);
    FillPixels({r.Left, r.Top, r.Left + 1, r.Bottom}, Brush.Color);
    FillPixels({r.Right - 1, r.Top, r.Right, r.Bottom}, Brush.Color);
}

void TCanvas::Rectangle(int left, int top, int right, int bottom)
{
    TRect r{left, top, right, bottom};
    if (r.IsEmpty())
        return;
    if (Brush.Style != bsClear)
        FillPixels(r, Brush.Color);
    if (Pen.Style == psClear)
        return;
    int w = std::max(1, Pen.Width);
    FillPixels({left, top, right, std::min(bottom, top + w)}, Pen.Color);
    FillPixels({left, std::max(top, bottom - w), right, bottom}, Pen.Color);
    FillPixels({left, top, std::min(right, left + w), bottom}, Pen.Color);
    FillPixels({std::max(left, right - w), top, right, bottom}, Pen.Color);
}

void TCanvas::Ellipse(int left, int top, int right, int bottom)
{
    TRect r{left, top, right, bottom};
    if (r.IsEmpty())
        return;
    QPainter* p = Painter();
    if (!p)
        return;
    p->setBrush(Brush.Style == bsClear ? QBrush(Qt::NoBrush) : QBrush(ToQColor(Brush.Color)));
    if (Pen.Style == psClear) {
        p->setPen(Qt::NoPen);
        p->drawEllipse(ToQRect(r));
    } else {
        p->setPen(QPen(ToQColor(Pen.Color), 1));
        p->drawEllipse(QRect(left, top, r.Width() - 1, r.Height() - 1));
    }
    Changed(r);
}

void TCanvas::Polygon(const std::vector<TPoint>& points)
{
    if (points.size() < 2)
        return;
    QPainter* p = Painter();
    if (!p)
        return;
    QPolygon polygon;
    for (const TPoint& pt : points)
        polygon << QPoint(pt.x, pt.y);
    p->setBrush(Brush.Style == bsClear ? QBrush(Qt::NoBrush) : QBrush(ToQColor(Brush.Color)));
    p->setPen(Pen.Style == psClear ? QPen(Qt::NoPen) : QPen(ToQColor(Pen.Color), 1));
    p->drawPolygon(polygon);
    TRect b = Bounds(points);
    Changed({b.Left, b.Top, b.Right + 1, b.Bottom + 1});
}

void TCanvas::DrawFocusRect(const TRect& r)
{
    if (r.IsEmpty())
        return;
    QPainter* p = Painter();
    if (!p)
        return;
    // Dotted and inverting, so drawing it twice takes it away again.
    p->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    QColor white(255, 255, 255);
    auto dot = [&](int x, int y) { p->fillRect(x, y, 1, 1, white); };
    for (int x = r.Left; x < r.Right; x += 2) {
        dot(x, r.Top);
        if (r.Bottom - 1 > r.Top)
            dot(x, r.Bottom - 1);
    }
    for (int y = r.Top + 2; y < r.Bottom - 1; y += 2) {
        dot(r.Left, y);
        if (r.Right - 1 > r.Left)
            dot(r.Right - 1, y);
    }
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    Changed(r);
}

TSize TCanvas::TextExtent(const QString& text) const
{
    QFontMetrics metrics(Font.ToQFont());
    return {metrics.horizontalAdvance(text), metrics.height()};
}

void TCanvas::TextOut(int x, int y, const QString& text)
{
    QPainter* p = Painter();
    if (!p)
        return;
    QFont font = Font.ToQFont();
    QFontMetrics metrics(font);
    TRect cell{x, y, x + metrics.horizontalAdvance(text), y + metrics.height()};
    if (Brush.Style != bsClear)
        p->fillRect(ToQRect(cell), ToQColor(Brush.Color));
    p->setFont(font);
    p->setPen(ToQColor(Font.Color));
    p->drawText(x, y + metrics.ascent(), text);
    PenPos = {cell.Right, y};
    Changed(cell);
}

void TCanvas::TextRect(const TRect& r, int x, int y, const QString& text)
{
    if (r.IsEmpty())
        return;
    QPainter* p = Painter();
    if (!p)
        return;
    QFont font = Font.ToQFont();
    QFontMetrics metrics(font);
    if (Brush.Style != bsClear)
        p->fillRect(ToQRect(r), ToQColor(Brush.Color));
    p->setClipRect(ToQRect(r));
    p->setFont(font);
    p->setPen(ToQColor(Font.Color));
    p->drawText(x, y + metrics.ascent(), text);
    p->setClipping(false);
    Changed(r);
}

TColor TCanvas::Pixel(int x, int y) const
{
    const QImage* image = Target(x, y);
    if (!image || !image->valid(x, y))
        return clNone;
    return FromQRgb(image->pixel(x, y));
}

void TCanvas::SetPixel(int x, int y, TColor color)
{
    int dx = x, dy = y;
    const QImage* image = Target(dx, dy);
    if (!image || !image->valid(dx, dy))
        return;
    FillPixels({x, y, x + 1, y + 1}, color);
}

void TCanvas::Draw(int x, int y, const QImage& image)
{
    if (image.isNull())
        return;
    QPainter* p = Painter();
    if (!p)
        return;
    if (&image == image_) {
        QImage copy = image.copy();
        p->drawImage(x, y, copy);
    } else {
        p->drawImage(x, y, image);
    }
    Changed({x, y, x + image.width(), y + image.height()});
}

void TCanvas::CopyRect(const TRect& dest, const QImage& source, const TRect& sourceRect)
{
    if (dest.IsEmpty() || sourceRect.IsEmpty() || source.isNull())
        return;
    QPainter* p = Painter();
    if (!p)
        return;
    p->setCompositionMode(QPainter::CompositionMode_Source);
    if (&source == image_) {
        QImage part = source.copy(ToQRect(sourceRect));
        p->drawImage(ToQRect(dest), part);
    } else {
        p->drawImage(ToQRect(dest), source, ToQRect(sourceRect));
    }
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    Changed(dest);
}

void TCanvas::CopyRect(const TRect& dest, const TCanvas& source, const TRect& sourceRect)
{
    if (source.image_)
        CopyRect(dest, *source.image_, sourceRect);
}

QImage TCanvas::Grab(const TRect& r) const
{
    if (!image_ || r.IsEmpty())
        return {};
    return image_->copy(ToQRect(r));
}

TBitmap::TBitmap(int width, int height) : canvas_(&image_)
{
    SetSize(width, height);
}

void TBitmap::SetSize(int width, int height)
{
    canvas_.Release();
    width = std::max(0, width);
    height = std::max(0, height);
    if (width == image_.width() && height == image_.height())
        return;
    QImage next(width, height, QImage::Format_RGB32);
    next.fill(Qt::white);
    if (!image_.isNull() && width > 0 && height > 0) {
        QPainter p(&next);
        p.drawImage(0, 0, image_);
    }
    image_ = std::move(next);
}

void TBitmap::Assign(const QImage& image)
{
    canvas_.Release();
    image_ = image.convertToFormat(QImage::Format_RGB32);
}

const QImage& TBitmap::Image()
{
    canvas_.Release();
    return image_;
}
