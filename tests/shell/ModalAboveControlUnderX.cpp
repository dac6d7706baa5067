// Modal windows over the control window on a real X server of 800 x 600 with a window manager (openbox, which the test
// starts under xvfb-run), in the program's Chinese: the Open dialog (Ctrl+O typed), a pane's 属性… dialog and a message
// box, each opened while the control window is active at its size, while it is active and maximised, and while the
// main window is active. Each time the dialog is the topmost window for the window manager, the screen shows what the
// dialog paints, and a real click on its button ends it; then the control window stands above the main window again
// and stays on top.
#include "ShellFixtures.h"
#include "UnderX.h"
#include "XFrames.h"

#include "platform/ui/Dialogs.h"
#include "platform/ui/Form.h"
#include "platform/ui/Idle.h"
#include "shell/WindowFrames.h"
#include "shell/startup/Startup.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

bool ClickAtGlobal(QPoint at)
{
    return SxTest::Shell("xdotool mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 1");
}

// The window manager's windows, bottom to top.
std::vector<unsigned long> Stacking()
{
    std::istringstream said(SxTest::Output("xprop -root -notype _NET_CLIENT_LIST_STACKING 2>/dev/null"));
    std::vector<unsigned long> ids;
    for (std::string word; said >> word;)
        if (word.rfind("0x", 0) == 0)
            ids.push_back(std::strtoul(word.c_str(), nullptr, 16));
    return ids;
}

// The native window the window manager manages for the widget (the widget's own id may name one made before).
unsigned long XWindow(const QWidget* window)
{
    return window->windowHandle() ? static_cast<unsigned long>(window->windowHandle()->winId()) : 0;
}

// The window's place in the stacking order (0 at the bottom); -1 when the window manager does not list it.
int StackPlace(const std::vector<unsigned long>& stacking, const QWidget* window)
{
    const auto at = std::find(stacking.begin(), stacking.end(), XWindow(window));
    return at == stacking.end() ? -1 : static_cast<int>(at - stacking.begin());
}

bool HasState(const QWidget* window, const std::string& state)
{
    return SxTest::Output("xprop -id " + std::to_string(XWindow(window)) + " _NET_WM_STATE 2>/dev/null").find(state) !=
           std::string::npos;
}

// How many of the dialog's pixels the screen shows otherwise than the dialog paints them, and how many were compared:
// the text fields (whose cursor blinks) are left out.
std::pair<int, int> PixelsOffScreen(QWidget* dialog)
{
    const QRect client(dialog->mapToGlobal(QPoint(0, 0)), dialog->size());
    const QImage screen =
        dialog->screen()->grabWindow(0, client.x(), client.y(), client.width(), client.height()).toImage();
    const QImage painted = dialog->grab().toImage().convertToFormat(screen.format());
    if (screen.size() != painted.size())
        return {client.width() * client.height(), client.width() * client.height()};
    std::vector<QRect> unseen;
    for (QLineEdit* edit : dialog->findChildren<QLineEdit*>())
        if (edit->isVisible())
            unseen.emplace_back(edit->mapTo(dialog, QPoint(0, 0)), edit->size());
    int differing = 0, compared = 0;
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x) {
            if (std::any_of(unseen.begin(), unseen.end(), [x, y](const QRect& r) { return r.contains(x, y); }))
                continue;
            ++compared;
            if ((screen.pixel(x, y) & 0xFFFFFF) != (painted.pixel(x, y) & 0xFFFFFF))
                ++differing;
        }
    return {differing, compared};
}

// The button that ends the dialog without changing anything: 取消 where there is one, else 确定.
QPushButton* EndingButton(QWidget* dialog)
{
    QPushButton* ok = nullptr;
    for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
        if (!b->isVisible() || !b->isEnabled())
            continue;
        const QString text = b->text().remove(QLatin1Char('&'));
        if (text.startsWith(QStringLiteral("取消")))
            return b;
        if (text.startsWith(QStringLiteral("确定")) || text == QStringLiteral("OK"))
            ok = b;
    }
    return ok;
}

enum class Active { ControlAtItsSize, ControlMaximised, Main };
enum class Kind { Open, PaneProperties, MessageBox };

const char* Name(Active a)
{
    return a == Active::ControlAtItsSize   ? "control window active at its size"
           : a == Active::ControlMaximised ? "control window active and maximised"
                                           : "main window active";
}

const char* Name(Kind k)
{
    return k == Kind::Open ? "the Open dialog" : k == Kind::PaneProperties ? "a pane's 属性… dialog" : "a message box";
}

} // namespace

TEST(ModalAboveControlUnderX, EveryModalWindowStandsAboveTheControlWindowWhicheverWasActive)
{
    if (!UnderX::WindowManagerRuns())
        GTEST_SKIP() << UnderX::NoWindowManager();
    ASSERT_EQ(QGuiApplication::primaryScreen()->size(), QSize(800, 600));
    ASSERT_TRUE(InstallQtTranslation());
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    // As the program starts.
    KeepModalWindowsAboveStayOnTop();
    ShellTest::MainProgram program;
    SetMainForm(program.form.get());
    IdleRunner::Install();
    TMainForm* main = program.form.get();
    TControlView* control = main->Control();
    ASSERT_NE(control, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(control));
    ASSERT_TRUE(HasState(control, "_NET_WM_STATE_ABOVE"));

    for (const Active active : {Active::ControlAtItsSize, Active::ControlMaximised, Active::Main})
        for (const Kind kind : {Kind::Open, Kind::PaneProperties, Kind::MessageBox}) {
            SCOPED_TRACE(std::string(Name(kind)) + ", " + Name(active));
            // The control window at its size or maximised, as the window manager has it.
            if (active == Active::ControlMaximised)
                control->showMaximized();
            else
                control->showNormal();
            const bool maximised = active == Active::ControlMaximised;
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return HasState(control, "_NET_WM_STATE_MAXIMIZED_VERT") == maximised; }, 20000));
            // The window made active as a user does: a click on the control window's title bar, the window
            // manager's activation for the main window (which the maximised control window may cover).
            QWidget* activeWindow = active == Active::Main ? static_cast<QWidget*>(main) : control;
            if (active == Active::Main) {
                ASSERT_TRUE(SxTest::Shell("xdotool windowactivate --sync " + std::to_string(XWindow(main))));
            } else {
                ASSERT_TRUE(QTest::qWaitFor([&] { return !FrameMargins(control).isNull(); }, 20000));
                ASSERT_TRUE(ClickAtGlobal(QPoint(control->frameGeometry().center().x(),
                                                 control->geometry().top() - FrameMargins(control).top() / 2)));
            }
            ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == activeWindow; }, 20000));

            // Once the dialog shows: its place in the stack and on the screen, then a real click on its button, which
            // is to end it. Driven from the dialog's own loop.
            QPointer<QWidget> dialog;
            bool seen = false, clicked = false, forced = false, done = false;
            std::string stackFault, screenFault;
            auto deadline = std::chrono::steady_clock::now() + 60s;
            SxTest::PollUntil([&] {
                const bool late = std::chrono::steady_clock::now() > deadline;
                if (!seen) {
                    QWidget* modal = QApplication::activeModalWidget();
                    if (!modal || !modal->isActiveWindow() || !modal->windowHandle()->isExposed())
                        return done = late;
                    dialog = modal;
                    seen = true;
                    deadline = std::chrono::steady_clock::now() + 15s;
                    return false;
                }
                if (!dialog || !dialog->isVisible())
                    return done = true;
                if (clicked) {
                    // The click landed elsewhere: the dialog is ended for the next case.
                    if (late && !forced) {
                        forced = true;
                        dialog->close();
                    }
                    return false;
                }
                const std::vector<unsigned long> stack = Stacking();
                const int dialogAt = StackPlace(stack, dialog);
                const int controlAt = StackPlace(stack, control), mainAt = StackPlace(stack, main);
                stackFault = dialogAt < 0           ? "the window manager does not list the dialog"
                             : dialogAt < controlAt ? "the dialog stacks below the control window"
                             : dialogAt < mainAt    ? "the dialog stacks below the main window"
                                                    : "";
                const auto [differing, compared] = PixelsOffScreen(dialog);
                screenFault = differing * 200 > compared
                                  ? std::to_string(differing) + " of " + std::to_string(compared) +
                                        " pixels of the dialog show something else"
                                  : "";
                if ((!stackFault.empty() || !screenFault.empty()) && !late)
                    return false;
                QPushButton* button = EndingButton(dialog);
                if (!button) {
                    ADD_FAILURE() << "the dialog has no 取消 or 确定";
                    forced = clicked = true;
                    dialog->close();
                    return false;
                }
                ClickAtGlobal(button->mapToGlobal(button->rect().center()));
                clicked = true;
                deadline = std::chrono::steady_clock::now() + 10s;
                return false;
            });
            switch (kind) {
            case Kind::Open:
                EXPECT_TRUE(UnderX::Type("ctrl+o"));
                break;
            case Kind::PaneProperties:
                QTimer::singleShot(0, control, [control] {
                    control->SetupVisualPopup(PaneLevel, TControlView::PaneMask(PaneLevel));
                    control->VisualPopupProperties->trigger();
                });
                break;
            case Kind::MessageBox:
                QTimer::singleShot(0, main, [] { MessageDlg("这个文件已被另一个程序修改。", mtInformation, mbOK); });
                break;
            }
            ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 120000));
            ASSERT_TRUE(seen) << "no dialog showed";
            EXPECT_EQ(stackFault, "");
            EXPECT_EQ(screenFault, "");
            EXPECT_FALSE(forced) << "a real click on the dialog's button did not end it";

            // After it: the control window above the main window, and on top of its own again.
            std::string after;
            const bool above = QTest::qWaitFor(
                [&] {
                    const std::vector<unsigned long> stack = Stacking();
                    const bool onTop = HasState(control, "_NET_WM_STATE_ABOVE");
                    after = onTop ? "" : "the control window does not stay on top";
                    if (StackPlace(stack, control) < StackPlace(stack, main))
                        after = "the control window stacks below the main window";
                    return after.empty();
                },
                20000);
            EXPECT_TRUE(above) << after;
        }
    control->showNormal();
    SetMainForm(nullptr);
}
