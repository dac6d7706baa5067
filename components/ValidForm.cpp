/*
 * Walks a form's control tree to validate, store or deselect its fields, and ties those walks to
 * showing and closing the form. CloseQuery looks at the result, then asks the base form, then
 * validates, and writes the variables last, so a close refused at an earlier step transfers
 * nothing. Each walk is recursive and does not descend below a control it recognises.
 */
#include "components/ValidForm.h"

#include "components/Bitton.h"
#include "components/NumEdit.h"

TValidForm::TValidForm(QWidget* owner) : TForm(owner) {}

bool TValidForm::Validate(bool report)
{
    return ValidateControls(this, report);
}

bool TValidForm::CloseQuery()
{
    TModalResult result = ModalResult();
    if (result != mrNone && result != mrOk && result != mrYes)
        return true; // Cancel, No, Abort...: close without checking or writing anything
    if (!TForm::CloseQuery())
        return false;
    if (!Validate(true))
        return false;
    TransferControls(this);
    return true;
}

void TValidForm::DoShow()
{
    DeselectNumBoxes(this);
    TForm::DoShow();
}

bool ValidateControls(QWidget* control, bool report)
{
    if (auto* field = dynamic_cast<NumField*>(control))
        return field->Validate(report);
    for (QWidget* child : ControlChildren(control))
        if (!ValidateControls(child, report))
            return false;
    // Also reached by a control that is no field and has no children, so a label counts as valid.
    return true;
}

void TransferControls(QWidget* control)
{
    if (auto* field = dynamic_cast<NumField*>(control)) {
        field->Transfer();
        return;
    }
    if (auto* check = qobject_cast<TCheck*>(control)) {
        check->Transfer();
        return;
    }
    if (auto* radio = qobject_cast<TRadio*>(control)) {
        radio->Transfer();
        return;
    }
    for (QWidget* child : ControlChildren(control))
        TransferControls(child);
}

void DeselectNumBoxes(QWidget* control)
{
    if (auto* box = qobject_cast<TNumBox*>(control)) {
        box->Deselect();
        return;
    }
    for (QWidget* child : ControlChildren(control))
        DeselectNumBoxes(child);
}
