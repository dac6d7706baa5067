// Where the window system has a top-level window now, as opposed to where Qt last heard it was or asked it to be.
//
// Under X11 a window manager reparents a window into its frame, says how large the frame is (_NET_FRAME_EXTENTS) and
// moves the window within it as separate steps, and Qt hears of each when its event comes: the frame's size can be
// known while Qt's place of the window is still the one from before the frame. A placement by the frame is right only
// once Qt has heard where the manager put the window.
//
// Threads: main thread.
#pragma once

class QMargins;
class QRect;
class QWidget;

// Whether Qt's place of the window is still the one from before the window manager framed it: the window is not yet
// inside a manager's frame on the X server, or it is and Qt's place and size are those of the frame's corner and the
// window's size there (the manager put the frame where the window was and moved the window into it by `frame`, which
// Qt has not heard yet). Managers that tell Qt a place of their own that differs from the server's in another way are
// taken at their word, as before. Always false off X11 and for a window without a native window.
bool PlaceFromBeforeTheFrame(const QWidget* window, const QMargins& frame);

// The window's frame as the user sees it now: its client area where the X server has it, grown by the frame the window
// manager says it has (none before it said). Qt's own frame rectangle of a window keeps the frame's size from the last
// time Qt heard the window move or resize, which may be from while the manager was still building the frame (a frame
// of a pixel at the window's corner, which a window centred on it then took for the window); the window's own place
// may be from before the frame. Off X11, and for a window without a native window, the client area as Qt has it,
// grown by the frame Qt knows.
QRect FrameNow(const QWidget* window);

// Places a top-level window that is about to show (or shows) with its frame centred on `area` (a frame from FrameNow).
// A window not framed yet is taken to get the frame of `framed` (a window the same manager framed, e.g. its owner; a
// frameless window gets none): the manager keeps the client area where the program puts it and adds its frame around
// it.
void CentreFrameOn(QWidget* window, const QRect& area, const QWidget* framed);
