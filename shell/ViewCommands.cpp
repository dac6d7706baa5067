// The main window's view menu: the whole sound or the selection in the active sound window.
#include "components/Action.h"
#include "display/WaveView.h"
#include "engine/AudioEditor.h"
#include "shell/MainForm.h"

#include <QMenu>
#include <QMenuBar>

void TMainForm::BuildViewMenu()
{
    QMenu* view = menuBar()->addMenu(QStringLiteral("查看(&V)"));
    TMainAction* viewAll =
        AddAction(view, "ViewAll", QStringLiteral("查看全部(&A)"), QKeySequence(Qt::SHIFT | Qt::Key_A));
    viewAll->OnExecute = OnIdleWindow(&TWaveForm::ViewAll);
    viewAll->OnUpdate = [this](TAction* a) {
        TWaveView* w = ActiveWaveView();
        a->setEnabled(w && w->ViewLength() != w->Sound().TotalLength());
    };
    TMainAction* viewSelection =
        AddAction(view, "ViewSelection", QStringLiteral("查看选区(&S)"), QKeySequence(Qt::SHIFT | Qt::Key_S));
    viewSelection->OnExecute = OnIdleWindow(&TWaveForm::ViewSelection);
    viewSelection->OnUpdate = [this](TAction* a) {
        TWaveView* w = ActiveWaveView();
        a->setEnabled(w && w->GetFinish() > w->GetStart() &&
                      (w->GetStart() != w->ViewStart() || w->GetFinish() != w->ViewEnd()));
    };
}
