// The modal loop under a real X server with a window manager (openbox, which the test starts under xvfb-run), with the
// real pointer and keyboard (xdotool), as a user meets it:
// - three sound windows, the second made active by a click on its title bar; an effect whose run is long enough to
//   show its progress window, its dialog answered with the key a user types. Once everything has gone, the second
//   sound is still the active one (the status bar shows its format) and Ctrl+Z, typed, undoes the effect on it;
// - the power-off countdown stays on top of a dialog opened while it runs, and its Cancel takes a real click; a dialog
//   destroyed while its loop runs gives it back its place over the main window.
#include "ModalFixtures.h"
#include "ShellFixtures.h"
#include "UnderX.h"
#include "XFrames.h"
#include "XKeys.h"

#include "components/FormProgress.h"
#include "platform/ui/Idle.h"
#include "platform/ui/ModalLoop.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ToolOracle.h"
#include "tools/chains/FormEffect.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

TEffectWrapper* ActiveSettingsWindow()
{
    return qobject_cast<TEffectWrapper*>(QApplication::activeWindow());
}

// Types keys into the effect's settings window once it is the active window, from inside the loop the command runs.
void TypeIntoTheSettingsWindow(const std::string& keys, QObject* context, bool& typed)
{
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [poll, keys, context, &typed] {
        if (ActiveSettingsWindow()) {
            typed = UnderX::Type(keys);
            return;
        }
        QTimer::singleShot(10, context, *poll);
    };
    QTimer::singleShot(0, context, *poll);
}

} // namespace

TEST(ModalLoopUnderX, CtrlZUndoesAnEffectWithAProgressWindowOnTheSoundThatWasActive)
{
    if (!UnderX::WindowManagerRuns())
        GTEST_SKIP() << UnderX::NoWindowManager();

    ShellTest::MainProgram program(QSize(1000, 700));
    ShellTest::ThreeSounds sounds(program, "under-x-");
    ASSERT_TRUE(sounds.Ready());
    TWaveView* const second = sounds.views[1];
    const auto secondIsActive = [&] { return sounds.SecondIsActive(); };

    ASSERT_TRUE(UnderX::ClickAt(program.form.get(), sounds.SecondsTitle()));
    ASSERT_TRUE(QTest::qWaitFor(secondIsActive, 10000));
    sounds.SelectAllOfTheSecond();
    TAction* fadeIn = program.Action("EffectFadeIn");
    ASSERT_TRUE(fadeIn->isEnabled());

    // As in a long run, the window manager activates the progress window before the run ends: the run, which
    // handles events as it goes, waits here until it has.
    bool progressActive = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<TProgressForm*>(w) && w->isVisible() && !progressActive)
                progressActive = QTest::qWaitForWindowActive(w, 10000);
    });
    watch.start(1);
    bool typed = false;
    TypeIntoTheSettingsWindow("Return", &watch, typed);
    fadeIn->trigger();
    EXPECT_TRUE(typed);
    EXPECT_TRUE(progressActive) << "the run showed its progress window";
    ASSERT_EQ(second->Sound().UndoCount(), 1u) << "the fade went to the second sound";

    EXPECT_TRUE(QTest::qWaitFor(secondIsActive, 10000))
        << "the status bar shows " << sounds.status->PanelText(2).toStdString();
    // What the idle pass does in the program: Undo names the fade.
    program.form->UpdateActions();
    EXPECT_TRUE(program.Action("EditUndo")->isEnabled());
    // Typed once the X server sends the keys to the main window: on a busy machine the manager may name it active
    // before it has the input focus, and keys typed then reach no window of the program.
    ASSERT_TRUE(QTest::qWaitFor([&] { return XKeys::KeysReach(program.form.get()); }, 10000))
        << "the keys never came back to the main window; the program's windows: " << XKeys::ProgramWindows();
    ASSERT_TRUE(UnderX::Type("ctrl+z"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return second->Sound().UndoCount() == 0; }, 10000)) << "Ctrl+Z undid the fade";
    for (TWaveView* view : sounds.views)
        EXPECT_EQ(view->Sound().UndoCount(), 0u);
}

namespace {

// A countdown clock whose time stands still: after its first step the countdown looks on and never ends by itself.
class StillClock : public CountdownClock {
public:
    StillClock() : previous_(SetCountdownClock(this)) {}
    ~StillClock() override { SetCountdownClock(previous_); }
    int64_t NowMs() override { return 0; }
    void After(int ms, QObject* context, std::function<void()> tick) override
    {
        QTimer::singleShot(ms, context, std::move(tick));
    }

private:
    CountdownClock* previous_;
};

// The shown window of the type; null for none.
template <typename Window>
Window* Visible()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* form = qobject_cast<Window*>(w); form && form->isVisible())
            return form;
    return nullptr;
}

TShutdownForm* VisibleCountdown()
{
    return Visible<TShutdownForm>();
}

// The native window that shows for the widget: the widget's own id may still name one Qt has replaced since.
unsigned long XWindow(const QWidget* window)
{
    return window->windowHandle() ? static_cast<unsigned long>(window->windowHandle()->winId()) : 0;
}

// The first window a window property names (the number after its '#'); 0 for none. A property may name more than
// one: xfwm4's _NET_ACTIVE_WINDOW adds a second, 0, after the active window.
unsigned long WindowNamed(const std::string& said)
{
    const size_t hash = said.find('#');
    return hash == std::string::npos ? 0 : std::strtoul(said.c_str() + hash + 1, nullptr, 16);
}

// Whether the window shows whole: no window the window manager stacks over it (as the X server stacks their frames)
// covers any of its frame. The manager's own list says what it means to do, not always what shows.
bool Uncovered(const QWidget* window)
{
    const std::vector<unsigned long> stacking = XFrames::Stacking();
    const auto at = std::find(stacking.begin(), stacking.end(), XWindow(window));
    const std::optional<XFrames::Rect> frame = XFrames::FrameOf(std::to_string(XWindow(window)));
    return at != stacking.end() && frame && std::none_of(at + 1, stacking.end(), [&](unsigned long over) {
               const std::optional<XFrames::Rect> above = XFrames::FrameOf(std::to_string(over));
               return above && XFrames::Overlap(*above, *frame);
           });
}

// Whether the window manager has framed the window and made it the active one, and the X server has it where Qt
// put it last (the program places a dialog as it shows, and a click aimed before the move lands beside it): then a
// click or a key reaches it.
bool ReadyForTheUser(const QWidget* window)
{
    return XFrames::Framed(std::to_string(XWindow(window))) &&
           WindowNamed(XFrames::FirstLine("xprop -root -notype _NET_ACTIVE_WINDOW")) == XWindow(window) &&
           UnderX::OnScreen(window, QPoint(0, 0)) == window->geometry().topLeft();
}

// The window the window manager is told owns the window (WM_TRANSIENT_FOR); 0 for none.
unsigned long WindowManagerOwner(const QWidget* window)
{
    return WindowNamed(XFrames::FirstLine("xprop -id " + std::to_string(XWindow(window)) + " WM_TRANSIENT_FOR"));
}

// The window manager's view, for a failure's message: its stack, the active window and what the pointer is over.
std::string WhatTheManagerShows()
{
    std::string stacked = "X stacking, bottom to top:";
    for (const unsigned long id : XFrames::Stacking()) {
        char hex[24];
        std::snprintf(hex, sizeof hex, " 0x%lx", id);
        stacked += hex;
    }
    return stacked + "; " + XFrames::FirstLine("xprop -root -notype _NET_CLIENT_LIST_STACKING") + "; " +
           XFrames::FirstLine("xprop -root -notype _NET_ACTIVE_WINDOW") + "; pointer " +
           XFrames::FirstLine("xdotool getmouselocation");
}

// A click on the window's title bar, half way down the frame's top, as the window manager set it.
bool ClickTheTitleBar(const QWidget* window)
{
    const std::string extents = XFrames::FirstLine("xprop -id " + std::to_string(XWindow(window)) + " _NET_FRAME_EXTENTS");
    int left = 0, right = 0, top = 0;
    if (const size_t eq = extents.find('='); eq != std::string::npos)
        std::sscanf(extents.c_str() + eq + 1, " %d, %d, %d", &left, &right, &top);
    return UnderX::ClickAt(window, QPoint(window->width() / 2, -std::max(top / 2, 1)));
}

// Why a countdown case cannot show under the window manager the test runs under; empty where it can. Each names what
// that manager does with the program's requests where the others do as asked.
std::string CountdownCaseSkipped(bool overAnOpenDialog)
{
    const std::string manager = XFrames::ManagerName();
    if (overAnOpenDialog && manager == "icewm")
        return "icewm takes the countdown's raise over the dialog into its own list (_NET_CLIENT_LIST_STACKING has "
               "the countdown on top) but leaves the dialog's frame over the countdown's on the X server, asked by a "
               "configure request, _NET_RESTACK_WINDOW or Above the dialog named as sibling alike, and raised again "
               "once the dialog is active";
    return {};
}

// Whether a key typed now reaches the window: the X server gives it the keys. Shift, which no window of the program
// acts on alone.
bool TypedKeyReaches(const QWidget* window)
{
    struct Receiver : QObject {
        const QWidget* window = nullptr;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (auto* widget = qobject_cast<QWidget*>(watched); widget && event->type() == QEvent::KeyPress &&
                                                              static_cast<QKeyEvent*>(event)->key() == Qt::Key_Shift)
                window = widget->window();
            return false;
        }
    } receiver;
    qApp->installEventFilter(&receiver);
    const bool typed = UnderX::Type("shift") && QTest::qWaitFor([&] { return receiver.window != nullptr; }, 10000);
    qApp->removeEventFilter(&receiver);
    return typed && receiver.window == window;
}

// What Qt makes of the countdown, for a failure's message: whether a modal window blocks it, and which.
std::string WhatQtShows(const QWidget* countdown)
{
    if (!countdown)
        return "the countdown is gone";
    const QWidget* modal = QApplication::activeModalWidget();
    return std::string("modal window ") + (modal ? modal->metaObject()->className() : "none") + ", countdown " +
           (countdown->testAttribute(Qt::WA_UnderMouse) ? "under the pointer" : "not under the pointer") +
           ", active window " +
           (QApplication::activeWindow() ? QApplication::activeWindow()->metaObject()->className() : "none") +
           ", mouse grabber " + (QWidget::mouseGrabber() ? QWidget::mouseGrabber()->metaObject()->className() : "none");
}

// The window and the windows it sits in up to the root's child (a window manager's frame).
std::vector<unsigned long> WindowAndFrames(unsigned long window)
{
    std::vector<unsigned long> windows;
    for (int depth = 0; window && depth < 4; ++depth) {
        windows.push_back(window);
        const std::string tree = SxTest::Output("xwininfo -tree -id " + std::to_string(window) + " 2>/dev/null");
        const std::string root = "Root window id: ", parent = "Parent window id: ";
        const size_t r = tree.find(root), p = tree.find(parent);
        if (r == std::string::npos || p == std::string::npos)
            break;
        const unsigned long up = std::strtoul(tree.c_str() + p + parent.size(), nullptr, 16);
        if (up == std::strtoul(tree.c_str() + r + root.size(), nullptr, 16))
            break;
        window = up;
    }
    return windows;
}

// Moves the real pointer onto the widget and answers whether the X server has it over the widget's window (or the
// frame around it) there: a window manager still busy with a click on a title bar holds the pointer meanwhile, and
// a click sent then would reach it instead.
bool PointerOnto(QWidget* widget)
{
    const QPoint at = UnderX::OnScreen(widget, widget->rect().center());
    if (!SxTest::Shell("xdotool mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y())))
        return false;
    const std::vector<unsigned long> windows = WindowAndFrames(XWindow(widget->window()));
    return QTest::qWaitFor(
        [&] {
            const std::string said = XFrames::FirstLine("xdotool getmouselocation");
            const size_t at = said.find("window:");
            return at != std::string::npos &&
                   std::find(windows.begin(), windows.end(), std::strtoul(said.c_str() + at + 7, nullptr, 10)) !=
                       windows.end();
        },
        20000);
}

} // namespace

// The program's settings for modal windows (they stay on top while a window that does shows, as the countdown does);
// the countdown running, a dialog opened by its own road: the countdown is the topmost window, also once the dialog has
// been clicked, and a real click on its Cancel ends it, while the dialog stays open. Then the dialog closes and
// nothing was powered off.
TEST(ModalLoopUnderX, TheCountdownStaysOnTopOfADialogAndItsCancelTakesARealClick)
{
    if (!UnderX::WindowManagerRuns())
        GTEST_SKIP() << UnderX::NoWindowManager();
    if (const std::string why = CountdownCaseSkipped(true); !why.empty())
        GTEST_SKIP() << why;
    KeepModalWindowsAboveStayOnTop();
    ShellTest::MainWithASound program("under-x-countdown.wav", QSize(1000, 700));
    ASSERT_NE(program.view, nullptr);

    struct Road {
        const char* what;
        const char* action;
        std::function<QWidget*()> shown;
    } roads[] = {
        {"Help > 关于", "HelpAbout", [] { return QApplication::activeModalWidget(); }},
        {"Effect > 淡入", "EffectFadeIn", [] { return static_cast<QWidget*>(Visible<TEffectWrapper>()); }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.what);
        StillClock clock;
        ShellTest::RecordingPower power;
        ShutdownCountdown("reason", true);
        ASSERT_NE(VisibleCountdown(), nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(VisibleCountdown()));
        bool ready = false;
        bool keysToTheDialog = false;
        bool uncovered = false;
        bool pointerOver = false;
        bool cancelled = false;
        bool dialogOpenMeanwhile = false;
        std::string seen;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
            QWidget* dialog = road.shown();
            if (!dialog || !dialog->isVisible())
                return;
            ready = ReadyForTheUser(dialog);
            if (!ready && std::chrono::steady_clock::now() < until)
                return;
            poll.stop();
            QPointer<TShutdownForm> countdown = VisibleCountdown();
            if (ready && countdown) {
                keysToTheDialog = TypedKeyReaches(dialog);
                // A click on the dialog's title bar raises the dialog, and its windows with it.
                ClickTheTitleBar(dialog);
                uncovered = QTest::qWaitFor([&] { return !countdown || Uncovered(countdown); }, 20000);
                seen = WhatTheManagerShows();
                pointerOver = uncovered && countdown && PointerOnto(countdown->Cancel);
                if (pointerOver && SxTest::Shell("xdotool click 1"))
                    cancelled = QTest::qWaitFor([] { return !VisibleCountdown(); }, 20000);
                if (!cancelled)
                    seen += "; then " + WhatTheManagerShows() + "; Qt: " + WhatQtShows(countdown);
            }
            // A countdown the click missed ends here, so that the next case begins with none.
            if (countdown && !cancelled)
                countdown->SetModalResult(mrCancel);
            dialogOpenMeanwhile = dialog->isVisible();
            if (auto* f = qobject_cast<TForm*>(dialog))
                f->SetModalResult(mrCancel);
        });
        poll.start(50);
        program.Action(road.action)->trigger();
        ASSERT_TRUE(ready) << "the window manager framed the dialog and made it active: " << WhatTheManagerShows();
        EXPECT_TRUE(keysToTheDialog) << "a key typed reached the dialog, not the countdown raised over it";
        EXPECT_TRUE(uncovered) << "no window covers the countdown: " << seen;
        EXPECT_TRUE(!uncovered || pointerOver) << "the pointer came onto its Cancel: " << seen;
        EXPECT_TRUE(cancelled) << "a real click on its Cancel ended the countdown: " << seen;
        EXPECT_TRUE(dialogOpenMeanwhile);
        EXPECT_FALSE(ModalWindowOpen());
        EXPECT_EQ(power.calls, 0);
    }
}

// A dialog destroyed while its loop runs: the countdown, which stood over it, goes back over the main window, for the
// window manager too, so it never stands as a window of its own; closing the main window then ends the count, and
// nothing is powered off.
TEST(ModalLoopUnderX, TheCountdownGoesBackOverTheMainWindowWhenADialogIsDestroyedInItsLoop)
{
    if (!UnderX::WindowManagerRuns())
        GTEST_SKIP() << UnderX::NoWindowManager();
    if (const std::string why = CountdownCaseSkipped(false); !why.empty())
        GTEST_SKIP() << why;
    ShellTest::MainWithASound program("under-x-destroyed.wav", QSize(1000, 700));
    ASSERT_NE(program.view, nullptr);
    StillClock clock;
    ShellTest::RecordingPower power;
    ShutdownCountdown("reason", true);
    TShutdownForm* countdown = VisibleCountdown();
    ASSERT_NE(countdown, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(countdown));

    QPointer<TForm> dialog = new TForm(program.form.get());
    dialog->resize(300, 150);
    bool ready = false;
    bool keysToTheDialog = false;
    bool wasOver = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        if (!dialog->isVisible())
            return;
        ready = ReadyForTheUser(dialog);
        if (!ready && std::chrono::steady_clock::now() < until)
            return;
        poll.stop();
        keysToTheDialog = ready && TypedKeyReaches(dialog);
        wasOver = WindowManagerOwner(countdown) == XWindow(dialog);
        delete dialog.data();
    });
    poll.start(50);
    EXPECT_EQ(dialog->ShowModal(), mrCancel);
    EXPECT_TRUE(ready) << "the window manager framed the dialog and made it active: " << WhatTheManagerShows();
    EXPECT_TRUE(keysToTheDialog) << "a key typed reached the dialog, not the countdown raised over it";
    EXPECT_TRUE(wasOver) << "the countdown stood over the dialog";
    EXPECT_EQ(WindowManagerOwner(countdown), XWindow(program.form.get())) << "back over the main window";
    EXPECT_TRUE(QTest::qWaitFor([&] { return Uncovered(countdown); }, 20000)) << WhatTheManagerShows();

    EXPECT_TRUE(program.form->close());
    program.view = nullptr; // closed with the main window
    EXPECT_TRUE(QTest::qWaitFor([] { return !VisibleCountdown(); }, 10000))
        << "closing the main window ended the count";
    EXPECT_EQ(power.calls, 0);
}
