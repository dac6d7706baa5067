// What saving audio from a CD makes of the disc's titles, without a window: the file-name cleaner, the split of
// "artist / title" texts, the information each file carries, the names of a run's track files, and the cues of a
// saved time range.
//
// No Qt here. Main thread only.
#pragma once

#include <set>
#include <string>
#include <vector>

class SXCueList;
namespace Sap {
class InfoList;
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

// Every character IsBadFileNameChar refuses becomes `replacement`. The text's length.
int ReplaceBadFileNameChars(std::string& text, char replacement);

// Disc titles are conventionally "artist / album" and track titles may be "artist / title": the album text's part
// after the separator is the album, and the artist comes from the track title when it names one, else from the
// album text. A text without the separator is taken whole (and names no artist).
void SplitArtistTitle(const std::string& albumText, const std::string& trackTitle, std::string& album,
                      std::string& title, std::string& artist);

// Album, artist and title (from the track's stored title, not its caption), the track number in decimal, and genre
// and date when the disc has them. Fields the track names nothing for are cleared, so that a list used for one track
// after another carries nothing of the one before.
void SetTrackInfo(const CDDiscFields& disc, const CDTrackEntry& track, Sap::InfoList& info);

// The paths of one run's track files in a folder: each track's caption cleaned of bad characters, "." and the type's
// extension. Two tracks never get the same path (the second gets its track number added), a caption that leaves no
// usable name (empty, or only dots) is named by the track number, and a name is shortened to what the file system
// takes, so that every path names a new file directly inside the folder.
class TrackFileNames {
public:
    TrackFileNames(std::string folder, std::string extension, char replacement);
    std::string PathFor(const CDTrackEntry& track);

private:
    std::string Unused(const std::string& name, int number) const;

    std::string folder_; // with its trailing '/'
    std::string extension_;
    char replacement_;
    std::set<std::string> used_;
};

// A cue at every track start inside the range from - to (seconds), at its offset from `from`, named by the track's
// caption (its title when it has none). The lead-out marks no track.
void MakeRangeCues(const std::vector<CDTrackEntry>& tracks, double from, double to, SXCueList& cues);
