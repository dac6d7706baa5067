#include "visuals/VisualWindow.h"

#include "engine/Options.h"
#include "engine/SException.h"
#include "engine/Texts.h"
#include "platform/ui/Dialogs.h"
#include "visuals/VisualBase.h"
#include "visuals/VisualGl.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cstring>
#include <new>

namespace {

std::atomic<bool> visualsDisabled{false};

} // namespace

// The window's surface: bottom-up rows in memory of our own, seen by Qt as an image of the same stride whose
// row r is screen row height - 1 - r. It holds the device pixels of `points` at `ratio` device pixels a point.
struct VisualWindow::Surface {
    std::unique_ptr<uint8_t[]> memory;
    int width = 0;  // device pixels
    int height = 0; // device pixels
    double ratio = 1.0;
    QSize points;
    QImage image;

    uint16_t* Pixels() const { return reinterpret_cast<uint16_t*>(memory.get()); }
    SurfaceView View() const { return SurfaceView{Pixels(), width, height, ratio}; }

    // A black surface for that many points; null when its memory cannot be had.
    static std::unique_ptr<Surface> Make(int widthPoints, int heightPoints, double ratio)
    {
        const int width = DeviceSide(widthPoints, ratio), height = DeviceSide(heightPoints, ratio);
        if (width <= 0 || height <= 0)
            return nullptr;
        const size_t bytes = static_cast<size_t>(Svp::SurfaceRowBytes(width)) * static_cast<size_t>(height);
        std::unique_ptr<Surface> surface;
        try {
            surface = std::make_unique<Surface>();
            surface->memory = std::make_unique<uint8_t[]>(bytes); // zeroed: black
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        surface->width = width;
        surface->height = height;
        surface->ratio = ratio;
        surface->points = QSize(widthPoints, heightPoints);
        surface->image =
            QImage(surface->memory.get(), width, height, Svp::SurfaceRowBytes(width), QImage::Format_RGB16);
        if (surface->image.isNull())
            return nullptr;
        // A painter on it counts points, as the visual does.
        surface->image.setDevicePixelRatio(ratio);
        return surface;
    }
};

bool VisualWindow::VisualsDisabled()
{
    return visualsDisabled.load(std::memory_order_acquire);
}

VisualWindow::VisualWindow(QWidget* owner) : QWidget(owner)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    resize(2, 2);
    state_.width = 2;
    state_.height = 2;
    state_.channelSelector = 1;
    if (!VisualsDisabled()) {
        if (!MakeSurface(2, 2, 1.0)) {
            // No window of this run tries again.
            visualsDisabled.store(true, std::memory_order_release);
            MessageDlg(InterfaceText(Text::NoBitmap16), mtError, mbOK);
        } else if (!(StartupOptions & StartupNoOpenGL)) {
            gl_ = VisualGl::Create();
            if (!gl_) {
                // Later windows do not try, and the shell keeps the bit for the next run.
                StartupOptions |= StartupNoOpenGL;
                MessageDlg(InterfaceText(Text::NoOpenGlBitmap), mtError, mbOK);
            }
        }
    }
    UpdateDrawInfo();
}

VisualWindow::~VisualWindow()
{
    std::lock_guard<std::mutex> hold(lock_);
    DropVisual();
    gl_.reset();
    surface_.reset();
}

bool VisualWindow::MakeSurface(int width, int height, double ratio)
{
    std::unique_ptr<Surface> next = Surface::Make(width, height, ratio);
    if (!next)
        return false;
    // A picture at another ratio is drawn anew rather than copied at the wrong size.
    if (surface_ && surface_->ratio == ratio)
        CopySurfacePicture(surface_->View(), next->View());
    surface_ = std::move(next);
    return true;
}

void VisualWindow::FitSurfaceToState(int& mask)
{
    // A side of 0 keeps the old surface; the visual, told 0, draws nothing.
    const bool remake = surface_ && state_.width > 0 && state_.height > 0 &&
                        (surface_->points != QSize(state_.width, state_.height) || surface_->ratio != ratio_);
    if (remake && !MakeSurface(state_.width, state_.height, ratio_)) {
        // The visual must never draw beyond the surface it has: it is told the old size and ratio instead.
        if (state_.width != surface_->points.width())
            mask |= Svp::StateWidth;
        if (state_.height != surface_->points.height())
            mask |= Svp::StateHeight;
        if (ratio_ != surface_->ratio)
            mask |= Svp::StateWidth | Svp::StateHeight;
        state_.width = surface_->points.width();
        state_.height = surface_->points.height();
        ratio_ = surface_->ratio;
        if (builtin_)
            builtin_->ratio = ratio_;
    }
    UpdateDrawInfo();
}

void VisualWindow::UpdateDrawInfo()
{
    info_.dc = nullptr;
    info_.pixels = surface_ ? surface_->Pixels() : nullptr;
    info_.gl = gl_.get();
    if (gl_) {
        // OpenGL draws only when the state describes the surface exactly.
        const bool exact =
            surface_ && surface_->points == QSize(state_.width, state_.height) && surface_->ratio == ratio_;
        gl_->SetTarget(exact ? surface_->Pixels() : nullptr, exact ? surface_->width : 0, exact ? surface_->height : 0);
    }
}

void VisualWindow::TellVisual(int mask)
{
    if (!visual_)
        return;
    try {
        GuardedCall([this, mask] { visual_->SetState(&state_, mask); });
    } catch (...) {
        MarkFailed();
    }
}

void VisualWindow::SendEvent(int code, int x, int y)
{
    if (!visual_)
        return;
    const Svp::Event event{code, x, y, static_cast<uint8_t>(button_ ? 1 : 0)};
    try {
        GuardedCall([this, &event] { visual_->Input(&event); });
    } catch (...) {
        MarkFailed();
    }
}

void VisualWindow::DropVisual()
{
    if (!visual_)
        return;
    Svp::Visual* going = visual_;
    visual_ = nullptr;
    builtin_ = nullptr;
    ReleaseGuarded([going] { going->Release(); });
}

void VisualWindow::SetVisual(Svp::Visual* visual, const std::string& identity)
{
    std::string hint;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (visual_ != visual)
            DropVisual();
        visual_ = visual;
        // Only the program's own visuals know of device pixels; one from a module is no SXVisual of this program.
        builtin_ = dynamic_cast<SXVisual*>(visual);
        identity_ = visual ? identity : std::string();
        failed_ = false;
        needsBlit_ = true;
        trackLeave_ = false;
        if (visual_) {
            try {
                GuardedCall([this, &hint] {
                    trackLeave_ = (visual_->GetAbilities() & Svp::VisualTracksLeave) != 0;
                    const char* name = visual_->GetName();
                    hint = name ? name : "";
                });
            } catch (...) {
                hint.clear();
                MarkFailed();
            }
            // A hidden widget hears of its size only when it is shown; the visual gets the size it has now.
            int mask = TakeSize();
            ratio_ = WantedRatio();
            if (builtin_)
                builtin_->ratio = ratio_;
            FitSurfaceToState(mask);
            TellVisual(Svp::StateAll);
        }
    }
    setToolTip(QString::fromStdString(hint));
}

void VisualWindow::SetChannelSelector(int selector)
{
    std::lock_guard<std::mutex> hold(lock_);
    state_.channelSelector = selector;
    TellVisual(Svp::StateChannelSelector);
}

void VisualWindow::SetFormat(int rate, int channels)
{
    std::lock_guard<std::mutex> hold(lock_);
    int mask = 0;
    if (rate != state_.rate)
        mask |= Svp::StateRate;
    if (channels != state_.channels)
        mask |= Svp::StateChannels;
    state_.rate = rate;
    state_.channels = channels;
    if (mask)
        TellVisual(mask);
}

void VisualWindow::SetPlayState(int state)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (state == state_.playState)
        return;
    state_.playState = state;
    TellVisual(Svp::StatePlay);
}

void VisualWindow::SetRecordState(int state)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (state == state_.recordState)
        return;
    state_.recordState = state;
    TellVisual(Svp::StateRecord);
}

void VisualWindow::SetFrameRate(int framesPerSecond)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (framesPerSecond == state_.framesPerSecond)
        return;
    state_.framesPerSecond = framesPerSecond;
    TellVisual(Svp::StateFrameRate);
}

void VisualWindow::SetLists(Sap::InfoList* info, Sap::CueList* cues)
{
    std::lock_guard<std::mutex> hold(lock_);
    int mask = 0;
    if (info != state_.info)
        mask |= Svp::StateInfo;
    if (cues != state_.cues)
        mask |= Svp::StateCues;
    state_.info = info;
    state_.cues = cues;
    TellVisual(mask); // also with no change: the visual is marked dirty
}

void VisualWindow::LeaveCheck()
{
    if (trackLeave_ && inside_ && pointerLeft_.load(std::memory_order_acquire)) {
        inside_ = false;
        SendEvent(Svp::EventLeave, 0, 0);
    }
}

void VisualWindow::HandOver(double time, const float* samples, const float* spectrum, int dataState)
{
    if (!Shown())
        return;
    std::lock_guard<std::mutex> hold(lock_);
    LeaveCheck();
    info_.time = time;
    info_.samples = samples;
    info_.spectrum = spectrum;
    info_.dataState = dataState;
    if (visual_ && surface_ && !failed_)
        DrawFrame();
}

void VisualWindow::DrawFrame()
{
    bool changed = false;
    bool ok = true;
    {
        QPainter painter;
        BeginSurfacePainter(painter, surface_->image);
        info_.dc = &painter;
        try {
            changed = GuardedCall([this] { return visual_->Draw(&info_); });
        } catch (...) {
            ok = false;
        }
        info_.dc = nullptr;
    }
    if (!ok) {
        // A visual that failed half-way may have left the OpenGL context current.
        if (gl_)
            gl_->DoneCurrent();
        MarkFailed();
    } else if (changed) {
        needsBlit_ = true;
    }
}

void VisualWindow::MarkFailed()
{
    failed_ = true;
    needsBlit_ = true;
    if (!surface_)
        return;
    QPainter painter;
    BeginSurfacePainter(painter, surface_->image);
    canvas_.SetPainter(&painter);
    canvas_.Brush.Style = bsClear;
    const char* text = InterfaceText(Text::VisualException);
    canvas_.Font.Color = clBlack;
    canvas_.TextOut(1, 1, text);
    canvas_.Font.Color = clWhite;
    canvas_.TextOut(0, 0, text);
    canvas_.SetPainter(nullptr);
}

void VisualWindow::CopyToFront()
{
    std::lock_guard<std::mutex> hold(frontLock_);
    if (!visual_ || !surface_) {
        front_ = QImage(); // paints black
        return;
    }
    const int width = surface_->width;
    const int height = surface_->height;
    // At one pixel a point the screen takes the surface's own 5-6-5 pixels. Scaled to the device, Qt blits only
    // pixels of the screen's own format (a 5-6-5 image goes through its generic path, several times slower and
    // spread over threads): there the front image holds them expanded.
    const QImage::Format format = surface_->ratio == 1.0 ? QImage::Format_RGB16 : QImage::Format_RGB32;
    if (front_.width() != width || front_.height() != height || front_.format() != format)
        front_ = QImage(width, height, format);
    front_.setDevicePixelRatio(surface_->ratio);
    const SurfaceView view = surface_->View();
    if (format == QImage::Format_RGB16) {
        const size_t bytes = static_cast<size_t>(width) * sizeof(uint16_t);
        for (int y = 0; y < height; ++y)
            std::memcpy(front_.scanLine(y), view.Row(y), bytes);
        return;
    }
    for (int y = 0; y < height; ++y)
        ExpandPixels(view.Row(y), reinterpret_cast<uint32_t*>(front_.scanLine(y)), width);
}

void VisualWindow::Blit()
{
    std::lock_guard<std::mutex> hold(lock_);
    if (!needsBlit_ || !Shown() || !onScreen_.load(std::memory_order_acquire))
        return;
    CopyToFront();
    needsBlit_ = false;
    QMetaObject::invokeMethod(
        this, [this] { update(); }, Qt::QueuedConnection);
}

bool VisualWindow::event(QEvent* event)
{
    // Moved to a screen of another density (or the screen's density changed): the surface follows.
    if (event->type() == QEvent::ScreenChangeInternal)
        FollowRatio();
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
    if (event->type() == QEvent::DevicePixelRatioChange)
        FollowRatio();
#endif
    return QWidget::event(event);
}

void VisualWindow::paintEvent(QPaintEvent*)
{
    shown_.store(true, std::memory_order_release);
    // A change of density that came without an event of its own is taken over after this paint.
    if (builtin_ && WantedRatio() != ratio_)
        QMetaObject::invokeMethod(
            this, [this] { FollowRatio(); }, Qt::QueuedConnection);
    // A change that no blit has shown yet is brought up now, unless a Draw holds the window: painting never
    // waits for one, and the blit after that Draw shows its change.
    if (lock_.try_lock()) {
        if (needsBlit_) {
            CopyToFront();
            needsBlit_ = false;
        }
        lock_.unlock();
    }
    QPainter painter(this);
    std::lock_guard<std::mutex> hold(frontLock_);
    if (front_.isNull()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    // At its own ratio: the points of a module's picture are enlarged, a built-in's device pixels land one to one.
    painter.drawImage(0, 0, front_);
    const QSizeF shown = front_.deviceIndependentSize();
    if (shown.width() < width())
        painter.fillRect(QRectF(shown.width(), 0, width() - shown.width(), height()), Qt::black);
    if (shown.height() < height())
        painter.fillRect(QRectF(0, shown.height(), width(), height() - shown.height()), Qt::black);
}

double VisualWindow::WantedRatio() const
{
    return builtin_ ? devicePixelRatioF() : 1.0;
}

int VisualWindow::TakeRatio()
{
    const double wanted = WantedRatio();
    if (wanted == ratio_)
        return 0;
    ratio_ = wanted;
    if (builtin_)
        builtin_->ratio = wanted;
    // The visual lays itself out anew, as for a new size: its points stay, its pixels do not.
    return Svp::StateWidth | Svp::StateHeight;
}

void VisualWindow::FollowRatio()
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        int mask = TakeRatio();
        if (!mask || !visual_ || !surface_)
            return;
        FitSurfaceToState(mask);
        TellVisual(mask);
        needsBlit_ = true;
    }
    update();
}

int VisualWindow::TakeSize()
{
    const int width = std::max(0, this->width());
    const int height = std::max(0, this->height());
    int mask = 0;
    if (width != state_.width)
        mask |= Svp::StateWidth;
    if (height != state_.height)
        mask |= Svp::StateHeight;
    state_.width = width;
    state_.height = height;
    return mask;
}

void VisualWindow::resizeEvent(QResizeEvent*)
{
    std::lock_guard<std::mutex> hold(lock_);
    int mask = TakeSize() | TakeRatio();
    // Without a visual the surface waits: SetVisual fits it to the state.
    if (!mask || !visual_ || !surface_)
        return;
    FitSurfaceToState(mask);
    TellVisual(mask);
}

void VisualWindow::showEvent(QShowEvent*)
{
    onScreen_.store(true, std::memory_order_release);
}

void VisualWindow::hideEvent(QHideEvent*)
{
    onScreen_.store(false, std::memory_order_release);
}

void VisualWindow::mousePressEvent(QMouseEvent* event)
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (event->button() != Qt::LeftButton || button_)
            return;
        button_ = true;
        SendEvent(Svp::EventButtonDown, event->position().toPoint().x(), event->position().toPoint().y());
    }
    QWidget::mousePressEvent(event);
}

void VisualWindow::mouseMoveEvent(QMouseEvent* event)
{
    pointerLeft_.store(false, std::memory_order_release); // a move comes from inside, whatever came before
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (!visual_)
            return;
        const QPoint at = event->position().toPoint();
        if (!inside_) {
            inside_ = true;
            SendEvent(Svp::EventEnter, at.x(), at.y());
        }
        SendEvent(Svp::EventMove, at.x(), at.y());
    }
    QWidget::mouseMoveEvent(event);
}

void VisualWindow::mouseReleaseEvent(QMouseEvent* event)
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (event->button() != Qt::LeftButton || !button_)
            return;
        button_ = false;
        SendEvent(Svp::EventButtonUp, event->position().toPoint().x(), event->position().toPoint().y());
    }
    QWidget::mouseReleaseEvent(event);
}

void VisualWindow::enterEvent(QEnterEvent*)
{
    pointerLeft_.store(false, std::memory_order_release);
}

void VisualWindow::leaveEvent(QEvent*)
{
    pointerLeft_.store(true, std::memory_order_release);
}

Svp::State VisualWindow::State() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return state_;
}

bool VisualWindow::Failed() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return failed_;
}

bool VisualWindow::HasSurface() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return surface_ != nullptr;
}

double VisualWindow::SurfaceRatio() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return surface_ ? surface_->ratio : 1.0;
}

QImage VisualWindow::FrontImage() const
{
    std::lock_guard<std::mutex> hold(frontLock_);
    return front_.copy();
}

std::vector<DrawnRuler> VisualWindow::Rulers() const
{
    std::lock_guard<std::mutex> hold(lock_);
    // A visual from a module outside the program is no DelphiVisual of this one.
    const auto* builtin = dynamic_cast<const DelphiVisual*>(visual_);
    return builtin && !failed_ ? builtin->rulers : std::vector<DrawnRuler>{};
}
