// A form set into a dialog (a settings page in its page panel) leaves the dialog keys to the dialog: Escape pressed
// in the page cancels the dialog, Enter presses the dialog's default button, and the page stays as it was.
#include "platform/ui/Form.h"

#include <QApplication>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

struct DialogWithPage {
    QWidget owner;
    TForm dialog{&owner};
    TForm* page;
    QRadioButton* choice;
    TButton* ok;
    DialogWithPage()
    {
        owner.resize(300, 200);
        owner.show();
        dialog.resize(240, 140);
        ok = new TButton(&dialog, QStringLiteral("确定"));
        ok->setGeometry(8, 108, 75, 25);
        ok->SetModalResult(mrOk);
        ok->setDefault(true);
        page = new TForm(&dialog);
        page->setWindowFlags(Qt::Widget);
        page->setGeometry(0, 0, 240, 100);
        choice = new QRadioButton(QStringLiteral("对数型"), page);
        choice->setGeometry(8, 8, 120, 19);
        page->show();
    }
    // Shows the dialog modally, puts the focus on the page's choice as a click would and presses key; a key that did
    // not end the dialog leaves it to end with Abort.
    TModalResult PressInPage(Qt::Key key)
    {
        QTimer::singleShot(0, &dialog, [this, key] {
            EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
            choice->setFocus(Qt::MouseFocusReason);
            EXPECT_TRUE(choice->hasFocus());
            QTest::keyClick(dialog.windowHandle(), key);
            if (dialog.ModalResult() == mrNone)
                dialog.SetModalResult(mrAbort);
        });
        return dialog.ShowModal();
    }
};

TEST(EmbeddedForm, EscapeInAPageCancelsTheDialog)
{
    DialogWithPage d;
    EXPECT_EQ(d.PressInPage(Qt::Key_Escape), mrCancel);
    EXPECT_FALSE(d.dialog.isVisible());
    EXPECT_TRUE(d.page->isVisibleTo(&d.dialog)) << "the page stays in its dialog";
}

TEST(EmbeddedForm, EnterInAPagePressesTheDialogsDefaultButton)
{
    DialogWithPage d;
    EXPECT_EQ(d.PressInPage(Qt::Key_Return), mrOk);
    EXPECT_TRUE(d.page->isVisibleTo(&d.dialog));
}

} // namespace
