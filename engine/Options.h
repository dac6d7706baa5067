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
// kind, leaves the field's default. An empty or missing temporary folder becomes the system's
// (and is written back); ZoomDetail is at least 100.
void ReadOptionValues(SXOptions& options);

// The start-up option word of the key "Options" (8 when none is stored).
uint32_t ReadStartupOptions();

// Fills the program-wide Options and StartupOptions from the store.
void LoadOptions();

// Removes the temporary sample files that earlier runs left in the configured temporary folder (a crash, a killed
// process) and that no running process holds. The shell calls it at start-up, after LoadOptions; returns how many
// went.
int RemoveStaleSampleFiles();

// The system's folder for temporary files: TMPDIR or /tmp when it is a folder, else the current
// working folder.
std::string SystemTempFolder();
