// The one modal loop: nested modal forms stack over the window that opened them and unwind in order, Qt's own
// dialogs run in the same loop, a window shown over a modal dialog takes input, the loop sleeps while it waits, a
// handler that pumps events never ends the loop beneath it, activation (the document area's sub-window included) comes
// back to where it was when the loop began, and no control of the windows becomes a native window of its own. Clicks
// and keys go through the window system.
#include "platform/ui/ModalLoop.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Form.h"
#include "tests/platform_ui/RecordingGuard.h"
#include "tests/support/TestContext.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Runs step from inside the loop that runs next.
void Soon(std::function<void()> step)
{
    QTimer::singleShot(0, SxTest::TestContext(), std::move(step));
}

void Click(QWidget* button)
{
    QWidget* window = button->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, button->mapTo(window, button->rect().center()));
}

// A form with OK and Cancel buttons.
struct ModalLoopDialog {
    TForm form;
    TButton* ok;
    TButton* cancel;
    explicit ModalLoopDialog(QWidget* parent = nullptr) : form(parent)
    {
        form.resize(200, 80);
        ok = new TButton(&form, "确定");
        ok->setGeometry(10, 40, 75, 25);
        ok->SetModalResult(mrOk);
        cancel = new TButton(&form, "取消");
        cancel->setGeometry(90, 40, 75, 25);
        cancel->SetModalResult(mrCancel);
        cancel->SetCancel(true);
    }
};

// How often the event dispatcher wakes up during `ms` of waiting inside whatever loop runs: a loop that blocks wakes
// for the timers only, one that spins wakes thousands of times. Then runs next.
void CountWakes(int ms, int& wakes, std::function<void()> next)
{
    auto counter = std::make_shared<QMetaObject::Connection>(
        QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, SxTest::TestContext(),
                         [&wakes] { ++wakes; }));
    QTimer::singleShot(ms, SxTest::TestContext(), [counter, next = std::move(next)] {
        QObject::disconnect(*counter);
        next();
    });
}

// A main window with a document area of three sub-windows, the second one current; installed as the main form.
struct MainWithDocuments {
    QMainWindow main;
    QMdiArea* area;
    std::vector<QMdiSubWindow*> documents;
    MainWithDocuments()
    {
        main.resize(600, 400);
        area = new QMdiArea(&main);
        main.setCentralWidget(area);
        for (int i = 0; i < 3; ++i) {
            auto* text = new QWidget;
            text->setFocusPolicy(Qt::StrongFocus);
            documents.push_back(area->addSubWindow(text));
            documents.back()->resize(200, 150);
            documents.back()->show();
        }
        SetMainForm(&main);
        main.show();
        main.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&main));
        area->setActiveSubWindow(documents[1]);
        QApplication::processEvents();
        EXPECT_EQ(area->currentSubWindow(), documents[1]);
    }
    ~MainWithDocuments() { SetMainForm(nullptr); }
};

// The main window with a window kept above modal windows (as the power-off countdown is) shown over it.
struct MainWithAKeptWindow : MainWithDocuments {
    ModalLoopDialog kept;
    MainWithAKeptWindow()
    {
        StackOver(&kept.form, &main);
        kept.form.show();
        KeepAboveModalWindows(&kept.form);
    }
};

// Keeps Qt's warnings about exceptions that passed through its code while it lives.
class ExceptionWarnings {
public:
    ExceptionWarnings() : previous_(qInstallMessageHandler(Note)) { Seen().clear(); }
    ~ExceptionWarnings() { qInstallMessageHandler(previous_); }
    ExceptionWarnings(const ExceptionWarnings&) = delete;
    ExceptionWarnings& operator=(const ExceptionWarnings&) = delete;
    static std::vector<std::string>& Seen()
    {
        static std::vector<std::string> seen;
        return seen;
    }

private:
    static void Note(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        if (type != QtDebugMsg && type != QtInfoMsg && text.contains(QLatin1String("exception")))
            Seen().push_back(text.toStdString());
    }
    QtMessageHandler previous_;
};

TEST(ModalLoop, NestedFormsStackOverTheirOwnerAndUnwindInOrder)
{
    ModalLoopDialog outer;
    ModalLoopDialog inner; // made without a parent: it stacks over the window that opened it all the same
    std::vector<std::string> seen;
    TModalResult innerResult = mrNone;
    outer.ok->OnClick = [&] {
        if (!seen.empty())
            return;
        outer.form.SetModalResult(mrNone); // the first OK opens the inner form instead
        Soon([&] {
            seen.push_back(QApplication::activeModalWidget() == &inner.form ? "inner on top" : "inner not on top");
            QWindow* over = inner.form.windowHandle()->transientParent();
            seen.push_back(over == outer.form.windowHandle() ? "over outer" : "not over outer");
            Click(outer.cancel); // the outer form is blocked meanwhile
            Soon([&] {
                seen.push_back(outer.form.ModalResult() == mrNone ? "outer blocked" : "outer answered");
                Click(inner.ok);
            });
        });
        innerResult = inner.form.ShowModal();
        seen.push_back(inner.form.isVisible() ? "inner still shows" : "inner gone");
        Soon([&] {
            seen.push_back(QApplication::activeModalWidget() == &outer.form ? "outer on top again" : "outer lost");
            Click(outer.ok);
        });
    };
    Soon([&] { Click(outer.ok); });
    EXPECT_EQ(outer.form.ShowModal(), mrOk);
    EXPECT_EQ(innerResult, mrOk);
    EXPECT_EQ(seen, (std::vector<std::string>{"inner on top", "over outer", "outer blocked", "inner gone",
                                              "outer on top again"}));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(ModalLoop, QtsDialogsRunInTheLoopOverTheModalForm)
{
    struct Case {
        const char* what;
        std::function<bool()> ask; // true when answered as cancelled
    } cases[] = {
        {"a file dialog",
         [] {
             QFileDialog files(nullptr, "x");
             files.setOption(QFileDialog::DontUseNativeDialog);
             return ExecModal(files) == QDialog::Rejected;
         }},
        {"open one file", [] { return AskOpenFileName(nullptr, "x", {}, {}).isEmpty(); }},
        {"open files", [] { return AskOpenFileNames(nullptr, "x", {}, {}).isEmpty(); }},
        {"save a file", [] { return AskSaveFileName(nullptr, "x", {}, {}).isEmpty(); }},
        {"a folder", [] { return AskFolder(nullptr, "x", {}).isEmpty(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModalLoopDialog form;
        bool cancelled = false;
        bool stacked = false;
        form.ok->OnClick = [&] {
            Soon([&] {
                QWidget* files = QApplication::activeModalWidget();
                stacked = qobject_cast<QFileDialog*>(files) &&
                          files->windowHandle()->transientParent() == form.form.windowHandle();
                if (files)
                    QTest::keyClick(files->windowHandle(), Qt::Key_Escape);
            });
            cancelled = c.ask();
        };
        Soon([&] { Click(form.ok); });
        EXPECT_EQ(form.form.ShowModal(), mrOk);
        EXPECT_TRUE(cancelled);
        EXPECT_TRUE(stacked);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

// The controls of a window and of a dialog it owns that have native windows of their own: none, whatever runs over
// whom. A control with a native window of its own is painted into the window's picture but shown through its own, and
// one left with a native window takes it into the next dialog it is moved to, whose every control then gets one too.
std::vector<std::string> NativeControls(const std::vector<QWidget*>& windows)
{
    std::vector<std::string> native;
    for (QWidget* window : windows)
        for (QWidget* control : window->findChildren<QWidget*>())
            if (!control->isWindow() && control->internalWinId())
                native.push_back(std::string(control->metaObject()->className()) + " in " +
                                 window->metaObject()->className());
    return native;
}

TEST(ModalLoop, AWindowRunOverItsOwnerMakesNoControlANativeWindow)
{
    struct Case {
        const char* what;
        std::function<void(QWidget& owner, std::vector<std::string>& native)> run;
    } cases[] = {
        {"a form",
         [](QWidget& owner, std::vector<std::string>& native) {
             ModalLoopDialog dialog(&owner);
             Soon([&] {
                 native = NativeControls({&owner, &dialog.form});
                 Click(dialog.ok);
             });
             EXPECT_EQ(dialog.form.ShowModal(), mrOk);
         }},
        {"a file dialog",
         [](QWidget& owner, std::vector<std::string>& native) {
             QFileDialog files(&owner, "x");
             files.setOption(QFileDialog::DontUseNativeDialog);
             Soon([&] {
                 native = NativeControls({&owner, &files});
                 QTest::keyClick(files.windowHandle(), Qt::Key_Escape);
             });
             EXPECT_EQ(ExecModal(files), QDialog::Rejected);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget owner;
        owner.resize(300, 200);
        auto* bar = new QWidget(&owner);
        bar->setGeometry(0, 0, 300, 20);
        auto* label = new QLabel(QStringLiteral("x"), &owner);
        label->setGeometry(10, 30, 100, 20);
        owner.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
        std::vector<std::string> native{"not run"};
        c.run(owner, native);
        EXPECT_EQ(native, std::vector<std::string>{});
        EXPECT_EQ(NativeControls({&owner}), std::vector<std::string>{});
    }
}

// A window shown modelessly for an operation started from a modal dialog (a progress window) takes its clicks.
TEST(ModalLoop, AWindowShownOverAModalDialogTakesInput)
{
    ModalLoopDialog form;
    ModalLoopDialog progress; // stands in for a progress window: modeless, shown over the dialog for the operation
    bool cancelled = false;
    bool ownerDisabled = false;
    progress.cancel->OnClick = [&] { cancelled = true; };
    form.ok->OnClick = [&] {
        OwnedWindow shown;
        shown.Show(&progress.form, &form.form);
        ownerDisabled = !form.form.isEnabled();
        Click(progress.cancel);
        // The operation goes on here, pumping events; then the window goes.
        QApplication::processEvents();
        shown.End();
    };
    Soon([&] { Click(form.ok); });
    EXPECT_EQ(form.form.ShowModal(), mrOk);
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(ownerDisabled);
    EXPECT_TRUE(form.form.isEnabled());
    EXPECT_FALSE(progress.form.isVisible());
}

// A handler that the loop runs and that fails (a form's close query or its OnClose raising, a run's end condition)
// ends its loop: the failure comes out of the loop to the code that ran it, after the window is put back, and never
// passes through Qt's event loop. Out of a dialog opened by a button, it reaches that button's guard and the form of
// the button stays open. Afterwards the loop is whole: no loop is left running, and the next dialog runs as usual.
TEST(ModalLoop, AFailingHandlerEndsItsLoopAndTheFailureReachesTheCodeThatRanIt)
{
    struct Case {
        const char* what;
        std::function<void(TForm&)> arm; // makes the inner form fail when its OK is clicked
    } cases[] = {
        {"the close query fails",
         [](TForm& f) { f.OnCloseQuery = [](bool&) { throw std::runtime_error("the inner form failed"); }; }},
        {"OnClose fails", [](TForm& f) { f.OnClose = [] { throw std::runtime_error("the inner form failed"); }; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlatformUiTest::RecordingGuard guard;
        ExceptionWarnings warnings;
        ModalLoopDialog outer;
        ModalLoopDialog inner;
        c.arm(inner.form);
        int clicks = 0;
        bool outerOpenAfterTheFailure = false;
        outer.ok->OnClick = [&] {
            if (++clicks > 1)
                return;
            outer.form.SetModalResult(mrNone);
            Soon([&] {
                Click(inner.ok);
                Soon([&] {
                    outerOpenAfterTheFailure = outer.form.isVisible() && !inner.form.isVisible();
                    Click(outer.ok);
                });
            });
            inner.form.ShowModal();
        };
        Soon([&] { Click(outer.ok); });
        EXPECT_EQ(outer.form.ShowModal(), mrOk);
        EXPECT_TRUE(outerOpenAfterTheFailure);
        EXPECT_EQ(guard.failures, std::vector<std::string>{"the inner form failed"});
        EXPECT_EQ(ExceptionWarnings::Seen(), std::vector<std::string>{}) << "nothing passed through Qt's event loop";
        EXPECT_FALSE(ModalWindowOpen()) << "no loop is left running";
        EXPECT_FALSE(inner.form.InModal());
        EXPECT_EQ(inner.form.windowModality(), Qt::NonModal);

        ModalLoopDialog next;
        Soon([&] { Click(next.ok); });
        EXPECT_EQ(next.form.ShowModal(), mrOk);
        EXPECT_FALSE(ModalWindowOpen());
    }
}

// The run's own end condition and its show fail: the window and its owner are put back as they were and the failure
// comes out of RunModalLoop.
TEST(ModalLoop, AFailingRunPutsTheWindowAndItsOwnerBack)
{
    ExceptionWarnings warnings;
    ModalLoopDialog owner;
    owner.form.show();
    struct Case {
        const char* what;
        std::function<void(ModalRun&)> arm;
    } cases[] = {
        {"the end condition fails once asked",
         [](ModalRun& run) { run.WantsEnd = []() -> bool { throw std::runtime_error("the run failed"); }; }},
        {"the show fails",
         [](ModalRun& run) {
             run.Show = [w = run.Window] {
                 w->show();
                 throw std::runtime_error("the run failed");
             };
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool disableOwner : {false, true}) {
            ModalLoopDialog form;
            ModalRun run;
            run.Window = &form.form;
            run.Owner = &owner.form;
            run.DisableOwner = disableOwner;
            run.WantsEnd = [] { return false; };
            c.arm(run);
            EXPECT_THROW(RunModalLoop(run), std::runtime_error);
            EXPECT_FALSE(form.form.isVisible());
            EXPECT_EQ(form.form.windowModality(), Qt::NonModal);
            EXPECT_TRUE(owner.form.isEnabled());
            EXPECT_FALSE(ModalWindowOpen());
        }
    }
    EXPECT_EQ(ExceptionWarnings::Seen(), std::vector<std::string>{});
    ModalLoopDialog next;
    Soon([&] { Click(next.ok); });
    EXPECT_EQ(next.form.ShowModal(), mrOk);
}

// A window kept above modal windows (the power-off countdown) takes its clicks while a modal form or a progress window
// is open, stacked over each, and goes back over the main form once they have gone. Meanwhile a modal window is open.
TEST(ModalLoop, AWindowKeptAboveModalWindowsTakesClicksWhileOneIsOpen)
{
    MainWithAKeptWindow program;
    ModalLoopDialog& kept = program.kept;
    ModalLoopDialog dialog;
    ModalLoopDialog progress;
    std::vector<std::string> seen;
    dialog.ok->OnClick = [&] {
        if (!seen.empty())
            return;
        dialog.form.SetModalResult(mrNone);
        Soon([&] {
            seen.push_back(kept.form.windowHandle()->transientParent() == dialog.form.windowHandle() ? "over the dialog"
                                                                                                     : "elsewhere");
            seen.push_back(ModalWindowOpen() ? "modal open" : "none open");
            Click(kept.cancel);
            seen.push_back(kept.form.ModalResult() == mrCancel ? "clicked" : "blocked");
            kept.form.SetModalResult(mrNone);
            OwnedWindow shown;
            shown.Show(&progress.form, &dialog.form);
            seen.push_back(kept.form.windowHandle()->transientParent() == progress.form.windowHandle()
                               ? "over the progress window"
                               : "elsewhere");
            Click(kept.cancel);
            seen.push_back(kept.form.ModalResult() == mrCancel ? "clicked" : "blocked");
            shown.End();
            seen.push_back(kept.form.windowHandle()->transientParent() == dialog.form.windowHandle() ? "over the dialog"
                                                                                                     : "elsewhere");
            Click(dialog.ok);
        });
    };
    Soon([&] { Click(dialog.ok); });
    EXPECT_EQ(dialog.form.ShowModal(), mrOk);
    EXPECT_EQ(seen, (std::vector<std::string>{"over the dialog", "modal open", "clicked", "over the progress window",
                                              "clicked", "over the dialog"}));
    EXPECT_EQ(kept.form.windowHandle()->transientParent(), program.main.windowHandle());
    EXPECT_FALSE(ModalWindowOpen());
}

// A modal window or a progress window destroyed while it is up: the window kept above modal windows goes back over the
// main form however the modal phase ended, never left without an owner (a window of its own, which would keep the
// program running once the main form has closed).
TEST(ModalLoop, AWindowKeptAboveGoesBackOverTheMainFormWhenTheModalWindowIsDestroyed)
{
    MainWithAKeptWindow program;
    ModalLoopDialog& kept = program.kept;
    const auto keptOver = [&] { return kept.form.windowHandle()->transientParent(); };
    struct Case {
        const char* what;
        std::function<void(bool& wasOver)> run;
    } cases[] = {
        {"a form destroyed in its loop",
         [&](bool& wasOver) {
             auto* dialog = new ModalLoopDialog;
             Soon([&, dialog] {
                 wasOver = keptOver() == dialog->form.windowHandle();
                 delete dialog;
             });
             EXPECT_EQ(dialog->form.ShowModal(), mrCancel);
         }},
        {"a window of a modal run destroyed in its loop",
         [&](bool& wasOver) {
             auto* window = new QWidget;
             window->resize(100, 50);
             Soon([&, window] {
                 wasOver = keptOver() == window->windowHandle();
                 delete window;
             });
             ModalRun run;
             run.Window = window;
             run.WantsEnd = [] { return false; };
             EXPECT_EQ(RunModalLoop(run), ModalEnd::Destroyed);
         }},
        {"a progress window destroyed while shown",
         [&](bool& wasOver) {
             auto* progress = new ModalLoopDialog;
             OwnedWindow shown;
             shown.Show(&progress->form, &program.main);
             wasOver = keptOver() == progress->form.windowHandle();
             delete progress;
             shown.End();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool wasOver = false;
        c.run(wasOver);
        EXPECT_TRUE(wasOver) << "the kept window stood over the modal window while it was up";
        EXPECT_EQ(keptOver(), program.main.windowHandle()) << "back over the main form";
        EXPECT_FALSE(ModalWindowOpen());
        EXPECT_TRUE(program.main.isEnabled());
    }
}

TEST(ModalLoop, TheLoopSleepsWhileItWaits)
{
    ModalLoopDialog form;
    int wakes = 0;
    Soon([&] { CountWakes(300, wakes, [&] { Click(form.ok); }); });
    EXPECT_EQ(form.form.ShowModal(), mrOk);
    EXPECT_LT(wakes, 100);

    // The wait of a window that already shows (the end of a progress window) sleeps the same.
    ModalLoopDialog owner;
    owner.form.show();
    ModalLoopDialog shown;
    shown.form.show();
    wakes = 0;
    Soon([&] { CountWakes(300, wakes, [&] { Click(shown.ok); }); });
    ModalRun run;
    run.Window = &shown.form;
    run.Owner = &owner.form;
    run.DisableOwner = true;
    bool ownerDisabled = false;
    run.WantsEnd = [&] {
        ownerDisabled = !owner.form.isEnabled();
        return shown.form.ModalResult() != mrNone;
    };
    EXPECT_EQ(RunModalLoop(run), ModalEnd::Done);
    EXPECT_LT(wakes, 100);
    EXPECT_TRUE(ownerDisabled);
    EXPECT_TRUE(owner.form.isEnabled());
    EXPECT_TRUE(shown.form.isVisible()) << "a window the loop did not show stays for its owner to close";
}

// A handler may hide its own modal form and pump events meanwhile (a minimised batch run): the loop goes on.
TEST(ModalLoop, AHandlerThatPumpsEventsNeverEndsTheLoopBeneathIt)
{
    ModalLoopDialog form;
    int clicks = 0;
    form.ok->OnClick = [&] {
        if (++clicks > 1)
            return;
        form.form.SetModalResult(mrNone);
        form.form.hide();
        for (int i = 0; i < 20; ++i)
            QApplication::processEvents();
        form.form.show();
        Soon([&] { Click(form.ok); });
    };
    Soon([&] { Click(form.ok); });
    EXPECT_EQ(form.form.ShowModal(), mrOk);
    EXPECT_EQ(clicks, 2);
}

TEST(ModalLoop, ActivationComesBackToTheSameDocument)
{
    MainWithDocuments program;
    struct Case {
        const char* what;
        std::function<void()> run;
    } cases[] = {
        {"form, OK",
         [&] {
             ModalLoopDialog d(&program.main);
             Soon([&] { Click(d.ok); });
             d.form.ShowModal();
         }},
        {"form, Cancel",
         [&] {
             ModalLoopDialog d;
             Soon([&] { QTest::keyClick(d.form.windowHandle(), Qt::Key_Escape); });
             d.form.ShowModal();
         }},
        {"message box",
         [&] {
             Soon([] { QTest::keyClick(QApplication::activeModalWidget()->windowHandle(), Qt::Key_Escape); });
             MessageDlg("x", mtConfirmation, mbYesNoCancel);
         }},
        {"progress window over the main window",
         [&] {
             ModalLoopDialog progress;
             OwnedWindow shown;
             shown.Show(&progress.form, &program.main);
             QApplication::processEvents();
             shown.End();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.run();
        QApplication::processEvents();
        EXPECT_EQ(QApplication::activeWindow(), &program.main);
        EXPECT_EQ(program.area->currentSubWindow(), program.documents[1]);
        EXPECT_TRUE(program.main.isEnabled());
    }
}

// What a dialog gives the keys back to depends on the window that had them when it opened: a tool window of the main
// window (as the control window is) hands them to the main window, where the user's documents are; a window of its own
// and a tool window that belongs to no window get them back themselves.
TEST(ModalLoop, ActivationComesBackToTheWindowAToolWindowBelongsTo)
{
    MainWithDocuments program;
    QWidget tool(&program.main, Qt::Tool);
    QWidget own;
    QWidget ownTool(nullptr, Qt::Tool);
    struct Case {
        const char* what;
        QWidget* active;
        QWidget* back;
    } cases[] = {
        {"a tool window of the main window", &tool, &program.main},
        {"a window of its own", &own, &own},
        {"a tool window of no window", &ownTool, &ownTool},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.active->resize(150, 100);
        c.active->show();
        c.active->activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == c.active; }));
        for (const bool progress : {false, true}) {
            SCOPED_TRACE(progress ? "progress window over the main window" : "message box");
            if (progress) {
                ModalLoopDialog window;
                OwnedWindow shown;
                shown.Show(&window.form, &program.main);
                EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &window.form; }));
                shown.End();
            } else {
                Soon([] { QTest::keyClick(QApplication::activeModalWidget()->windowHandle(), Qt::Key_Escape); });
                MessageDlg("x", mtConfirmation, mbYesNoCancel);
            }
            EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == c.back; }));
            EXPECT_EQ(program.area->currentSubWindow(), program.documents[1]);
        }
        c.active->hide();
    }
}

} // namespace

// A late activation of the window beneath (a document shown just before, a click on it under a window manager) does
// not leave the keys with a window the dialog blocks: the activation goes back to the dialog.
TEST(ModalLoop, TheBlockedOwnerNeverKeepsTheActivation)
{
    MainWithDocuments program;
    ModalLoopDialog dialog(&program.main);
    bool dialogActive = false;
    Soon([&] {
        EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog.form));
        program.main.activateWindow();
        // The activation comes back through the event loop; a loaded machine may take a while to deliver it.
        dialogActive = QTest::qWaitFor([&] { return QApplication::activeWindow() == &dialog.form; }, 5000);
        Click(dialog.cancel);
    });
    EXPECT_EQ(dialog.form.ShowModal(), mrCancel);
    EXPECT_TRUE(dialogActive);
}

// A window run modelessly over its owner (an effect's settings window), its run started from the handler of an event as
// every command is: however the window goes without a result (the window manager's close, Escape with no Cancel
// button, hidden, destroyed), the loop ends and the owner is enabled again. Ended by a button, it ends as before.
TEST(ModalLoop, ARunOverADisabledOwnerEndsHoweverItsWindowGoes)
{
    QWidget owner;
    owner.resize(300, 200);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    struct Case {
        const char* what;
        std::function<void(TForm*)> close;
        ModalEnd end;
    } cases[] = {
        {"the close request", [](TForm* w) { w->close(); }, ModalEnd::Hidden},
        {"Escape without a Cancel button", [](TForm* w) { QTest::keyClick(w->windowHandle(), Qt::Key_Escape); },
         ModalEnd::Hidden},
        {"hidden", [](TForm* w) { w->hide(); }, ModalEnd::Hidden},
        {"destroyed", [](TForm* w) { delete w; }, ModalEnd::Destroyed},
        {"a button", [](TForm* w) { w->SetModalResult(mrOk); }, ModalEnd::Done},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* window = new TForm(&owner);
        window->resize(200, 80);
        QPointer<TForm> alive(window);
        bool ownerDisabled = false;
        std::optional<ModalEnd> end;
        Soon([&] {
            ModalRun run;
            run.Window = window;
            run.Owner = &owner;
            run.DisableOwner = true;
            run.WantsEnd = [window] { return window->ModalResult() != mrNone; };
            Soon([&] {
                ownerDisabled = !owner.isEnabled();
                c.close(window);
            });
            end = RunModalLoop(run);
        });
        // A loop that missed its window's going is ended here (a failure bound, never reached when it did not).
        bool stuck = false;
        QObject bound;
        QTimer::singleShot(10000, &bound, [&] {
            stuck = true;
            if (alive)
                alive->SetModalResult(mrCancel);
            ReconsiderModalLoops();
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return end.has_value(); }, 20000));
        EXPECT_FALSE(stuck) << "the loop ended by itself";
        EXPECT_EQ(end, c.end);
        EXPECT_TRUE(ownerDisabled);
        EXPECT_TRUE(owner.isEnabled()) << "the owner is enabled again";
        EXPECT_FALSE(ModalWindowOpen());
        delete alive.data();
    }
}
