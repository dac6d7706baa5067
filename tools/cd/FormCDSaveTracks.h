// Saving audio from a CD: the checked tracks, each into its own file of a chosen type inside a chosen folder, or one
// time range into a single file named in the Save As dialog. Both stream the disc through CDReaderTransform and
// report in the batch progress window (tracks) or the chain's own progress window (a range).
//
// Main thread only.
#pragma once

#include "components/HDog.h"
#include "tools/cd/CDTrackSaving.h"

#include <string>
#include <vector>

class QComboBox;
class QWidget;
class TCheck;
class TFolderFrame;
class TFormatSelectFrame;
namespace Scsi {
class ScsiFile;
}
namespace Sap {
class Format;
}

// The folder, file type and naming of saved tracks. Its settings live under "CD Reader"\"CDSaveTracksForm"; they are
// read when it is made and written after it has closed with OK (KeepSettings).
class TCDSaveTracksForm : public THDog {
    Q_OBJECT
public:
    explicit TCDSaveTracksForm(QWidget* owner);

    TFolderFrame* Folder;
    QComboBox* ReplacementCharacter;
    TCheck* Overwrite;
    TFormatSelectFrame* Format;

    // OK: the folder must exist or be created on the user's word.
    bool CloseQuery() override;
    // Called after OK: the choices go back to the key (a store that refuses them is told).
    void KeepSettings();

    // What the dialog chose (after OK): the folder with its trailing '/', the chosen entry's first character, the
    // chosen format (owned by the Save As type list) and its type's extension.
    std::string ChosenFolder() const;
    char ChosenReplacement() const;
    Sap::Format* ChosenFormat() const;
    std::string ChosenExtension() const;

private:
    bool overwrite_ = false;
};

// Asks for the folder, type and naming of the files (TCDSaveTracksForm) and saves every checked audio track into its
// own file; each saved track's entry is unchecked. openFiles opens each saved file in a new sound window. The count
// of files saved (0 also when the user cancelled).
int SaveCDTracks(QWidget* owner, Scsi::ScsiFile& reader, std::vector<CDTrackEntry>& tracks, const CDDiscFields& disc,
                 int checkedCount, bool openFiles);

// Whether an entry whose start lies at or after from and before to is a data track (a range that holds one cannot
// be read as audio).
bool RangeHoldsDataTrack(const std::vector<CDTrackEntry>& tracks, double from, double to);

// Asks for a file name in the Save As dialog and saves the time range (seconds) into it, with a cue at each track
// start inside it. True when the file was written. A range that holds a data track is refused with a message.
bool SaveCDRange(QWidget* owner, Scsi::ScsiFile& reader, const std::vector<CDTrackEntry>& tracks,
                 const CDDiscFields& disc, double from, double to, bool openFiles);
