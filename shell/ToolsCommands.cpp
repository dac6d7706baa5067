// The main window's tools menu: the expression evaluator.
#include "components/Action.h"
#include "display/WaveView.h"
#include "shell/MainForm.h"
#include "tools/FormExpression.h"

#include <QMenu>
#include <QMenuBar>
#include <string>

namespace {

// The formula of the last evaluator dialog, offered again at its next opening within this run of the program.
std::string keptExpression;

} // namespace

void TMainForm::BuildToolsMenu()
{
    QMenu* tools = menuBar()->addMenu(QStringLiteral("工具(&T)"));
    TMainAction* evaluator = AddAction(tools, "ToolExpressionEvaluator", QStringLiteral("表达式计算器(&X)..."));
    evaluator->OnExecute = [this](TAction*) { ToolExpressionEvaluatorExecute(); };
    evaluator->OnUpdate = [this](TAction* a) { a->setEnabled(ActiveWaveView() != nullptr); };
}

void TMainForm::ToolExpressionEvaluatorExecute()
{
    TEvaluatorForm dialog(this, SoundWindows(), ActiveWaveView());
    dialog.Equation->SetText(keptExpression);
    dialog.ShowModal();
    // Kept whatever the dialog's result: a cancelled formula is not lost either.
    keptExpression = dialog.Equation->Text();
}
