// The main window's effect commands: one action per effect of the effect manager. The effect menu and the runner
// come later; until then the actions exist, disabled, so that keyboard assignments and tool bars find them.
#include "components/Action.h"
#include "shell/MainForm.h"

void TMainForm::BuildEffectActionList()
{
    ManagerEffectEntries entries(*effects_);
    effectActions_ = BuildEffectActions(this, entries);
    for (TEffectAction* a : effectActions_)
        a->OnUpdate = [](TAction* action) { action->setEnabled(false); };
}
