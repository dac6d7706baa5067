#include "platform/ui/Form.h"

#include "platform/ui/Canvas.h"
#include "platform/ui/Idle.h"
#include "platform/ui/ModalLoop.h"
#include "platform/ui/ServerPlace.h"
#include "platform/ui/TextFit.h"
#include "platform/ui/XNative.h"

#include <QAbstractNativeEventFilter>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QShowEvent>
#include <QTabWidget>
#include <QTextEdit>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>
#include <xcb/xcb.h>

namespace {

QPointer<QWidget>& MainFormRef()
{
    static QPointer<QWidget> form;
    return form;
}

std::function<void(const std::string&)>& HelpHandlerRef()
{
    static std::function<void(const std::string&)> handler;
    return handler;
}

TButton* FindCancelButton(QWidget* root)
{
    TButton* found = nullptr;
    WalkControls(root, [&](QWidget* w) {
        if (found)
            return false;
        auto* b = qobject_cast<TButton*>(w);
        if (b && b->Cancel() && b->isVisible() && b->isEnabled())
            found = b;
        return true;
    });
    return found;
}

constexpr const char* kRaisedProperty = "sxRaisedAboveStayOnTop";
constexpr const char* kBlocksProperty = "sxBlocksOthers";

// A modal window, or one the modal loop runs over an owner it disables.
bool BlocksOthers(const QWidget* window)
{
    return window->isModal() || window->property(kBlocksProperty).toBool();
}

bool StaysOnTop(const QWidget* window)
{
    return window->windowFlags() & Qt::WindowStaysOnTopHint;
}

bool StayOnTopWindowShown(const QWidget* except)
{
    for (const QWidget* w : QApplication::topLevelWidgets())
        if (w != except && w->isVisible() && StaysOnTop(w))
            return true;
    return false;
}

// The widget and its native window take the flags without the widget being made again: the show is under way, or
// the window shows already.
void SetFlagsInPlace(QWidget* window, Qt::WindowFlags flags)
{
    window->overrideWindowFlags(flags);
    if (QWindow* handle = window->windowHandle())
        handle->setFlags(flags);
}

// Whether window stacks over owner for the window system, directly or through other windows.
bool StacksOver(const QWidget* window, const QWidget* owner)
{
    const QWindow* over = owner->windowHandle();
    for (const QWindow* w = window->windowHandle(); w && over; w = w->transientParent())
        if (w == over)
            return true;
    return false;
}

// Some X window managers (fluxbox) keep a window and the windows transient for it (WM_TRANSIENT_FOR) in one layer: a
// transient window asked onto the layer above takes its owner there with it, and the owner then stays above every
// other program's window. So a transient window is given the above state back while the window manager holds it for
// no window's transient, and its owner is named to the window manager again once the manager reports the window above
// (in its _NET_WM_STATE): the tie that keeps it over its owner and minimises it with the owner holds otherwise. The
// owner is named again only after the report, as a manager reads the property when it gets to the change: named at
// once, it would find the owner still there. Under a manager that never reports the state, the window stays untied
// until it is shown again (Qt names the owner at every show). Under X only; elsewhere the state is given as it is.
class AboveUntied : public QAbstractNativeEventFilter {
public:
    // Gives the visible window the stay-on-top flags, untied from its owner for the window manager meanwhile.
    static void Give(QWidget* window, Qt::WindowFlags flags)
    {
        xcb_connection_t* x = XNative::Connection();
        const QWindow* handle = window->windowHandle();
        const QWindow* owner = handle ? handle->transientParent() : nullptr;
        if (!x || !owner || !handle->isVisible()) {
            SetFlagsInPlace(window, flags);
            return;
        }
        AboveUntied& self = XNative::FilterFor<AboveUntied>(x);
        const auto id = static_cast<xcb_window_t>(handle->winId());
        xcb_delete_property(x, id, XCB_ATOM_WM_TRANSIENT_FOR);
        self.untied_.push_back(id);
        SetFlagsInPlace(window, flags);
        xcb_flush(x);
    }

    // The window's owner named to the window manager again now, where Give left it untied (before the window gives up
    // staying on top, or goes).
    static void Tie(QWidget* window)
    {
        xcb_connection_t* x = XNative::Connection();
        if (x && window->windowHandle())
            XNative::FilterFor<AboveUntied>(x).TieNow(static_cast<xcb_window_t>(window->windowHandle()->winId()));
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (untied_.empty() || type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (change->atom == state_ && Reported(change->window))
            TieNow(change->window);
        return false;
    }

    xcb_connection_t* Connection() const { return x_; }

private:
    friend AboveUntied& XNative::FilterFor<AboveUntied>(xcb_connection_t*);
    explicit AboveUntied(xcb_connection_t* x)
        : x_(x), state_(XNative::Atom(x, "_NET_WM_STATE")), above_(XNative::Atom(x, "_NET_WM_STATE_ABOVE"))
    {
    }

    // Whether the window is one left untied and the window manager has it above now.
    bool Reported(xcb_window_t id) const
    {
        if (std::find(untied_.begin(), untied_.end(), id) == untied_.end())
            return false;
        xcb_get_property_reply_t* reply =
            xcb_get_property_reply(x_, xcb_get_property(x_, 0, id, state_, XCB_ATOM_ATOM, 0, 64), nullptr);
        bool above = false;
        if (reply && reply->format == 32) {
            const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            const int count = xcb_get_property_value_length(reply) / 4;
            above = std::find(atoms, atoms + count, above_) != atoms + count;
        }
        std::free(reply);
        return above;
    }

    // Names the owner Qt holds for the window (its transient parent) to the window manager again.
    void TieNow(xcb_window_t id)
    {
        const auto at = std::find(untied_.begin(), untied_.end(), id);
        if (at == untied_.end())
            return;
        untied_.erase(at);
        for (const QWindow* w : QGuiApplication::topLevelWindows())
            if (w->handle() && static_cast<xcb_window_t>(w->winId()) == id && w->transientParent() && w->isVisible()) {
                const auto owner = static_cast<xcb_window_t>(w->transientParent()->winId());
                xcb_change_property(x_, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1,
                                    &owner);
                xcb_flush(x_);
            }
    }

    xcb_connection_t* x_;
    xcb_atom_t state_;
    xcb_atom_t above_;
    std::vector<xcb_window_t> untied_; // given the above state, the window manager's report awaited
};

class ModalAboveStayOnTop : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            Raise(watched);
        else if (event->type() == QEvent::Hide)
            PutBack(watched);
        return false;
    }

private:
    // A window that stays on top of its own and gave that up while a window that blocks the others shows.
    struct Lowered {
        QPointer<QWidget> modal;
        QPointer<QWidget> window;
    };

    // The show event comes before the window is mapped. Staying on top alone does not bring the blocking window over
    // the windows that stay on top already: a window manager may stack it beneath the active one of them, raising a
    // modal window may raise only its owner (openbox does both, so the control window covered a dialog opened while
    // it was active, whatever was asked afterwards), and a click on one of them raises it over every other window of
    // the same layer (a maximised control window clicked hid an effect window that stays on top of its own). So those
    // windows give up staying on top until the blocking window is hidden: above every other window of the program,
    // it is above them.
    void Raise(QObject* watched)
    {
        auto* window = qobject_cast<QWidget*>(watched);
        if (!window || !window->isWindow() || !BlocksOthers(window) || !StayOnTopWindowShown(window))
            return;
        if (!StaysOnTop(window)) {
            window->setProperty(kRaisedProperty, true);
            SetFlagsInPlace(window, window->windowFlags() | Qt::WindowStaysOnTopHint);
        }
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != window && w->isVisible() && StaysOnTop(w) && !w->property(kRaisedProperty).toBool() &&
                !StacksOver(w, window) && !KeptAboveModalWindows(w) && !Lowers(window, w)) {
                lowered_.push_back({window, w});
                AboveUntied::Tie(w);
                SetFlagsInPlace(w, w->windowFlags() & ~Qt::WindowStaysOnTopHint);
            }
    }

    void PutBack(QObject* watched)
    {
        auto* window = qobject_cast<QWidget*>(watched);
        if (!window || !window->isWindow())
            return;
        if (window->property(kRaisedProperty).toBool()) {
            window->setProperty(kRaisedProperty, QVariant());
            SetFlagsInPlace(window, window->windowFlags() & ~Qt::WindowStaysOnTopHint);
        }
        PutBackLowered(window);
    }

    bool Lowers(const QWidget* blocking, const QWidget* window) const
    {
        return std::any_of(lowered_.begin(), lowered_.end(),
                           [&](const Lowered& l) { return l.modal == blocking && l.window == window; });
    }

    // The windows the modal window lowered stay on top again, and those of modal windows that are gone (a window
    // destroyed while it shows is hidden first).
    void PutBackLowered(const QWidget* modal)
    {
        std::vector<Lowered> kept;
        for (const Lowered& l : lowered_) {
            if (l.modal && l.modal != modal)
                kept.push_back(l);
            else if (l.window)
                AboveUntied::Give(l.window, l.window->windowFlags() | Qt::WindowStaysOnTopHint);
        }
        lowered_ = std::move(kept);
    }

    std::vector<Lowered> lowered_;
};

// A control the user types into: a line (a number field's too), a drop-down list that takes typing, a text box.
bool TakesText(const QWidget* w)
{
    if (auto* edit = qobject_cast<const QLineEdit*>(w))
        return !edit->isReadOnly();
    if (auto* box = qobject_cast<const QComboBox*>(w))
        return box->isEditable();
    if (auto* spin = qobject_cast<const QAbstractSpinBox*>(w))
        return !spin->isReadOnly();
    if (auto* text = qobject_cast<const QPlainTextEdit*>(w))
        return !text->isReadOnly();
    if (auto* text = qobject_cast<const QTextEdit*>(w))
        return !text->isReadOnly();
    return false;
}

} // namespace

QWidget* FirstTextField(QWidget* window)
{
    for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain())
        if (w->window() == window && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() && w->isEnabled() &&
            w->isVisibleTo(window) && TakesText(w))
            return w;
    return nullptr;
}

void KeepModalWindowsAboveStayOnTop()
{
    static QPointer<ModalAboveStayOnTop> filter;
    if (filter || !QCoreApplication::instance())
        return;
    filter = new ModalAboveStayOnTop(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
}

void SetBlocksOthers(QWidget* window, bool on)
{
    if (window)
        window->setProperty(kBlocksProperty, on ? QVariant(true) : QVariant());
}

namespace {

// Follows the owner's minimised state: the window manager tells the owner, the tool window is asked the same.
class OwnerMinimizedWatch : public QObject {
public:
    OwnerMinimizedWatch(QWidget* tool, QWidget* owner) : QObject(tool), tool_(tool), owner_(owner)
    {
        owner->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == owner_ && event->type() == QEvent::WindowStateChange)
            Follow();
        return false;
    }

private:
    void Follow()
    {
        if (!tool_ || !owner_)
            return;
        if (owner_->isMinimized()) {
            if (tool_->isVisible() && !tool_->isMinimized()) {
                followed_ = true;
                tool_->setWindowState(tool_->windowState() | Qt::WindowMinimized);
            }
        } else if (std::exchange(followed_, false) && tool_->isVisible() && tool_->isMinimized()) {
            tool_->setWindowState(tool_->windowState() & ~Qt::WindowMinimized);
        }
    }

    QPointer<QWidget> tool_;
    QPointer<QWidget> owner_;
    bool followed_ = false; // minimised because the owner was
};

} // namespace

void MinimizeWithOwner(QWidget* tool)
{
    QWidget* owner = tool && tool->parentWidget() ? tool->parentWidget()->window() : nullptr;
    if (owner && owner != tool)
        new OwnerMinimizedWatch(tool, owner);
}

TForm::TForm(QWidget* parent) : QDialog(parent)
{
    setFont(DefaultFont());
    setSizeGripEnabled(false);
}

TForm::~TForm() = default;

TModalResult TForm::ShowModal()
{
    modalResult_ = mrNone;
    inModal_ = true;
    QPointer<TForm> alive(this);
    ModalRun run;
    run.Window = this;
    run.WantsEnd = [this] { return modalResult_ != mrNone; };
    run.MayEnd = [this] {
        if (TryClose())
            return true;
        modalResult_ = mrNone;
        return false;
    };
    ModalEnd end;
    try {
        end = RunModalLoop(run);
    } catch (...) {
        // A close query or OnClose that failed: the form is closed, the failure goes to whoever opened it.
        if (alive)
            inModal_ = false;
        throw;
    }
    if (!alive)
        return mrCancel;
    inModal_ = false;
    // Hidden by other means, or the program is ending: the dialog ends as cancelled.
    return end == ModalEnd::Done ? modalResult_ : mrCancel;
}

void TForm::SetModalResult(TModalResult result)
{
    modalResult_ = result;
    // The form may run in the loop modelessly too (ModalRun): the loops look whenever a result is set.
    ReconsiderModalLoops();
}

bool TForm::TryClose()
{
    if (!CloseQuery())
        return false;
    if (OnClose)
        OnClose();
    return true;
}

void TForm::Close()
{
    if (inModal_) {
        SetModalResult(mrCancel);
        return;
    }
    if (TryClose())
        hide();
}

bool TForm::CloseQuery()
{
    bool canClose = true;
    if (OnCloseQuery)
        OnCloseQuery(canClose);
    return canClose;
}

void TForm::DoShow()
{
    if (OnShow)
        OnShow();
}

void TForm::SetClientSize(int width, int height)
{
    resize(width, height);
}

void TForm::SetStayOnTop(bool on)
{
    bool wasVisible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (wasVisible)
        show();
}

bool TForm::StayOnTop() const
{
    return windowFlags() & Qt::WindowStaysOnTopHint;
}

void TForm::reject()
{
    done(mrCancel);
}

void TForm::done(int result)
{
    // QDialog's "rejected" is 0; here no close ever ends with none.
    TModalResult r = result == 0 ? mrCancel : result;
    if (inModal_) {
        SetModalResult(r);
        return;
    }
    modalResult_ = r;
    if (TryClose())
        hide();
}

void TForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    if (fitsTexts_)
        FitTexts(this);
    if (!positioned_) {
        positioned_ = true;
        QRect area;
        if (Position == poMainFormCenter && MainForm() && MainForm() != this && MainForm()->isVisible())
            area = FrameNow(MainForm());
        else if (Position != poDesigned && screen())
            area = screen()->availableGeometry();
        if (area.isValid())
            CentreFrameOn(this, area, MainForm());
    }
    DoShow();
    StartFocus();
}

void TForm::StartFocus()
{
    // Left to Qt, the focus would start on the first control that takes it, often the OK button: typing would go
    // nowhere and a space would press OK. A form that chose its focus itself (before or while showing) keeps it.
    if (!isWindow() || focusWidget())
        return;
    if (QWidget* field = FirstTextField(this))
        field->setFocus(Qt::OtherFocusReason);
}

void TForm::closeEvent(QCloseEvent* event)
{
    // The close box: Cancel, through the same rule as every other close.
    event->ignore();
    if (inModal_) {
        SetModalResult(mrCancel);
        return;
    }
    modalResult_ = mrCancel;
    if (TryClose())
        event->accept();
}

void TForm::keyPressEvent(QKeyEvent* event)
{
    // A form set into another window (a settings page in its dialog) leaves the dialog keys to that window: Escape
    // there would hide the page and leave the dialog open without it.
    if (!isWindow()) {
        QWidget::keyPressEvent(event);
        return;
    }
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (TButton* cancel = FindCancelButton(this))
            cancel->click();
        else
            reject();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

TButton::TButton(QWidget* parent, const QString& caption) : QPushButton(caption, parent)
{
    setFont(DefaultFont());
    connect(this, &QPushButton::clicked, this, [this] { Click(); });
}

void TButton::Click()
{
    if (modalResult_ != mrNone) {
        if (TForm* form = GetParentForm(this))
            form->SetModalResult(modalResult_);
    }
    if (OnClick && !RunCommand(OnClick) && modalResult_ != mrNone) {
        if (TForm* form = GetParentForm(this))
            form->SetModalResult(mrNone);
    }
}

TForm* GetParentForm(QWidget* control)
{
    for (QWidget* w = control; w; w = w->parentWidget()) {
        if (auto* form = qobject_cast<TForm*>(w))
            return form;
        if (w->isWindow())
            break;
    }
    return nullptr;
}

std::vector<QWidget*> ControlChildren(QWidget* control)
{
    std::vector<QWidget*> out;
    if (!control)
        return out;
    for (QObject* child : control->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (w && !w->isWindow())
            out.push_back(w);
    }
    return out;
}

void WalkControls(QWidget* control, const std::function<bool(QWidget*)>& visit)
{
    for (QWidget* child : ControlChildren(control)) {
        if (visit(child))
            WalkControls(child, visit);
    }
}

void ProcessMessages()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void SetMainForm(QWidget* form)
{
    MainFormRef() = form;
}

QWidget* MainForm()
{
    return MainFormRef().data();
}

QWidget* ActiveForm()
{
    return QApplication::activeWindow();
}

bool ApplicationActive()
{
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

namespace {

std::optional<bool>& OnAScreenAnswer()
{
    static std::optional<bool> answer;
    return answer;
}

} // namespace

bool OnAScreen()
{
    if (OnAScreenAnswer())
        return *OnAScreenAnswer();
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

void SetOnAScreen(std::optional<bool> answer)
{
    OnAScreenAnswer() = answer;
}

void OwnerDisabler::Disable(QWidget* owner)
{
    if (active_ && owner_ == owner)
        return; // already disabled by us: keep the state saved the first time
    Restore();
    if (!owner)
        return;
    owner_ = owner;
    // Its own state, not the one it inherits: a part disabled with its window (an effect window's owner) would
    // otherwise stay disabled once the window is enabled again.
    wasEnabled_ = !owner->testAttribute(Qt::WA_ForceDisabled);
    active_ = true;
    owner->setEnabled(false);
}

void OwnerDisabler::Restore()
{
    if (!active_)
        return;
    active_ = false;
    if (owner_)
        owner_->setEnabled(wasEnabled_);
    owner_ = nullptr;
}

void SetHelpHandler(std::function<void(const std::string& topic)> handler)
{
    HelpHandlerRef() = std::move(handler);
}

bool HelpJump(const std::string& topic)
{
    if (topic.empty() || !HelpHandlerRef())
        return false;
    HelpHandlerRef()(topic);
    return true;
}

namespace {

// Watches the key presses of the whole program for those that reach a control on the sheet (its lifetime is the
// sheet's) and turns the page on Ctrl+Tab before the control sees it, as the sheet itself would: to the next page
// that is enabled, round from the last to the first.
class PageTurner : public QObject {
public:
    explicit PageTurner(QTabWidget* sheet) : QObject(sheet), sheet_(sheet)
    {
        setObjectName(QStringLiteral("PageTurner"));
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (!(key->modifiers() & Qt::ControlModifier) || (key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab))
            return false;
        auto* control = qobject_cast<QWidget*>(watched);
        if (!control || !sheet_->isAncestorOf(control))
            return false;
        const int count = sheet_->count();
        const int step = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier) ? -1 : 1;
        int page = sheet_->currentIndex();
        for (int i = 1; i < count; ++i) {
            const int next = ((page + i * step) % count + count) % count;
            if (sheet_->isTabEnabled(next)) {
                page = next;
                break;
            }
        }
        sheet_->setCurrentIndex(page);
        return true;
    }

private:
    QTabWidget* sheet_;
};

} // namespace

void TurnPagesWithCtrlTab(QTabWidget* sheet)
{
    if (sheet && qApp && !sheet->findChild<QObject*>(QStringLiteral("PageTurner"), Qt::FindDirectChildrenOnly))
        new PageTurner(sheet);
}
