// What the tests of the program's own windows on a real X server share: whether a window manager runs, and keys typed
// as a user types them. Called from the test's main thread only.
#pragma once

#include "XFrames.h"
#include "tests/support/TestSupport.h"

#include <QGuiApplication>
#include <string>

namespace UnderX {

// Whether the test runs on an X server with a window manager: starts openbox once and waits until it takes new
// windows (a window mapped before that may never be framed).
inline bool WindowManagerRuns()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !XFrames::MissingTool().empty())
        return false;
    static const XFrames::WindowManager manager;
    return manager.Ready();
}

// Keys typed into whichever window has the keyboard, with xdotool's names.
inline bool Type(const std::string& keys)
{
    return SxTest::Shell("xdotool key --clearmodifiers " + keys);
}

} // namespace UnderX
