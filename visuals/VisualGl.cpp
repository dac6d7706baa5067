#include "visuals/VisualGl.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QThread>

VisualGl::VisualGl() = default;

std::unique_ptr<VisualGl> VisualGl::Create()
{
    if (!QOpenGLContext::supportsThreadedOpenGL())
        return nullptr;
    std::unique_ptr<VisualGl> gl(new VisualGl());
    QSurfaceFormat format;
    format.setDepthBufferSize(16);
    gl->surface_ = std::make_unique<QOffscreenSurface>();
    gl->surface_->setFormat(format);
    gl->surface_->create();
    if (!gl->surface_->isValid())
        return nullptr;
    gl->context_ = std::make_unique<QOpenGLContext>();
    gl->context_->setFormat(format);
    if (!gl->context_->create() || !gl->context_->makeCurrent(gl->surface_.get()))
        return nullptr;
    // A context without framebuffer objects could not draw at the pane's size.
    const bool framebuffers = QOpenGLFramebufferObject::hasOpenGLFramebufferObjects();
    gl->context_->doneCurrent();
    if (!framebuffers)
        return nullptr;
    gl->LetContextGo();
    return gl;
}

VisualGl::~VisualGl()
{
    if (!context_)
        return;
    // The framebuffer goes while its context is current; the context then ends on the GUI thread.
    if (TakeContext() && context_->makeCurrent(surface_.get())) {
        framebuffer_.reset();
        context_->doneCurrent();
    }
    framebuffer_.release(); // leaked only when its context was lost: deleting it without one would fail
    context_.reset();
    surface_.reset();
}

void VisualGl::SetTarget(uint16_t* pixels, int width, int height)
{
    pixels_ = pixels;
    width_ = width;
    height_ = height;
}

bool VisualGl::TakeContext()
{
    QThread* here = QThread::currentThread();
    if (context_->thread() == here)
        return true;
    if (context_->thread() != nullptr)
        return false; // another thread holds it: never the case between frames
    context_->moveToThread(here);
    return context_->thread() == here;
}

void VisualGl::LetContextGo()
{
    context_->moveToThread(nullptr);
}

bool VisualGl::MakeCurrent()
{
    if (current_ || !pixels_ || width_ <= 0 || height_ <= 0 || !TakeContext())
        return false;
    if (!context_->makeCurrent(surface_.get())) {
        LetContextGo();
        return false;
    }
    if (!framebuffer_ || framebuffer_->width() != width_ || framebuffer_->height() != height_) {
        framebuffer_.reset();
        framebuffer_ = std::make_unique<QOpenGLFramebufferObject>(width_, height_, QOpenGLFramebufferObject::Depth);
    }
    if (!framebuffer_->isValid() || !framebuffer_->bind()) {
        framebuffer_.reset();
        context_->doneCurrent();
        LetContextGo();
        return false;
    }
    context_->functions()->glViewport(0, 0, width_, height_);
    current_ = true;
    return true;
}

void VisualGl::DoneCurrent()
{
    if (!current_)
        return;
    QOpenGLFunctions* f = context_->functions();
    framebuffer_->bind(); // the visual may have bound a framebuffer of its own
    // Rows of the surface are padded to four bytes, as GL packs them with this alignment.
    f->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    f->glReadPixels(0, 0, width_, height_, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, pixels_);
    framebuffer_->release();
    context_->doneCurrent();
    LetContextGo();
    current_ = false;
}
