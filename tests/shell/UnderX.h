// What the tests of the program's own windows on a real X server share: whether a window manager runs, and keys typed
// as a user types them. Called from the test's main thread only.
#pragma once

#include "XFrames.h"
#include "tests/support/TestSupport.h"

#include <QGuiApplication>
#include <QWidget>
#include <string>

namespace UnderX {

// Whether the test runs on an X server with a window manager: starts the manager (XFrames::ManagerName()) once and
// waits until it takes new windows (a window mapped before that may never be framed).
inline bool WindowManagerRuns()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !XFrames::MissingTool().empty())
        return false;
    static const XFrames::WindowManager manager;
    return manager.Ready();
}

// Why WindowManagerRuns() answered no, naming the manager: a test skipped for it says which one could not run.
inline std::string NoWindowManager()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return "needs an X server with a window manager (run under xvfb-run with QT_QPA_PLATFORM=xcb)";
    if (const std::string missing = XFrames::MissingTool(); !missing.empty())
        return missing + " is not installed, so the test cannot run under " + XFrames::ManagerName();
    return XFrames::ManagerName() + " did not start on the display, or framed no window";
}

// Keys typed into whichever window has the keyboard, with xdotool's names.
inline bool Type(const std::string& keys)
{
    return SxTest::Shell("xdotool key --clearmodifiers " + keys);
}

// Where a point of a widget is on the screen: the window's place as the X server has it, as Qt learns of the window
// manager's move of a window just framed only when that event comes, and a click where Qt still puts the window lands
// on the frame. Qt's own place when the server cannot say.
inline QPoint OnScreen(const QWidget* widget, QPoint at)
{
    const QWidget* window = widget->window();
    const std::string info = SxTest::Output("xwininfo -id " + std::to_string(window->winId()) + " 2>/dev/null");
    const auto x = XFrames::NumberAfter(info, "Absolute upper-left X:");
    const auto y = XFrames::NumberAfter(info, "Absolute upper-left Y:");
    if (!x || !y)
        return widget->mapToGlobal(at);
    return QPoint(*x, *y) + widget->mapTo(window, at);
}

// A real click of the left button at a point of a widget.
inline bool ClickAt(const QWidget* widget, QPoint at)
{
    const QPoint global = OnScreen(widget, at);
    return SxTest::Shell("xdotool mousemove " + std::to_string(global.x()) + " " + std::to_string(global.y()) +
                         " click 1");
}

} // namespace UnderX
