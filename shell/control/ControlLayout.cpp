// The control window's layouts (a part of TControlView): classic, horizontal and vertical, the places of the panel
// and the four panes in each, the bevels around the panes, and showing and hiding, which lends the Status and Level
// panes to the main window's tool bars while the window is hidden.
#include "components/Fader.h"
#include "display/DrawHelpers.h"
#include "shell/control/ControlView.h"
#include "shell/control/ControlViewParts.h"
#include "visuals/VisualWindow.h"

#include <QCloseEvent>
#include <QLineEdit>
#include <QPainter>
#include <algorithm>

void TControlView::SetLayout(int layout, bool reset)
{
    layout_ = std::clamp(layout, static_cast<int>(LayoutClassic), static_cast<int>(LayoutVertical));
    const int h = Panel->height();
    // What the frame adds to the client area, for the outer sizes of the default placements.
    const QSize frame = frameGeometry().size() - size();
    switch (layout_) {
    case LayoutClassic:
        setMaximumHeight(QWIDGETSIZE_MAX);
        setMinimumHeight(h + 27);
        setMinimumWidth(217);
        if (reset)
            resize(250 - frame.width(), 220 - frame.height());
        resize(width(), std::max(height(), h + 27));
        break;
    case LayoutHorizontal: {
        // One panel high, the Left and Right panes at both sides of the panel.
        const int a = 2 * h + 60;
        const int cw = std::max(width(), a + 225);
        if (height() != h + 30) {
            setMinimumHeight(0);
            setMaximumHeight(QWIDGETSIZE_MAX);
        }
        resize(cw, h + 30);
        setMaximumHeight(height());
        setMinimumHeight(height());
        setMinimumWidth(a + 217);
        break;
    }
    default:
        setMaximumHeight(QWIDGETSIZE_MAX);
        setMinimumHeight(h + 27);
        setMinimumWidth(217);
        resize(width() < 217 || reset ? 217 : width(), std::max(height(), h + 76));
        break;
    }
    ArrangeControls();
    update();
}

void TControlView::ArrangeControls()
{
    // The panel keeps its left and right margins of the layout; the faders take the width the buttons leave.
    const int h = Panel->height();
    if (layout_ == LayoutHorizontal)
        Panel->setGeometry(h + 34, 2, std::max(0, width() - (2 * h + 60) - 8), h);
    else
        Panel->setGeometry(0, 0, width(), h);
    for (TFader* f : {VolumeBar, BalanceBar, SpeedBar})
        f->resize(std::max(0, Panel->width() - kFaderLeft), kFaderHeight);
    for (int pane = 0; pane < PaneCount; ++pane)
        PlacePane(pane);
}

void TControlView::PlacePane(int pane)
{
    VisualWindow* w = pane >= 0 && pane < PaneCount ? VisualWindows[static_cast<size_t>(pane)] : nullptr;
    // A pane lent to the main window's tool bar stays where the bar put it.
    if (!w || w->parentWidget() != this)
        return;
    const int cw = width(), ch = height();
    const QRect p = Panel->geometry();
    const int pl = p.left(), pt = p.top(), pw = p.width(), ph = p.height();
    const int v = pt + ph + 5;
    int left = 0, top = 0, width = 0, height = 0;
    switch (pane) {
    case PaneStatus:
        left = pl + 1, top = v, width = 100, height = 20;
        break;
    case PaneLevel:
        left = pl + 108, top = v, width = pw - 109, height = 20;
        break;
    case PaneLeft:
        if (layout_ == LayoutClassic)
            left = 1, top = v + 27, width = (cw - 8) / 2, height = ch - top - 2;
        else if (layout_ == LayoutHorizontal)
            left = 1, top = 1, width = (cw - pw - 12) / 2, height = ch - 2;
        else
            left = 1, top = v + 27, width = cw - 2, height = (ch - top - 8) / 2;
        break;
    default:
        if (layout_ == LayoutClassic) {
            width = (cw - 8) / 2, left = cw - width - 1, top = v + 27, height = ch - top - 2;
        } else if (layout_ == LayoutHorizontal) {
            left = pl + pw + 5, top = 1, width = (cw - pw - 12) / 2, height = ch - 2;
        } else {
            const int f = std::max(0, (ch - v - 35) / 2);
            left = 1, top = ch - f - 1, width = cw - 2, height = f;
        }
        break;
    }
    w->setGeometry(left, top, std::max(0, width), std::max(0, height));
    if (pane == PaneStatus && statusText_)
        statusText_->setGeometry(w->geometry());
}

void TControlView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    ArrangeControls();
    update();
}

void TControlView::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    // A one-point sunken bevel around every pane the window holds, at the screen's own pixels.
    const double ratio = devicePixelRatioF();
    QImage surface(DeviceEdge(width(), ratio), DeviceEdge(height(), ratio), QImage::Format_ARGB32_Premultiplied);
    surface.setDevicePixelRatio(ratio);
    surface.fill(Qt::transparent);
    {
        TCanvas canvas(&surface);
        for (VisualWindow* w : VisualWindows) {
            if (!w || w->parentWidget() != this)
                continue;
            const QRect g = w->geometry();
            const TRect r{g.left() - 1, g.top() - 1, g.right() + 2, g.bottom() + 2};
            DrawBevel(&canvas, &r, -1, false);
        }
    }
    QPainter painter(this);
    painter.drawImage(0, 0, surface);
}

void TControlView::FormShow()
{
    if (OnVisualWindowShown) {
        std::lock_guard<std::mutex> hold(visuals_->Lock());
        OnVisualWindowShown(VisualWindows[PaneStatus], VisualWindows[PaneLevel], true);
        for (VisualWindow* w : {VisualWindows[PaneLevel], VisualWindows[PaneStatus]}) {
            if (w->parentWidget() != this) {
                w->setParent(this);
                w->show();
            }
        }
        SetLayout(layout_, false);
    }
    UpdateButtons(true);
}

void TControlView::FormHide()
{
    if (OnVisualWindowShown) {
        std::lock_guard<std::mutex> hold(visuals_->Lock());
        VisualWindows[PaneStatus]->move(1, 1);
        VisualWindows[PaneLevel]->move(1, 1);
        OnVisualWindowShown(VisualWindows[PaneStatus], VisualWindows[PaneLevel], false);
    }
    UpdateButtons(true);
}

void TControlView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    shownOnce_ = true;
    FormShow();
}

void TControlView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    FormHide();
}

void TControlView::closeEvent(QCloseEvent* event)
{
    // Closing hides: the window lives as long as the main window.
    event->ignore();
    hide();
}
