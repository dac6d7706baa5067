// The main window's help menu: the contents, the manual, the update check and the about box; and the periodic
// update check the idle handler starts.
#include "components/Action.h"
#include "shell/startup/FormAbout.h"
#include "shell/MainForm.h"
#include "shell/startup/UpdateNotice.h"
#include "tools/common/Help.h"

#include <ctime>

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
    TAction* updates = AddAction(help, "HelpUpdates", QStringLiteral("检查更新(&U)"));
    updates->OnExecute = [this](TAction*) { HelpUpdatesExecute(this, requests_); };
    // Without an update server there is nothing to ask.
    updates->OnUpdate = [](TAction* a) { a->setEnabled(!UpdateQueryUrl().empty()); };
    AddAction(help, "HelpAbout", QStringLiteral("关于(&A)..."))->OnExecute = [this](TAction*) {
        HelpAboutExecute(this);
    };
}

void TMainForm::AutoCheckForUpdates()
{
    auto* check = findChild<UpdateCheck*>(QString(), Qt::FindDirectChildrenOnly);
    if (!check)
        check = new UpdateCheck(this);
    check->AutoCheckForUpdates(static_cast<long long>(std::time(nullptr)));
}
