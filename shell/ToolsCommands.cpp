// The main window's tools menu: the expression evaluator.
#include "components/Action.h"
#include "display/WaveView.h"
#include "shell/MainForm.h"
#include "tools/FormExpression.h"

#include <QMenu>
#include <QMenuBar>

void TMainForm::BuildToolsMenu()
{
    QMenu* tools = menuBar()->addMenu(QStringLiteral("工具(&T)"));
    TMainAction* evaluator = AddAction(tools, "ToolExpressionEvaluator", QStringLiteral("表达式计算器(&X)..."));
    evaluator->OnExecute = [this](TAction*) { ToolExpressionEvaluatorExecute(); };
    evaluator->OnUpdate = [this](TAction* a) { a->setEnabled(ActiveWaveView() != nullptr); };
}

void TMainForm::ToolExpressionEvaluatorExecute()
{
    ShowExpressionEvaluator(this, SoundWindows(), ActiveWaveView());
}
