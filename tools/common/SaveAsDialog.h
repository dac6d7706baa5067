// The Save As dialog: a file name and the type and format to save in. The program's dialog is the sound Save As
// dialog with its attributes row: every writable type of the loaded format modules, and within the chosen type
// the format (the sound's own when it is of that type). Tests install a dialog of their own.
//
// Main thread only.
#pragma once

#include "sdk/Sap.h"

#include <string>

class QWidget;

class SaveAsDialog {
public:
    struct Request {
        std::string title;
        std::string name;              // proposed, without an extension of up to five characters
        std::string folder;            // where the dialog starts
        Sap::Format* format = nullptr; // the sound's format, or none
        int rate = 44100;
        int channels = 2;
        bool selection = false;
    };
    struct Answer {
        std::string name;              // as the user typed or chose it
        Sap::Format* format = nullptr; // new, stamped with its module's name; the caller releases it
        std::string extension;         // the chosen type's default extension, without its dot
    };

    virtual ~SaveAsDialog() = default;
    // False when cancelled (nothing in the answer then).
    virtual bool Run(QWidget* owner, const Request& request, Answer& answer) = 0;
};

// The sound Save As dialog with its type list and attributes row.
class FileSaveAsDialog : public SaveAsDialog {
public:
    bool Run(QWidget* owner, const Request& request, Answer& answer) override;
};

// Installs a dialog (null restores the program's); the caller keeps ownership.
void SetSaveAsDialog(SaveAsDialog* dialog);
SaveAsDialog& CurrentSaveAsDialog();

// The format the program's dialog saves in for a type of a module: the sound's own format when it is of that type,
// else the type's default format for the channel count with the rate set. New and stamped; null when the module
// or type cannot give one.
Sap::Format* FormatForType(const char* moduleName, const char* typeName, Sap::Format* own, int rate, int channels);
