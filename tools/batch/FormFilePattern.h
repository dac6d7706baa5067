// The add-folder dialog of the batch list: a folder that must exist, a file pattern of the form "*.ext" and whether
// the sub-folders count too. The checks run when the dialog is confirmed; Cancel and the close box always close it.
//
// Main thread only.
#pragma once

#include "components/HDog.h"

#include <string>

class QComboBox;
class TCheck;
class TFolderFrame;

// What the dialog asks for.
struct FilePattern {
    std::string Folder;
    std::string Filter;
    bool SubFolders = false;
};

// A filter is "*." followed by an extension without a further point ("*.*" included).
bool FilterTextValid(const std::string& filter);

class TFilePatternForm : public THDog {
    Q_OBJECT
public:
    explicit TFilePatternForm(QWidget* owner = nullptr);

    TFolderFrame* Folder = nullptr;
    QComboBox* Filter = nullptr; // editable, at most 10 characters
    TCheck* SubFolder = nullptr;

    // A confirming close needs an existing folder and a valid filter; each fault is reported and keeps the dialog.
    bool CloseQuery() override;
    FilePattern Chosen() const;
};

// Shows the dialog; true when it was confirmed, `chosen` then holding the answer.
bool AskFilePattern(QWidget* owner, FilePattern& chosen);
