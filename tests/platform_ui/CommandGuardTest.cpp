// Every road a command takes runs it inside the installed command guard: an action's trigger (menu, tool bar,
// shortcut), its Execute, and a button's OnClick as a mouse click delivers it. A failed OnClick of a button that closes
// its form leaves the form open; without a guard the failure goes to the log and never leaves the handler.
#include "platform/ui/Form.h"
#include "platform/ui/Idle.h"
#include "tests/platform_ui/RecordingGuard.h"
#include "tests/support/TestContext.h"

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using PlatformUiTest::RecordingGuard;

[[noreturn]] void Fail(const char* what)
{
    throw std::runtime_error(what);
}

} // namespace

TEST(CommandGuard, EveryRoadOfACommandRunsInsideTheGuard)
{
    RecordingGuard guard;
    TForm form;
    form.resize(200, 100);
    TAction action(&form);
    action.OnExecute = [](TAction*) { Fail("action"); };
    auto* button = new TButton(&form, QStringLiteral("确定"));
    button->setGeometry(10, 60, 75, 25);
    button->OnClick = [] { Fail("button"); };
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    const struct {
        const char* road;
        std::function<void()> take;
        const char* failure;
    } roads[] = {
        {"trigger", [&] { action.trigger(); }, "action"},
        {"execute", [&] { EXPECT_TRUE(action.Execute()); }, "action"},
        {"click", [&] { QTest::mouseClick(button, Qt::LeftButton); }, "button"},
    };
    for (const auto& r : roads) {
        SCOPED_TRACE(r.road);
        guard.failures.clear();
        r.take();
        EXPECT_EQ(guard.failures, std::vector<std::string>{r.failure});
    }
}

TEST(CommandGuard, AFailedOkLeavesItsFormOpen)
{
    RecordingGuard guard;
    TForm form;
    form.resize(200, 100);
    auto* ok = new TButton(&form, QStringLiteral("确定"));
    ok->setGeometry(10, 60, 75, 25);
    ok->SetModalResult(mrOk);
    int clicks = 0;
    ok->OnClick = [&] {
        if (++clicks == 1)
            Fail("the first OK");
    };
    bool openAfterTheFailure = false;
    QTimer::singleShot(0, SxTest::TestContext(), [&] {
        QTest::mouseClick(ok, Qt::LeftButton);
        QTimer::singleShot(0, SxTest::TestContext(), [&] {
            openAfterTheFailure = form.isVisible();
            QTest::mouseClick(ok, Qt::LeftButton);
        });
    });
    EXPECT_EQ(form.ShowModal(), mrOk);
    EXPECT_TRUE(openAfterTheFailure);
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(guard.failures, std::vector<std::string>{"the first OK"});
}

TEST(CommandGuard, WithoutAGuardTheFailureStaysInTheHandler)
{
    ASSERT_EQ(SetCommandGuard(nullptr), nullptr);
    TAction action;
    action.OnExecute = [](TAction*) { Fail("logged"); };
    EXPECT_NO_THROW(action.trigger());
    EXPECT_FALSE(RunCommand([] { Fail("logged"); }));
    EXPECT_TRUE(RunCommand([] {}));
}
