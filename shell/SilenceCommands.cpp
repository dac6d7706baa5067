// The edit menu's commands that ask first: automatic trim of the silence at the ends of the selection, and silence
// inserted at the start marker. The dialogs ask; the sound window edits.
#include "components/Action.h"
#include "display/WaveView.h"
#include "shell/MainForm.h"
#include "tools/dialogs/FormAutoTrim.h"
#include "tools/dialogs/FormInsertSilence.h"

#include <QMenu>

void TMainForm::AddSilenceCommands(QMenu* menu)
{
    TMainAction* autoTrim =
        AddAction(menu, "EditAutoTrim", QStringLiteral("自动剪裁(&U)..."), QKeySequence(Qt::CTRL | Qt::Key_U));
    autoTrim->OnExecute = [this](TAction*) { EditAutoTrimExecute(); };
    autoTrim->OnUpdate = [this](TAction* a) { a->setEnabled(IdleSelection() > 0); };
    TMainAction* silence = AddAction(menu, "EditInsertSilence", QStringLiteral("插入静音(&L)..."));
    silence->OnExecute = [this](TAction*) { EditInsertSilenceExecute(); };
    silence->OnUpdate = [this](TAction* a) { a->setEnabled(IdleWindow() != nullptr); };
}

void TMainForm::EditAutoTrimExecute()
{
    AutoTrimChoice choice;
    if (IdleWindow() && AskAutoTrim(this, choice))
        if (TWaveView* w = IdleWindow())
            w->AutoTrim(choice.Seconds, choice.Threshold, choice.Mode);
}

void TMainForm::EditInsertSilenceExecute()
{
    double seconds = 0;
    if (IdleWindow() && AskSilenceLength(this, seconds))
        if (TWaveView* w = IdleWindow())
            w->InsertSilence(seconds);
}
