/*
 * Drives modal dialogs with simulated clicks and key presses and checks when the text in their
 * fields reaches the bound variables. A scripted test queues its steps first and then calls
 * ShowModal, which blocks while its event loop runs them, so that order can't be swapped. OK
 * writes the values once the enabled fields pass their checks; cancelling leaves the variables
 * alone. Messages raised on the way collect in the sink, where the tests count them and compare
 * their text.
 */
#include "components/Bitton.h"
#include "components/HDog.h"
#include "components/NumEdit.h"
#include "platform/ui/Dialogs.h"
#include "tests/support/TestContext.h"

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// A settings dialog as the program builds them: two number fields, a time field and a check box,
// each bound to a variable.
struct Settings : THDog {
    TNumEdit* Gain;
    TNumEdit* Count;
    TTimeEdit* Length;
    TCheck* Loop;
    // These starting values are repeated in Unchanged(), so change both together. They are set
    // before the constructor body runs, so Connect already sees them.
    double gain = 1.5;
    int count = 3;
    double length = 10;
    bool loop = false;

    Settings()
    {
        SetClientSize(300, 200);
        Gain = new TNumEdit(this);
        Gain->setGeometry(10, 10, 80, 21);
        Gain->SetLabel("增益");
        Gain->SetDecimal(1);
        Gain->SetMin(-20);
        Gain->SetMax(20);
        Gain->Connect(gain);
        Count = new TNumEdit(this);
        Count->setGeometry(10, 40, 80, 21);
        Count->SetLabel("次数");
        Count->SetMin(1);
        Count->SetMax(10);
        Count->Connect(count);
        Length = new TTimeEdit(this);
        Length->setGeometry(10, 70, 80, 21);
        Length->SetLabel("长度");
        Length->SetDecimal(-3);
        Length->SetMax(3600);
        Length->Connect(length);
        Loop = new TCheck(this, "循环");
        Loop->setGeometry(10, 100, 80, 21);
        Loop->Connect(loop);
        ButtonHelp->SetHelpKey("EditMix.html");
    }

    void Click(QWidget* w)
    {
        // The click goes to the window, not straight to the widget, so the point has to be in
        // dialog coordinates: Loop at (10, 100), 80 by 21, is hit at (49, 110). windowHandle() is
        // null until the native window exists, so call this only once the dialog is shown.
        QTest::mouseClick(windowHandle(), Qt::LeftButton, {}, w->mapTo(this, w->rect().center()));
    }
    void Key(Qt::Key key) { QTest::keyClick(windowHandle(), key); }
    bool Unchanged() const { return gain == 1.5 && count == 3 && length == 10 && !loop; }
};

// Runs the steps one after the other inside the dialog's modal loop.
void Script(std::vector<std::function<void()>> steps)
{
    // Script returns before the first step runs, so the steps live on the heap and the timer
    // callbacks share them.
    auto shared = std::make_shared<std::vector<std::function<void()>>>(std::move(steps));
    auto next = std::make_shared<std::function<void(size_t)>>();
    *next = [shared, next](size_t i) {
        if (i >= shared->size())
            return;
        (*shared)[i]();
        // Each step is queued only after the previous one has returned, which lets the event loop
        // handle what that step caused before the next one looks at the result.
        QTimer::singleShot(0, SxTest::TestContext(), [next, i] { (*next)(i + 1); });
    };
    QTimer::singleShot(0, SxTest::TestContext(), [next] { (*next)(0); });
}

TEST(DialogBase, ButtonsOfTheBaseForms)
{
    TDog dog;
    EXPECT_EQ(dog.size(), QSize(236, 166));
    EXPECT_EQ(dog.ButtonOk->geometry(), QRect(10, 128, 75, 25));
    EXPECT_EQ(dog.ButtonOk->text(), "确定");
    EXPECT_EQ(dog.ButtonOk->ModalResult(), mrOk);
    EXPECT_TRUE(dog.ButtonOk->isDefault());
    EXPECT_EQ(dog.ButtonCancel->geometry(), QRect(90, 128, 75, 25));
    EXPECT_EQ(dog.ButtonCancel->text(), "取消");
    EXPECT_EQ(dog.ButtonCancel->ModalResult(), mrCancel);
    EXPECT_TRUE(dog.ButtonCancel->Cancel());

    THDog hdog;
    EXPECT_EQ(hdog.size(), QSize(278, 124));
    EXPECT_EQ(hdog.ButtonOk->geometry(), QRect(33, 94, 75, 25));
    EXPECT_EQ(hdog.ButtonCancel->geometry(), QRect(113, 94, 75, 25));
    EXPECT_EQ(hdog.ButtonHelp->geometry(), QRect(193, 94, 75, 25));
    EXPECT_EQ(hdog.ButtonHelp->text(), "帮助");
    // Anchored to the right and bottom: a larger dialog takes them along at once.
    hdog.SetClientSize(378, 224);
    // The dialog grew by 100 both ways from 278 by 124, so x goes from 33 to 133 and y from 94 to
    // 194 while the button keeps its size.
    EXPECT_EQ(hdog.ButtonOk->geometry(), QRect(133, 194, 75, 25));
    EXPECT_EQ(hdog.ButtonHelp->geometry(), QRect(293, 194, 75, 25));
}

TEST(DialogBase, OkWritesEveryBoundValueBack)
{
    ScriptedMessageSink sink;
    Settings d;
    std::vector<std::string> topics;
    SetHelpHandler([&](const std::string& t) { topics.push_back(t); });
    Script({[&] {
                d.Gain->setText("-2.54");
                d.Count->setText("7.5");
                d.Length->setText("1:30.25");
                d.Click(d.Loop);
                d.Click(d.ButtonHelp);
            },
            [&] { d.Click(d.ButtonOk); }});
    EXPECT_EQ(d.ShowModal(), mrOk);
    // The handler refers to the local topics, so it is removed before that goes out of scope.
    SetHelpHandler(nullptr);
    EXPECT_TRUE(sink.Shown.empty());
    EXPECT_EQ(topics, std::vector<std::string>{"EditMix.html"});
    // One decimal is set for Gain, yet the typed -2.54 arrives unrounded.
    EXPECT_EQ(d.gain, -2.54);
    // Count is bound to an int, so 7.5 is rounded to 8.
    EXPECT_EQ(d.count, 8);
    // Minutes and seconds become seconds: 1 * 60 + 30.25 = 90.25.
    EXPECT_EQ(d.length, 90.25);
    EXPECT_TRUE(d.loop);
}

TEST(DialogBase, EmptyFieldReportsOnceAndChangesNothing)
{
    ScriptedMessageSink sink;
    Settings d;
    Script({[&] {
                // Gain and Loop get acceptable new values here, yet neither may be written while
                // Count is empty: it is all fields or none.
                d.Gain->setText("5");
                d.Click(d.Loop);
                d.Count->setText("");
                d.Click(d.ButtonOk);
            },
            [&] {
                EXPECT_TRUE(d.isVisible());
                ASSERT_EQ(sink.Shown.size(), 1u);
                EXPECT_EQ(sink.Shown[0].Text, std::string("\"次数\" ") + FieldMessages[1]);
                EXPECT_EQ(d.Count->text(), "3"); // the last value is back
                EXPECT_TRUE(d.Count->hasFocus());
                EXPECT_TRUE(d.Unchanged());
                d.Key(Qt::Key_Escape);
            }});
    EXPECT_EQ(d.ShowModal(), mrCancel);
    EXPECT_EQ(sink.Shown.size(), 1u);
    EXPECT_TRUE(d.Unchanged());
}

TEST(DialogBase, CancelEscapeAndCloseBoxNeverValidate)
{
    ScriptedMessageSink sink;
    std::vector<std::function<void(Settings&)>> closers = {
        [](Settings& d) { d.Click(d.ButtonCancel); },
        [](Settings& d) { d.Key(Qt::Key_Escape); },
        [](Settings& d) { d.close(); },
        [](Settings& d) { d.reject(); },
    };
    for (auto& close : closers) {
        Settings d;
        // A fresh dialog is used for each way of closing, but the sink is shared, so the final
        // check covers all the rounds.
        Script({[&] {
            d.Gain->setText("abc");
            d.Length->setText("1:99");
            d.Click(d.Loop);
            close(d);
        }});
        EXPECT_EQ(d.ShowModal(), mrCancel);
        EXPECT_TRUE(d.Unchanged());
    }
    EXPECT_TRUE(sink.Shown.empty());
}

TEST(DialogBase, OnlyTheFirstBadFieldReports)
{
    ScriptedMessageSink sink;
    Settings d;
    Script({[&] {
                d.Gain->setText("abc");
                d.Length->setText("1:99");
                // Return presses the default button, which is OK.
                d.Key(Qt::Key_Return);
            },
            [&] {
                ASSERT_EQ(sink.Shown.size(), 1u);
                EXPECT_EQ(sink.Shown[0].Text, std::string("\"增益\" ") + FieldMessages[4]);
                EXPECT_TRUE(d.Gain->hasFocus());
                d.Gain->setText("2");
                d.Click(d.ButtonOk);
            },
            [&] {
                ASSERT_EQ(sink.Shown.size(), 2u);
                EXPECT_EQ(sink.Shown[1].Text, std::string("\"长度\" ") + FieldMessages[11]);
                EXPECT_TRUE(d.Length->hasFocus());
                // Gain already holds a valid 2 but still isn't written, because Length fails.
                EXPECT_TRUE(d.Unchanged());
                d.Length->setText("2:00");
                d.Click(d.ButtonOk);
            }});
    EXPECT_EQ(d.ShowModal(), mrOk);
    EXPECT_EQ(d.gain, 2);
    EXPECT_EQ(d.length, 120);
}

TEST(DialogBase, DisabledFieldDoesNotBlockAndWritesNothing)
{
    ScriptedMessageSink sink;
    Settings d;
    d.Count->setEnabled(false);
    Script({[&] {
        // This text would be refused in an enabled field; here it neither raises a message nor
        // replaces the 3.
        d.Count->setText("abc");
        d.Gain->setText("4");
        d.Click(d.ButtonOk);
    }});
    EXPECT_EQ(d.ShowModal(), mrOk);
    EXPECT_TRUE(sink.Shown.empty());
    EXPECT_EQ(d.count, 3);
    EXPECT_EQ(d.gain, 4);
}

TEST(DialogBase, RefusedCloseQueryIsNotValidated)
{
    ScriptedMessageSink sink;
    Settings d;
    int queries = 0;
    // The first query gives 1 > 1, a refusal; later ones allow closing. The three OK clicks
    // therefore end in a refusal, a report about Gain and a close, with the query asked anew each
    // time.
    d.OnCloseQuery = [&](bool& canClose) { canClose = ++queries > 1; };
    Script({[&] {
                d.Gain->setText("abc");
                d.Click(d.ButtonOk);
            },
            [&] {
                EXPECT_TRUE(sink.Shown.empty()); // refused before any field was looked at
                EXPECT_TRUE(d.isVisible());
                d.Click(d.ButtonOk);
            },
            [&] {
                EXPECT_EQ(sink.Shown.size(), 1u);
                d.Gain->setText("1");
                d.Click(d.ButtonOk);
            }});
    EXPECT_EQ(d.ShowModal(), mrOk);
    EXPECT_EQ(queries, 3);
    EXPECT_EQ(d.gain, 1);
}

TEST(DialogBase, ValidateWithoutReportIsSilent)
{
    ScriptedMessageSink sink;
    Settings d;
    d.Count->setText("");
    EXPECT_FALSE(d.Validate(false));
    d.Count->setText("4");
    // Passing the check alone writes nothing back: the field shows 4 while count stays 3.
    EXPECT_TRUE(d.Validate(false));
    EXPECT_TRUE(sink.Shown.empty());
    EXPECT_TRUE(d.Unchanged());

    // Showing drops the selection of the number combo boxes.
    auto* box = new TNumBox(&d);
    box->setEditText("12");
    // Without a selection to begin with, the check after show() would prove nothing.
    box->lineEdit()->selectAll();
    d.show();
    EXPECT_FALSE(box->lineEdit()->hasSelectedText());
    d.hide();
}

} // namespace
