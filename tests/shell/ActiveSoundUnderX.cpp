// The active sound under a real X server with a window manager (openbox beside the test under xvfb-run), with the
// real pointer and keyboard (xdotool): three sound windows, the second made active by a click on its title bar; then an
// effect whose run is long enough to show its progress window, its dialog answered with the key a user types. Once
// everything has gone, the second sound is still the active one (the status bar shows its format) and Ctrl+Z, typed,
// undoes the effect on it.
#include "ShellFixtures.h"

#include "components/FormProgress.h"
#include "platform/ui/Idle.h"
#include "shell/StatusBar.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ToolOracle.h"
#include "tools/chains/FormEffect.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

bool Type(const std::string& keys)
{
    return SxTest::Shell("xdotool key --clearmodifiers " + keys);
}

// A real click of the left button at a point of a widget.
bool ClickAt(const QWidget* widget, QPoint at)
{
    const QPoint global = widget->mapToGlobal(at);
    return SxTest::Shell("xdotool mousemove " + std::to_string(global.x()) + " " + std::to_string(global.y()) +
                         " click 1");
}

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
            typed = Type(keys);
            return;
        }
        QTimer::singleShot(10, context, *poll);
    };
    QTimer::singleShot(0, context, *poll);
}

} // namespace

TEST(ActiveSoundUnderX, AfterAnEffectWithItsProgressWindowCtrlZUndoesItOnTheSameSound)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server (run under xvfb-run)";
    if (!SxTest::HaveTool("xprop"))
        GTEST_SKIP() << "xprop is not installed";
    // The window manager runs once it has said so on the root window.
    ASSERT_TRUE(QTest::qWaitFor(
        [] {
            return SxTest::Output("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") !=
                   std::string::npos;
        },
        10000))
        << "no window manager came up";

    ShellTest::MainProgram program(QSize(1000, 700));
    TMainForm& form = *program.form;
    SetMainForm(&form); // as the program's start-up does
    const char* const formats[] = {"-r 8000 -c 1", "-r 44100 -c 2", "-r 22050 -c 1"};
    const char* const lengths[] = {"1", "20", "1"};
    std::vector<TWaveView*> views;
    for (int i = 0; i < 3; ++i) {
        const std::string path = SxTest::ScratchPath("under-x-" + std::to_string(i) + ".wav");
        ASSERT_TRUE(SxTest::Shell(std::string("sox -n -b 16 ") + formats[i] + " " + SxTest::Quote(path) + " synth " +
                                  lengths[i] + " sine 440 vol 0.5"));
        views.push_back(program.Open(path));
        ASSERT_NE(views.back(), nullptr);
    }
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QMdiSubWindow* second = nullptr;
    for (QMdiSubWindow* frame : form.DocumentArea()->subWindowList())
        if (frame->widget() == views[1])
            second = frame;
    ASSERT_NE(second, nullptr);
    auto* status = form.findChild<TStatusBar*>(QStringLiteral("StatusBottom"));
    ASSERT_NE(status, nullptr);
    const auto secondIsActive = [&] {
        return QApplication::activeWindow() == &form && form.ActiveWaveView() == views[1] &&
               status->PanelText(2).contains(QStringLiteral("44100 Hz"));
    };

    ASSERT_TRUE(ClickAt(second, QPoint(second->width() / 2, 8)));
    ASSERT_TRUE(QTest::qWaitFor(secondIsActive, 10000));
    views[1]->SetSelection(0, views[1]->Sound().TotalLength(), false);
    form.UpdateActions();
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
    ASSERT_EQ(views[1]->Sound().UndoCount(), 1u) << "the fade went to the second sound";

    EXPECT_TRUE(QTest::qWaitFor(secondIsActive, 10000))
        << "the status bar shows " << status->PanelText(2).toStdString();
    // What the idle pass does in the program: Undo names the fade.
    form.UpdateActions();
    EXPECT_TRUE(program.Action("EditUndo")->isEnabled());
    ASSERT_TRUE(Type("ctrl+z"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return views[1]->Sound().UndoCount() == 0; }, 10000)) << "Ctrl+Z undid the fade";
    for (TWaveView* view : views) {
        EXPECT_EQ(view->Sound().UndoCount(), 0u);
        view->Sound().SetModified(false);
    }
    SetMainForm(nullptr);
}
