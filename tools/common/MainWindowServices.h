// What a tool needs of the main window: opening a file into a new sound window, the active sound window, and hiding
// the main and control windows while a batch runs. The main window installs its services at start-up; until then
// (tests, batch runs) a headless default answers: nothing opens, no window is active and nothing is hidden.
//
// Main thread only.
#pragma once

#include <string>

class TWaveView;

class MainWindowServices {
public:
    virtual ~MainWindowServices() = default;

    // Opens a file in a new sound window, which becomes the active one; a failure is shown, one message for the
    // file. The window, or null.
    virtual TWaveView* OpenSound(const std::string& path) { return nullptr; }
    // The active sound window, or null.
    virtual TWaveView* ActiveSound() { return nullptr; }
    // Hides the main window and the control window while a batch runs minimised; answers whether the control window
    // was visible, for ShowWindows.
    virtual bool HideWindows() { return false; }
    // Shows the main window again, and the control window when it had been visible.
    virtual void ShowWindows(bool controlWindow) {}
};

// Installs the services; null restores the headless default. The caller keeps ownership and uninstalls them before
// destroying them.
void SetMainWindowServices(MainWindowServices* services);
MainWindowServices& MainWindowHost();
