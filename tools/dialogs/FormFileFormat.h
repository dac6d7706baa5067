// The question for the format of a file that no type recognised: the extension's association answers first;
// otherwise, unless the opening is quiet, the dialog shows the file's name, lets the user choose a raw sample
// format (the last choice preselected, kept under "File Format") and offers a look at the file's first 128 bytes.
//
// Main thread only.
#pragma once

#include "components/HDog.h"
#include "formats/FileFormatAsk.h"

#include <string>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class TRawFormatFrame;

// The key of the raw format last chosen in the dialog.
inline constexpr const char* kFileFormatKey = "File Format";

class TFileFormatForm : public THDog {
    Q_OBJECT
public:
    TFileFormatForm(QWidget* owner, const std::string& path);

    QLabel* FormatLabel;
    QLabel* FileLabel;
    QLabel* FormatLabel2;
    TRawFormatFrame* Format;
    QPushButton* Data;
    QPlainTextEdit* Dump;

    const std::string& Path() const { return path_; }
    // Once: grows the dialog by the dump's room, shows the dump of the file's first bytes, copies it to the
    // clipboard and disables the button.
    void DataClick();

private:
    std::string path_;
};

// The program's question: after the association, unless quiet, the dialog owned by the main window. On OK the
// chosen format is cloned with a file object of its type (a rate-free format takes the rate field's value) and the
// choice is stored for next time.
class DialogFileFormatAsker : public FileFormatAsker {
public:
    Sap::Format* AskFileFormat(const char* path, Sap::AudioFile*& file, bool quiet) override;
};
