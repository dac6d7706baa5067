#include "shell/NewSound.h"

bool AskNewSound(QWidget* owner, NewSoundSettings& settings)
{
    TNewSoundForm form(owner);
    if (form.ShowModal() != mrOk)
        return false;
    settings = form.Settings();
    return true;
}
