// The power-off countdown on a fake clock, its cancel, and what follows an auto-save. Nothing is ever powered off:
// the power switch is a recorder.
#include "engine/Serr.h"
#include "engine/Texts.h"
#include "platform/ui/Dialogs.h"
#include "shell/startup/FormShutdown.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// A clock that moves only when the countdown waits, and then at once; a hook can act at a chosen time.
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
        QTimer::singleShot(0, context, std::move(tick));
    }
    int64_t now = 1000000;
    int64_t sleeps = 0;
    std::function<void(int64_t)> AtSleep;

private:
    CountdownClock* previous_;
};

class RecordingPower : public PowerSwitch {
public:
    RecordingPower() : previous_(SetPowerSwitch(this)) {}
    ~RecordingPower() override { SetPowerSwitch(previous_); }
    bool PowerOff() override
    {
        ++calls;
        return true;
    }
    int calls = 0;

private:
    PowerSwitch* previous_;
};

// Runs work inside the application's event loop, as the countdown runs in the program (a quit only reaches a
// running loop).
template <typename Work> void InEventLoop(Work work)
{
    QTimer::singleShot(0, qApp, [&] {
        work();
        QCoreApplication::exit(0);
    });
    QApplication::exec();
}

TShutdownForm* ShownCountdown()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* form = qobject_cast<TShutdownForm*>(w); form && form->isVisible())
            return form;
    return nullptr;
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
    EXPECT_TRUE(ShutdownCountdown("reason", true));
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
        bool powered = true;
        InEventLoop([&] { powered = ShutdownCountdown("reason", true); });
        EXPECT_FALSE(powered) << c.what;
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
        EXPECT_EQ(power.calls, c.countdown ? 1 : 0) << c.status;
        EXPECT_EQ(clock.sleeps > 0, c.countdown) << c.status;
        ASSERT_EQ(boxes.Shown.size(), c.message ? 1u : 0u) << c.status;
        if (c.message) {
            EXPECT_EQ(boxes.Shown[0].Text, StatusText(c.status));
            EXPECT_EQ(boxes.Shown[0].Type, mtError);
        }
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
