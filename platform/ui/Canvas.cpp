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

// A device coordinate to the device grid as DeviceEdge takes a point's.
int Edge(double device)
{
    return static_cast<int>(std::ceil(device - DevicePointsDetail::kEdgeSlack));
}

// The device pixels a rectangle of points covers under a transform from points to device pixels (a reflection
// included): every edge goes to the device grid the same way, so neighbouring rectangles tile.
QRect MappedRect(const QTransform& toDevice, const QRectF& r)
{
    const QRectF m = toDevice.mapRect(r);
    const int left = Edge(m.left()), top = Edge(m.top());
    return QRect(left, top, Edge(m.right()) - left, Edge(m.bottom()) - top);
}

QRect MappedRect(const QTransform& toDevice, const TRect& r)
{
    return MappedRect(toDevice, QRectF(r.Left, r.Top, r.Width(), r.Height()));
}

// A line a point wide from the point (x0, y0) to the point (x1, y1), that point left out, at the device's resolution.
// Along its longer axis it goes a device pixel at a time; each step covers the point-wide band the line (from the
// middle of one point to the middle of the other) crosses there. A line along a row or a column covers the device
// pixels of its points exactly; a slanting one steps a device pixel at a time, not a point.
void ThinLine(QPainter* p, const QTransform& toDevice, double ratio, int x0, int y0, int x1, int y1,
              const QColor& colour)
{
    if (x0 == x1 || y0 == y1) {
        // Along a row or a column: the device pixels of its points, at once.
        const TRect points{std::min(x0, x1 + (x1 < x0)), std::min(y0, y1 + (y1 < y0)), std::max(x0 + 1, x1 + (x1 < x0)),
                           std::max(y0 + 1, y1 + (y1 < y0))};
        p->fillRect(MappedRect(toDevice, points), colour);
        return;
    }
    const bool across = std::abs(x1 - x0) >= std::abs(y1 - y0); // steps along x
    const int from = across ? x0 : y0, to = across ? x1 : y1;
    const double slope = across ? double(y1 - y0) / (x1 - x0) : double(x1 - x0) / (y1 - y0);
    const double start = from < to ? from : to + 1, end = from < to ? to : from + 1; // the points covered, along
    const double step = 1 / ratio;
    const int steps = static_cast<int>(std::ceil((end - start) * ratio - DevicePointsDetail::kEdgeSlack));
    QRect run;
    for (int k = 0; k < steps; ++k) {
        const double a = start + k * step, b = std::min(end, a + step);
        const double band = (across ? y0 : x0) + ((a + b) / 2 - from - 0.5) * slope; // the band's top (left)
        const QRect device = MappedRect(toDevice, across ? QRectF(a, band, b - a, 1) : QRectF(band, a, 1, b - a));
        if (run.isNull()) {
            run = device;
        } else if (across ? device.top() == run.top() && device.height() == run.height()
                          : device.left() == run.left() && device.width() == run.width()) {
            run = run.united(device);
        } else {
            p->fillRect(run, colour);
            run = device;
        }
    }
    if (!run.isNull())
        p->fillRect(run, colour);
}

} // namespace

QRect DeviceRect(const TRect& r, double ratio)
{
    if (r.IsEmpty())
        return {};
    const int left = DeviceEdge(r.Left, ratio), top = DeviceEdge(r.Top, ratio);
    return QRect(left, top, DeviceEdge(r.Right, ratio) - left, DeviceEdge(r.Bottom, ratio) - top);
}

// The painter of one drawing call and where its points land. At a ratio of 1 the painter is used as it is, so the
// pictures stay pixel for pixel what they have always been. Above it, a call in device pixels has the painter take
// device pixels while toDevice places the points on the tiles every call shares; a call in points leaves the mapping
// to the painter (text and curves at the device's resolution). An outside painter gets its state back at the end.
class TCanvas::Drawing {
public:
    Drawing(TCanvas& canvas, bool devicePixels);
    ~Drawing()
    {
        if (saved_ && p)
            p->restore();
    }
    Drawing(const Drawing&) = delete;
    Drawing& operator=(const Drawing&) = delete;

    QRect Device(const TRect& r) const { return plain ? ToQRect(r) : MappedRect(toDevice, r); }
    // Sets the clip to the device pixels of r, whatever the painter takes now.
    void Clip(const TRect& r);
    // Images go onto the device as the points lie: a reflection turns them over.
    QImage Oriented(const QImage& image) const
    {
        const bool h = toDevice.m11() < 0, v = toDevice.m22() < 0;
        return h || v ? image.mirrored(h, v) : image;
    }

    QPainter* p = nullptr;
    double ratio = 1;
    bool plain = true;
    QTransform toDevice;

private:
    bool saved_ = false;
};

TCanvas::Drawing::Drawing(TCanvas& canvas, bool devicePixels)
{
    p = canvas.Painter();
    if (!p)
        return;
    ratio = p->device()->devicePixelRatio();
    plain = ratio == 1;
    if (plain)
        return;
    const QTransform inDevicePixels = QTransform::fromScale(1 / ratio, 1 / ratio);
    if (canvas.outside_) {
        toDevice = p->deviceTransform();
        p->save();
        saved_ = true;
        if (devicePixels)
            p->setWorldTransform(inDevicePixels);
        return;
    }
    toDevice = QTransform::fromScale(ratio, ratio);
    if (canvas.ownInDevicePixels_ != devicePixels) {
        p->setWorldTransform(devicePixels ? inDevicePixels : QTransform());
        canvas.ownInDevicePixels_ = devicePixels;
    }
}

void TCanvas::Drawing::Clip(const TRect& r)
{
    if (plain) {
        p->setClipRect(ToQRect(r));
        return;
    }
    // A clip is kept in device pixels once set.
    const QTransform points = p->worldTransform();
    p->setWorldTransform(QTransform::fromScale(1 / ratio, 1 / ratio));
    p->setClipRect(Device(r));
    p->setWorldTransform(points);
}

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

double TCanvas::Ratio() const
{
    if (outside_) {
        const QPaintDevice* device = outside_->device();
        return device ? device->devicePixelRatio() : 1;
    }
    return image_ && !image_->isNull() ? image_->devicePixelRatio() : 1;
}

QImage* TCanvas::Target(int& x, int& y) const
{
    QImage* image = image_;
    QTransform toDevice;
    if (outside_) {
        QPaintDevice* device = outside_->device();
        if (!device || device->devType() != QInternal::Image)
            return nullptr;
        image = static_cast<QImage*>(device);
        if (image->devicePixelRatio() == 1) {
            const QPoint pixel = DevicePixel(outside_->transform(), x, y);
            x = pixel.x();
            y = pixel.y();
            return image;
        }
        toDevice = outside_->deviceTransform();
    } else {
        if (!image || image->devicePixelRatio() == 1)
            return image;
        toDevice = QTransform::fromScale(image->devicePixelRatio(), image->devicePixelRatio());
    }
    const QPoint first = MappedRect(toDevice, TRect{x, y, x + 1, y + 1}).topLeft();
    x = first.x();
    y = first.y();
    return image;
}

void TCanvas::Release()
{
    if (painter_) {
        if (painter_->isActive())
            painter_->end();
        painter_.reset();
    }
    ownInDevicePixels_ = false;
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
        ownInDevicePixels_ = false;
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

bool TCanvas::Fill(const TRect& r, TColor color)
{
    if (r.IsEmpty())
        return false;
    Drawing d(*this, true);
    if (!d.p)
        return false;
    d.p->fillRect(d.Device(r), ToQColor(color));
    return true;
}

void TCanvas::FillPixels(const TRect& r, TColor color)
{
    if (Fill(r, color))
        Changed(r);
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
    if (Pen.Width > 1) {
        Drawing d(*this, false);
        if (!d.p)
            return;
        QPen pen(ToQColor(Pen.Color), Pen.Width, Qt::SolidLine, Qt::FlatCap);
        d.p->setPen(pen);
        d.p->drawLine(x0, y0, x, y);
        int w = Pen.Width;
        Changed({std::min(x0, x) - w, std::min(y0, y) - w, std::max(x0, x) + w + 1, std::max(y0, y) + w + 1});
        return;
    }
    Drawing d(*this, true);
    if (!d.p)
        return;
    const TRect changed{std::min(x0, x), std::min(y0, y), std::max(x0, x) + 1, std::max(y0, y) + 1};
    if (!d.plain && Pen.Style != psDot) {
        if (x != x0 || y != y0) {
            ThinLine(d.p, d.toDevice, d.ratio, x0, y0, x, y, ToQColor(Pen.Color));
            Changed(changed);
        }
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
    if (d.plain) {
        d.p->setPen(QPen(ToQColor(Pen.Color), 1));
        DrawPixels(d.p, pixels);
    } else {
        // Each dot covers the device pixels of its point.
        for (const QPoint& dot : pixels)
            d.p->fillRect(d.Device({dot.x(), dot.y(), dot.x() + 1, dot.y() + 1}), ToQColor(Pen.Color));
    }
    Changed(changed);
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
    Drawing d(*this, false);
    if (!d.p)
        return;
    QPainter* p = d.p;
    p->setBrush(Brush.Style == bsClear ? QBrush(Qt::NoBrush) : QBrush(ToQColor(Brush.Color)));
    if (Pen.Style == psClear) {
        p->setPen(Qt::NoPen);
        p->drawEllipse(ToQRect(r));
    } else if (d.plain) {
        p->setPen(QPen(ToQColor(Pen.Color), 1));
        p->drawEllipse(QRect(left, top, r.Width() - 1, r.Height() - 1));
    } else {
        // A pen a point wide is centred on its path: run half a point in, it covers the points the path names.
        p->setPen(QPen(ToQColor(Pen.Color), 1));
        p->translate(0.5, 0.5);
        p->drawEllipse(QRectF(left, top, r.Width() - 1, r.Height() - 1));
        p->translate(-0.5, -0.5);
    }
    Changed(r);
}

void TCanvas::Polygon(const std::vector<TPoint>& points)
{
    if (points.size() < 2)
        return;
    Drawing d(*this, false);
    if (!d.p)
        return;
    QPainter* p = d.p;
    QPolygon polygon;
    for (const TPoint& pt : points)
        polygon << QPoint(pt.x, pt.y);
    p->setBrush(Brush.Style == bsClear ? QBrush(Qt::NoBrush) : QBrush(ToQColor(Brush.Color)));
    p->setPen(Pen.Style == psClear ? QPen(Qt::NoPen) : QPen(ToQColor(Pen.Color), 1));
    // As for an ellipse: the outline's pen runs through the middle of the points it covers.
    const bool centred = !d.plain && Pen.Style != psClear;
    if (centred)
        p->translate(0.5, 0.5);
    p->drawPolygon(polygon);
    if (centred)
        p->translate(-0.5, -0.5);
    TRect b = Bounds(points);
    Changed({b.Left, b.Top, b.Right + 1, b.Bottom + 1});
}

void TCanvas::DrawFocusRect(const TRect& r)
{
    if (r.IsEmpty())
        return;
    Drawing d(*this, true);
    if (!d.p)
        return;
    QPainter* p = d.p;
    // Dotted and inverting, so drawing it twice takes it away again.
    p->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    QColor white(255, 255, 255);
    auto dot = [&](int x, int y) { p->fillRect(d.Device({x, y, x + 1, y + 1}), white); };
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
    QFont font = Font.ToQFont();
    QFontMetrics metrics(font);
    TRect cell{x, y, x + metrics.horizontalAdvance(text), y + metrics.height()};
    if (Brush.Style != bsClear)
        Fill(cell, Brush.Color);
    Drawing d(*this, false);
    if (!d.p)
        return;
    d.p->setFont(font);
    d.p->setPen(ToQColor(Font.Color));
    d.p->drawText(x, y + metrics.ascent(), text);
    PenPos = {cell.Right, y};
    Changed(cell);
}

void TCanvas::TextRect(const TRect& r, int x, int y, const QString& text)
{
    if (r.IsEmpty())
        return;
    QFont font = Font.ToQFont();
    QFontMetrics metrics(font);
    if (Brush.Style != bsClear)
        Fill(r, Brush.Color);
    Drawing d(*this, false);
    if (!d.p)
        return;
    d.Clip(r);
    d.p->setFont(font);
    d.p->setPen(ToQColor(Font.Color));
    d.p->drawText(x, y + metrics.ascent(), text);
    d.p->setClipping(false);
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
    Drawing d(*this, true);
    if (!d.p)
        return;
    if (d.plain) {
        if (&image == image_) {
            QImage copy = image.copy();
            d.p->drawImage(x, y, copy);
        } else {
            d.p->drawImage(x, y, image);
        }
        Changed({x, y, x + image.width(), y + image.height()});
        return;
    }
    const double imageRatio = image.devicePixelRatio();
    const TRect points{x, y, x + static_cast<int>(std::lround(image.width() / imageRatio)),
                       y + static_cast<int>(std::lround(image.height() / imageRatio))};
    const QRect tile = d.Device(points);
    QRect target = tile;
    if (imageRatio == d.ratio) {
        // Pixel for pixel from the corner where (x, y) lands.
        target.setSize(image.size());
        if (d.toDevice.m11() < 0)
            target.moveRight(tile.right());
        if (d.toDevice.m22() < 0)
            target.moveBottom(tile.bottom());
    }
    const QImage source = d.Oriented(&image == image_ ? image.copy() : image);
    d.p->drawImage(target, source, source.rect());
    // At a fractional ratio the picture may reach a device pixel past its tile, into the next point.
    const int wider = target.width() > tile.width() ? 1 : 0, higher = target.height() > tile.height() ? 1 : 0;
    Changed({points.Left - (d.toDevice.m11() < 0 ? wider : 0), points.Top - (d.toDevice.m22() < 0 ? higher : 0),
             points.Right + wider, points.Bottom + higher});
}

void TCanvas::CopyRect(const TRect& dest, const QImage& source, const TRect& sourceRect)
{
    if (dest.IsEmpty() || sourceRect.IsEmpty() || source.isNull())
        return;
    Drawing d(*this, true);
    if (!d.p)
        return;
    QPainter* p = d.p;
    p->setCompositionMode(QPainter::CompositionMode_Source);
    const double sourceRatio = source.devicePixelRatio();
    if (d.plain && sourceRatio == 1) {
        if (&source == image_) {
            QImage part = source.copy(ToQRect(sourceRect));
            p->drawImage(ToQRect(dest), part);
        } else {
            p->drawImage(ToQRect(dest), source, ToQRect(sourceRect));
        }
    } else {
        const QRect to = d.Device(dest);
        QRect from = DeviceRect(sourceRect, sourceRatio);
        // Tiles of one size in points may differ by a device pixel at a fractional ratio: the copy takes as many as
        // the destination has from where the source begins, so a save-under put back is exact.
        const QRect same(from.topLeft(), to.size());
        if (sourceRatio == d.ratio && sourceRect.Width() == dest.Width() && sourceRect.Height() == dest.Height() &&
            source.rect().contains(same))
            from = same;
        const QImage part = d.Oriented(source.copy(from));
        p->drawImage(to, part, part.rect());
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
    const double ratio = image_->devicePixelRatio();
    if (ratio == 1)
        return image_->copy(ToQRect(r));
    QImage part = image_->copy(DeviceRect(r, ratio));
    part.setDevicePixelRatio(ratio);
    return part;
}

TBitmap::TBitmap(int width, int height, double ratio) : canvas_(&image_), ratio_(ratio)
{
    SetSize(width, height);
}

void TBitmap::SetRatio(double ratio)
{
    if (ratio == ratio_)
        return;
    canvas_.Release();
    ratio_ = ratio;
    const int width = width_, height = height_;
    image_ = QImage();
    width_ = height_ = 0;
    SetSize(width, height);
}

void TBitmap::SetSize(int width, int height)
{
    canvas_.Release();
    width = std::max(0, width);
    height = std::max(0, height);
    if (width == width_ && height == height_ && (!image_.isNull() || width == 0 || height == 0))
        return;
    QImage next(DeviceEdge(width, ratio_), DeviceEdge(height, ratio_), QImage::Format_RGB32);
    next.fill(Qt::white);
    if (!image_.isNull() && width > 0 && height > 0) {
        // Pixel for pixel: the old image keeps its place on the device grid.
        QImage old = image_;
        old.setDevicePixelRatio(1);
        QPainter p(&next);
        p.drawImage(0, 0, old);
    }
    next.setDevicePixelRatio(ratio_);
    image_ = std::move(next);
    width_ = image_.isNull() ? 0 : width;
    height_ = image_.isNull() ? 0 : height;
}

void TBitmap::Assign(const QImage& image)
{
    canvas_.Release();
    image_ = image.convertToFormat(QImage::Format_RGB32);
    if (image_.isNull()) {
        width_ = height_ = 0;
        return;
    }
    ratio_ = image_.devicePixelRatio();
    width_ = static_cast<int>(std::lround(image_.width() / ratio_));
    height_ = static_cast<int>(std::lround(image_.height() / ratio_));
}

const QImage& TBitmap::Image()
{
    canvas_.Release();
    return image_;
}
