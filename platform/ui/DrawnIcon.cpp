/*
 * Turns a paint function into a QIcon that is drawn afresh at the size and scale of each request.
 * Both pixmap and paint lead to scaledPixmap, which fits the icon into the room in points through
 * actualSize, then runs the function under a scaled painter. The engine keeps no finished picture,
 * so the function must stay callable, with whatever it captures, as long as the icon or a copy
 * lives.
 */
#include "platform/ui/DrawnIcon.h"

#include <QApplication>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>
#include <algorithm>
#include <cmath>

namespace {

class DrawnIconEngine : public QIconEngine {
public:
    DrawnIconEngine(QSize size, std::function<void(QPainter&)> draw, QImage::Format format)
        : size_(size), draw_(std::move(draw)), format_(format)
    {
    }

    QIconEngine* clone() const override { return new DrawnIconEngine(size_, draw_, format_); }
    QString key() const override { return QStringLiteral("DrawnIcon"); }
    bool isNull() override { return size_.isEmpty() || !draw_; }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {size_}; }

    // Never larger than drawn for, as a picture: only smaller, in proportion, where less room is asked for.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        // A 32 x 16 icon asked for at 16 x 16 gives 16 x 8; asked for at 64 x 64 it stays 32 x 16.
        return size_.width() <= size.width() && size_.height() <= size.height()
                   ? size_
                   : size_.scaled(size, Qt::KeepAspectRatio);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1);
    }

    // size is in device pixels, scale of them a point: the drawing at the size in points it takes in size / scale.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        // Also keeps the divisions below from a zero scale or a zero width.
        if (isNull() || size.isEmpty() || scale <= 0)
            return {};
        const QSize points = actualSize(QSize(std::max(1, int(std::lround(size.width() / scale))),
                                              std::max(1, int(std::lround(size.height() / scale)))),
                                        mode, state);
        // One factor serves both axes, so the proportions hold. A 24-point icon asked for at 18
        // pixels and scale 1.5 has 12 points of room: 1.5 x 12 / 24 = 0.75, an image 18 pixels
        // wide.
        const double factor = scale * points.width() / size_.width();
        QImage image(std::max(1, int(std::ceil(size_.width() * factor - 1e-6))),
                     std::max(1, int(std::ceil(size_.height() * factor - 1e-6))), format_);
        // A new QImage holds whatever was in its memory.
        image.fill(Qt::transparent);
        {
            // The inner block ends the painter before the image is moved into the pixmap.
            QPainter p(&image);
            p.scale(factor, factor);
            draw_(p);
        }
        QPixmap pixmap = QPixmap::fromImage(std::move(image));
        if (mode == QIcon::Normal || mode == QIcon::Active)
            return pixmap;
        QStyleOption option;
        option.palette = QApplication::palette();
        return QApplication::style()->generatedIconPixmap(mode, pixmap, &option);
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1;
        QPixmap pixmap = scaledPixmap(rect.size() * ratio, mode, state, ratio);
        // With the ratio set, the size below comes out in points, the unit of rect, and the
        // picture is centred in it.
        pixmap.setDevicePixelRatio(ratio);
        const QSize shown = pixmap.deviceIndependentSize().toSize();
        painter->drawPixmap(QRect(rect.x() + (rect.width() - shown.width()) / 2,
                                  rect.y() + (rect.height() - shown.height()) / 2, shown.width(), shown.height()),
                            pixmap);
    }

private:
    QSize size_;
    std::function<void(QPainter&)> draw_;
    QImage::Format format_;
};

} // namespace

QIcon DrawnIcon(QSize size, std::function<void(QPainter&)> draw, QImage::Format format)
{
    // The QIcon takes ownership of the engine.
    return QIcon(new DrawnIconEngine(size, std::move(draw), format));
}
