// The main window's help menu: the contents, the manual and the about box.
#include "components/Action.h"
#include "shell/FormAbout.h"
#include "shell/MainForm.h"
#include "tools/Help.h"

#include <QMenu>
#include <QMenuBar>

void TMainForm::BuildHelpMenu()
{
    QMenu* help = menuBar()->addMenu(QStringLiteral("帮助(&H)"));
    AddAction(help, "HelpContents", QStringLiteral("目录(&C)"), QKeySequence(Qt::Key_F1))->OnExecute = [](TAction*) {
        ShowHelpTopic("Contents.html");
    };
    AddAction(help, "HelpManual", QStringLiteral("手册(&M)"))->OnExecute = [](TAction*) { OpenManual(); };
    help->addSeparator();
    AddAction(help, "HelpAbout", QStringLiteral("关于(&A)..."))->OnExecute = [this](TAction*) {
        HelpAboutExecute(this);
    };
}
