// The settings of the built-in file-type library itself, kept under "PIS\File\Sonatrix*": whether the System type
// may examine files, the extensions it never takes, and whether the MP3 format lists offer joint stereo. Held in
// memory for the process and loaded again whenever the built-in module record is requested, which a batch's worker
// threads do for every file they open or write: loading and the readers of the file types hold one lock. The
// configure dialog of the module record edits them on the main thread while no batch runs.
#pragma once

#include <string>

struct LibrarySettings {
    bool systemDecoders = true;
    // The libraries below the System type decode every common type well: what the program reads with a type of its
    // own stays with that type.
    std::string systemAvoid = ".tmp .vox";
    bool mp3JointStereo = false;
};

// The registry key of the settings, below the settings root.
inline constexpr const char* kLibrarySettingsKey = "PIS\\File\\Sonatrix*";

// The values in memory (the defaults until loaded), for the configure dialog and tests. Main thread.
LibrarySettings& CurrentLibrarySettings();
// A copy of the values in memory; any thread.
LibrarySettings LibrarySettingsNow();
// Reads the three values, the defaults where one is absent or the store cannot be read; the values in memory change
// only when the store's differ. Any thread.
void LoadLibrarySettings();
// Writes them (booleans as "0"/"1"). Raises Registry::Error when the store cannot be written.
void SaveLibrarySettings();
// The extensions the System type avoids (the empty text when unset).
std::string LibraryAvoidText();
