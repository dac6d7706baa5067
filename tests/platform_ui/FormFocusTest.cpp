// Where a form's keyboard focus starts: in its first text field in tab order (a line, a drop-down list that takes
// typing, a number box, a text box), so that typing lands there and a space does not press a button; a form that put
// its focus somewhere itself keeps it.
#include "platform/ui/Form.h"
#include "platform/ui/ModalLoop.h"
#include "tests/support/ModalAnswer.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTest>
#include <QWindow>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace {

// A form whose first control is its OK button, as the program's dialogs are built (the buttons come from the base),
// followed by the fields a case makes.
struct FocusForm {
    QWidget owner;
    TForm form{&owner};
    TButton* ok;
    explicit FocusForm(const std::function<void(TForm&)>& fields)
    {
        owner.resize(300, 200);
        owner.show();
        form.resize(260, 160);
        ok = new TButton(&form, QStringLiteral("确定"));
        ok->setGeometry(8, 128, 75, 25);
        ok->SetModalResult(mrOk);
        ok->setDefault(true);
        fields(form);
    }
    // The control that has the keys once the form is shown and active.
    QWidget* Focus()
    {
        form.show();
        for (int waited = 0; waited < 5000 && !form.isAncestorOf(QApplication::focusWidget()); waited += 10)
            QTest::qWait(10);
        return QApplication::focusWidget();
    }
};

template <class Field> Field* Add(TForm& form, int y, const char* name)
{
    auto* field = new Field(&form);
    field->setGeometry(8, y, 120, 21);
    field->setObjectName(QString::fromLatin1(name));
    return field;
}

std::string NameOf(const QWidget* w)
{
    return w ? w->objectName().toStdString() : std::string("(none)");
}

struct Case {
    const char* what;
    std::function<void(TForm&)> fields;
    const char* focused; // the object name of the control that must have the focus
};

TEST(FormFocus, AFormStartsInItsFirstTextField)
{
    const Case cases[] = {
        {"a line after a label and the button",
         [](TForm& f) {
             new QLabel(QStringLiteral("标题："), &f);
             Add<QLineEdit>(f, 8, "line");
         },
         "line"},
        {"a read-only line is passed over",
         [](TForm& f) {
             Add<QLineEdit>(f, 8, "shown")->setReadOnly(true);
             Add<QLineEdit>(f, 32, "line");
         },
         "line"},
        {"a disabled and a hidden line are passed over",
         [](TForm& f) {
             Add<QLineEdit>(f, 8, "disabled")->setEnabled(false);
             Add<QLineEdit>(f, 32, "hidden")->hide();
             Add<QPlainTextEdit>(f, 56, "text");
         },
         "text"},
        {"a drop-down list only to choose from is no text field",
         [](TForm& f) {
             Add<QComboBox>(f, 8, "list")->addItem(QStringLiteral("一"));
             auto* typed = Add<QComboBox>(f, 32, "typed");
             typed->setEditable(true);
         },
         "typed"},
        {"the tab order decides, not the order of creation",
         [](TForm& f) {
             auto* second = Add<QLineEdit>(f, 8, "second");
             auto* first = Add<QSpinBox>(f, 32, "first");
             QWidget::setTabOrder(first, second);
             QWidget::setTabOrder(f.findChild<TButton*>(), first);
         },
         "first"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FocusForm f(c.fields);
        QWidget* focus = f.Focus();
        ASSERT_NE(focus, nullptr);
        // A number box takes its keys in the line inside it.
        if (qobject_cast<QSpinBox*>(focus->parentWidget()))
            focus = focus->parentWidget();
        EXPECT_EQ(NameOf(focus), c.focused);
    }
}

TEST(FormFocus, TypingGoesToTheFieldAndASpaceDoesNotPressOk)
{
    FocusForm f([](TForm& form) { Add<QLineEdit>(form, 8, "line"); });
    bool pressed = false;
    f.ok->OnClick = [&pressed] { pressed = true; };
    ASSERT_EQ(NameOf(f.Focus()), "line");
    for (const char c : std::string("a b"))
        QTest::keyClick(f.form.windowHandle(), c);
    EXPECT_EQ(f.form.findChild<QLineEdit*>(QStringLiteral("line"))->text().toStdString(), "a b");
    EXPECT_FALSE(pressed);
}

TEST(FormFocus, AFormThatChoseItsFocusKeepsIt)
{
    // Before it shows.
    FocusForm before([](TForm& form) { Add<QLineEdit>(form, 8, "line"); });
    before.ok->setObjectName(QStringLiteral("ok"));
    before.ok->setFocus();
    EXPECT_EQ(NameOf(before.Focus()), "ok");

    // In its show notification.
    FocusForm shown([](TForm& form) {
        Add<QLineEdit>(form, 8, "line");
        Add<QLineEdit>(form, 32, "chosen");
    });
    shown.form.OnShow = [&shown] { shown.form.findChild<QLineEdit*>(QStringLiteral("chosen"))->setFocus(); };
    EXPECT_EQ(NameOf(shown.Focus()), "chosen");
}

TEST(FormFocus, AFormWithoutATextFieldIsLeftToQt)
{
    FocusForm f([](TForm& form) { new QLabel(QStringLiteral("完成"), &form); });
    f.ok->setObjectName(QStringLiteral("ok"));
    EXPECT_EQ(NameOf(f.Focus()), "ok");
}

// A form that runs modelessly over its owner and is a child of it (the effect settings window over the main window)
// goes down with the owner as the loop disables it, and comes back up: its starting field keeps the keys.
TEST(FormFocus, AFormRunOverItsDisabledOwnerKeepsItsFirstTextField)
{
    QWidget owner;
    owner.resize(300, 200);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    TForm form(&owner);
    form.resize(260, 160);
    auto* ok = new TButton(&form, QStringLiteral("确定"));
    ok->setGeometry(8, 128, 75, 25);
    ok->setDefault(true);
    Add<QLineEdit>(form, 8, "line");
    std::string focused;
    SxTest::PollUntil([&] {
        if (QApplication::activeWindow() != &form)
            return false;
        focused = NameOf(QApplication::focusWidget());
        form.SetModalResult(mrOk);
        return true;
    });
    ModalRun run;
    run.Window = &form;
    run.Owner = &owner;
    run.DisableOwner = true;
    run.WantsEnd = [&form] { return form.ModalResult() != mrNone; };
    EXPECT_EQ(RunModalLoop(run), ModalEnd::Done);
    EXPECT_EQ(focused, "line");
    EXPECT_TRUE(owner.isEnabled());
}

} // namespace
