// Whether the display a test runs on gives OpenGL contexts, and whether the run asks for them (the ctest runs under
// X set SX_REQUIRE_OPENGL=1, where a missing context is a failure rather than a reason to skip). Main thread only.
#pragma once

#include <QOffscreenSurface>
#include <QOpenGLContext>

#include <cstdlib>

namespace SxTest {

// Whether this display gives a context the panes can use.
inline bool DisplayHasOpenGL()
{
    if (!QOpenGLContext::supportsThreadedOpenGL())
        return false;
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    return context.create() && context.makeCurrent(&surface);
}

inline bool OpenGLRequired()
{
    const char* required = std::getenv("SX_REQUIRE_OPENGL");
    return required && *required == '1';
}

} // namespace SxTest
