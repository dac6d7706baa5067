#include "components/FormProgress.h"
#include "engine/Options.h"
#include "engine/ProgressFactory.h"
#include "engine/Texts.h"
#include "tests/support/TestContext.h"

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

// A clock the test moves by hand and a sleep that only counts, so nothing here waits.
class ProgressFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = CurrentProgressTiming();
        CurrentProgressTiming().Clock = [this] { return now; };
        CurrentProgressTiming().Sleep = [this](int ms) {
            sleeps.push_back(ms);
            if (onSleep)
                onSleep();
        };
    }
    void TearDown() override { CurrentProgressTiming() = saved; }

    void ClickCancel(SXProgress& p)
    {
        TProgressForm* w = p.Window();
        QTest::mouseClick(w->windowHandle(), Qt::LeftButton, {}, w->Cancel->geometry().center());
    }

    ProgressTiming saved;
    std::int64_t now = 0;
    std::vector<int> sleeps;
    std::function<void()> onSleep;
};

TEST_F(ProgressFixture, UpdateBeforeShowAnswersTrueAndFinishWithoutShowDoesNothing)
{
    QWidget owner;
    SXProgress p(&owner);
    p.Start("混音", 0, 10);
    EXPECT_TRUE(p.Update(5));
    EXPECT_EQ(p.Window(), nullptr);
    p.Finish();
    EXPECT_TRUE(owner.isEnabled());
    EXPECT_TRUE(sleeps.empty());
}

TEST_F(ProgressFixture, BarCaptionAndRemainingTime)
{
    SXProgress p;
    p.Start("混音", 0, 1);
    p.Show();
    TProgressForm* w = p.Window();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->parentWidget(), nullptr);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("正在处理 混音"));
    EXPECT_EQ(w->Label->text(), QStringLiteral("剩余时间 ??:??:?? (0%)"));

    now = 500;
    EXPECT_TRUE(p.Update(0.5));
    EXPECT_EQ(w->Bar->value(), 50);
    EXPECT_EQ(w->Label->text(), QStringLiteral("剩余时间 ??:??:?? (50%)")); // no estimate yet: not a second

    // A quarter done after one interval: three more intervals, shown rounded to whole seconds.
    now = 1001;
    EXPECT_TRUE(p.Update(0.25));
    EXPECT_EQ(w->Bar->value(), 25);
    EXPECT_EQ(w->Label->text(), QStringLiteral("剩余时间：00:00:04 (25%)"));
    // The estimate is the table's entry filled in, not a text of the window's own.
    EXPECT_EQ(w->Label->text(),
              QString::fromUtf8(InterfaceText(Text::TimeRemaining)).replace("%s", "00:00:04").replace("%d%%", "25%"));

    // An empty range counts the position from its start, in hundredths.
    p.Start(nullptr, 2, 2);
    EXPECT_EQ(w->Bar->value(), 0);
    EXPECT_TRUE(p.Update(2.5));
    EXPECT_EQ(w->Bar->value(), 50);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("正在处理 混音"));
    p.Start("保存", 0, 1);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("正在处理 保存"));
    p.Finish();
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(p.Update(0.9)); // hidden: nothing to cancel
}

// The percentage in the text beside the bar, as the user reads it.
int PercentShown(const TProgressForm& window)
{
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("\\((\\d+)%\\)$")).match(window.Label->text());
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// The percentage beside the bar is the bar's own after every update, before the first estimate of the time left and
// between estimates (the time in the text changes about once a second, the percentage with the bar), and after a new
// start. The bar's values are worked out here from the positions: round half up, within 0..100.
TEST_F(ProgressFixture, ThePercentageBesideTheBarIsTheBarsOwnAtEveryUpdate)
{
    SXProgress p;
    p.Start("混音", 0, 200);
    p.Show();
    const TProgressForm* w = p.Window();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(PercentShown(*w), 0);
    const struct {
        std::int64_t at; // ms
        double position;
        int bar;
        bool estimated; // a time left is shown
    } updates[] = {
        {0, 0, 0, false},      {300, 37, 19, false},     {900, 130, 65, false},  {1001, 128, 64, true},
        {1500, 170, 85, true}, {1700, 199.4, 100, true}, {2003, 199, 100, true}, {2100, 250, 100, true},
        {2300, -10, 0, true},  {3100, 100, 50, true},
    };
    for (const auto& u : updates) {
        SCOPED_TRACE(u.at);
        now = u.at;
        EXPECT_TRUE(p.Update(u.position));
        EXPECT_EQ(w->Bar->value(), u.bar);
        EXPECT_EQ(PercentShown(*w), u.bar) << w->Label->text().toStdString();
        EXPECT_EQ(!w->Label->text().contains(QStringLiteral("??")), u.estimated);
    }
    p.Start("保存", 0, 1);
    EXPECT_EQ(w->Bar->value(), 0);
    EXPECT_EQ(PercentShown(*w), 0);
}

// A range started on another thread and followed from here only later: the time left is estimated from when it
// began, as though it had been followed from its start. 30% done: 0.7 left at 0.3 per interval after one interval
// (2.8 s); begun 3 s earlier, at 0.075 per interval after four (9.8 s); begun 3.6 s earlier, the fourth interval ends
// 0.4 s after the start here. Shown rounded to whole seconds.
TEST_F(ProgressFixture, ARangeFollowedLateEstimatesTheTimeLeftFromWhenItBegan)
{
    const struct {
        std::int64_t earlier; // ms before the start here
        std::int64_t at;      // ms after it
        const char* shown;
    } cases[] = {
        {0, 1001, "剩余时间：00:00:03 (30%)"},
        {3000, 1001, "剩余时间：00:00:10 (30%)"},
        {3600, 400, "剩余时间 ??:??:?? (30%)"},
        {3600, 401, "剩余时间：00:00:10 (30%)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.earlier);
        now = 10000;
        SXProgress p;
        p.Start("混音", 0, 1);
        p.Show();
        ASSERT_NE(p.Window(), nullptr);
        p.StartedEarlier(c.earlier);
        now += c.at;
        EXPECT_TRUE(p.Update(0.3));
        EXPECT_EQ(p.Window()->Label->text().toStdString(), c.shown);
    }
}

// Nothing to show: an empty bar and no text; the estimate shown before is forgotten, so the next position shows
// without it.
TEST_F(ProgressFixture, NoPositionIsAnEmptyBarWithoutText)
{
    SXProgress p;
    p.Start("混音", 0, 1);
    p.Show();
    TProgressForm* w = p.Window();
    ASSERT_NE(w, nullptr);
    now = 1001;
    EXPECT_TRUE(p.Update(0.25));
    EXPECT_EQ(w->Label->text(), QStringLiteral("剩余时间：00:00:04 (25%)"));
    w->ShowNoPosition();
    EXPECT_EQ(w->Bar->value(), w->Bar->minimum() - 1);
    EXPECT_EQ(w->Label->text(), QString());
    w->ShowPosition(25);
    EXPECT_EQ(w->Bar->value(), 25);
    EXPECT_EQ(w->Label->text(), QStringLiteral("剩余时间 ??:??:?? (25%)"));
    p.Finish();
}

// Counts the paints of the widget it watches.
struct PaintCount : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

// An operation holds the main thread between its passes through the event loop: a bar that moves, or empties, is not
// drawn at once (a paint and a round trip to the window system each time), but once at the next pass, with the value
// it has by then. A bar that does not move asks for no paint.
TEST_F(ProgressFixture, TheBarIsDrawnAtTheNextPassNotAsItMoves)
{
    TProgressForm form;
    TProgressForm* w = &form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    PaintCount counted;
    w->Bar->installEventFilter(&counted);
    const auto drawnAtNextPass = [&] {
        QCoreApplication::sendPostedEvents();
        return counted.paints;
    };
    drawnAtNextPass();
    const struct {
        const char* what;
        std::function<void()> change;
        int value;
        int paints; // at the next pass
    } steps[] = {
        {"moved twice",
         [w] {
             w->ShowPosition(30);
             w->ShowPosition(60);
         },
         60, 1},
        {"left where it is", [w] { w->ShowPosition(60); }, 60, 0},
        {"emptied", [w] { w->ShowNoPosition(); }, -1, 1},
        {"emptied again", [w] { w->ShowNoPosition(); }, -1, 0},
        {"moved to its end", [w] { MoveBar(w->Bar, 100); }, 100, 1},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        counted.paints = 0;
        step.change();
        EXPECT_EQ(counted.paints, 0) << "drawn while the operation held the main thread";
        EXPECT_EQ(w->Bar->value(), step.value);
        EXPECT_EQ(drawnAtNextPass(), step.paints);
    }
    w->Bar->removeEventFilter(&counted);
}

TEST_F(ProgressFixture, CancelLatchesUntilTheNextShow)
{
    SXProgress p;
    p.Start("x", 0, 100);
    p.Show();
    EXPECT_TRUE(p.Update(1));
    ClickCancel(p);
    EXPECT_FALSE(p.Update(2));
    EXPECT_FALSE(p.Update(3));
    p.Finish();
    p.Show();
    EXPECT_TRUE(p.Update(4));
    // Escape on the window cancels too.
    QTest::keyClick(p.Window()->windowHandle(), Qt::Key_Escape);
    EXPECT_FALSE(p.Update(5));
}

TEST_F(ProgressFixture, PriorityThrottlesAndPauseEndsOnCancel)
{
    SXProgress p;
    p.Start("x", 0, 100);
    p.Show();
    QComboBox* priority = p.Window()->Priority;
    EXPECT_EQ(priority->count(), 6);
    EXPECT_EQ(priority->itemText(5), QStringLiteral("暂停"));

    EXPECT_TRUE(p.Update(1));
    EXPECT_TRUE(sleeps.empty()); // highest: no sleep
    priority->setCurrentIndex(3);
    EXPECT_TRUE(p.Update(2));
    EXPECT_EQ(sleeps, (std::vector<int>{15, 15, 15, 15}));

    // Paused: Update keeps going until Cancel is clicked, then answers false at once.
    sleeps.clear();
    priority->setCurrentIndex(5);
    onSleep = [&] {
        if (sleeps.size() == 40)
            ClickCancel(p);
    };
    EXPECT_FALSE(p.Update(3));
    EXPECT_EQ(sleeps.size(), 40u);

    // Paused again, then another priority is chosen: the update ends and answers true.
    p.Show();
    sleeps.clear();
    onSleep = [&] {
        if (sleeps.size() == 30)
            priority->setCurrentIndex(1);
    };
    EXPECT_TRUE(p.Update(4));
    EXPECT_GE(sleeps.size(), 30u);
    EXPECT_LT(sleeps.size(), 50u);
}

TEST_F(ProgressFixture, OwnerIsDisabledWhileShownAndRestoredOnce)
{
    QWidget owner;
    owner.show();
    {
        SXProgress p(&owner);
        p.Start("x", 0, 1);
        p.Show();
        EXPECT_FALSE(owner.isEnabled());
        EXPECT_TRUE(p.Window()->isEnabled()); // the progress window is not the owner's child
        EXPECT_EQ(p.OwnerWindow(), &owner);
        p.Finish();
        EXPECT_TRUE(owner.isEnabled());
        owner.setEnabled(false);
        p.Finish(); // a second Finish restores nothing
        EXPECT_FALSE(owner.isEnabled());

        // An owner that was disabled before stays disabled.
        p.Show();
        p.Finish();
        EXPECT_FALSE(owner.isEnabled());
        owner.setEnabled(true);
        p.Show();
    }
    EXPECT_TRUE(owner.isEnabled()); // destroying a shown progress finishes it
}

TEST_F(ProgressFixture, WithoutOwnerTheActiveWindowIsDisabled)
{
    QWidget main;
    main.show();
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    SXProgress p;
    p.Start("x", 0, 1);
    p.Show();
    EXPECT_EQ(p.OwnerWindow(), &main);
    EXPECT_FALSE(main.isEnabled());
    p.Finish();
    EXPECT_TRUE(main.isEnabled());
}

// An operation started from a modal dialog: its progress window stacks over the dialog and its Cancel is clicked
// through the window system, past the dialog's modal blocking.
TEST_F(ProgressFixture, CancelWorksOverAModalDialog)
{
    TForm dialog;
    dialog.resize(200, 100);
    bool first = true;
    bool second = true;
    bool stacked = false;
    QTimer::singleShot(0, SxTest::TestContext(), [&] {
        {
            SXProgress p;
            p.Start("x", 0, 100);
            p.Show();
            stacked =
                p.OwnerWindow() == &dialog && p.Window()->windowHandle()->transientParent() == dialog.windowHandle();
            first = p.Update(1);
            ClickCancel(p);
            second = p.Update(2);
        }
        dialog.SetModalResult(mrOk);
    });
    EXPECT_EQ(dialog.ShowModal(), mrOk);
    EXPECT_TRUE(stacked);
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
    EXPECT_TRUE(dialog.isEnabled());
}

TEST_F(ProgressFixture, InstalledFactoryGivesProgressWindows)
{
    InstallProgressWindows();
    Sfx::Progress* p = StartProgress("x", 0, 1);
    auto* window = dynamic_cast<SXProgress*>(p);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Caption(), "x");
    p->Release();
    SetProgressFactory(nullptr);

    ProgressNoDestroy kept;
    kept.Release(); // owned elsewhere: nothing happens
    EXPECT_TRUE(kept.Update(1));
}

} // namespace
