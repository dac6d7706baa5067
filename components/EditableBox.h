// Editable drop-down lists without completion: a typed number, a time or a preset name stands as typed.
// Main thread only.
#pragma once

class QComboBox;

// Makes the box editable, as QComboBox::setEditable does, without the completer a box makes for its new line edit
// and the caller would drop at once: that completer, its model and their connections cost as much as the box itself,
// and every window with such a box (the hidden batch window of a command-line run among them) made and dropped one.
void MakeEditableWithoutCompletion(QComboBox* box);
