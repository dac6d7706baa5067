// The dialog of the file splitter: destination folder, overwrite, the naming of the pieces and their format. The
// settings live under "Split File" and are stored when the dialog closes with OK. Main thread only.
#pragma once

#include "components/HDog.h"
#include "tools/cues/SplitFile.h"

class AudioEditor;
class QButtonGroup;
class QLabel;
class QLineEdit;
class TCheck;
class TFolderFrame;
class TNumEdit;
class TRadio;

class TSplitFileForm : public THDog {
    Q_OBJECT
public:
    TSplitFileForm(QWidget* owner, int cueCount);

    TFolderFrame* Folder;
    TCheck* Overwrite;
    TRadio* CueNames;
    TRadio* CueNumbers;
    TRadio* CueNamesAndNumbers;
    QLineEdit* Filename;
    TNumEdit* Number;
    TCheck* PrefixOriginalName;
    TRadio* Format[3];

    // The pattern fields are enabled only for the modes that number the pieces.
    void CueNumbersClick();
    // OK: the folder must be usable and, for numbered names, the pattern must fit the highest number.
    bool CloseQuery() override;
    // What the dialog asks for (after OK); the prefix is left to the caller.
    SplitRequest Request() const;
    // Called after OK: the choices go back to the key "Split File" (a store that refuses them is told).
    void KeepSettings();

private:
    int cueCount_;
    int hashes_ = 0;
    double number_ = 1;
    int format_ = 0;
    bool overwrite_ = false;
    bool prefix_ = false;
    QLabel* filenameLabel_;
    QLabel* numberLabel_;
};

// Runs the dialog for the sound and splits it on OK.
void SplitFile(QWidget* owner, AudioEditor& sound);
