// Where the X server sends the keys typed now, for the tests under a real X server that type into the program's
// windows after a window that blocked them has gone. Needs libxcb; called from the test's main thread only.
#pragma once

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>
#include <xcb/xcb.h>

namespace XKeys {

// The X window and its ancestors up to the root window, itself first.
inline std::vector<xcb_window_t> WindowAndAncestors(xcb_connection_t* connection, xcb_window_t window)
{
    std::vector<xcb_window_t> chain;
    while (window != XCB_NONE && chain.size() < 32) {
        chain.push_back(window);
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
        if (!tree)
            break;
        window = tree->root == window ? XCB_NONE : tree->parent;
        std::free(tree);
    }
    return chain;
}

// Whether keys typed now reach the window, as the X server delivers them: its input focus is the window (or a window
// inside it), or is the root window or follows the pointer (PointerRoot) and the pointer is over the window. Qt's
// active window and the manager's _NET_ACTIVE_WINDOW may run ahead of the server, and managers give the keyboard back
// differently when a window goes: kwin, on a busy machine, names the main window active while the focus is still
// elsewhere for a while (keys typed then reach no window of the program); fluxbox may leave the focus on the root
// window, where the keys go to the window under the pointer, and name no window.
inline bool KeysReach(const QWidget* window)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection || !window->windowHandle())
        return false;
    // The native window that shows: a widget's own id may name one Qt has replaced.
    const auto id = static_cast<xcb_window_t>(window->windowHandle()->winId());
    xcb_get_input_focus_reply_t* focus =
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    if (!focus)
        return false;
    const xcb_window_t focused = focus->focus;
    std::free(focus);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    if (focused == XCB_INPUT_FOCUS_POINTER_ROOT || focused == root) {
        xcb_query_pointer_reply_t* pointer =
            xcb_query_pointer_reply(connection, xcb_query_pointer(connection, root), nullptr);
        if (!pointer)
            return false;
        const xcb_window_t under = pointer->child; // the top-level (frame) the pointer is over
        std::free(pointer);
        const std::vector<xcb_window_t> chain = WindowAndAncestors(connection, id);
        return under != XCB_NONE && std::find(chain.begin(), chain.end(), under) != chain.end();
    }
    const std::vector<xcb_window_t> chain = WindowAndAncestors(connection, focused);
    return std::find(chain.begin(), chain.end(), id) != chain.end();
}

// The program's shown top-level windows by title and native id, in decimal as xdotool prints them, for a failure's
// message.
inline std::string ProgramWindows()
{
    std::string list;
    for (const QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowHandle())
            list += (list.empty() ? "" : ", ") + w->windowTitle().toStdString() + " " +
                    std::to_string(w->windowHandle()->winId());
    return list;
}

} // namespace XKeys
