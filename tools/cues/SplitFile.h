// Splitting a sound into files at its cue points, without a window: one piece from the start (or from the first
// cue) to the next cue and so on to the end, each written in the chosen format into a folder, named by a numbered
// pattern, by the cue names or by both, carrying the cue that starts it and the sound's information with its own
// title and track number. Also the helpers other savers of trains share: whether a target may be written, the
// writing of a train into a file (the characters a file name may not hold are engine/File.h's).
//
// Every file goes to a temporary name beside its target and is renamed over it only when complete, so a failure
// or a cancel leaves the old file and no temporary file. Messages go through the engine's message boxes. Main
// thread only.
#pragma once

#include "engine/File.h"
#include "engine/Holders.h"
#include "sdk/Sap.h"

#include <cstdint>
#include <string>

class AudioEditor;
class Train;

// Every "#" of the pattern is a digit place; the number, zero-padded to `width` digits, fills them from the left.
std::string ExpandNamePattern(const std::string& pattern, int width, int number);

// Whether the pattern can name numbers up to `highest`: no bad character (text 173), enough "#" for the digits of
// highest (text 192), at most eight (text 193). `hashes` gets the count of "#".
bool CheckNamePattern(const std::string& pattern, int highest, int& hashes);

// Whether the file may be written: a missing file yes; an existing one only with overwrite (text 174) and when
// nothing holds it (text 175). A file no replacement takes (a pipe, a file nobody may write) passes here: saving it
// refuses it (SaveTrainToFile).
bool CheckTargetFile(const std::string& path, bool overwrite);

// Writes `count` frames of the train into a new file at path in the format, with the train's progress. False after
// a failure or a cancel (a failure is reported, a cancel is not); the target is then left as it was.
bool SaveTrainToFile(const std::string& path, Sap::AudioFile* file, Sap::Format* format, Train& train, int64_t count);

// The built-in "Wave" type's file object with its 16-bit stereo 44100 Hz format. False when there is none.
bool MakeCDWaveWriter(PluginPtr<Sap::AudioFile>& file, PluginPtr<Sap::Format>& format);

// How the pieces are named.
enum class SplitNaming { CueNumbers, CueNames, CueNamesAndNumbers };
// The output format: CD-compatible wave with sector alignment, the default save format, the sound's own.
enum class SplitFormat { CdWave = 0, DefaultSave = 1, Current = 2 };

struct SplitRequest {
    std::string folder;  // empty: the sound file's folder
    std::string pattern; // the base name pattern ("#" digit places)
    int hashes = 0;      // the "#" count of the pattern
    int startNumber = 1; // the number of the first piece
    std::string prefix;  // put before every name (the sound's file name, or empty)
    bool overwrite = false;
    SplitNaming naming = SplitNaming::CueNumbers;
    SplitFormat format = SplitFormat::CdWave;
};

// Splits the sound. Returns the number of files written. A piece whose file exists (overwrite off) or is held is
// skipped and the others are written; the skipped pieces are told of in one message at the end. A sound that gives
// no file for another reason is reported (text 194) unless the user cancelled.
int SplitSound(AudioEditor& sound, const SplitRequest& request);
