// The program's own X connection and the event filters that watch it, for the window code that speaks to the X server
// or the window manager directly (platform/ui only). Under another window system there is no connection.
//
// Threads: main thread.
#pragma once

#include <QCoreApplication>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace XNative {

// The application's X connection; null off X.
inline xcb_connection_t* Connection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

inline xcb_atom_t Atom(xcb_connection_t* x, const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

// The one native event filter of type Filter (made from the connection) for the connection: one for the
// application's connection; one made for an application of its own (a test's next one), the last one's gone with its
// application's event dispatch.
template <class Filter> Filter& FilterFor(xcb_connection_t* x)
{
    static Filter* self = nullptr;
    if (!self || self->Connection() != x) {
        self = new Filter(x);
        QCoreApplication::instance()->installNativeEventFilter(self);
    }
    return *self;
}

} // namespace XNative
