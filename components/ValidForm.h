// The base of the dialogs: a form that refuses to close with a confirming result while one of its number
// or time fields holds a bad value, and that writes every bound field, check box and radio button back
// to its variable when it does close that way. Cancel and every other result close it untouched.
#pragma once

#include "platform/ui/Form.h"

class TValidForm : public TForm {
    Q_OBJECT
public:
    explicit TValidForm(QWidget* owner = nullptr);

    // Validates the fields in control order; the first bad one reports (when asked) and ends the walk.
    bool Validate(bool report);
    bool CloseQuery() override;
    void DoShow() override;
};

// Depth first in control order; a number or time field answers for itself, other controls for their
// children; the first false ends the walk.
bool ValidateControls(QWidget* control, bool report);
// Writes every bound field, check box and radio button below control back to its variable.
void TransferControls(QWidget* control);
// Drops the text selection of every number combo box below control.
void DeselectNumBoxes(QWidget* control);
