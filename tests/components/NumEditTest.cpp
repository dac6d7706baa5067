/*
 * Checks how number and time fields turn typed text into values and how they report bad input.
 * ParseTimeText and ParseNumberText are tried alone first; the edit and combo box fields then go
 * through one cycle: text is set, Validate judges it and may rewrite it, Value gives the number,
 * and Transfer copies it into a bound variable. Warnings land in a ScriptedMessageSink, which has
 * to exist before a field reports. Later tests couple a field to a fader and to up-down arrows,
 * where the OnChange count separates user changes from values set by code.
 */
#include "components/NumEdit.h"
#include "components/Fader.h"
#include "platform/ui/Dialogs.h"

#include <QTest>
#include <clocale>
#include <cmath>
#include <gtest/gtest.h>
#include <string>

namespace {

std::string Quoted(const std::string& label, const std::string& message)
{
    return "\"" + label + "\" " + message;
}

TEST(TimeText, ParsesTheFormsAndNamesEachFault)
{
    // entry is 0 for success, otherwise the index of the fault in FieldMessages. A slash divides
    // the digits after the point: "0:01.30/75" is 1 + 30/75 = 1.4 s. The leading part may pass 59,
    // so "125:30" is 125 * 60 + 30 = 7530, but a part after a colon may not.
    struct Case {
        const char* text;
        int entry;
        double seconds;
    } cases[] = {
        {"1:30", 0, 90},       {"1:02:03.5", 0, 3723.5}, {"0:01.30/75", 0, 1.4},
        {"125:30", 0, 7530},   {"90.5", 0, 90.5},        {"", 0, 0},
        {"  12  ", 0, 12},     {"0.00001", 0, 0.00001},  {"1:60", 11, 0},
        {"1:2:3:4", 12, 0},    {"1:123", 10, 0},         {"1.2.3", 7, 0},
        {"1:30/75", 7, 0},     {"1.123456", 6, 0},       {"abc", 13, 0},
        {"12345678901", 5, 0}, {"1.5/", 8, 0},           {"1.50/30", 9, 0},
        {"1/2/3", 13, 0},      {"1./3", 8, 0},           {"1/0", 8, 0},
        {"80/75", 9, 0},       {"1:30 x", 13, 0},
    };
    for (const Case& c : cases) {
        // The start value shows that a refused text leaves the output untouched.
        double out = -1;
        EXPECT_EQ(ParseTimeText(c.text, out, false), c.entry) << c.text;
        if (c.entry == 0)
            EXPECT_NEAR(out, c.seconds, 1e-9) << c.text;
        else
            EXPECT_EQ(out, -1) << c.text;
    }
    double out = 0;
    // With the last argument true, parsing ends at the space and the remark is ignored; with
    // false, "1:30 x" above is fault 13.
    EXPECT_EQ(ParseTimeText("1:30 (一分半)", out, true), 0);
    EXPECT_EQ(out, 90);
}

TEST(NumberText, WholeTextMustBeTheNumber)
{
    // Leading blanks are skipped but a trailing one is a fault. Overflow is no fault: "1e999"
    // succeeds with infinity, so a range check has to catch it.
    struct Case {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"12", true, 12},  {" 12", true, 12}, {"12 ", false, 0},         {"+5", true, 5},   {"-1.5e3", true, -1500},
        {".5", true, 0.5}, {"", false, 0},    {"  ", false, 0},          {"abc", false, 0}, {"1,5", false, 0},
        {"nan", false, 0}, {"+-1", false, 0}, {"1e999", true, HUGE_VAL},
    };
    for (const Case& c : cases) {
        double out = -7;
        EXPECT_EQ(ParseNumberText(c.text, out), c.ok) << c.text;
        EXPECT_EQ(out, c.ok ? c.value : -7) << c.text;
    }
}

struct Field {
    // Declared before the edit, so it is in place first and outlives it.
    ScriptedMessageSink sink;
    TNumEdit edit;
    Field(int decimal, double min, double max)
    {
        edit.SetLabel("增益");
        edit.SetDecimal(decimal);
        edit.SetMin(min);
        edit.SetMax(max);
    }
    std::vector<std::string> Messages()
    {
        std::vector<std::string> out;
        for (auto& r : sink.Shown)
            out.push_back(r.Text);
        return out;
    }
};

// Whatever strtod of the C locale reads whole is a number, hexadecimal included, also where the user's locale
// writes a decimal comma.
class NumberTextInAGermanLocale : public testing::Test {
protected:
    void SetUp() override
    {
        // setlocale returns a pointer to storage that a later call may overwrite, so the name is
        // copied into a string before the locale changes. TearDown also runs after a skip and then
        // restores the same name.
        saved_ = std::setlocale(LC_ALL, nullptr);
        if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr)
            GTEST_SKIP() << "de_DE.UTF-8 is not generated on this machine";
    }
    void TearDown() override { std::setlocale(LC_ALL, saved_.c_str()); }

    std::string saved_;
};

TEST_F(NumberTextInAGermanLocale, ReadsWhatStrtodReadsInTheCLocale)
{
    // Hexadecimal digits may carry a binary exponent: "0X1p4" is 1 * 2^4 = 16, and "-0x.8" is
    // -8/16. Underflow as in "1e-400" counts as 0. "1e" and "0x" fail because only their first
    // digit is a number and the rest is left over; NaN is refused although strtod reads it.
    struct Case {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"0x10", true, 16},  {"0X1p4", true, 16},  {"-0x.8", true, -0.5},   {"1e3", true, 1000},
        {" 2.5", true, 2.5}, {"\t+7", true, 7},    {"inf", true, HUGE_VAL}, {"-Infinity", true, -HUGE_VAL},
        {"1e-400", true, 0}, {"2,5", false, 0},    {"0x", false, 0},        {"0x1g", false, 0},
        {"NaN", false, 0},   {"nan(1)", false, 0}, {"0x10 ", false, 0},     {"1e", false, 0},
    };
    for (const Case& c : cases) {
        double out = -7;
        EXPECT_EQ(ParseNumberText(c.text, out), c.ok) << c.text;
        EXPECT_EQ(out, c.ok ? c.value : -7) << c.text;
    }
    // A text with a zero byte inside is not read up to it.
    double out = -7;
    // Built piece by piece, since a string made from a literal would end at the zero byte.
    std::string withZero = "12";
    withZero += '\0';
    withZero += '3';
    EXPECT_FALSE(ParseNumberText(withZero, out));
    EXPECT_EQ(out, -7);

    // The field reads the same way.
    Field field(2, 0, 100);
    field.edit.setText("0x20");
    EXPECT_TRUE(field.edit.Validate(true));
    EXPECT_EQ(field.edit.Value(), 32);
    field.edit.setText("2,5");
    EXPECT_FALSE(field.edit.Validate(false));
}

TEST(NumEdit, RangeToleranceFollowsTheDecimals)
{
    // Two decimals allow an overshoot of half the last digit, 0.005. So 100.004 passes, with Value
    // held at 100, while 100.006 fails and the text is replaced by the limit.
    Field f(2, 0, 100);
    f.edit.setText("100.004");
    EXPECT_TRUE(f.edit.Validate(true));
    EXPECT_EQ(f.edit.text(), "100.004"); // left as typed
    EXPECT_EQ(f.edit.Value(), 100);
    f.edit.setText("100.006");
    EXPECT_FALSE(f.edit.Validate(true));
    EXPECT_EQ(f.edit.text(), "100.00");
    EXPECT_EQ(f.Messages(),
              std::vector<std::string>{Quoted("增益", "不在范围 0.00 到 100.00 之间。\n数值被重新调整。")});
    EXPECT_EQ(f.sink.Shown[0].Type, mtWarning);
    EXPECT_EQ(f.sink.Shown[0].Buttons, mbOK);
    EXPECT_TRUE(f.sink.Shown[0].HelpTopic.empty());

    // Without decimals the range is quoted in the general form, and nothing is reported when not asked.
    Field g(0, -20.5, 1e6);
    // With no decimals the tolerance is 0.5, so the lowest accepted number is -20.5 - 0.5 = -21,
    // and -21.01 is just outside.
    g.edit.setText("-21.01");
    EXPECT_FALSE(g.edit.Validate(true));
    EXPECT_EQ(g.edit.text(), "-20"); // "%.0f" of -20.5 in the C library rounds to even
    EXPECT_EQ(g.Messages(),
              std::vector<std::string>{Quoted("增益", "不在范围 -20.5 到 1E+06 之间。\n数值被重新调整。")});
    g.edit.setText("2000000");
    // Passing false silences only the message; the value is still pulled back to the limit.
    EXPECT_FALSE(g.edit.Validate(false));
    EXPECT_EQ(g.sink.Shown.size(), 1u);
    EXPECT_EQ(g.edit.Value(), 1e6);
}

TEST(NumEdit, EmptyAndBadTexts)
{
    Field f(1, 0, 10);
    f.edit.SetValue(2.5);
    // An empty text and an unreadable one both fail but end differently: the empty field gets its
    // last value back, while the unreadable text stays for the user to correct. Value keeps 2.5 in
    // both cases.
    f.edit.setText("");
    EXPECT_FALSE(f.edit.Validate(true));
    EXPECT_EQ(f.edit.text(), "2.5"); // the last value is shown again
    f.edit.setText("12 ");
    EXPECT_FALSE(f.edit.Validate(true));
    EXPECT_EQ(f.edit.text(), "12 ");
    EXPECT_EQ(f.edit.Value(), 2.5);
    f.edit.setText(" 7");
    EXPECT_TRUE(f.edit.Validate(true));
    EXPECT_EQ(f.Messages(),
              (std::vector<std::string>{Quoted("增益", FieldMessages[1]), Quoted("增益", FieldMessages[4])}));
    // A disabled or hidden field is valid whatever it holds.
    f.edit.setText("x");
    f.edit.setEnabled(false);
    EXPECT_TRUE(f.edit.Validate(true));
    f.edit.setEnabled(true);
    f.edit.hide();
    EXPECT_TRUE(f.edit.Validate(true));
    EXPECT_EQ(f.sink.Shown.size(), 2u);
}

TEST(NumEdit, PercentTextsAreGainsInDecibels)
{
    Field f(2, -100, 20);
    f.edit.Percent = true;
    // 50% is a gain of 0.5, or about -6.02 dB. Blanks around a percent text are accepted, unlike
    // the trailing blank of a plain number.
    f.edit.setText(" 50% ");
    EXPECT_TRUE(f.edit.Validate(true));
    EXPECT_NEAR(f.edit.Value(), 20 * std::log10(0.5), 1e-12);
    for (const char* bad : {"5%0", "%50", "50%%", "x%"}) {
        f.edit.setText(bad);
        EXPECT_FALSE(f.edit.Validate(false)) << bad;
    }
    // Without a percent sign the number is taken as decibels even in this mode, and Value reads it
    // with no Validate call in between.
    f.edit.setText("-3");
    EXPECT_EQ(f.edit.Value(), -3);
}

TEST(NumEdit, TransferRoundsIntsHalfAwayFromZero)
{
    struct Case {
        double value;
        int expected;
    } cases[] = {{2.5, 3}, {-2.5, -3}, {-2.4, -2}, {-0.5, -1}, {0.49, 0}, {7, 7}};
    for (const Case& c : cases) {
        TNumEdit edit;
        edit.SetDecimal(-1);
        edit.SetMin(-10);
        edit.SetMax(10);
        int bound = 99;
        // Connect loads the variable into the field and clamps it to the range, so the limits are
        // set first.
        edit.Connect(bound);
        EXPECT_EQ(edit.StoredValue(), 10); // 99 clamped
        edit.setText(QString::number(c.value));
        edit.Transfer();
        EXPECT_EQ(bound, c.expected) << c.value;
    }
    TNumEdit edit;
    double d = 4;
    int unused = 0;
    edit.Connect(d);
    edit.Connect(unused); // a double binding wins
    // No range was set on this edit, so 100 is its default maximum; Transfer clamps to it without
    // a prior Validate.
    edit.setText("150");
    edit.Transfer();
    EXPECT_EQ(d, 100);
    EXPECT_EQ(unused, 0);
    edit.setText("5");
    // A disabled field is skipped by Transfer, so the variable keeps its earlier 100.
    edit.setEnabled(false);
    edit.Transfer();
    EXPECT_EQ(d, 100);
}

TEST(NumEdit, BuddyFaderMirrorsTheValue)
{
    TNumEdit edit;
    TFader fader;
    // Once coupled, the fader takes over the limits set on the edit, which is why AssociateMax
    // finds 10 on it. The second argument of the Associate functions is the fallback when there is
    // no control.
    edit.SetBuddy(&fader);
    edit.SetMin(-10);
    edit.SetMax(10);
    int changes = 0;
    edit.OnChange = [&] { ++changes; };
    // A value set by code is clamped and passed to the fader but does not call OnChange.
    edit.SetValue(15);
    EXPECT_EQ(edit.text(), "10");
    EXPECT_EQ(fader.Position(), 10);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(AssociateMin(&edit, 0), -10);
    EXPECT_EQ(AssociateMax(&fader, 0), 10);
    EXPECT_EQ(AssociateMax(nullptr, 3), 3);

    // Typing moves the fader and notifies.
    edit.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&edit));
    // Selecting the old "10" lets the first key replace it. Each of the two keys notifies,
    // although "-" alone is not yet a number.
    edit.selectAll();
    for (char c : std::string("-4"))
        QTest::keyClick(edit.windowHandle(), c);
    EXPECT_EQ(edit.text(), "-4");
    EXPECT_EQ(fader.Position(), -4);
    EXPECT_EQ(changes, 2);

    // A change coming from the buddy is clamped like SetValue but does call OnChange.
    edit.BuddyChange(-20);
    EXPECT_EQ(edit.text(), "-10");
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(fader.Position(), -4); // the fader is the one that called
}

TEST(TimeEdit, ValidationClampsWithinHalfADigitSilently)
{
    ScriptedMessageSink sink;
    TTimeEdit edit;
    edit.SetLabel("长度");
    edit.SetDecimal(-3);
    edit.SetMax(60);
    edit.SetValue(61.5);
    EXPECT_EQ(edit.text(), "1:00.000");
    // Three decimals give a tolerance of 0.0005 s, so 60.0004 passes. Unlike a number field, the
    // time field then rewrites the text as the limit.
    edit.setText("60.0004");
    EXPECT_TRUE(edit.Validate(true));
    EXPECT_EQ(edit.text(), "1:00.000");
    EXPECT_TRUE(sink.Shown.empty());

    edit.setText("61");
    EXPECT_FALSE(edit.Validate(false));
    EXPECT_EQ(edit.text(), "1:00.000");
    EXPECT_TRUE(sink.Shown.empty());
    edit.setText("1:01");
    EXPECT_FALSE(edit.Validate(true));
    ASSERT_EQ(sink.Shown.size(), 1u);
    EXPECT_EQ(sink.Shown[0].Text, Quoted("长度", "不在范围 0.000 到 1:00.000 之间。\n数值被重新调整。"));

    edit.setText("1:75");
    EXPECT_FALSE(edit.Validate(true));
    EXPECT_EQ(sink.Shown[1].Text, Quoted("长度", FieldMessages[11]));
    EXPECT_EQ(edit.text(), "1:75");
    edit.setText("");
    EXPECT_TRUE(edit.Validate(true)); // an empty time is 0 s
    EXPECT_EQ(edit.Value(), 0);
}

TEST(NumBox, SameRulesInAComboBoxAndCommentsAfterTimes)
{
    ScriptedMessageSink sink;
    TNumBox box;
    box.addItems({"8000", "44100"});
    box.SetMin(1000);
    box.SetMax(200000);
    int rate = 0;
    // The variable holds 0, below the minimum, so the box starts at 1000.
    box.Connect(rate);
    EXPECT_EQ(box.currentText(), "1000");
    box.setCurrentIndex(1);
    EXPECT_TRUE(box.Validate(true));
    box.Transfer();
    EXPECT_EQ(rate, 44100);
    box.setEditText("");
    EXPECT_FALSE(box.Validate(true));
    EXPECT_EQ(box.currentText(), "44100");

    TTimeBox time;
    time.SetMax(3600);
    time.SpaceTerminator = true;
    time.addItem("1:30 (一分半)");
    time.setCurrentIndex(0);
    EXPECT_TRUE(time.Validate(true));
    EXPECT_EQ(time.Value(), 90);
    time.SpaceTerminator = false;
    EXPECT_FALSE(time.Validate(true));
    ASSERT_EQ(sink.Shown.size(), 2u);
    // No label was set on this box, so the message opens with an empty pair of quotes.
    EXPECT_EQ(sink.Shown[1].Text, Quoted("", FieldMessages[13]));
}

TEST(BuddyUpDown, StepsToMultiplesOfTheLineChange)
{
    TNumEdit edit;
    edit.SetDecimal(-1);
    edit.SetMin(-100);
    TBuddyUpDown updown;
    updown.SetAssociate(&edit);
    int changes = 0;
    edit.OnChange = [&] { ++changes; };
    // The start value is first brought to a whole multiple, then one step is added or taken: 2.5
    // counts as 2 and gives 3 or 1, 2.95 counts as 3 and gives 4 or 2, and -2.5 counts as -3 and
    // gives -2.
    struct Case {
        double from;
        bool up;
        double to;
    } cases[] = {{2.5, true, 3},  {2.5, false, 1}, {2.95, true, 4},  {2.95, false, 2},
                 {-3, false, -4}, {-3, true, -2},  {-2.5, true, -2}, {100, true, 100}};
    for (const Case& c : cases) {
        edit.SetValue(c.from);
        updown.Step(c.up);
        EXPECT_EQ(edit.Value(), c.to) << c.from << (c.up ? " up" : " down");
    }
    // One notice per step, including the one held at the maximum of 100; the SetValue calls add
    // none.
    EXPECT_EQ(changes, 8);
}

// The arrow keys typed into the edit field step it as the arrows beside it do; other keys and a combo box's own
// arrow keys are left alone, as is a field whose up-down is disabled.
TEST(BuddyUpDown, ArrowKeysInTheFieldStepItByTheSameAmount)
{
    QWidget window;
    auto* edit = new TNumEdit(&window);
    edit->SetDecimal(2);
    edit->SetMax(5);
    edit->LineChange = 0.25;
    auto* updown = new TBuddyUpDown(&window);
    updown->SetAssociate(edit);
    auto* box = new TNumBox(&window);
    box->addItems({"1", "2", "3"});
    box->setEditable(true);
    box->setCurrentIndex(0);
    auto* boxUpDown = new TBuddyUpDown(&window);
    boxUpDown->SetAssociate(box);
    window.show();
    edit->SetValue(1);
    // The cases build on each other: each starts from the value the one before left. The keypad
    // modifier still steps, while Ctrl blocks it.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers held;
        double to;
    } keys[] = {{Qt::Key_Up, Qt::NoModifier, 1.25},
                {Qt::Key_Up, Qt::NoModifier, 1.5},
                {Qt::Key_Down, Qt::NoModifier, 1.25},
                {Qt::Key_Down, Qt::KeypadModifier, 1},
                {Qt::Key_Up, Qt::ControlModifier, 1}};
    for (const auto& k : keys) {
        QTest::keyClick(edit, k.key, k.held);
        EXPECT_EQ(edit->Value(), k.to) << k.key << " " << k.held;
    }
    EXPECT_EQ(edit->text(), QStringLiteral("1.00"));
    updown->setEnabled(false);
    QTest::keyClick(edit, Qt::Key_Up);
    EXPECT_EQ(edit->Value(), 1);
    QTest::keyClick(box, Qt::Key_Down);
    EXPECT_EQ(box->currentIndex(), 1) << "the combo box moves through its list";
}

} // namespace
