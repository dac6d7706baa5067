// The power-off countdown on a fake clock, its cancel, and what follows an auto-save; over the real main window, its
// Cancel works whatever modal window is open, and a count that runs out while one is open powers off only once the
// last one has gone. Nothing is ever powered off: the power switch is a recorder.
#include "ModalFixtures.h"
#include "ShellFixtures.h"

#include "components/FormProgress.h"
#include "engine/Serr.h"
#include "engine/Texts.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Idle.h"
#include "platform/ui/ModalLoop.h"
#include "shell/startup/FormShutdown.h"
#include "tools/chains/FormEffect.h"

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// A clock that moves only when the countdown waits, and then at once; a hook can act at a chosen time, and the clock
// can hold the countdown at a time until the test lets it go on.
class FakeClock : public CountdownClock {
public:
    FakeClock() : previous_(SetCountdownClock(this)) {}
    ~FakeClock() override { SetCountdownClock(previous_); }
    int64_t NowMs() override { return now; }
    void After(int ms, QObject* context, std::function<void()> tick) override
    {
        now += ms;
        sleeps += ms;
        if (AtSleep)
            AtSleep(now);
        if (holdAt >= 0 && now - kStart >= holdAt) {
            parked_ = {context, std::move(tick)};
            return;
        }
        QTimer::singleShot(0, context, std::move(tick));
    }
    // Whether the countdown waits at the hold.
    bool Held() const { return parked_.context != nullptr; }
    // Lets a held countdown go on until the time (after the start) to hold it next.
    void RunUntil(int64_t ms)
    {
        holdAt = ms;
        if (Parked parked = std::exchange(parked_, {}); parked.context)
            QTimer::singleShot(0, parked.context, std::move(parked.tick));
    }
    static constexpr int64_t kStart = 1000000;
    int64_t now = kStart;
    int64_t sleeps = 0;
    int64_t holdAt = -1; // none
    std::function<void(int64_t)> AtSleep;

private:
    struct Parked {
        QPointer<QObject> context;
        std::function<void()> tick;
    };
    CountdownClock* previous_;
    Parked parked_;
};

using ShellTest::RecordingPower;

TShutdownForm* ShownCountdown()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* form = qobject_cast<TShutdownForm*>(w); form && form->isVisible())
            return form;
    return nullptr;
}

// Runs the event loop until done() holds, at most ten seconds. Each look of a countdown on the fake clock is one posted
// event, and the loop runs them back to back.
bool RunEventsUntil(const std::function<bool()>& done)
{
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    look.start(0);
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    limit.start(10000);
    if (!done())
        loop.exec();
    return done();
}

bool CountdownGone()
{
    return RunEventsUntil([] { return !ShownCountdown(); });
}

// Runs a countdown inside the application's event loop, as in the program (a quit only reaches a running loop),
// until its window has gone.
void CountdownInEventLoop()
{
    QTimer gone;
    QObject::connect(&gone, &QTimer::timeout, &gone, [] {
        if (!ShownCountdown())
            QCoreApplication::exit(0);
    });
    QTimer::singleShot(0, &gone, [&gone] {
        ShutdownCountdown("reason", true);
        gone.start(10);
    });
    QApplication::exec();
}

TEST(Shutdown, TheBarFillsInTwentyStepsASecondApartAndThenThePowerGoesOff)
{
    FakeClock clock;
    RecordingPower power;
    std::vector<int> steps; // bar position at each whole second
    clock.AtSleep = [&](int64_t now) {
        if ((now - 1000000) % 1000 == 0)
            if (TShutdownForm* form = ShownCountdown())
                steps.push_back(form->ProgressBar->value());
    };
    ShutdownCountdown("reason", true);
    ASSERT_TRUE(CountdownGone());
    EXPECT_EQ(power.calls, 1);
    // The first step comes at once; each later one once more than a second has passed.
    EXPECT_GE(clock.sleeps, 19 * 1000);
    EXPECT_LE(clock.sleeps, 21 * 1100);
    ASSERT_GE(steps.size(), 19u);
    EXPECT_EQ(steps.front(), 1);
    for (size_t i = 1; i < steps.size(); ++i)
        EXPECT_LE(steps[i] - steps[i - 1], 1) << "one step a second at most";
    EXPECT_EQ(ShownCountdown(), nullptr) << "the window is gone";
}

TEST(Shutdown, CancelClosingOrQuittingPreventThePowerOff)
{
    struct Case {
        const char* what;
        int64_t atMs; // after the start
        std::function<void(TShutdownForm*)> act;
    } cases[] = {
        {"cancel at once", 0, [](TShutdownForm* f) { f->Cancel->Click(); }},
        {"cancel at ten seconds", 10000, [](TShutdownForm* f) { f->Cancel->Click(); }},
        {"cancel right after the last step", 20900, [](TShutdownForm* f) { f->Cancel->Click(); }},
        {"the window closed", 5000, [](TShutdownForm* f) { f->close(); }},
        {"the application quits", 3000, [](TShutdownForm*) { QCoreApplication::quit(); }},
    };
    for (const Case& c : cases) {
        FakeClock clock;
        RecordingPower power;
        bool acted = false;
        clock.AtSleep = [&](int64_t now) {
            if (!acted && now - 1000000 >= c.atMs + 100)
                if (TShutdownForm* form = ShownCountdown()) {
                    acted = true;
                    c.act(form);
                }
        };
        CountdownInEventLoop();
        EXPECT_EQ(ShownCountdown(), nullptr) << c.what;
        EXPECT_TRUE(acted) << c.what;
        EXPECT_EQ(power.calls, 0) << c.what;
        EXPECT_LE(clock.now - 1000000, c.atMs + 1300) << c.what << ": the countdown ended soon after";
    }
}

TEST(Shutdown, OnlyASuccessfulSaveLeadsToTheCountdown)
{
    ScriptedMessageSink boxes;
    struct Case {
        int status;
        bool countdown;
        bool message;
    } cases[] = {
        {Serr::StatusOk, true, false},
        {Serr::StatusCancelled, false, false},
        {Serr::StatusCannotWrite, false, true},
        {Serr::StatusTargetInUse, false, true},
    };
    for (const Case& c : cases) {
        FakeClock clock;
        RecordingPower power;
        boxes.Shown.clear();
        EXPECT_EQ(ShutdownAfterSave(c.status), c.countdown) << c.status;
        EXPECT_TRUE(CountdownGone()) << c.status;
        EXPECT_EQ(power.calls, c.countdown ? 1 : 0) << c.status;
        EXPECT_EQ(clock.sleeps > 0, c.countdown) << c.status;
        ASSERT_EQ(boxes.Shown.size(), c.message ? 1u : 0u) << c.status;
        if (c.message) {
            EXPECT_EQ(boxes.Shown[0].Text, StatusText(c.status));
            EXPECT_EQ(boxes.Shown[0].Type, mtError);
        }
    }
}

// Clicks a button through the window system, where Qt's modal blocking applies.
void ClickThroughWindowSystem(QWidget* button)
{
    QWidget* window = button->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, button->mapTo(window, button->rect().center()));
}

// A modal window the program opens, each by its own road: `open` shows it, runs `inside` from inside its loop once it
// is up, then closes it as a user would.
struct ModalRoad {
    const char* what;
    std::function<void(ShellTest::MainWithASound&, const std::function<void()>& inside)> open;
};

// Runs inside once `shown` answers a window, from inside the loop the next command runs, then closes it with `close`.
void WhileUp(QObject* context, std::function<QWidget*()> shown, std::function<void()> inside,
             std::function<void(QWidget*)> close)
{
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [poll, context, shown, inside, close] {
        if (QWidget* window = shown()) {
            inside();
            close(window);
            return;
        }
        QTimer::singleShot(10, context, *poll);
    };
    QTimer::singleShot(0, context, *poll);
}

std::vector<ModalRoad> ModalRoads()
{
    const auto modal = [] {
        QWidget* w = QApplication::activeModalWidget();
        return w && w->isVisible() && !qobject_cast<TShutdownForm*>(w) ? w : nullptr;
    };
    const auto escape = [](QWidget* w) { QTest::keyClick(w->windowHandle(), Qt::Key_Escape); };
    return {
        {"Help > 关于",
         [=](ShellTest::MainWithASound& program, const std::function<void()>& inside) {
             WhileUp(program.form.get(), modal, inside, escape);
             program.Action("HelpAbout")->trigger();
         }},
        {"a message box",
         [=](ShellTest::MainWithASound& program, const std::function<void()>& inside) {
             WhileUp(program.form.get(), modal, inside, escape);
             MessageDlg("x", mtInformation, mbOK);
         }},
        {"Effect > 淡入 (its settings window disables the main window)",
         [](ShellTest::MainWithASound& program, const std::function<void()>& inside) {
             WhileUp(
                 program.form.get(),
                 []() -> QWidget* {
                     for (QWidget* w : QApplication::topLevelWidgets())
                         if (qobject_cast<TEffectWrapper*>(w) && w->isVisible())
                             return w;
                     return nullptr;
                 },
                 inside, [](QWidget* w) { static_cast<TEffectWrapper*>(w)->ButtonCancel->click(); });
             program.Action("EffectFadeIn")->trigger();
         }},
        {"a progress window over the main window",
         [](ShellTest::MainWithASound& program, const std::function<void()>& inside) {
             SXProgress progress(program.form.get());
             progress.Start("x", 0.0, 1.0);
             progress.Show();
             inside();
             progress.Finish();
         }},
    };
}

// Starts the countdown and lets it run to `ms` after its start.
void CountdownHeldAt(FakeClock& clock, int64_t ms)
{
    clock.RunUntil(ms);
    ShutdownCountdown("reason", true);
    EXPECT_TRUE(RunEventsUntil([&] { return clock.Held(); }));
}

// A modal window opened by its own road while the countdown runs: a click on the countdown's Cancel through the window
// system reaches it and ends it, and the window stays open until it is closed.
TEST(Shutdown, TheCancelWorksWhateverModalWindowIsOpen)
{
    ShellTest::MainWithASound program("countdown.wav");
    ASSERT_NE(program.view, nullptr);
    for (const ModalRoad& road : ModalRoads()) {
        SCOPED_TRACE(road.what);
        FakeClock clock;
        RecordingPower power;
        CountdownHeldAt(clock, 5000);
        bool cancelled = false;
        road.open(program, [&] {
            TShutdownForm* countdown = ShownCountdown();
            ASSERT_NE(countdown, nullptr);
            ClickThroughWindowSystem(countdown->Cancel);
            clock.RunUntil(60000);
            cancelled = CountdownGone();
        });
        EXPECT_TRUE(cancelled) << "the Cancel reached the countdown while the window was open";
        EXPECT_TRUE(CountdownGone());
        EXPECT_EQ(power.calls, 0);
        EXPECT_FALSE(ModalWindowOpen());
        EXPECT_TRUE(program.form->isEnabled());
    }
}

// The count runs out while a modal window is open (one opened after the countdown began, or one that was open when
// it began, as when a recording ends with a dialog up): the countdown waits at its end, the window closes as usual,
// and the power goes off once it has gone, once.
TEST(Shutdown, ACountThatRunsOutWhileAModalWindowIsOpenPowersOffOnlyOnceItHasGone)
{
    ShellTest::MainWithASound program("countdown.wav");
    ASSERT_NE(program.view, nullptr);
    for (const ModalRoad& road : ModalRoads()) {
        for (const bool beganInside : {false, true}) {
            SCOPED_TRACE(std::string(road.what) + (beganInside ? ", the countdown began with it open" : ""));
            FakeClock clock;
            RecordingPower power;
            if (!beganInside)
                CountdownHeldAt(clock, 5000);
            bool waited = false;
            road.open(program, [&] {
                if (beganInside)
                    CountdownHeldAt(clock, 5000);
                // Well past the end of the count: the countdown looks on while it waits.
                clock.RunUntil(30000);
                ASSERT_TRUE(RunEventsUntil([&] { return clock.Held() || !ShownCountdown(); }));
                TShutdownForm* countdown = ShownCountdown();
                waited = countdown && countdown->ProgressBar->value() == countdown->ProgressBar->maximum() &&
                         power.calls == 0 && ModalWindowOpen();
            });
            EXPECT_TRUE(waited) << "no power-off while the window was open";
            EXPECT_FALSE(ModalWindowOpen()) << "the window closed";
            EXPECT_EQ(power.calls, 0);
            clock.RunUntil(40000);
            EXPECT_TRUE(CountdownGone());
            EXPECT_EQ(power.calls, 1);
        }
    }
}

// A modal window destroyed while its loop runs gives the countdown back its place over the main window, so that it
// never stands as a main window of its own; closing the main window during the count ends it, and nothing is powered
// off, also after the time the count would have run out.
TEST(Shutdown, ClosingTheMainWindowEndsTheCountAfterADialogWasDestroyedInItsLoop)
{
    struct Case {
        const char* what;
        bool destroyDialog;
    } cases[] = {{"no dialog", false}, {"a dialog destroyed in its loop", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShellTest::MainWithASound program("countdown.wav");
        ASSERT_NE(program.view, nullptr);
        FakeClock clock;
        RecordingPower power;
        CountdownHeldAt(clock, 5000);
        QPointer<TShutdownForm> countdown = ShownCountdown();
        ASSERT_NE(countdown, nullptr);
        if (c.destroyDialog) {
            auto* dialog = new TForm(program.form.get());
            dialog->resize(200, 100);
            bool wasOver = false;
            QTimer::singleShot(0, program.form.get(), [&, dialog] {
                wasOver = countdown->windowHandle()->transientParent() == dialog->windowHandle();
                delete dialog;
            });
            EXPECT_EQ(dialog->ShowModal(), mrCancel);
            EXPECT_TRUE(wasOver) << "the countdown stood over the dialog";
        }
        ASSERT_TRUE(countdown);
        EXPECT_EQ(countdown->windowHandle()->transientParent(), program.form->windowHandle())
            << "the countdown stands over the main window";
        EXPECT_TRUE(program.form->close());
        program.view = nullptr; // closed with the main window
        clock.RunUntil(60000);
        EXPECT_TRUE(CountdownGone());
        EXPECT_EQ(power.calls, 0);
    }
}

TEST(Shutdown, TheWindowShowsItsWarning)
{
    TShutdownForm form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("系统关闭"));
    EXPECT_TRUE(form.StayOnTop());
    EXPECT_EQ(form.ProgressBar->minimum(), 0);
    EXPECT_EQ(form.ProgressBar->maximum(), 20);
    EXPECT_TRUE(form.StaticText->font().bold());
    EXPECT_EQ(form.Cancel->ModalResult(), mrCancel);
}

} // namespace
