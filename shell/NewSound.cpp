/*
 * Runs the new-sound dialog modally; a cancel leaves the caller's settings untouched.
 */
#include "shell/NewSound.h"

bool AskNewSound(QWidget* owner, NewSoundSettings& settings)
{
    TNewSoundForm form(owner);
    if (form.ShowModal() != mrOk)
        return false;
    form.KeepSettings();
    settings = form.Settings();
    return true;
}
