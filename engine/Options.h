// The program-wide options: one object read from the settings key "Options" at start-up and kept
// for the whole run, and beside it the start-up option word of the same key.
#pragma once

#include "engine/SXRegistry.h"

#include <cstdint>
#include <string>

struct SXOptions {
    std::string SoundFolder;
    std::string TempoararyFolder; // folder of the temporary sample files
    std::string DefaultSaveType;
    std::string DefaultSaveAttributes;
    bool UseRam = false;
    bool UseLastFolder = true;
    bool UseDefaultSave = false;
    bool ForceDefaultSave = false;
    bool ZeroSnap = false;
    bool ConfirmSave = false;
    bool DrawOverview = true;
    bool OldMouse = false;
    bool UpdateDefaultPreset = false;
    bool HideCursor = false;
    bool UseCueFile = false;
    bool CueLines = false;
    bool CheckForUpdates = true;
    bool AutoScroll = false;
    int UndoLevels = 15;
    int InitialZoom = 0;
    int ZoomDetail = 100;
    double PresetZoom = 1.0;
    int MainWindowMode = 2;
    int SoundWindowMode = 2;
    int XAxis = 1;
    int YAxis = 1;
    int MouseWheel = 0;
    SXRect MainWindowLocation;
};

// Bits of the start-up option word.
enum : uint32_t {
    StartupNoEffectPlugins = 0x001,
    StartupNoFilePlugins = 0x002,
    StartupNoVisualPlugins = 0x004,
    StartupNoOpenGL = 0x008,
    StartupNoCodecs = 0x010,
    StartupMaskFloatExceptions = 0x020,
    StartupNoSaveWarnings = 0x040,
    StartupWaitForColumns = 0x080,
    StartupPlayWhileRecording = 0x100,
    StartupNotOnTop = 0x200,
    StartupLowPriority = 0x400,
    StartupResetAudioDevice = 0x800,
};

constexpr const char* kOptionsKey = "Options";
constexpr uint32_t kDefaultStartupOptions = StartupNoOpenGL;

extern SXOptions Options;
extern uint32_t StartupOptions;

// Reads every field from the key "Options"; an absent value, or one that cannot be read as its
// kind, leaves the field's default. A temporary folder that is missing, empty or not writable
// becomes the system's; a sound folder that is missing or empty becomes musicFolder (when one is
// given); a folder put in place is written back. ZoomDetail is at least 100.
void ReadOptionValues(SXOptions& options, const std::string& musicFolder = {});

// The start-up option word of the key "Options" (8 when none is stored).
uint32_t ReadStartupOptions();
// "Visible" (whether the control window is shown, on when none is stored) and "CheckTime" (the time of
// the last update check in seconds since 1970, 0 when none is stored) of the same key.
bool ReadControlVisible();
int ReadCheckTime();

// Fills the program-wide Options and StartupOptions from the store.
void LoadOptions(const std::string& musicFolder = {});

// Removes the temporary sample files that earlier runs left in the configured temporary folder (a crash, a killed
// process) and that no running process holds. The shell calls it at start-up, after LoadOptions; returns how many
// went.
int RemoveStaleSampleFiles();

// For a run that may make no sample file (a batch, which works in memory unless the options say otherwise): the
// removal above waits for the first sample file the run makes, so that a run that makes none lists no folder for
// them; earlier runs' files wait for the next run that uses the folder. Main thread, before the run's work begins.
void DeferStaleSampleFileRemoval();

// Before a sample file is made: the removal that DeferStaleSampleFileRemoval put off, once; nothing otherwise. Any
// thread: a file another thread makes meanwhile is held from its creation on, and the removal leaves it alone.
void RemoveDeferredStaleSampleFiles();

// The system's folder for temporary files: TMPDIR or /tmp when it is a folder (and neither "." nor
// ".."), else the current working folder. No trailing '/'.
std::string SystemTempFolder();
// Whether path is a folder in which a temporary file can be made: found out by making one, since permission
// bits say nothing of a read-only mount, an unnamed one where the file system allows, so that nothing shows
// in the folder.
bool IsUsableFolder(const std::string& path);

// Writers of the values each dialog shows, called when it closes with OK, and of the values kept at
// exit. A value the store refuses is passed over; the answer says whether all were written.
bool WriteStorageOptions(const SXOptions& options);
bool WriteWindowOptions(const SXOptions& options);
bool WriteFileFormatOptions(const SXOptions& options);
bool WriteZeroSnap(const SXOptions& options);
// "SoundFolder" only with UseLastFolder; "MainWindowLocation" only when bounds is given (the caller
// passes it in mode 2 while the main window is neither maximised nor minimised); then "MouseWheel",
// "CueLines", "AutoScroll", "Visible" and "StartupOptions".
bool WriteExitOptions(const SXOptions& options, const SXRect* bounds, bool controlVisible, uint32_t startupWord);

// Sets the option and writes "CheckForUpdates" when it differs from the current value.
void SetCheckForUpdates(bool on);
// Sets checkTime and writes "CheckTime" when seconds differs from it.
void SetCheckTime(int& checkTime, int seconds);

// Where the main window goes at start.
enum class MainPlacement { Designed, Maximised, Stored };
// Mode 2 with a stored rectangle wider and higher than 50 pixels: the rectangle when it lies inside the
// desktop grown by 5 pixels on every side, else the rectangle moved to the origin when that lies inside,
// else the designed placement. Mode 1: maximised. Otherwise designed. bounds receives the rectangle to take.
MainPlacement MainWindowPlacement(int mode, const SXRect& stored, const SXRect& desktop, SXRect& bounds);

// What installing the defaults does with the stored and the program's version texts.
enum class InstallStep {
    Nothing,           // same version and not asked for by the user
    Import,            // import the defaults file
    AskOlderOverNewer, // an older program over a newer one's settings: import unless the user says No
};
// The versions compare as texts, byte by byte.
InstallStep DefaultsInstallStep(const std::string& stored, const std::string& program, bool askedByUser);
