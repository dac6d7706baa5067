// Merging sound files, without a window: the files are joined in the order given into one new file of a chosen
// format, each converted to the output's rate and channels on the way, with a cue at the start of every joined
// file; and the reading of ".m3u" playlists, which the merger's list and batch processing share.
//
// The output is written to a temporary file beside it and renamed over it only when complete: a failure or a
// cancel leaves an existing output as it was and no temporary file. Main thread only (progress, messages).
#pragma once

#include <string>
#include <vector>

class SXCueList;
namespace Sap {
class Format;
}

// The existing files a playlist names, as full paths in playlist order. Lines are trimmed; empty lines and lines
// starting with "#" are skipped; "\" and "/" both separate folders; a relative entry is taken from the playlist's
// folder; "file://" addresses are decoded and other addresses skipped. ".m3u8" is UTF-8, ".m3u" UTF-8 when valid
// and else the ANSI code page. Entries naming no file go to `missing` (each once) when it is given. A playlist that
// cannot be read gives an empty list.
std::vector<std::string> ReadPlaylist(const std::string& path, std::vector<std::string>* missing = nullptr);

// Whether the path names a playlist (".m3u" or ".m3u8", without case).
bool IsPlaylist(const std::string& path);

struct MergeRequest {
    std::vector<std::string> files;
    std::string output;
    Sap::Format* format = nullptr; // the chosen output format, with its module stamp (not taken over)
    int rate = 44100;              // for formats that take any rate
    bool cueSheet = false;         // write a cue sheet beside the output
};

// Merges the files; true when the output was written (and the cue sheet, when asked for). Failures are reported
// (the file that failed, two line breaks and the status text); a cancel is not. `cues` gets the cue of every
// joined file, named after it.
bool MergeFiles(const MergeRequest& request, SXCueList& cues);
