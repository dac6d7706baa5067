// Every road a command takes runs it inside the installed command guard: an action's trigger (menu, tool bar,
// shortcut), its Execute, and a button's OnClick as a mouse click delivers it. A failed OnClick of a button that closes
// its form leaves the form open; without a guard the failure goes to the log and never leaves the handler. An update
// handler of the idle pass that fails reaches the guard too, and the idle passes go on.
#include "platform/ui/Form.h"
#include "platform/ui/Idle.h"
#include "tests/platform_ui/RecordingGuard.h"
#include "tests/support/TestContext.h"

#include <QApplication>
#include <QEventLoop>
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

TEST(CommandGuard, AFailingHandlerOfTheIdlePassReachesTheGuardAndThePassesGoOn)
{
    IdleRunner::Install();
    RecordingGuard guard;
    const struct {
        const char* handler;
        std::function<void(TAction&, std::function<void()>)> arm;
    } handlers[] = {
        {"the idle handler", [](TAction&, std::function<void()> h) { IdleRunner::SetIdleHandler(std::move(h)); }},
        {"an action's update", [](TAction& a, std::function<void()> h) { a.OnUpdate = [h](TAction*) { h(); }; }},
    };
    for (const auto& h : handlers) {
        SCOPED_TRACE(h.handler);
        guard.failures.clear();
        TAction failing;
        TAction counted;
        bool fail = true;
        int updates = 0;
        counted.OnUpdate = [&](TAction*) { ++updates; };
        h.arm(failing, [&] {
            if (fail)
                Fail("update");
        });
        // Pass after pass it fails: the other handlers still run, and the guard hears of it once, from the event loop.
        for (int pass = 0; pass < 3; ++pass)
            EXPECT_NO_THROW(IdleRunner::RunOnce());
        EXPECT_EQ(updates, 3);
        EXPECT_TRUE(guard.failures.empty()) << "nothing is reported from inside the pass";
        QCoreApplication::sendPostedEvents(qApp, QEvent::MetaCall);
        EXPECT_EQ(guard.failures, std::vector<std::string>{"update"});

        // Recovered, the handler runs in the passes the event loop makes as it empties.
        fail = false;
        updates = 0;
        QTimer::singleShot(0, SxTest::TestContext(), [] {});
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        EXPECT_GT(updates, 0);
        // A new failure is a new report.
        fail = true;
        EXPECT_NO_THROW(IdleRunner::RunOnce());
        QCoreApplication::sendPostedEvents(qApp, QEvent::MetaCall);
        EXPECT_EQ(guard.failures, (std::vector<std::string>{"update", "update"}));
        IdleRunner::SetIdleHandler(nullptr);
        fail = false;
        IdleRunner::RunOnce();
    }
}

// Each handler's first failure is reported, also while another handler keeps failing: one that fails pass after pass
// hides nobody's new failure, and is itself still reported once.
TEST(CommandGuard, EachHandlerOfTheIdlePassReportsItsOwnFirstFailure)
{
    IdleRunner::Install();
    RecordingGuard guard;
    enum Handler { IdleHandler, FirstAction, SecondAction };
    const struct {
        const char* what;
        Handler steady; // fails in every pass
        Handler later;  // fails from the second pass on
    } cases[] = {
        {"an action, then another action", FirstAction, SecondAction},
        {"an action, then the idle handler", FirstAction, IdleHandler},
        {"the idle handler, then an action", IdleHandler, SecondAction},
        {"an action, then one before it", SecondAction, FirstAction},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        guard.failures.clear();
        TAction first;
        TAction second;
        int pass = 0;
        auto fails = [&](Handler h) {
            if (h == c.steady)
                Fail("steady");
            if (h == c.later && pass >= 2)
                Fail("later");
        };
        IdleRunner::SetIdleHandler([&] { fails(IdleHandler); });
        first.OnUpdate = [&](TAction*) { fails(FirstAction); };
        second.OnUpdate = [&](TAction*) { fails(SecondAction); };
        for (pass = 1; pass <= 4; ++pass) {
            EXPECT_NO_THROW(IdleRunner::RunOnce());
            QCoreApplication::sendPostedEvents(qApp, QEvent::MetaCall);
        }
        EXPECT_EQ(guard.failures, (std::vector<std::string>{"steady", "later"}));
        IdleRunner::SetIdleHandler(nullptr);
        first.OnUpdate = nullptr;
        second.OnUpdate = nullptr;
        IdleRunner::RunOnce();
    }
}
