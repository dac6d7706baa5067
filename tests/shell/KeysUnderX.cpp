// Keys typed on a real X server (xdotool under xvfb-run, whose keyboard has the US layout) reach the actions whose
// shortcuts name them: Shift+2 is the "@" key's press with Shift held, and still the Shift+2 of the keyboard file.
#include "ShellFixtures.h"
#include "platform/ui/Idle.h"
#include "shell/WindowFrames.h"
#include "shell/options/FormKeyboard.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ToolOracle.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

// Types the keys into the focused window and waits (at most 30 s, for a loaded machine) until `done` answers true.
bool TypeUntil(const char* keys, const std::function<bool()>& done)
{
    if (!SxTest::Shell(std::string("xdotool key --clearmodifiers ") + keys))
        return false;
    return QTest::qWaitFor(done, 30000);
}

struct XProgram : ShellTest::MainProgram {
    TWaveView* view = nullptr;

    XProgram()
    {
        const std::string path = SxTest::ScratchPath("keys.wav");
        EXPECT_TRUE(SxTest::Shell("sox -n -r 8000 -c 1 -b 16 '" + path + "' synth 10 sine 300"));
        view = form->OpenFileWindow(path);
        form->activateWindow();
        form->raise();
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
        IdleRunner::RunOnce();
    }
};

} // namespace

TEST(KeysUnderX, ShiftAndADigitFromTheKeyboardFileRunItsAction)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server (run under xvfb-run)";
    {
        std::ofstream file(KeyboardFileName(), std::ios::binary);
        file << "ViewAll=Shift+2\r\n";
    }
    XProgram program;
    ASSERT_NE(program.view, nullptr);
    program.view->SetView(0, 8000);
    IdleRunner::RunOnce();
    TAction* all = program.form->FindAction(QStringLiteral("ViewAll"));
    ASSERT_NE(all, nullptr);
    ASSERT_TRUE(all->isEnabled());
    int runs = 0;
    QObject::connect(all, &QAction::triggered, [&] { ++runs; });
    EXPECT_TRUE(TypeUntil("shift+2", [&] { return runs > 0; }));
    QTest::qWait(200);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(program.view->ViewLength(), program.view->Sound().TotalLength());
    std::filesystem::remove(KeyboardFileName());
}

TEST(KeysUnderX, TheBuiltInShiftTwoShowsOneSecond)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server (run under xvfb-run)";
    std::filesystem::remove(KeyboardFileName());
    XProgram program;
    ASSERT_NE(program.view, nullptr);
    TAction* second = program.form->FindAction(QStringLiteral("View1Second"));
    if (!second)
        GTEST_SKIP() << "this build has no one-second view";
    int runs = 0;
    QObject::connect(second, &QAction::triggered, [&] { ++runs; });
    EXPECT_TRUE(TypeUntil("shift+2", [&] { return runs > 0; }));
    QTest::qWait(200);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(program.view->ViewLength(), program.view->Sound().GetRate());
}

// Ctrl+W, which Qt also gives a sound window's frame to close it, selects the visible range.
TEST(KeysUnderX, CtrlWInASoundWindowSelectsTheVisibleRange)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server (run under xvfb-run)";
    std::filesystem::remove(KeyboardFileName());
    XProgram program;
    TWaveView* w = program.view;
    ASSERT_NE(w, nullptr);
    w->SetView(8000, 24000);
    w->SetSelection(100, 200, true);
    IdleRunner::RunOnce();
    ASSERT_TRUE(w->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == w);
    EXPECT_TRUE(TypeUntil("ctrl+w", [&] { return w->GetStart() == w->ViewStart() && w->GetFinish() == w->ViewEnd(); }))
        << "selection " << w->GetStart() << ".." << w->GetFinish();
    EXPECT_EQ(w->ViewStart(), 8000);
    EXPECT_EQ(program.form->SoundWindows().size(), 1u) << "the window stays open";
}

// Two monitors side by side (xvfb with Xinerama): a main window on the second one stays there through each of the
// control window's layouts.
TEST(TwoScreens, EachControlLayoutKeepsTheMainWindowOnTheSecondScreen)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server (run under xvfb-run)";
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.size() < 2 || screens[1]->geometry().left() <= 0)
        GTEST_SKIP() << "needs two screens side by side";
    QScreen* second = screens[1];
    ShellTest::MainProgram program;
    TMainForm& form = *program.form;
    for (int layout : {0, 1, 2}) {
        SCOPED_TRACE(layout);
        form.setGeometry(second->geometry().left() + 300, 60, 700, 500);
        ASSERT_TRUE(QTest::qWaitFor([&] { return form.screen() == second; }, 30000));
        form.PlaceControlWindow(layout, true);
        // The placement is done once the window system has put both windows where they were sent.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return FrameKnown(&form) && FrameKnown(form.Control()) &&
                       form.Control()->frameGeometry().left() >= second->geometry().left();
            },
            30000));
        EXPECT_EQ(form.screen(), second);
        EXPECT_GE(form.frameGeometry().left(), second->geometry().left());
        EXPECT_GE(form.Control()->frameGeometry().left(), second->geometry().left());
    }
}
