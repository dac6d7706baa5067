// Saving audio from a CD: the checked tracks, each into its own file of a chosen type inside a chosen folder, or one
// time range into a single file named in the Save As dialog. Both stream the disc through CDReaderTransform and
// report in the batch progress window (tracks) or the chain's own progress window (a range).
//
// Main thread only.
#pragma once

#include <string>
#include <vector>

class QWidget;
namespace Scsi {
class ScsiFile;
}

// One entry of the disc's table of contents as the reader dialog holds it; the lead-out is the last entry.
struct CDTrackEntry {
    int Number = 0;      // the track number (0xAA for the lead-out)
    double Start = 0;    // seconds from MSF 00:00:00 (a final data track may start at the first session's end)
    bool Data = false;   // data tracks are never saved
    std::string Title;   // the stored title, without a number prefix
    std::string Caption; // the row's caption (with "%02d " when the dialog prefixes numbers); empty for the lead-out
    bool Checked = false;
};

// The disc's fields of the reader dialog.
struct CDDiscFields {
    std::string Album;
    std::string Year;
    std::string Genre;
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
// start inside it. True when the file was written.
bool SaveCDRange(QWidget* owner, Scsi::ScsiFile& reader, const std::vector<CDTrackEntry>& tracks,
                 const CDDiscFields& disc, double from, double to, bool openFiles);
