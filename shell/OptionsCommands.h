// The options at start-up and exit, the installation of the default settings, and the small option commands of
// the main window; the unit also builds the main window's options menu (TMainForm::BuildOptionsMenu). The option
// dialogs have units of their own (FormStorage, FormWindowOptions, FormStartupOptions).
//
// Main thread only.
#pragma once

#include "engine/SXRegistry.h"

#include <string>

class QWidget;

// What the options reader gives the main window besides the program-wide options.
struct OptionsAtStart {
    bool ControlVisible = true; // the checked state of the control-window action
    int CheckTime = 0;          // the last update check, seconds since 1970
};

// Reads the program-wide options and the start-up option word (AutoScroll defaults to the screen-reader flag, the
// sound folder to the music folder), places the main window as its mode and stored rectangle say, and removes
// the temporary sample files that earlier runs left in the temporary folder and no process holds: now, or, for a
// run that may make none (a batch), before it makes its first (DeferStaleSampleFileRemoval). The Open and Save
// dialogs start in Options.SoundFolder.
enum class StaleSampleFiles { RemoveNow, RemoveBeforeFirstSampleFile };
OptionsAtStart ReadOptions(QWidget* mainWindow, StaleSampleFiles stale = StaleSampleFiles::RemoveNow);

// At exit: writes the values kept at exit. The main window's rectangle is written only in mode 2 while it is
// neither maximised nor minimised.
void WriteExitOptions(QWidget* mainWindow, bool controlVisible);

// The rectangle the options keep for a window: its frame position and its size.
SXRect WindowRect(const QWidget* window);

// Installs the default settings and presets from "SXPreset.reg" in folder (the executable's): sets the no-OpenGL
// start-up bit, moves form to the top-left corner, records the install folder and the version, and imports the
// file when the versions say so (asking first when an older program is installed over a newer one's settings).
// Answers whether the file was imported.
bool InstallDefaults(QWidget* form, bool askedByUser, const std::string& folder = {});

// The "install" switch: installs the defaults as not asked for by the user.
void InstallDefaultsIfAsked(QWidget* form);

// The question at start-up: when no presets are stored or the stored version is not the program's, asks whether
// to install the defaults, and installs them on Yes.
void AskToInstallDefaults(QWidget* form);

// Masks every floating-point exception of the main thread when the start-up option word asks for it.
void MaskFloatExceptionsIfAsked();

// Toggles the zero snap and writes it.
void EditMarkerSnapExecute();
