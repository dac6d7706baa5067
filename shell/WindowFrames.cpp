#include "shell/WindowFrames.h"
#include "platform/ui/ServerPlace.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <utility>
#include <vector>

namespace {

// How long a shown window waits for its frame before what waited for it runs without one.
constexpr int kFrameWaitMs = 500;
constexpr int kPollMs = 20;
// How often a window given up on is looked at for its frame, which a busy window manager may report any time later.
constexpr int kLatePollMs = 100;
const char* const kWatchName = "sxFrameWatch";

// Only X11 window managers add frames after the fact; elsewhere what Qt knows at once is all there is.
bool FramesComeLater()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// Watches one window from its showing until its frame is known, and runs what waited for it in the order it was
// asked for. A window left without a frame for the wait is given up on for now: what waited runs without the frame,
// and runs again once the frame comes, however late. Owned by the window, so nothing runs once the window is gone.
class FrameWatch final : public QObject {
public:
    explicit FrameWatch(QWidget* window) : QObject(window), window_(window)
    {
        setObjectName(QLatin1String(kWatchName));
        timer_.setInterval(kPollMs);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { Check(); });
        window->installEventFilter(this);
        if (window->isVisible())
            Start();
    }

    // Whether the frame is known, or the window was given up on for now.
    bool Settled() const { return stage_ != Stage::Waiting; }
    bool Framed() const { return stage_ == Stage::Framed; }
    void Add(std::function<void()> then)
    {
        waiting_.push_back(std::move(then));
        if (window_->isVisible() && !timer_.isActive())
            Start();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == window_ && event->type() == QEvent::Show)
            Start();
        else if (watched == window_ && event->type() == QEvent::Hide)
            timer_.stop();
        return false;
    }

private:
    enum class Stage { Waiting, GivenUp, Framed };

    void Start()
    {
        if (!shownFor_.isValid())
            shownFor_.start();
        timer_.start();
        Check();
    }

    void Check()
    {
        if (!window_->isVisible())
            return;
        if (!FrameToCome(window_))
            RunFramed();
        else if (stage_ == Stage::Waiting && shownFor_.elapsed() >= kFrameWaitMs)
            GiveUp();
        // A window given up on is looked at only while something waits for its frame.
        if (stage_ == Stage::GivenUp && waiting_.empty())
            timer_.stop();
    }

    // What waited runs with the frame unknown (the best that can be done without it) and waits again for the frame;
    // what it asks for now waits for the frame alone.
    void GiveUp()
    {
        stage_ = Stage::GivenUp;
        timer_.setInterval(kLatePollMs);
        std::vector<std::function<void()>> ran = std::move(waiting_);
        waiting_.clear();
        for (const std::function<void()>& task : ran)
            task();
        ran.insert(ran.end(), std::make_move_iterator(waiting_.begin()), std::make_move_iterator(waiting_.end()));
        waiting_ = std::move(ran);
    }

    void RunFramed()
    {
        stage_ = Stage::Framed;
        timer_.stop();
        // A task may ask for more (a placement that places again); those run after the ones before them.
        while (!waiting_.empty()) {
            std::function<void()> next = std::move(waiting_.front());
            waiting_.erase(waiting_.begin());
            next();
        }
    }

    QWidget* window_;
    QTimer timer_;
    QElapsedTimer shownFor_;
    std::vector<std::function<void()>> waiting_;
    Stage stage_ = Stage::Waiting;
};

FrameWatch* WatchOf(QWidget* window)
{
    auto* watch = window->findChild<FrameWatch*>(QLatin1String(kWatchName), Qt::FindDirectChildrenOnly);
    return watch ? watch : new FrameWatch(window);
}

// Checks a placement once the window manager has framed the window, unless the window is placed again first (the
// newest placement wins) or it is framed already (the placement was made with its frame).
void Recheck(QWidget* window, std::function<void()> check)
{
    const int placement = window->property("sxPlacement").toInt() + 1;
    window->setProperty("sxPlacement", placement);
    if (!FrameToCome(window))
        return;
    WhenFramed(window, [window, placement, check = std::move(check)] {
        if (window->property("sxPlacement").toInt() == placement && !FrameToCome(window))
            check();
    });
}

} // namespace

QMargins FrameMargins(const QWidget* window)
{
    const QWindow* handle = window ? window->windowHandle() : nullptr;
    return handle ? handle->frameMargins() : QMargins();
}

bool FrameKnown(QWidget* window)
{
    if (!FramesComeLater())
        return true;
    if (!window || !window->isVisible())
        return false;
    if (!FrameToCome(window))
        return true;
    const auto* watch = window->findChild<FrameWatch*>(QLatin1String(kWatchName), Qt::FindDirectChildrenOnly);
    return watch && watch->Settled();
}

bool FrameToCome(const QWidget* window)
{
    // The frame's size alone is not enough: a manager may say it before it has moved the window into the frame, and
    // a place taken from Qt's then is the window's place from before the frame.
    if (!FramesComeLater() || !window)
        return false;
    const QMargins frame = FrameMargins(window);
    return frame.isNull() || PlaceFromBeforeTheFrame(window, frame);
}

void WhenFramed(QWidget* window, std::function<void()> then)
{
    if (!window || !then)
        return;
    FrameWatch* watch = WatchOf(window);
    if (watch->Framed() && window->isVisible()) {
        then();
        return;
    }
    watch->Add(std::move(then));
}

void MoveFrame(QWidget* window, const QPoint& at)
{
    // A window without its native window yet takes the point as its frame's, and a framed one converts it with the
    // frame it has; Qt may still lose the frame on the way to the screen (a window that grows as it is shown), so
    // the frame is checked once it is known.
    window->move(at);
    Recheck(window, [window, at] {
        if (window->frameGeometry().topLeft() != at)
            window->move(at);
    });
}

void SetFrameGeometry(QWidget* window, const QRect& frame, const QMargins& estimate)
{
    const QMargins actual = FrameMargins(window);
    const QMargins margins = actual.isNull() ? estimate : actual;
    if (!window->testAttribute(Qt::WA_WState_Created) && margins.isNull()) {
        // The frame goes to the point at once; its size is set right once the frame is known.
        window->move(frame.topLeft());
        window->resize(frame.size());
    } else {
        window->setGeometry(frame.marginsRemoved(margins));
    }
    Recheck(window, [window, frame] {
        if (window->frameGeometry() != frame)
            window->setGeometry(frame.marginsRemoved(FrameMargins(window)));
    });
}

void YieldFrameMenuKeys(QMdiSubWindow* frame)
{
    if (QMenu* menu = frame ? frame->systemMenu() : nullptr)
        for (QAction* a : menu->actions())
            a->setShortcuts({});
}
