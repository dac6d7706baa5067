/*
 * Connects Qt's widget events to the virtual handlers of a control that draws itself. Invalidation
 * gathers one rectangle in invalid_ and asks Qt for an update; the next paint event goes through
 * PaintPending, which sizes the surface, hands that rectangle to Paint and then copies the surface
 * to the screen. Drawing on the canvas outside Paint only requests an update, so its pixels are
 * shown without Paint running over them. The canvas keeps a painter open on surface_, so it is
 * released before the surface is replaced, cleared or shown.
 */
#include "platform/ui/CustomControl.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>
#include <cmath>

namespace {

// Bounding box of both: {0,0,10,10} and {50,50,60,60} give {0,0,60,60}. An empty rectangle is
// passed over, as its coordinates would stretch the box.
TRect Union(const TRect& a, const TRect& b)
{
    if (a.IsEmpty())
        return b;
    if (b.IsEmpty())
        return a;
    return {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right), std::max(a.Bottom, b.Bottom)};
}

// False for other buttons, with out left unset; callers must return without using it.
bool ToButton(Qt::MouseButton qt, TMouseButton& out)
{
    switch (qt) {
    case Qt::LeftButton:
        out = mbLeft;
        return true;
    case Qt::RightButton:
        out = mbRight;
        return true;
    case Qt::MiddleButton:
        out = mbMiddle;
        return true;
    default:
        return false;
    }
}

} // namespace

TShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons)
{
    TShiftState s = 0;
    if (modifiers & Qt::ShiftModifier)
        s |= ssShift;
    if (modifiers & Qt::AltModifier)
        s |= ssAlt;
    if (modifiers & Qt::ControlModifier)
        s |= ssCtrl;
    if (buttons & Qt::LeftButton)
        s |= ssLeft;
    if (buttons & Qt::RightButton)
        s |= ssRight;
    if (buttons & Qt::MiddleButton)
        s |= ssMiddle;
    return s;
}

TCustomControl::TCustomControl(QWidget* parent) : QWidget(parent), canvas_(&surface_)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFont(DefaultFont());
    // Paint's own drawing calls are left out: the surface is shown after Paint anyway.
    canvas_.OnChange = [this](const TRect& r) {
        if (!painting_)
            update(QRect(r.Left, r.Top, r.Width(), r.Height()));
    };
}

TCustomControl::~TCustomControl()
{
    // Ends the painter while surface_, which it draws on, still exists.
    canvas_.Release();
}

const QImage& TCustomControl::Surface()
{
    EnsureSurface();
    canvas_.Release();
    return surface_;
}

void TCustomControl::SetColor(TColor color)
{
    // Compares the raw values, so clWindow and clWhite count as different although both paint
    // white.
    if (color_ == color)
        return;
    color_ = color;
    Invalidate();
}

void TCustomControl::SetSeeThrough(bool on)
{
    if (seeThrough_ == on)
        return;
    seeThrough_ = on;
    // Qt paints the parent beneath a control that is not opaque.
    setAttribute(Qt::WA_OpaquePaintEvent, !on);
    canvas_.Release();
    // A null surface never matches the wanted size, so EnsureSurface makes a new one in the other
    // pixel format.
    surface_ = QImage();
    Invalidate();
    update();
}

void TCustomControl::SetCaption(const QString& caption)
{
    if (caption_ == caption)
        return;
    caption_ = caption;
    Invalidate();
}

void TCustomControl::Invalidate()
{
    InvalidateRect(ClientRect());
}

void TCustomControl::InvalidateRect(const TRect& r)
{
    TRect clipped = r.Intersected(ClientRect());
    if (clipped.IsEmpty())
        return;
    invalid_ = Union(invalid_, clipped);
    update(QRect(clipped.Left, clipped.Top, clipped.Width(), clipped.Height()));
}

void TCustomControl::Repaint()
{
    // repaint() then runs paintEvent at once, which finds nothing pending and just shows the
    // surface.
    PaintPending();
    repaint();
}

void TCustomControl::Paint()
{
    canvas_.Brush.Color = color_;
    canvas_.Brush.Style = bsSolid;
    canvas_.FillRect(paintRect_);
}

void TCustomControl::EnsureSurface()
{
    // At the window's device pixel ratio: the canvas draws in points, the surface holds the screen's own pixels.
    // A point v begins at the device pixel ceil(v * ratio) (less a hair for products such as 10 * 1.1): the points
    // tile the surface.
    const qreal ratio = devicePixelRatioF();
    // 101 points at 1.25 are 126.25, so 127 pixels. 10 * 1.1 comes out slightly above 11 in
    // floating point and would round up to 12 without the subtraction.
    const auto device = [ratio](int v) { return ratio == 1 ? v : static_cast<int>(std::ceil(v * ratio - 1e-6)); };
    // At least one pixel a side, since an image with a zero side is null and cannot be painted on.
    QSize size(std::max(1, device(width())), std::max(1, device(height())));
    if (surface_.size() == size && surface_.devicePixelRatio() == ratio)
        return;
    canvas_.Release();
    QImage next(size, seeThrough_ ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    next.setDevicePixelRatio(ratio);
    next.fill(seeThrough_ ? QColor(Qt::transparent) : ToQColor(color_));
    // Old pixels are carried over only at the same ratio; the whole client is marked for Paint
    // either way.
    if (!surface_.isNull() && surface_.devicePixelRatio() == ratio) {
        QPainter p(&next);
        p.drawImage(0, 0, surface_);
    }
    surface_ = std::move(next);
    invalid_ = ClientRect();
}

void TCustomControl::PaintPending()
{
    // Comes before the test of invalid_, because a new surface marks the whole client invalid.
    EnsureSurface();
    if (invalid_.IsEmpty() || painting_)
        return;
    paintRect_ = invalid_;
    // Emptied before Paint, so that an InvalidateRect made during Paint is kept for the next
    // round.
    invalid_ = {};
    if (seeThrough_) {
        // What was drawn there before goes, so that the background shows through again.
        canvas_.Release();
        QPainter clear(&surface_);
        // Source mode overwrites the pixels, alpha included; blending a transparent colour over
        // them would change nothing.
        clear.setCompositionMode(QPainter::CompositionMode_Source);
        clear.fillRect(QRect(paintRect_.Left, paintRect_.Top, paintRect_.Width(), paintRect_.Height()),
                       Qt::transparent);
    }
    painting_ = true;
    Paint();
    painting_ = false;
    canvas_.Release();
}

void TCustomControl::paintEvent(QPaintEvent*)
{
    PaintPending();
    // PaintPending returns early when nothing is invalid, and drawing done outside Paint may have
    // left the canvas's painter open.
    canvas_.Release();
    // The surface has the widget's ratio: drawn at the origin, its pixels land one for one on the screen's.
    QPainter p(this);
    p.drawImage(QPointF(0, 0), surface_);
}

void TCustomControl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The surface has its new size before Resize runs, so an override may already draw on the
    // canvas.
    EnsureSurface();
    invalid_ = ClientRect();
    Resize();
    update();
}

void TCustomControl::mousePressEvent(QMouseEvent* event)
{
    TMouseButton button;
    if (!ToButton(event->button(), button))
        return;
    QPoint pos = event->position().toPoint();
    MouseDown(button, ShiftStateOf(event->modifiers(), event->buttons()), pos.x(), pos.y());
}

void TCustomControl::mouseMoveEvent(QMouseEvent* event)
{
    QPoint pos = event->position().toPoint();
    MouseMove(ShiftStateOf(event->modifiers(), event->buttons()), pos.x(), pos.y());
}

void TCustomControl::mouseReleaseEvent(QMouseEvent* event)
{
    TMouseButton button;
    if (!ToButton(event->button(), button))
        return;
    QPoint pos = event->position().toPoint();
    // Qt's buttons() no longer holds the released button: letting go of the left one alone gives
    // mbLeft without ssLeft.
    MouseUp(button, ShiftStateOf(event->modifiers(), event->buttons()), pos.x(), pos.y());
}

void TCustomControl::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt sends this in place of the second press.
    TMouseButton button;
    if (!ToButton(event->button(), button))
        return;
    QPoint pos = event->position().toPoint();
    if (button == mbLeft)
        DblClick();
    MouseDown(button, ShiftStateOf(event->modifiers(), event->buttons()) | ssDouble, pos.x(), pos.y());
}

void TCustomControl::wheelEvent(QWheelEvent* event)
{
    QPoint pos = event->position().toPoint();
    int delta = event->angleDelta().y();
    // A purely horizontal scroll has a delta of 0 and never reaches MouseWheel; ignored events go
    // on to the parent widget.
    if (delta != 0 && MouseWheel(ShiftStateOf(event->modifiers(), event->buttons()), delta, pos.x(), pos.y()))
        event->accept();
    else
        event->ignore();
}

void TCustomControl::keyPressEvent(QKeyEvent* event)
{
    int key = event->key();
    // KeyDown takes key by reference; unless it sets it to 0, QWidget handles the key as usual.
    KeyDown(key, ShiftStateOf(event->modifiers()));
    if (key == 0)
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

void TCustomControl::keyReleaseEvent(QKeyEvent* event)
{
    int key = event->key();
    KeyUp(key, ShiftStateOf(event->modifiers()));
    if (key == 0)
        event->accept();
    else
        QWidget::keyReleaseEvent(event);
}

void TCustomControl::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    DoEnter();
}

void TCustomControl::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    DoExit();
}
