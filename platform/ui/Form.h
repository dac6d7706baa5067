// Forms and buttons with the class library's modal rules. A form closes from its modal loop only when
// its ModalResult is non-zero and CloseQuery agrees; a button with a modal result sets the form's result
// before its OnClick runs, so OnClick may take it back. Escape, reject() and the close box give Cancel. A form
// shown as a window starts with the focus in its first text field in tab order, unless it put the focus somewhere
// itself before or in its show notification.
#pragma once

#include "platform/ui/Types.h"

#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QTabWidget;

enum TPosition { poDesigned, poMainFormCenter, poScreenCenter };

class TForm : public QDialog {
    Q_OBJECT
public:
    explicit TForm(QWidget* parent = nullptr);
    ~TForm() override;

    TModalResult ModalResult() const { return modalResult_; }
    // Inside ShowModal a non-zero result ends the loop once the current event is handled and CloseQuery
    // agrees; a refused close sets the result back to none.
    void SetModalResult(TModalResult result);
    // Shows the form modally in the program's one modal loop (ModalLoop.h), stacked over the window that opened it,
    // and answers the result it closed with (never 0). A close query or OnClose that fails closes the form, and the
    // failure is raised from here.
    TModalResult ShowModal();
    bool InModal() const { return inModal_; }
    // Modal: ModalResult becomes Cancel. Not modal: hides the form when CloseQuery agrees.
    void Close();

    // Answers whether the form may close; the default asks OnCloseQuery.
    virtual bool CloseQuery();
    // The show notification: the default runs OnShow.
    virtual void DoShow();

    std::function<void(bool& canClose)> OnCloseQuery;
    std::function<void()> OnShow;
    std::function<void()> OnClose;

    TPosition Position = poDesigned;
    // Resizes the client area at once, also while hidden (forms with anchored controls follow at once).
    virtual void SetClientSize(int width, int height);
    void SetStayOnTop(bool on);
    bool StayOnTop() const;
    // Whether its texts are fitted when it shows (TextFit.h); a window that is never drawn has no reader for them.
    void SetFitsTexts(bool on) { fitsTexts_ = on; }
    bool FitsTexts() const { return fitsTexts_; }

    void accept() override { done(mrOk); }
    void reject() override;
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool TryClose();
    // A window that has not put its focus anywhere starts in its first text field in tab order, when it has one.
    void StartFocus();

    TModalResult modalResult_ = mrNone;
    bool inModal_ = false;
    bool positioned_ = false;
    bool fitsTexts_ = true;
};

class TButton : public QPushButton {
    Q_OBJECT
public:
    explicit TButton(QWidget* parent = nullptr, const QString& caption = {});

    TModalResult ModalResult() const { return modalResult_; }
    void SetModalResult(TModalResult result) { modalResult_ = result; }
    // The Cancel button is the one Escape clicks.
    bool Cancel() const { return cancel_; }
    void SetCancel(bool on) { cancel_ = on; }

    std::function<void()> OnClick;
    // Called on every click: sets the parent form's ModalResult (when this button has one), then OnClick.
    virtual void Click();

private:
    TModalResult modalResult_ = mrNone;
    bool cancel_ = false;
};

// The form that holds control (the control itself when it is one), or null.
TForm* GetParentForm(QWidget* control);

// Child controls in the class library's control order: order of creation, where raising a control moves
// it to the end as bringing it to the front does there. Windows are left out.
std::vector<QWidget*> ControlChildren(QWidget* control);
// Depth first over the tree below control (control itself not included); visit answers whether to
// descend into a child.
void WalkControls(QWidget* control, const std::function<bool(QWidget*)>& visit);

// The first control of the window's tab order that Tab reaches and that takes typing (a line, a number box, a
// drop-down list that takes typing, a text box); null when there is none. A form starts there.
QWidget* FirstTextField(QWidget* window);

// Handles the pending events once and returns.
void ProcessMessages();

// The application's main form (set by the shell), the active form and whether the application is active.
void SetMainForm(QWidget* form);
QWidget* MainForm();
QWidget* ActiveForm();
bool ApplicationActive();

// Whether the windows shown reach a screen someone looks at: not on Qt's offscreen or minimal platform, where nothing
// shows and no one can click. SetOnAScreen gives the answer instead of the platform (tests), nullopt goes back to it.
bool OnAScreen();
void SetOnAScreen(std::optional<bool> answer);

// Disables an owner window (or a part of one) and puts back exactly the enabled state it had of its own, once; safe
// when the owner is destroyed in between. A part disabled only with its parent meanwhile follows the parent again.
class OwnerDisabler {
public:
    OwnerDisabler() = default;
    ~OwnerDisabler() { Restore(); }
    OwnerDisabler(const OwnerDisabler&) = delete;
    OwnerDisabler& operator=(const OwnerDisabler&) = delete;

    void Disable(QWidget* owner);
    void Restore();
    QWidget* Owner() const { return owner_; }
    bool Active() const { return active_; }

private:
    QPointer<QWidget> owner_;
    bool wasEnabled_ = true;
    bool active_ = false;
};

// A window that blocks the others must never open under a window that stays on top (the control window, a progress
// window), nor go beneath one clicked while it shows: it would block the program while partly hidden. Once installed
// (the shell does so at start-up), every modal window, and every window marked with SetBlocksOthers, shown while such
// a window is visible stays on top itself until it is hidden again, and the windows that stay on top of their own
// meanwhile give that up (those kept above modal windows and those stacked over it aside), so the blocking window
// stands above all of them whichever was active or is clicked; once it is hidden they stay on top again, and their
// owners keep the states they had (under X a window manager may carry an owner into its transient's layer). This covers
// the program's forms and boxes, Qt's own dialogs and the windows the modal loop runs modelessly alike. Installing
// twice installs once.
void KeepModalWindowsAboveStayOnTop();
// Marks a window that is not modal as one that blocks the others while it shows (the modal loop marks the windows it
// runs over an owner it disables: effect windows, progress windows). Marked before it shows, unmarked once hidden.
void SetBlocksOthers(QWidget* window, bool on);

// A tool window that belongs to its parent widget's window (the control window of the main window) minimises with
// that window and comes back with it, under every window manager: some leave a tool window on the screen, over other
// programs, while its owner is minimised. The tool window keeps its own state otherwise (maximised, its place), and
// one the user minimised on its own stays so. The watch lives as long as the tool window. Main thread only.
void MinimizeWithOwner(QWidget* tool);

// Ctrl+Tab and Ctrl+Shift+Tab turn the pages of sheet from whatever has the focus on them. Qt's drop-down lists take
// the tab character of Ctrl+Tab for a letter to search their items for, so the pages would stop turning at the first
// page whose focus lands on one.
void TurnPagesWithCtrlTab(QTabWidget* sheet);

// The help jump: the shell installs the handler that opens a topic; without one nothing opens.
void SetHelpHandler(std::function<void(const std::string& topic)> handler);
bool HelpJump(const std::string& topic);
