#include "platform/ui/ServerPlace.h"

#include <QGuiApplication>
#include <QMargins>
#include <QRect>
#include <QWidget>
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

} // namespace

bool PlaceFromBeforeTheFrame(const QWidget* window, const QMargins& frame)
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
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
