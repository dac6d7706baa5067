// Saving a sound through a file type's audio-file object in a chosen format.
//
// The sound may still read its samples from the very file being replaced, so the data goes to a new temporary
// file beside the target, which is flushed to disk, given the target's permissions and renamed over it. The old
// file's open descriptors keep reading the old contents, so the sound's own storage is never detached or reopened.
// Only after the rename succeeded are the sound's undo and redo records dropped and its modified flag cleared; on
// every other way out the temporary file is removed and the sound stays as it was. The temporary file is held in use
// (an advisory lock) until it is renamed, and a save first removes the temporary files that earlier saves into the
// same folder left behind (a save killed mid-write) and that no process holds.
//
// All of it runs on the main thread.
#pragma once

#include "engine/AudioEditor.h"
#include "sdk/Sap.h"

#include <string>

// Where saving gets a file object for a format's type. The file-format layer installs the format manager's at
// start-up; without one no module is known (status 15).
class SaveFileTypes {
public:
    virtual ~SaveFileTypes() = default;
    // Whether a file-format module of that name is loaded.
    virtual bool HasModule(const char* moduleName) = 0;
    // A new file object of the type from that module (the caller releases it), or null.
    virtual Sap::AudioFile* CreateAudioFile(const char* moduleName, const char* typeName) = 0;
};

// Installs the source of file objects; null restores the default that knows none. The caller keeps ownership
// and uninstalls it before destroying it.
void SetSaveFileTypes(SaveFileTypes* types);

// Writes a sound's cues as a cue sheet beside its file; installed by the tools. Without one no sheet is written.
class CueSheetWriter {
public:
    virtual ~CueSheetWriter() = default;
    // Without `overwrite` an existing sheet is confirmed with the user first.
    virtual void WriteCueSheet(AudioEditor& sound, const std::string& path, bool overwrite) = 0;
};
void SetCueSheetWriter(CueSheetWriter* writer);

// The checks before anything is written: a rate the format refuses (text 180), the 4 GB limit (text 183),
// information or cues the type cannot store (texts 184 and 185, unless warnings are suppressed). 0 to go on, 17
// when refused or cancelled. The outputs say whether to write a cue sheet and whether without asking. Sorts the
// sound's cues by position.
int CheckSave(AudioEditor& sound, const char* target, Sap::AudioFile* file, Sap::Format* format, bool& writeCueSheet,
              bool& cueSheetWithoutAsking);

// Saves the whole sound at `path` in the format (its module name names the file-format module). With `adopt` the
// sound takes the new file, format and name afterwards; a sound that keeps its own rate and channels instead (the
// question declined, or the written file could not be read back) stays modified when it was, and becomes modified
// when the file written was its own. 0, or the status of the failure: 9 a target that cannot be written or replaced,
// 15 no module or file object for the type, 7 no format copy, 17 a refused check or a cancelled progress, or the
// status of opening, writing or closing the file. Nothing is shown for a returned failure except the checks' own
// boxes, so the caller shows the status text once.
int SaveSoundAs(AudioEditor& sound, const char* path, Sap::Format* format, bool adopt);

// Whether SaveSoundAs could write a file at `path`, looked at before anything is written, for a dialog that keeps
// a name it cannot save under: 0, 1 when its folder is missing, is no folder or takes no new file (or the name's
// links run in a loop), 9 when a file stands there that no writer replaces.
int SaveTargetStatus(const char* path);

// SaveSoundAs with the sound's own file name and format, without adopting.
int SaveSound(AudioEditor& sound);
