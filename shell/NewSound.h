// Asking for a new sound: the new-sound dialog with its presets over the stored values. The values and their
// storage are the dialog's (tools/dialogs/FormNewSound.h).
//
// Main thread only.
#pragma once

#include "tools/dialogs/FormNewSound.h"

class QWidget;

// Shows the dialog with the stored values; on OK `settings` takes the values shown, which are stored. False when
// cancelled.
bool AskNewSound(QWidget* owner, NewSoundSettings& settings);
