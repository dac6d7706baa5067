// The OpenGL side of a visual pane: a context over an offscreen surface, drawing into a framebuffer object of
// the pane's size, which is read back as 5-6-5 pixels into the pane's own surface. GL's rows run from the
// bottom up as the surface's do, so the read-back is one straight copy.
//
// Threads: made and destroyed on the GUI thread; MakeCurrent and DoneCurrent run on whichever thread draws,
// under the pane's lock. Between two frames the context belongs to no thread, and the thread that draws next
// takes it over, so the refresh thread and the GUI thread can both use it in turn.
#pragma once

#include "sdk/Svp.h"

#include <cstdint>
#include <memory>

class QOffscreenSurface;
class QOpenGLContext;
class QOpenGLFramebufferObject;

class VisualGl final : public Svp::GlContext {
public:
    // GUI thread. Null when this platform or display gives no context that another thread can make current
    // with a framebuffer object (the offscreen platform, no GL at all).
    static std::unique_ptr<VisualGl> Create();
    ~VisualGl();
    VisualGl(const VisualGl&) = delete;
    VisualGl& operator=(const VisualGl&) = delete;

    // The surface that the next frames read back into.
    void SetTarget(uint16_t* pixels, int width, int height);

    bool MakeCurrent() override;
    void DoneCurrent() override;

private:
    VisualGl();
    bool TakeContext();
    void LetContextGo();

    std::unique_ptr<QOffscreenSurface> surface_;
    std::unique_ptr<QOpenGLContext> context_;
    std::unique_ptr<QOpenGLFramebufferObject> framebuffer_;
    uint16_t* pixels_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    bool current_ = false;
};
