// The file-information dialog: the twelve information fields of a sound (or of a batch run) in edit boxes, with
// a copy and a paste of all fields through one program-wide information clipboard; and the reading and writing of
// such a list in the values of a settings key (the batch presets keep one).
//
// Main thread only.
#pragma once

#include "components/HDog.h"

class QWidget;
class SXInfoList;
class SXRegistry;
class TAction;
class TButton;
namespace Sap {
class InfoList;
}

// The settings value name of an information field, which is also the name of the dialog's edit box; null outside
// 0..11.
const char* InfoFieldName(int field);

// The fields from the open key's string values named after them: a non-empty text sets a field, an empty or
// absent one leaves it unset.
void ReadInfoValues(SXRegistry& registry, Sap::InfoList& list);
// Every set field as a string value (an empty text too); an unset field deletes its value.
void WriteInfoValues(SXRegistry& registry, Sap::InfoList& list);

// The clipboard the dialogs copy all fields into and paste them from; it lives as long as the program.
SXInfoList& InfoClipboard();
// Whether anything was copied into it since the program started (never cleared).
bool InfoClipboardFilled();

class TInformationForm : public THDog {
    Q_OBJECT
public:
    // Shows the fields of the list, which the dialog edits and does not own.
    TInformationForm(QWidget* owner, Sap::InfoList& list);

    TAction* ActionCopy = nullptr;
    TAction* ActionPaste = nullptr;
    TButton* Copy = nullptr;
    TButton* Paste = nullptr;

    // One field between its edit box and a list: to the list an empty box unsets the field; from the list an unset
    // field shows empty. A field without an edit box of its name (the tool field) is left alone.
    void TransferField(Sap::InfoList& list, int index, bool toList);

    void ButtonOkClick();
    void CopyExecute();
    void PasteExecute();
    void PasteUpdate();

private:
    Sap::InfoList& list_;
};

// Shows the dialog for the list; true when it closed with OK and a field changed, the list then holding the edited
// fields. OK with every field as it was answers false: nothing was edited.
bool EditInformation(QWidget* owner, Sap::InfoList& list);
