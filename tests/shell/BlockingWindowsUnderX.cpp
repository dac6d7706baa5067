// The windows that run their own loop over the main window and disable it meanwhile (an effect's settings window, the
// batch progress window while its run goes on and while it waits for its OK), under a real X server with a window
// manager (openbox, or the one SX_WINDOW_MANAGER names), closed each way a user closes them: Escape, their button, Alt+F4
// and the close box (the window manager's close request, asked for as a task bar or pager asks). Each time the window
// goes, and at start, the main window and its menu bar are enabled, the X server gives the main window the keys and
// Ctrl+O, typed, brings up the Open dialog.
#include "ModalFixtures.h"
#include "ShellFixtures.h"
#include "UnderX.h"
#include "XFrames.h"
#include "XKeys.h"

#include "platform/ui/Idle.h"
#include "platform/ui/ModalLoop.h"
#include "tests/support/TestSupport.h"
#include "tools/batch/FormBatchProgress.h"
#include "tools/chains/FormEffect.h"

#include <QApplication>
#include <QWindow>
#include <QGuiApplication>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <xcb/xcb.h>

namespace {

enum class Way { Escape, Button, AltF4, CloseBox };

struct WayCase {
    const char* what;
    Way way;
};

constexpr WayCase kWays[] = {
    {"Escape", Way::Escape},
    {"its button", Way::Button},
    {"Alt+F4", Way::AltF4},
    {"the close box", Way::CloseBox},
};

// Asks the window manager to close the window, as a task bar or a pager does (_NET_CLOSE_WINDOW to the root window,
// from a pager): the manager decides and sends the window its close request, as for a click on the close box.
bool AskWindowManagerToClose(const QWidget* window)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return false;
    static const char name[] = "_NET_CLOSE_WINDOW";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
    if (!atom)
        return false;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = static_cast<xcb_window_t>(window->winId());
    event.type = atom->atom;
    event.data.data32[0] = XCB_CURRENT_TIME;
    event.data.data32[1] = 2; // a pager
    free(atom);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(connection);
    return true;
}

// Whether the window manager has made the window the active one (_NET_ACTIVE_WINDOW on the root window): keys typed
// then reach it, whatever Qt has heard so far.
bool ActiveForTheManager(const QWidget* window)
{
    const std::string said = XFrames::FirstLine("xprop -root -notype _NET_ACTIVE_WINDOW");
    const size_t hash = said.find('#');
    return hash != std::string::npos && std::strtoul(said.c_str() + hash + 1, nullptr, 16) == window->winId();
}

// Closes the window the way the case says; button is the window's own (Cancel, or OK once it waits for it).
bool CloseBy(Way way, QWidget* window, QWidget* button)
{
    // The manager has placed the window by then too: a click lands where the window is.
    if (way != Way::CloseBox) {
        EXPECT_TRUE(QTest::qWaitFor([window] { return ActiveForTheManager(window); }, 20000))
            << "the window manager made the window active";
    }
    switch (way) {
    case Way::Escape:
        return UnderX::Type("Escape");
    case Way::Button:
        return UnderX::ClickAt(button, button->rect().center());
    case Way::AltF4:
        return UnderX::Type("alt+F4");
    case Way::CloseBox:
        return AskWindowManagerToClose(window);
    }
    return false;
}

// Runs act once window() answers a window that is active and shows, from inside whatever loop runs then; a loop the
// closing leaves running is ended after a while (a failure bound, never reached when the window goes), so that the
// test goes on and says so.
class WhenActive {
public:
    WhenActive(std::function<QWidget*()> window, std::function<void(QWidget*)> act, std::function<void(QWidget*)> end)
    {
        QObject::connect(&poll_, &QTimer::timeout, &poll_, [this, window, act, end] {
            QWidget* w = window();
            if (!w || !w->isVisible() || !w->isActiveWindow())
                return;
            poll_.stop();
            acted_ = true;
            act(w);
            QTimer::singleShot(20000, w, [this, w, end] {
                stuck_ = true;
                end(w);
            });
        });
        poll_.start(10);
    }
    bool Acted() const { return acted_; }
    // Whether the loop had to be ended by the test.
    bool Stuck() const { return stuck_; }

private:
    QTimer poll_;
    bool acted_ = false;
    bool stuck_ = false;
};

// Runs the command as the program does, from inside the handler of an event (a key, a menu's click): the loop the
// command runs is then nested in that handler, where it must see the window go as well as from the top level.
void RunAsFromAMenu(const std::function<void()>& command)
{
    bool done = false;
    QObject context;
    QTimer::singleShot(0, &context, [&] {
        command();
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 120000)) << "the command ended";
}

TEffectWrapper* ShownSettingsWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* wrapper = qobject_cast<TEffectWrapper*>(w); wrapper && wrapper->isVisible())
            return wrapper;
    return nullptr;
}

// The main window takes the keys again: it becomes active, its menu bar is enabled and Ctrl+O, typed, brings up the
// Open dialog (closed again here).
void ExpectTheProgramTakesCtrlO(ShellTest::MainProgram& program, const char* what)
{
    SCOPED_TRACE(what);
    EXPECT_TRUE(program.form->isEnabled());
    EXPECT_TRUE(program.form->menuBar()->isEnabled());
    EXPECT_FALSE(ModalWindowOpen());
    ASSERT_TRUE(QTest::qWaitForWindowActive(program.form.get(), 20000)) << "the main window is active again";
    ASSERT_TRUE(QTest::qWaitFor([&] { return XKeys::KeysReach(program.form.get()); }, 20000))
        << "the X server gives the main window the keys (its input focus: "
        << XFrames::FirstLine("xdotool getwindowfocus -f") << "; the program's windows: " << XKeys::ProgramWindows() << ")";
    bool opened = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        poll.stop();
        opened = true;
        dialog->reject();
    });
    poll.start(10);
    ASSERT_TRUE(UnderX::Type("ctrl+o"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return opened && !QApplication::activeModalWidget(); }, 20000))
        << "Ctrl+O brought up the Open dialog";
}

} // namespace

// One start of the program per window manager, every window closed each way in it.
TEST(BlockingWindowsUnderX, EveryWayOfClosingGivesTheProgramBack)
{
    if (!UnderX::WindowManagerRuns())
        GTEST_SKIP() << UnderX::NoWindowManager();
    ShellTest::MainWithASound program("blocking-under-x.wav", QSize(700, 500));
    ASSERT_NE(program.view, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(program.form.get(), 20000));
    // At start, the control window shown beside it, the main window takes the keys.
    ExpectTheProgramTakesCtrlO(program, "at start");

    for (const WayCase& c : kWays) {
        SCOPED_TRACE(std::string("回声, closed by ") + c.what);
        WhenActive close([] { return static_cast<QWidget*>(ShownSettingsWindow()); },
                         [&](QWidget* w) { EXPECT_TRUE(CloseBy(c.way, w, static_cast<TEffectWrapper*>(w)->ButtonCancel)); },
                         [](QWidget* w) { static_cast<TForm*>(w)->SetModalResult(mrCancel); });
        RunAsFromAMenu([&] { program.Action("EffectEcho")->trigger(); });
        EXPECT_TRUE(close.Acted());
        EXPECT_FALSE(close.Stuck()) << "the window's loop ended when it was closed";
        EXPECT_EQ(program.view->Sound().UndoCount(), 0u) << "nothing was applied";
        ExpectTheProgramTakesCtrlO(program, "after 回声");
    }

    for (const WayCase& c : kWays) {
        SCOPED_TRACE(std::string("batch progress while it runs, closed by ") + c.what);
        BatchProgress progress(program.form.get(), QStringLiteral("批处理"), 2);
        ASSERT_TRUE(QTest::qWaitForWindowActive(progress.Form(), 20000));
        EXPECT_FALSE(program.form->isEnabled()) << "the main window is disabled while the run goes on";
        EXPECT_TRUE(CloseBy(c.way, progress.Form(), progress->Cancel));
        // The run looks at its Cancel between its steps and ends.
        EXPECT_TRUE(QTest::qWaitFor([&] { return progress->Cancelled(); }, 30000)) << "the run was cancelled";
    }
    ExpectTheProgramTakesCtrlO(program, "after the runs");

    for (const WayCase& c : kWays) {
        SCOPED_TRACE(std::string("batch progress waiting for its OK, closed by ") + c.what);
        {
            BatchProgress progress(program.form.get(), QStringLiteral("批处理"), 1);
            TBatchProgressForm* form = progress.Form();
            WhenActive close([form] { return form->Ok->isVisible() ? static_cast<QWidget*>(form) : nullptr; },
                             [&](QWidget* w) { EXPECT_TRUE(CloseBy(c.way, w, form->Ok)); },
                             [](QWidget* w) { static_cast<TForm*>(w)->SetModalResult(mrOk); });
            RunAsFromAMenu([&] { progress->Finish(1, true); });
            EXPECT_TRUE(close.Acted());
            EXPECT_FALSE(close.Stuck()) << "the wait for OK ended when the window was closed";
        }
        ExpectTheProgramTakesCtrlO(program, "after the wait");
    }
}
