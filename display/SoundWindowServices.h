// What a sound window needs of the main window and of the tools: status bar items, recent files, the close-all
// state, saving, the main window's actions shown in the window's menus, the screen cursors and the cue dialog.
// The main window installs its services at start-up; until then (tests, batch runs) a headless default
// answers: nothing is shown, nothing is saved, no cue dialog opens. Every call runs on the main thread.
#pragma once

#include <QCursor>
#include <QString>
#include <string>

class SXCueList;
class TAction;
class TWaveView;

// The main window's commands that the sound window's menus show.
enum class MainCommand { SelectAll, ViewAll, ViewSelection, Undo, Copy, Channel, CueLines };

// Bits of the main window's close-all state.
enum : int {
    CloseAllRunning = 0x1,  // every window is being closed
    CloseAllYesToAll = 0x2, // Yes to All was answered
    CloseAllNoToAll = 0x4,  // No to All was answered
    CloseAllOfferAll = 0x8, // more than one window is modified: offer the two to-all answers
};

// Screen cursors the main window registers.
enum ScreenCursor : int { crMarker = 2, crCue = 3, crDirectEdit = 4, crPlay = 5 };

class SoundWindowServices {
public:
    virtual ~SoundWindowServices() = default;

    // Status items 0..6 of the active sound window (0 channels, 1 length, 2 selection, 3 hint, 4 modified,
    // 5 zoom, 6 format) and all of them.
    virtual void UpdateStatusPanel(int item) {}
    virtual void UpdateStatusBar() {}
    // Panel 3 of the upper status bar.
    virtual void ShowStatusText(const QString& text) {}
    virtual void AddRecentFile(const std::string& path) {}
    // A sound window went while the windows are tiled automatically.
    virtual void RequestTile() {}
    // Saves the window's sound under its name (Save As for a sound without one); true when saved.
    virtual bool SaveWave(TWaveView* window) { return false; }
    virtual int CloseAllState() { return closeAll_; }
    virtual void SetCloseAllState(int flags) { closeAll_ = flags; }
    // The main window's action for a command; null leaves the menu item out.
    virtual TAction* Command(MainCommand command) { return nullptr; }
    virtual QCursor Cursor(int id);
    // The cue dialog for the cue index (-1 a new cue) of the window's sound; position presets its time field
    // when not negative. True when the dialog changed the cue list.
    // The default asks the installed cue tools.
    virtual bool EditCue(TWaveView* window, int index, double startSeconds, double finishSeconds, SXCueList& cues,
                         double position);
    // The automatic name of a new cue (mode -1: the configured naming); empty for none. The default asks the
    // installed cue tools.
    virtual std::string MakeCueName(double seconds, int count, int mode);

private:
    int closeAll_ = 0;
};

// Installs the services; null restores the headless default. The caller keeps ownership.
void SetSoundWindowServices(SoundWindowServices* services);
SoundWindowServices& SoundWindowHost();

// The cue dialog and the automatic cue naming, which live with the cue tools above this folder. The program installs
// them at start-up; without them no cue dialog opens and new cues get no name (so the list refuses them).
class CueWindowTools {
public:
    virtual ~CueWindowTools() = default;
    virtual bool EditCue(TWaveView* window, int index, double startSeconds, double finishSeconds, SXCueList& cues,
                         double position) = 0;
    virtual std::string MakeCueName(double seconds, int count, int mode) = 0;
};

// Installs the cue tools; null removes them. The caller keeps ownership.
void SetCueWindowTools(CueWindowTools* tools);
