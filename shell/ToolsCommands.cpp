// The main window's tools menu: the cue points dialog of the active sound, the expression evaluator, the CD reader
// and the file merger.
#include "components/Action.h"
#include "display/WaveView.h"
#include "shell/MainForm.h"
#include "tools/cd/FormCDReader.h"
#include "tools/cues/FormCue.h"
#include "tools/expression/FormExpression.h"
#include "tools/cues/FormMerger.h"

#include <QMenu>
#include <QMenuBar>

// The order of the calls is the order in the menu. The cue points and the evaluator are enabled
// only while there is an active sound window; the CD reader and the merger work without one and so
// have no update handler.
void TMainForm::BuildToolsMenu()
{
    QMenu* tools = menuBar()->addMenu(QStringLiteral("工具(&T)"));
    TMainAction* cues = AddAction(tools, "ToolCuePoints", QStringLiteral("提示点(&C)..."));
    cues->OnExecute = [this](TAction*) { ToolCuePointsExecute(); };
    cues->OnUpdate = [this](TAction* a) { a->setEnabled(ActiveWaveView() != nullptr); };
    TMainAction* evaluator = AddAction(tools, "ToolExpressionEvaluator", QStringLiteral("表达式计算器(&X)..."));
    evaluator->OnExecute = [this](TAction*) { ToolExpressionEvaluatorExecute(); };
    evaluator->OnUpdate = [this](TAction* a) { a->setEnabled(ActiveWaveView() != nullptr); };
    TMainAction* cdReader = AddAction(tools, "ToolCDReader", QStringLiteral("CD 读取器(&D)..."));
    cdReader->OnExecute = [this](TAction*) { ToolCDReaderExecute(); };
    tools->addSeparator();
    TMainAction* merger = AddAction(tools, "ToolMerger", QStringLiteral("文件合并器(&M)..."));
    merger->OnExecute = [this](TAction*) { ToolMergerExecute(); };
}

void TMainForm::ToolCuePointsExecute()
{
    // The window is looked up again when the command runs, as the form needs a real one.
    if (TWaveView* window = ActiveWaveView()) {
        TCueForm form(this, *window);
        form.ShowModal();
        // The settings are kept however the dialog was closed, and must be read while the form
        // still exists.
        form.KeepSettings();
    }
}

void TMainForm::ToolCDReaderExecute()
{
    TCDReaderForm form(this);
    // If this fails, the dialog is neither shown nor are its settings kept.
    if (!form.InitInterfaces())
        return;
    form.ShowModal();
    form.KeepSettings();
}

void TMainForm::ToolMergerExecute()
{
    TFileMergerForm form(this);
    form.ShowModal();
    form.KeepSettings();
}

void TMainForm::ToolExpressionEvaluatorExecute()
{
    // Gets the list of sound windows besides the active one.
    ShowExpressionEvaluator(this, SoundWindows(), ActiveWaveView());
}
