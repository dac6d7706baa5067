// Where the window system has a top-level window now, as opposed to where Qt last heard it was or asked it to be.
//
// Under X11 a window manager reparents a window into its frame, says how large the frame is (_NET_FRAME_EXTENTS) and
// moves the window within it as separate steps, and Qt hears of each when its event comes: the frame's size can be
// known while the window's place is still the one from before the frame. A placement by the frame is right only once
// both are the manager's.
//
// Threads: main thread.
#pragma once

class QWidget;

// Whether Qt's place and size of the window are those the X server has, with the window inside a window manager's
// frame (reparented). Always true off X11 and for a window without a native window, where Qt's is all there is.
bool PlaceReportedByWindowSystem(const QWidget* window);
