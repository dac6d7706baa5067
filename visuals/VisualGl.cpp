#include "visuals/VisualGl.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QThread>

namespace {

bool Complete(QOpenGLFunctions* f)
{
    return f->glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

// The depth buffer's storage: desktop GL picks its own precision; OpenGL ES needs a sized one, 24 bits where
// the context has them.
GLenum DepthStorage(QOpenGLContext* context)
{
    if (!context->isOpenGLES())
        return GL_DEPTH_COMPONENT;
    const bool deep = context->format().majorVersion() >= 3 || context->hasExtension("GL_OES_depth24");
    return deep ? GL_DEPTH_COMPONENT24 : GL_DEPTH_COMPONENT16;
}

} // namespace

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
    const bool framebuffers = gl->context_->functions()->hasOpenGLFeature(QOpenGLFunctions::Framebuffers);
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
    // The framebuffer goes while its context is current; the context then ends on the GUI thread. A lost
    // context took its names with it.
    if (TakeContext() && context_->makeCurrent(surface_.get())) {
        FreeFramebuffer(context_->functions());
        context_->doneCurrent();
    }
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

bool VisualGl::MakeFramebuffer(QOpenGLFunctions* f)
{
    Framebuffer& made = framebuffer_;
    made = Framebuffer{0, 0, 0, width_, height_};
    f->glGenFramebuffers(1, &made.object);
    f->glBindFramebuffer(GL_FRAMEBUFFER, made.object);

    // The colour: a texture of eight bits a channel, sampled as it stands.
    f->glGenTextures(1, &made.texture);
    f->glBindTexture(GL_TEXTURE_2D, made.texture);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    const GLint colour = context_->isOpenGLES() ? GL_RGBA : GL_RGBA8;
    f->glTexImage2D(GL_TEXTURE_2D, 0, colour, width_, height_, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    f->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, made.texture, 0);
    f->glBindTexture(GL_TEXTURE_2D, 0);

    // The depth, which a context that refuses it leaves out rather than drawing nothing.
    if (Complete(f)) {
        f->glGenRenderbuffers(1, &made.depth);
        f->glBindRenderbuffer(GL_RENDERBUFFER, made.depth);
        f->glRenderbufferStorage(GL_RENDERBUFFER, DepthStorage(context_.get()), width_, height_);
        f->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, made.depth);
        if (!Complete(f)) {
            f->glDeleteRenderbuffers(1, &made.depth);
            made.depth = 0;
        }
    }
    if (Complete(f))
        return true;
    FreeFramebuffer(f);
    return false;
}

void VisualGl::FreeFramebuffer(QOpenGLFunctions* f)
{
    Framebuffer& gone = framebuffer_;
    // Deleting names of zero does nothing.
    f->glDeleteRenderbuffers(1, &gone.depth);
    f->glDeleteTextures(1, &gone.texture);
    f->glDeleteFramebuffers(1, &gone.object);
    gone = Framebuffer{};
}

bool VisualGl::MakeCurrent()
{
    if (current_ || !pixels_ || width_ <= 0 || height_ <= 0 || !TakeContext())
        return false;
    if (!context_->makeCurrent(surface_.get())) {
        LetContextGo();
        return false;
    }
    QOpenGLFunctions* f = context_->functions();
    if (!framebuffer_.object || framebuffer_.width != width_ || framebuffer_.height != height_) {
        FreeFramebuffer(f);
        if (!MakeFramebuffer(f)) {
            context_->doneCurrent();
            LetContextGo();
            return false;
        }
    }
    f->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_.object);
    f->glViewport(0, 0, width_, height_);
    current_ = true;
    return true;
}

void VisualGl::DoneCurrent()
{
    if (!current_)
        return;
    QOpenGLFunctions* f = context_->functions();
    f->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_.object); // the visual may have bound a framebuffer of its own
    // Rows of the surface are padded to four bytes, as GL packs them with this alignment.
    f->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    f->glReadPixels(0, 0, width_, height_, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, pixels_);
    f->glBindFramebuffer(GL_FRAMEBUFFER, context_->defaultFramebufferObject());
    context_->doneCurrent();
    LetContextGo();
    current_ = false;
}
