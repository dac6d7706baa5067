// Cue sheets: the ".cue" text file that carries a sound's cue points beside a file whose type cannot hold them.
//
// A written sheet has one FILE line naming the sound and, per cue in order of position, a TRACK, a TITLE, an
// INDEX 01 and (for a cue with a description) a "REM SX" line; lines end with CR LF. Reading accepts either line
// end, reads every line whole whatever its length, recognises the keywords without case and takes each track's
// INDEX 01 as its cue. Backslashes of a description are written doubled so that a literal backslash-"n" survives
// the way back, where backslash-"n" stands for a line break.
//
// Files written here go to a temporary file beside the target and replace it only when complete. The text is
// UTF-8; a sheet that is not well-formed UTF-8 is read as the Windows program's ANSI code page (GBK).
//
// Messages go through the engine's message boxes (EngineMessages); the quiet road reports nothing. Main thread
// only (the message boxes); the text functions alone may run anywhere.
#pragma once

#include "engine/AudioEditor.h"
#include "engine/SaveSound.h"

#include <string>
#include <string_view>

class SXCueList;
namespace Sap {
class CueList;
}

// "MM:SS:FF" of a position: half a frame (1/150 s) rounds up, 75 frames a second, minutes not limited to two
// digits (59.9999 s gives "01:00:00", 3723.52 s "62:03:39").
std::string CueIndexTime(double seconds);

// The FILE line's type keyword for a format type name: WAVE, MP3, AIFF, else BINARY.
const char* CueSheetTypeKeyword(const char* typeName);

// The whole text of a sheet for the cues (a sorted copy is written; the list keeps its order).
std::string CueSheetText(const SXCueList& cues, const std::string& soundFile, const char* typeName);

// What reading a sheet's text found.
struct CueSheetParse {
    int added = 0;   // cues added to the list
    int skipped = 0; // tracks without a usable INDEX 01 and lines that are not text
};

// Adds the cues of a sheet's text to the list (nothing is removed, nothing sorted). A track without a title is
// named by the list's count at that moment; tracks without a usable INDEX 01 are skipped.
CueSheetParse ParseCueSheetText(std::string_view text, Sap::CueList& cues);

// Reads the sheet at path into the list. True when the list grew. Unless quiet, a sheet that cannot be opened
// (text 202) or that gives no cue (text 200) is reported once; the quiet road (the automatic sheet beside a sound
// being opened) reports nothing and keeps what it could read.
bool ReadCueSheet(const std::string& path, Sap::CueList& cues, bool quiet);

// Writes the sheet for the cues. An empty list writes nothing and answers true. An empty path means the sound's
// file name with the extension ".cue"; an untitled sound is refused (text 198). Without overwrite an existing
// sheet is confirmed first (text 199; Cancel answers false). A sheet that cannot be written is reported (text 201)
// and leaves the old file as it was and no temporary file.
bool WriteCueSheetFile(const SXCueList& cues, const std::string& soundFile, const char* typeName,
                       const std::string& sheetPath, bool overwrite);

// The sheet of a sound: its cues, its file name and its format's type name.
bool WriteSoundCueSheet(AudioEditor& sound, const std::string& sheetPath, bool overwrite);

// The question whether to replace an existing sheet: its file name, a line feed and text 199, with OK and
// Cancel. True for OK.
bool ConfirmCueOverwrite(const std::string& sheetPath);

// The hooks the program installs: the quiet reader for a sheet beside an opened sound and the writer that saving
// calls.
class QuietCueSheetReader : public AudioEditor::CueSheetReader {
public:
    void ReadCueSheet(const char* path, Sap::CueList& cues) override;
};

class SoundCueSheetWriter : public CueSheetWriter {
public:
    void WriteCueSheet(AudioEditor& sound, const std::string& path, bool overwrite) override;
};
