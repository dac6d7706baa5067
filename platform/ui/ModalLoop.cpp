#include "platform/ui/ModalLoop.h"
#include "platform/ui/XNative.h"

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QThread>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <algorithm>
#include <cstdlib>
#include <exception>
#include <optional>
#include <xcb/xcb.h>

namespace {

bool IsDescendant(const QWidget* widget, const QWidget* ancestor)
{
    for (const QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
        if (w == ancestor)
            return true;
    return false;
}

// Whether window is top or stacks over it, directly or through other windows.
bool OwnsTransiently(QWidget* window, QWidget* top)
{
    const QWindow* over = top->windowHandle();
    for (const QWindow* w = window->windowHandle(); w && over;
         w = w->transientParent() ? w->transientParent() : w->parent())
        if (w == over)
            return true;
    return window == top;
}

// Makes a window's native window now, as showing it would. winId() marks a window not yet made a native widget, and
// Qt then turns every other child of the window's parent widget into a native window too: a dialog owned by the main
// form made the main form's controls native, a control moved from there into the next dialog made every control of
// that dialog native, and the dialog's file list no longer showed on the screen what it painted. The window alone
// is made native here.
void CreateNativeWindow(QWidget* window)
{
    if (window->internalWinId())
        return;
    const bool siblingsKept = QCoreApplication::testAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings, true);
    (void)window->winId();
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings, siblingsKept);
}

// Makes window the transient child of top (none: of no window); both native windows exist from here on.
void SetTransientParent(QWidget* window, QWidget* top)
{
    CreateNativeWindow(window);
    if (top)
        CreateNativeWindow(top);
    if (QWindow* handle = window->windowHandle())
        handle->setTransientParent(top ? top->windowHandle() : nullptr);
}

std::vector<QPointer<QWidget>>& KeptAbove()
{
    static std::vector<QPointer<QWidget>> windows;
    return windows;
}

// Qt tells the window manager a window's owner (WM_TRANSIENT_FOR) only as the window maps; for a window that shows
// already, it is told here, so that the owner never comes over it again. Under X only: elsewhere Qt's own is all.
void TellWindowManagerOwner(QWidget* window, QWidget* top)
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return;
    // The ids of the native windows that show: a widget's own id can still name a native window Qt has replaced since
    // (the About box's, under kwin), and an owner the window manager cannot find leaves the window standing as one
    // without an owner, beneath the dialog it should stand over.
    const QWindow* handle = window->windowHandle();
    const QWindow* ownerHandle = top ? top->windowHandle() : nullptr;
    if (!handle || (top && !ownerHandle))
        return;
    xcb_connection_t* connection = x11->connection();
    const auto id = static_cast<xcb_window_t>(handle->winId());
    if (ownerHandle) {
        const auto owner = static_cast<xcb_window_t>(ownerHandle->winId());
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1,
                            &owner);
    } else {
        xcb_delete_property(connection, id, XCB_ATOM_WM_TRANSIENT_FOR);
    }
    xcb_flush(connection);
}

// Stacks a shown window over top (none: over no window), for Qt's modal blocking and for the window manager.
void RestackShown(QWidget* window, QWidget* top)
{
    SetTransientParent(window, top);
    TellWindowManagerOwner(window, top);
    window->raise();
}

// The keys stay with a modal window that has just shown while a kept window is raised over it. Some window managers
// (xfwm4) activate a window its program raises, and the modal window, where the user types, would lose the keys to
// the kept window: activated so, the kept window gives the activation back to the modal window. The watch ends at the
// first activation of any other window or at the user's first press of a key or button, so a kept window the user
// chooses keeps the keys.
class KeysStayWithModal : public QObject {
public:
    KeysStayWithModal(QWidget* kept, QWidget* modal) : QObject(kept), kept_(kept), modal_(modal)
    {
        // findChildren would take every child for this class, which has no meta-object of its own.
        for (QObject* child : kept->children())
            if (auto* earlier = dynamic_cast<KeysStayWithModal*>(child); earlier && earlier != this)
                earlier->Done();
        connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* now) { Activated(now); });
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->spontaneous() && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress))
            Done();
        return false;
    }

private:
    void Activated(QWindow* now)
    {
        if (!now || done_ || (modal_ && now == modal_->windowHandle()))
            return;
        if (kept_ && modal_ && now == kept_->windowHandle() && modal_->isVisible())
            modal_->activateWindow();
        Done();
    }

    void Done()
    {
        if (done_)
            return;
        done_ = true;
        qApp->removeEventFilter(this);
        deleteLater();
    }

    QPointer<QWidget> kept_;
    QPointer<QWidget> modal_;
    bool done_ = false;
};

// Once a modal window shows: the windows kept above every modal window stack over it, the keys staying with it.
void PutKeptAboveOver(QWidget* modal)
{
    std::erase_if(KeptAbove(), [](const QPointer<QWidget>& w) { return !w; });
    for (const QPointer<QWidget>& w : KeptAbove())
        if (w != modal && w->isVisible()) {
            new KeysStayWithModal(w, modal);
            RestackShown(w, modal);
        }
}

// After a modal window went, hidden or destroyed (null): the windows kept above it go over the modal window now on
// top, else the main form. A kept window over no shown window at all goes there too: the window system forgets the
// owner of a window whose owner is destroyed, and a window without an owner would count as a main window of its own.
void PutKeptAboveBack(const QWidget* gone)
{
    const QWindow* handle = gone ? gone->windowHandle() : nullptr;
    for (const QPointer<QWidget>& w : KeptAbove()) {
        if (!w || !w->isVisible() || !w->windowHandle())
            continue;
        const QWindow* over = w->windowHandle()->transientParent();
        if (over && over != handle && over->isVisible())
            continue;
        QWidget* top = ModalOwner(w);
        RestackShown(w, top && top != gone && top->isVisible() ? top->window() : nullptr);
    }
}

int& OpenOwnedWindows()
{
    static int count = 0;
    return count;
}

// The activation the last Restore asked the window system for, while it has not arrived.
std::optional<ActivationMemo>& AwaitedActivation()
{
    static std::optional<ActivationMemo> memo;
    return memo;
}

// The window whose keys the last Restore gave back, while a window manager may still move them on its own to a tool
// window that belongs to it: icewm (as it comes, refusing a program's activation request) gives them to the window it
// had active last, now and then after it has given them to the window asked for. The program moves them back once;
// the watch ends with that, with the user's next key or click in the program, and with the next modal phase.
struct KeysWatch {
    QPointer<QWidget> window;
    bool moved = false;
};

std::optional<KeysWatch>& WatchedKeys()
{
    static std::optional<KeysWatch> watch;
    return watch;
}

// Under X, moves the keys from one window of the program to another itself, as a client that takes the focus (the
// ICCCM's locally active model, which Qt's windows follow) may while one of its windows has it. The request carries
// a time of the X server's (ICCCM forbids the current-time placeholder): a change of a property of the program's own
// window is asked for, and its report brings the time. The server then drops the request if the focus moved after
// that time, and the program moves the keys only if, by then, they are still in one of its windows: it never takes
// them from another program or from a later choice of the user's.
class KeysWithin : public QAbstractNativeEventFilter {
public:
    static void Move(QWidget* to)
    {
        xcb_connection_t* x = XNative::Connection();
        if (!x || !to->windowHandle())
            return;
        KeysWithin& self = XNative::FilterFor<KeysWithin>(x);
        self.to_ = to;
        self.timed_ = static_cast<xcb_window_t>(to->windowHandle()->winId());
        xcb_change_property(self.x_, XCB_PROP_MODE_APPEND, self.timed_, self.stamp_, XCB_ATOM_STRING, 8, 0, nullptr);
        xcb_flush(self.x_);
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (!timed_ || type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (change->window != timed_ || change->atom != stamp_)
            return false;
        timed_ = 0;
        // The user's own click on the window that has them, passed on before this report, ended the watch.
        const std::optional<KeysWatch>& watch = WatchedKeys();
        if (watch && watch->window == to_ && to_->isVisible() && to_->isEnabled() && to_->windowHandle() &&
            HeldByProgram())
            xcb_set_input_focus(x_, XCB_INPUT_FOCUS_PARENT, static_cast<xcb_window_t>(to_->windowHandle()->winId()),
                                change->time);
        xcb_flush(x_);
        return false;
    }

    xcb_connection_t* Connection() const { return x_; }

private:
    friend KeysWithin& XNative::FilterFor<KeysWithin>(xcb_connection_t*);
    explicit KeysWithin(xcb_connection_t* x) : x_(x), stamp_(XNative::Atom(x, "_SONATRIX_TIMESTAMP")) {}

    // Whether the X server has the keys in one of the program's windows now.
    bool HeldByProgram() const
    {
        xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(x_, xcb_get_input_focus(x_), nullptr);
        const xcb_window_t focus = reply ? reply->focus : xcb_window_t{XCB_NONE};
        std::free(reply);
        const QWindowList windows = QGuiApplication::allWindows();
        return focus != XCB_NONE && std::any_of(windows.begin(), windows.end(), [focus](const QWindow* w) {
                   return w->handle() && static_cast<xcb_window_t>(w->winId()) == focus;
               });
    }

    xcb_connection_t* x_;
    xcb_atom_t stamp_;
    QPointer<QWidget> to_;
    xcb_window_t timed_ = 0; // the window whose property change brings the time, while it is awaited
};

// Ends the keys' watch at the user's own key or click.
class UserInputWatch : public QObject {
protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::MouseButtonPress)
            WatchedKeys().reset();
        return false;
    }
};

void FollowKeys(QWindow* now);

// Once any window becomes active, the one asked for or one the user chose, nothing is awaited any more.
void WatchActivations()
{
    static bool watching = false;
    if (watching || !qApp)
        return;
    watching = true;
    qApp->installEventFilter(new UserInputWatch);
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, qApp, [](QWindow* now) {
        if (!now)
            return;
        AwaitedActivation().reset();
        FollowKeys(now);
    });
}

// Notes a request to quit the application (the Quit event comes before the windows are asked to close).
class QuitWatch : public QObject {
public:
    QuitWatch() { QCoreApplication::instance()->installEventFilter(this); }
    ~QuitWatch() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool Quitting() const { return quitting_ || QCoreApplication::closingDown(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit) {
            quitting_ = true;
            ReconsiderModalLoops();
        }
        return false;
    }

private:
    bool quitting_ = false;
};

// The window while the run shows it: stacked and made modal (or its owner disabled) on the way in, hidden and put
// back on the way out, also when an exception passes, the run's own Show included.
class ShownForRun {
public:
    explicit ShownForRun(const ModalRun& run) : window_(run.Window)
    {
        try {
            Enter(run);
        } catch (...) {
            Leave();
            throw;
        }
    }
    ~ShownForRun() { Leave(); }

    ShownForRun(const ShownForRun&) = delete;
    ShownForRun& operator=(const ShownForRun&) = delete;

private:
    void Enter(const ModalRun& run)
    {
        if (!run.Window->isVisible()) {
            memo_ = std::make_unique<ActivationMemo>();
            StackOver(run.Window, run.Owner);
            if (!run.DisableOwner)
                run.Window->setWindowModality(Qt::ApplicationModal);
            else if (run.Owner)
                SetBlocksOthers(run.Window, marked_ = true);
            shown_ = true;
            if (run.Show)
                run.Show();
            else
                run.Window->show();
        } else {
            // Already up (a progress window that now waits for its OK): it keeps its modality, and owns up to the
            // owner for Qt's blocking, which may have come back since it showed.
            StackOver(run.Window, run.Owner);
        }
        if (run.DisableOwner && run.Owner) {
            // Disabling takes the focus from the controls below the owner, so a window that is a child of its owner
            // would lose the field it starts in.
            const QPointer<QWidget> focus = window_ ? window_->focusWidget() : nullptr;
            disabler_.Disable(run.Owner);
            // A window that is a child of its owner went down with it: this one stays usable.
            if (window_ && IsDescendant(window_, run.Owner)) {
                window_->setEnabled(true);
                if (focus && !window_->focusWidget())
                    focus->setFocus(Qt::OtherFocusReason);
            }
        }
        if (window_ && window_->isVisible()) {
            window_->raise();
            window_->activateWindow();
        }
        if (shown_ && window_)
            PutKeptAboveOver(window_);
    }

    void Leave()
    {
        disabler_.Restore();
        if (window_ && shown_) {
            window_->hide();
            window_->setWindowModality(Qt::NonModal);
            if (marked_)
                SetBlocksOthers(window_, false);
        }
        // Also when the window was destroyed while the loop ran.
        if (shown_)
            PutKeptAboveBack(window_);
        if (memo_)
            memo_->Restore();
    }

    QPointer<QWidget> window_;
    bool shown_ = false;
    bool marked_ = false; // marked as blocking the others while it shows
    OwnerDisabler disabler_;
    std::unique_ptr<ActivationMemo> memo_;
};

class BlockedLook : public QObject {
public:
    BlockedLook(QWidget* window, QWidget* part) : QObject(window), part_(part) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::WindowBlocked)
            disabler_.Disable(part_);
        else if (event->type() == QEvent::WindowUnblocked)
            disabler_.Restore();
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QWidget> part_;
    OwnerDisabler disabler_;
};

class LoopState;

std::vector<LoopState*>& RunningLoops()
{
    static std::vector<LoopState*> loops;
    return loops;
}

// Posted to make the running loops look at their end condition. It is a deferred deletion because Qt delivers those
// only once control is back at the level (event loop and handler depth) that asked: a handler that pumps events
// itself, as a progress window's Update does, never sees the loop beneath it end.
class Reconsider : public QObject {
protected:
    bool event(QEvent* event) override;
};

void PostReconsider()
{
    (new Reconsider)->deleteLater();
}

// Qt keeps a deferred deletion for the level it was posted at, counting the handlers that run: posted by a handler, it
// is delivered once control is back in the loop that called the handler; posted from the loop's own level (its idle
// check, where no handler runs), only once that loop has ended. A loop run from a handler (a menu's command, as every
// command is) would then never see its window hidden by the window manager's close. The idle check posts from a
// handler of its own level instead, as every other request comes.
class ReconsiderFromLoopLevel : public QObject {
public:
    static void Post()
    {
        ReconsiderFromLoopLevel poster;
        QEvent ask(QEvent::User);
        QCoreApplication::sendEvent(&poster, &ask);
    }

protected:
    bool event(QEvent* event) override
    {
        if (event->type() != QEvent::User)
            return QObject::event(event);
        PostReconsider();
        return true;
    }
};

// A loop's place among the running loops, from the start of its run to its end however the run ends.
class RunningEntry {
public:
    explicit RunningEntry(LoopState* loop) : loop_(loop) { RunningLoops().push_back(loop); }
    ~RunningEntry()
    {
        std::erase(RunningLoops(), loop_);
        // An enclosing loop may have been asked while this one ran. Without memory for the request, its idle check
        // sees the change and asks again.
        try {
            ReconsiderModalLoops();
        } catch (...) {
        }
    }
    RunningEntry(const RunningEntry&) = delete;
    RunningEntry& operator=(const RunningEntry&) = delete;

private:
    LoopState* loop_;
};

// One running loop: blocks in a QEventLoop until the run wants to end and may, the window goes or the application
// quits. It decides only at its own level: when asked by ReconsiderModalLoops, and, as a safety net for changes
// nobody announced, when its event loop is about to wait for events. The run's handlers are called from inside Qt's
// event handling, so this is the loop's edge: what they raise ends the loop, and Run raises it again once the event
// loop has returned.
class LoopState {
public:
    explicit LoopState(const ModalRun& run) : run_(run), window_(run.Window) {}

    ModalEnd Run()
    {
        QuitWatch quit;
        quit_ = &quit;
        level_ = QThread::currentThread()->loopLevel() + 1;
        const RunningEntry running(this);
        // The context of the loop's connections: they end with it, however Run is left.
        QObject hooks;
        QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &hooks,
                         [this] { Idle(); });
        QObject::connect(qApp, &QGuiApplication::focusWindowChanged, &hooks, [this] {
            if (!ended_ && QThread::currentThread()->loopLevel() == level_)
                KeepActive();
        });
        if (window_)
            QObject::connect(window_, &QObject::destroyed, &hooks, [] { ReconsiderModalLoops(); });
        loop_.exec();
        if (failure_)
            std::rethrow_exception(failure_);
        // The application's exit ends every running loop without asking this one.
        return ended_ ? *ended_ : ModalEnd::Quit;
    }

    void Consider()
    {
        pending_ = false;
        if (ended_ || QThread::currentThread()->loopLevel() != level_)
            return;
        refused_ = false;
        if (ModalEnd end = Check(); end != ModalEnd::Done)
            return End(end);
        if (Ask(run_.WantsEnd) && (!run_.MayEnd || Ask(run_.MayEnd)))
            return End(ModalEnd::Done);
        refused_ = Ask(run_.WantsEnd);
    }

private:
    void Idle()
    {
        if (ended_ || pending_ || refused_ || QThread::currentThread()->loopLevel() != level_)
            return;
        if ((Check() != ModalEnd::Done || Ask(run_.WantsEnd)) && !ended_) {
            pending_ = true;
            ReconsiderFromLoopLevel::Post();
        }
    }

    // Calls a handler of the run; a failure ends the loop.
    bool Ask(const std::function<bool()>& handler)
    {
        if (ended_)
            return false;
        try {
            return handler();
        } catch (...) {
            failure_ = std::current_exception();
            End(ModalEnd::Done);
            return false;
        }
    }

    // A window the modal one blocks never keeps the activation (a late activation of its owner, a click on it
    // under a window manager, the main window brought to the front for a file handed over by a later start): it goes
    // back to the modal window, where the keys are meant to go. A window run over a disabled owner blocks the windows
    // it disabled; an application-modal one blocks all.
    void KeepActive() const
    {
        QWidget* active = QApplication::activeWindow();
        if (!active || !window_ || active == window_ || !Blocks(active) || QApplication::activePopupWidget() ||
            !window_->isVisible() || OwnsTransiently(active, window_))
            return;
        window_->activateWindow();
    }

    bool Blocks(const QWidget* active) const
    {
        return run_.DisableOwner ? !active->isEnabled() : QApplication::activeModalWidget() == window_;
    }

    void End(ModalEnd end)
    {
        ended_ = end;
        loop_.exit();
    }

    ModalEnd Check() const
    {
        if (!window_)
            return ModalEnd::Destroyed;
        if (quit_->Quitting())
            return ModalEnd::Quit;
        if (!window_->isVisible())
            return ModalEnd::Hidden;
        return ModalEnd::Done;
    }

    const ModalRun& run_;
    QPointer<QWidget> window_;
    QEventLoop loop_;
    const QuitWatch* quit_ = nullptr;
    int level_ = 0;
    std::optional<ModalEnd> ended_;
    std::exception_ptr failure_; // what a handler of the run raised
    bool pending_ = false;       // a Reconsider asked for by Idle is on its way
    bool refused_ = false;       // MayEnd said no: Idle waits for the next announced change
};

bool Reconsider::event(QEvent* event)
{
    if (event->type() == QEvent::DeferredDelete) {
        // A decision may run nested loops and end loops: ask only those still running.
        const std::vector<LoopState*> loops = RunningLoops();
        for (LoopState* loop : loops)
            if (std::find(RunningLoops().begin(), RunningLoops().end(), loop) != RunningLoops().end())
                loop->Consider();
    }
    return QObject::event(event);
}

} // namespace

void ReconsiderModalLoops()
{
    if (!RunningLoops().empty())
        PostReconsider();
}

QWidget* ModalOwner(const QWidget* except)
{
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != except && modal->isVisible())
        return modal;
    if (QWidget* main = MainForm(); main && main != except && main->isVisible())
        return main;
    QWidget* active = QApplication::activeWindow();
    return active != except ? active : nullptr;
}

void StackOver(QWidget* window, QWidget* owner)
{
    if (!window || !window->isWindow())
        return;
    QWidget* top = owner ? owner->window() : ModalOwner(window);
    // Beneath the topmost modal window the new window would be blocked with its owner: it goes over that one.
    QWidget* modal = QApplication::activeModalWidget();
    if (top && modal && modal != window && modal->isVisible() && !OwnsTransiently(modal, top))
        top = modal;
    if (!top || top == window || !top->isVisible() || OwnsTransiently(window, top))
        return;
    SetTransientParent(window, top);
}

ActivationMemo::ActivationMemo()
{
    WatchedKeys().reset();
    if (const std::optional<ActivationMemo>& awaited = AwaitedActivation(); awaited && awaited->Awaited())
        *this = *awaited;
    else
        NoteActive();
}

namespace {

// The window whose activation a modal phase gives back: the active window, or for a tool window that belongs to another
// window (the control window of the main window) the window it belongs to, where the user's work is. Asked for the
// tool window, window managers part ways: some give the keys to the blocked owner themselves as the blocking window
// goes and drop the program's request, which left Qt naming the tool window active while the X server gave the keys to
// the owner; and Qt names the tool window active a while after the manager has moved the keys to the owner on a busy
// machine, so a phase begun then gave the keys back to the tool window.
QWidget* WindowToGiveBack(QWidget* active)
{
    while (active && active->windowType() == Qt::Tool && active->parentWidget())
        active = active->parentWidget()->window();
    return active;
}

// The window system gave the keys to now while the keys' watch holds: from a tool window of the watched window, the
// program moves them to the watched window itself, unless the pointer is on the tool window's title bar or border (a
// click there stays with the window manager; a click inside reaches the program and ends the watch). Another window
// that takes them ends the watch.
void FollowKeys(QWindow* now)
{
    std::optional<KeysWatch>& watch = WatchedKeys();
    if (!watch || !watch->window || !watch->window->isVisible() || !watch->window->isEnabled())
        return watch.reset();
    const QWidgetList tops = QApplication::topLevelWidgets();
    const auto holder =
        std::find_if(tops.begin(), tops.end(), [now](const QWidget* w) { return w->windowHandle() == now; });
    if (holder == tops.end() || WindowToGiveBack(*holder) != watch->window)
        return watch.reset();
    const QPoint pointer = QCursor::pos();
    if (*holder == watch->window || watch->moved ||
        ((*holder)->frameGeometry().contains(pointer) && !(*holder)->geometry().contains(pointer)))
        return;
    watch->moved = true;
    KeysWithin::Move(watch->window);
}

} // namespace

void ActivationMemo::NoteActive()
{
    window_ = WindowToGiveBack(QApplication::activeWindow());
    if (window_)
        focus_ = window_->focusWidget();
    auto note = [this](QWidget* top) {
        if (!top)
            return;
        for (QMdiArea* area : top->findChildren<QMdiArea*>())
            subWindows_.emplace_back(area, area->currentSubWindow());
    };
    note(window_);
    if (MainForm() != window_)
        note(MainForm());
}

bool ActivationMemo::Awaited() const
{
    return window_ && window_->isVisible() && QApplication::activeWindow() != window_;
}

void ActivationMemo::Restore() const
{
    for (const auto& [area, sub] : subWindows_)
        if (area && sub && area->subWindowList().contains(sub.data()) && area->currentSubWindow() != sub)
            area->setActiveSubWindow(sub);
    if (!window_ || !window_->isVisible())
        return;
    // Disabling a window takes the focus from its controls; it comes back where it was.
    if (focus_ && focus_->window() == window_ && focus_->isVisible() && focus_->isEnabled())
        focus_->setFocus(Qt::ActiveWindowFocusReason);
    if (window_->isMinimized())
        return;
    WatchActivations();
    WatchedKeys() = KeysWatch{window_};
    if (QApplication::activeWindow() == window_)
        return;
    window_->activateWindow();
    if (QApplication::activeWindow() != window_)
        AwaitedActivation() = *this;
}

void OwnedWindow::Show(QWidget* window, QWidget* owner, bool minimized)
{
    if (!window)
        return;
    if (window_ != window || !window->isVisible()) {
        memo_ = std::make_unique<ActivationMemo>();
        window_ = window;
        if (!counted_) {
            counted_ = true;
            ++OpenOwnedWindows();
        }
        StackOver(window, owner);
        SetBlocksOthers(window, owner && owner != window);
        if (minimized)
            window->showMinimized();
        else
            window->show();
        PutKeptAboveOver(window);
    }
    if (owner && owner != window)
        disabler_.Disable(owner);
}

void OwnedWindow::End()
{
    disabler_.Restore();
    if (window_) {
        window_->hide();
        SetBlocksOthers(window_, false);
    }
    if (counted_) {
        counted_ = false;
        --OpenOwnedWindows();
        // Also when the window was destroyed while it showed.
        PutKeptAboveBack(window_);
    }
    window_ = nullptr;
    if (auto memo = std::move(memo_))
        memo->Restore();
}

ModalEnd RunModalLoop(const ModalRun& run)
{
    if (!run.Window)
        return ModalEnd::Destroyed;
    const ShownForRun shown(run);
    return LoopState(run).Run();
}

bool ModalWindowOpen()
{
    return !RunningLoops().empty() || OpenOwnedWindows() > 0 || QApplication::activeModalWidget();
}

void DisableWhileBlocked(QWidget* window, QWidget* part)
{
    if (window && part)
        new BlockedLook(window, part);
}

void KeepAboveModalWindows(QWidget* window)
{
    if (window && std::find(KeptAbove().begin(), KeptAbove().end(), window) == KeptAbove().end())
        KeptAbove().emplace_back(window);
}

bool KeptAboveModalWindows(const QWidget* window)
{
    return window && std::any_of(KeptAbove().begin(), KeptAbove().end(),
                                 [window](const QPointer<QWidget>& w) { return w.data() == window; });
}
