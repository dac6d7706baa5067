// The frames of windows as the user sees them: the window manager's around top-level windows, and Qt's around
// the sound windows in the document area.
//
// Top-level windows are placed by their frames. Under X11 a window manager adds the frame only once the window is
// mapped and says how large it is a moment later; until then Qt knows the client area alone, and moving a window
// whose native window exists puts its client area, not its frame, at the point. These helpers place what they can
// at once and finish the placement when the frame is known.
//
// Threads: main thread.
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <functional>

class QMdiSubWindow;
class QWidget;

// The frame the window manager gave the window; none before it did (and none without a window manager).
QMargins FrameMargins(const QWidget* window);

// Whether the window is shown with its frame known (as FrameToCome says), or has waited half a second for one that did
// not come (a busy window manager's, which may still come, or none), or is on a platform whose windows get theirs at
// once.
bool FrameKnown(QWidget* window);

// Whether the window manager has yet to frame the window: under X11 until it has reported the frame, however late, and
// Qt has heard where the window is inside it (a manager may say how large the frame is before it moves the window
// into it); never elsewhere.
bool FrameToCome(const QWidget* window);

// Runs `then` once the window is shown with its frame known: at once when it is, else when the window manager
// reports the frame, however late. What waits when the window has been shown for half a second without a frame runs
// then, without it, as the best that can be done for now, and runs again once the frame comes. Elsewhere than under
// X11 it runs once the window is shown. Nothing when the window goes first.
void WhenFramed(QWidget* window, std::function<void()> then);

// Puts the window's frame at the point (the top-left corner of its title bar and border).
void MoveFrame(QWidget* window, const QPoint& at);

// Gives the window the frame rectangle. Until the window is framed its client area is placed inside the rectangle by
// `estimate` (the margins of a window that is framed, e.g. the main window's); once framed, a frame the estimate
// missed is set again.
void SetFrameGeometry(QWidget* window, const QRect& frame, const QMargins& estimate);

// Takes the keys off the frame's own menu (the sub-window's system menu). Qt gives its Close the platform's close
// keys (Ctrl+F4, Ctrl+W), which the program's own commands hold (关闭 and 选择可见范围): a key that two enabled
// actions hold in one window fires neither. The program's keys, which the keyboard list sets, are the only keys of
// its windows; the frame's menu still closes, moves and sizes the window by mouse and by its letters.
void YieldFrameMenuKeys(QMdiSubWindow* frame);
