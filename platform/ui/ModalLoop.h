// The program's one modal loop. Every dialog, message box, Qt dialog, the effect settings window and the wait at the
// end of a progress window run in it, and every progress window is shown over its owner through it, so that all of
// them stack, block and give activation back alike:
// - it blocks in the event loop (a QEventLoop) and decides to end only at its own level, after the event being
//   handled, so a handler that pumps events itself (a progress window's Update) never ends the loop under its feet;
// - a new window stacks over the window that opened it (its owner: the topmost modal window, else the main form) as
//   that window's transient child, so the window system keeps it above and Qt's modal blocking lets it take input
//   while everything beneath stays blocked;
// - it disables nothing for an application-modal window (Qt blocks the others), and only the owner where a window
//   runs modelessly over it (progress windows, the effect settings window);
// - when it ends it gives activation back to the window that was active when it began (for a tool window, the window
//   it belongs to), with that window's focus and the active sub-window of each document area in it; a window that
//   opens while that activation is still on its way (a progress window right after the dialog that started its
//   operation) gives back the same, so the activation comes back to the window that was active before the first of
//   them, whichever closes last; where the window manager gives the keys to a tool window of that window instead (one
//   that refuses a program's activation request), the program moves them on to it itself (under X, while they are
//   in one of its windows), once, before the user's next key or click in it;
// - a handler it runs (a form's close query) that fails ends the loop, and the failure comes out of RunModalLoop to
//   the code that ran it, never through Qt's event loop; the loop cleans up on every way out.
// Main thread only.
#pragma once

#include "platform/ui/Form.h"

#include <QPointer>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QMdiArea;
class QMdiSubWindow;
class QWidget;

// The window a new modal or progress window stacks over: the topmost modal window, else the main form when it shows,
// else the active window. Never `except` itself.
QWidget* ModalOwner(const QWidget* except = nullptr);

// Makes window (a top-level) the transient child of owner's window (null: ModalOwner()), or of the topmost modal
// window when owner lies beneath that one; a hidden owner leaves it as it is. Done before the window shows, the
// window system stacks it over the owner; done later, it still decides which window Qt's modal blocking lets through.
void StackOver(QWidget* window, QWidget* owner);

// The activation when a modal phase begins: the active window (for a tool window, the window it belongs to), its focus
// widget and the current sub-window of each document area (QMdiArea) in it and in the main form. Restore gives each of
// them back, as far as they still exist. The window system activates a window some time after it is asked to: until
// then (or until another window becomes active), a new memo is the one given back last, not the half-way state of the
// moment.
class ActivationMemo {
public:
    ActivationMemo();
    void Restore() const;

private:
    void NoteActive();
    // Whether this memo was given back and its window is not active yet.
    bool Awaited() const;

    QPointer<QWidget> window_;
    QPointer<QWidget> focus_;
    std::vector<std::pair<QPointer<QMdiArea>, QPointer<QMdiSubWindow>>> subWindows_;
};

// A window shown for the time of an operation that runs on the main thread (a progress window): modeless and stacked
// over its owner, the owner disabled meanwhile (the window is no child of it, so it stays usable). End enables the
// owner as it was, hides the window and gives activation back to the window active at Show.
class OwnedWindow {
public:
    OwnedWindow() = default;
    ~OwnedWindow() { End(); }
    OwnedWindow(const OwnedWindow&) = delete;
    OwnedWindow& operator=(const OwnedWindow&) = delete;

    // Shows window (minimised when asked) over owner and disables owner; again while shown, only moves the disabling.
    void Show(QWidget* window, QWidget* owner, bool minimized = false);
    void End();
    QWidget* Owner() const { return disabler_.Owner(); }

private:
    QPointer<QWidget> window_;
    OwnerDisabler disabler_;
    std::unique_ptr<ActivationMemo> memo_;
    bool counted_ = false; // among the open modal windows (ModalWindowOpen)
};

// One run of the modal loop.
struct ModalRun {
    QWidget* Window = nullptr;
    // The window it stacks over; null: ModalOwner().
    QWidget* Owner = nullptr;
    // False: the window is application-modal and nothing is disabled. True: it runs modelessly over Owner, which is
    // disabled meanwhile (none without an Owner).
    bool DisableOwner = false;
    // Whether the run should end: asked at the loop's own level (also when it is idle); answers without side effects.
    std::function<bool()> WantsEnd;
    // Asked once WantsEnd holds (a close query); false goes on with the loop and should make WantsEnd false until
    // something changes. Null: always.
    std::function<bool()> MayEnd;
    // Shows the window; null: show(). Not called for a window that already shows (it keeps its modality).
    std::function<void()> Show;
};

enum class ModalEnd {
    Done,      // WantsEnd held and MayEnd agreed
    Hidden,    // the window was hidden by other means
    Destroyed, // the window is gone
    Quit,      // the application is quitting
};

// Asks the running modal loops to look at their end condition once control is back at their own level (after the
// event being handled, never inside a handler that pumps events); TForm asks whenever its modal result is set.
void ReconsiderModalLoops();

// Shows the window as the run says, blocks in the event loop until it ends, hides the window again (when the run
// showed it) and gives activation back. What the run's handlers (Show, WantsEnd, MayEnd) raise ends the loop and is
// raised here once the window is put back.
ModalEnd RunModalLoop(const ModalRun& run);

// Whether a modal window is open: a modal loop runs (a dialog, a message box, the effect settings window, the wait at
// the end of a progress window) or a window shows for an operation (OwnedWindow: a progress window).
bool ModalWindowOpen();

// Qt blocks the input of a window while a modal window is up, but leaves its look: part (a panel or bar of the window,
// or the window itself) is disabled meanwhile and gets back the enabled state it had once the last modal window has
// gone. The watch lives as long as window.
void DisableWhileBlocked(QWidget* window, QWidget* part);

// Keeps window (a top-level shown modelessly and without a parent window: the power-off countdown) usable and above
// whatever modal window or progress window opens while it shows: it stacks over each one the loop shows, so Qt's
// modal blocking lets it through and the window manager keeps it on top, while the keys stay with the modal window
// (a manager that activates the raised window has the activation given back); when that one goes, it returns over the
// modal window beneath, else the main form. Once is enough; a destroyed window drops out by itself.
void KeepAboveModalWindows(QWidget* window);
// Whether KeepAboveModalWindows was asked for the window.
bool KeptAboveModalWindows(const QWidget* window);
