// The OpenGL side of a visual pane: a context over an offscreen surface, drawing into a framebuffer object of
// the pane's size, which is read back as 5-6-5 pixels into the pane's own surface. GL's rows run from the
// bottom up as the surface's do, so the read-back is one straight copy. The framebuffer is made through the
// context's own functions rather than Qt's OpenGL module, whose library every start, a batch's too, would map
// for this one class.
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
class QOpenGLFunctions;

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
    // A framebuffer object with a colour texture of eight bits a channel and a depth buffer, names of the context
    // that made it; all zero when there is none.
    struct Framebuffer {
        unsigned object = 0;
        unsigned texture = 0;
        unsigned depth = 0;
        int width = 0;
        int height = 0;
    };

    VisualGl();
    bool TakeContext();
    void LetContextGo();
    // With the context current: a framebuffer of the target's size, left bound; false when the context gives none.
    bool MakeFramebuffer(QOpenGLFunctions* f);
    void FreeFramebuffer(QOpenGLFunctions* f);

    std::unique_ptr<QOffscreenSurface> surface_;
    std::unique_ptr<QOpenGLContext> context_;
    Framebuffer framebuffer_;
    uint16_t* pixels_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    bool current_ = false;
};
