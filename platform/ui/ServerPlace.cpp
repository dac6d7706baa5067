#include "platform/ui/ServerPlace.h"

#include <QGuiApplication>
#include <QMargins>
#include <QRect>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <cmath>
#include <cstdlib>
#include <xcb/xcb.h>

namespace {

// Qt's place in the server's pixels, which differ from Qt's where the window is scaled.
bool SamePlace(const QRect& qt, double scale, int x, int y, int width, int height)
{
    // Scaled places are rounded on the way to the server: a pixel either way is the same place.
    const long slack = scale == 1.0 ? 0 : 1;
    const auto same = [scale, slack](int logical, int device) {
        return std::abs(std::lround(logical * scale) - device) <= slack;
    };
    return same(qt.x(), x) && same(qt.y(), y) && same(qt.width(), width) && same(qt.height(), height);
}

xcb_connection_t* Connection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The frame the platform reports for the window now. A side of less than nothing is one measured while the manager was
// still building the frame (its first size is a pixel): none is known yet.
QMargins FrameReported(const QWidget* window)
{
    const QWindow* handle = window ? window->windowHandle() : nullptr;
    const QMargins frame = handle ? handle->frameMargins() : QMargins();
    if (frame.left() < 0 || frame.top() < 0 || frame.right() < 0 || frame.bottom() < 0)
        return QMargins();
    return frame;
}

// The window's client area where the X server has it, in Qt's pixels; Qt's own when the server cannot say.
QRect ClientAreaNow(const QWidget* window)
{
    xcb_connection_t* connection = Connection();
    if (!connection || !window->internalWinId())
        return window->geometry();
    const auto id = static_cast<xcb_window_t>(window->internalWinId());
    xcb_get_geometry_reply_t* root = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr);
    xcb_translate_coordinates_reply_t* place =
        root ? xcb_translate_coordinates_reply(connection, xcb_translate_coordinates(connection, id, root->root, 0, 0),
                                               nullptr)
             : nullptr;
    QRect area = window->geometry();
    if (place) {
        // The server's pixels are Qt's scaled: the place is taken back to Qt's, the size is Qt's own.
        const double scale = window->devicePixelRatioF();
        area.moveTopLeft(QPoint(static_cast<int>(std::lround(place->dst_x / scale)),
                                static_cast<int>(std::lround(place->dst_y / scale))));
    }
    free(place);
    free(root);
    return area;
}

} // namespace

bool PlaceFromBeforeTheFrame(const QWidget* window, const QMargins& frame)
{
    xcb_connection_t* connection = Connection();
    if (!connection || !window || !window->internalWinId())
        return false;
    const auto id = static_cast<xcb_window_t>(window->internalWinId());
    const xcb_query_tree_cookie_t treeAsked = xcb_query_tree(connection, id);
    const xcb_get_geometry_cookie_t sizeAsked = xcb_get_geometry(connection, id);
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, treeAsked, nullptr);
    xcb_get_geometry_reply_t* size = xcb_get_geometry_reply(connection, sizeAsked, nullptr);
    bool before = true;
    if (tree && size && tree->parent != tree->root) {
        xcb_translate_coordinates_reply_t* place = xcb_translate_coordinates_reply(
            connection, xcb_translate_coordinates(connection, id, tree->root, 0, 0), nullptr);
        const double scale = window->devicePixelRatioF();
        const int left = static_cast<int>(std::lround(frame.left() * scale));
        const int top = static_cast<int>(std::lround(frame.top() * scale));
        before = place && !frame.isNull() &&
                 SamePlace(window->geometry(), scale, place->dst_x - left, place->dst_y - top, size->width,
                           size->height);
        free(place);
    }
    free(tree);
    free(size);
    return before;
}

QRect FrameNow(const QWidget* window)
{
    return ClientAreaNow(window).marginsAdded(FrameReported(window));
}

void CentreFrameOn(QWidget* window, const QRect& area, const QWidget* framed)
{
    // A window without a frame of its own gets none; one not framed yet, the other window's.
    const QMargins own = FrameReported(window);
    const bool frameless = window->windowFlags() & Qt::FramelessWindowHint;
    const QMargins frame = frameless || !own.isNull() ? own : FrameReported(framed);
    const QSize outer = window->size().grownBy(frame);
    const QPoint corner(area.left() + (area.width() - outer.width()) / 2,
                        area.top() + (area.height() - outer.height()) / 2);
    // The client area is placed, not the frame: Qt places a frame by the frame it last heard of, which may be stale.
    window->setGeometry(QRect(corner + QPoint(frame.left(), frame.top()), window->size()));
}
