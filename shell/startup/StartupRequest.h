// The start-up request word of the main window and the work its idle handler does with it: the command line,
// processed once on the first idle call (files, "region:", "play", "record", "new", "close"), the requests handed
// over by a later copy of the program, batch mode, the update check, and playback, recording and closing once a
// sound window is active. What these need of the main window and the control window stands behind ShellHost,
// which the main window implements, and in batch mode the batch's host (BatchMode.h), which has no window.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

class TWaveView;

// Bits of the start-up request word.
enum : uint32_t {
    RequestCommandLine = 0x001, // the command line is still to be processed
    RequestPlay = 0x002,        // start playback once a sound window is active
    RequestClose = 0x004,       // close the program once the devices are idle
    RequestRecord = 0x008,      // start recording once a sound window is active
    RequestNew = 0x010,         // create a new sound from the stored new-sound settings
    RequestBatch = 0x020,       // batch mode
    RequestRegion = 0x040,      // a region was given for the first file opened
    RequestRegionSeconds = 0x080,
    RequestUpdateCheck = 0x100, // the periodic update check is pending
};

// The active sound window at an idle call, with what the enable rules read of it.
struct ActiveSound {
    TWaveView* View = nullptr;
    int64_t Length = 0;          // frames
    int64_t SelectionLength = 0; // finish marker minus start marker
    int Rate = 0;
};

class ShellHost {
public:
    virtual ~ShellHost() = default;
    // Opens the file in a new sound window; a failure is reported there, one message per file.
    virtual void OpenFile(const std::string& path) = 0;
    // The active sound window; a window that OpenFile or FileNew just opened counts at once, before the window
    // system has activated it, so that a region, playback or recording requested with it finds it.
    virtual ActiveSound ActiveSoundWindow() = 0;
    // Selects start..end of the active sound window, remembering the old selection, and shows that range.
    virtual void SelectRegion(int64_t start, int64_t end) = 0;
    // A new sound from the stored new-sound settings, without the dialog.
    virtual void FileNew() = 0;
    // Playback of the active sound window, and recording into it without the start questions.
    virtual void PlayActive() = 0;
    virtual void RecordActive() = 0;
    // Neither playing nor recording, and both devices settled.
    virtual bool DevicesIdle() = 0;
    virtual void CloseMainWindow() = 0;
    virtual void RunBatchFromCommandLine() = 0;
    virtual void AutoCheckForUpdates() = 0;
    virtual void TileSoundWindows() = 0;
    // The active sound window went away: the status bar empties.
    virtual void UpdateStatusBar() = 0;
    // A later copy handed files over: the main window comes to the front.
    virtual void BringToFront() = 0;
};

class StartupRequest {
public:
    void SetHost(ShellHost* host) { host_ = host; }
    ShellHost* Host() const { return host_; }

    uint32_t Word = 0;
    double RegionStart = 0;
    double RegionEnd = 0;
    // Set by a sound window destroyed while sound windows tile themselves.
    bool RetileRequest = false;
    // The program's exit status: a command-line batch sets 1 when not every file succeeded.
    int ExitStatus = 0;

    // The host's construction: batch mode when a "process" switch is given (then no splash shows).
    bool BeginConstruction();
    // The end of construction: the command line waits for the first idle call.
    void EndConstruction() { Word |= RequestCommandLine; }

    // Once, from the first idle call.
    void ProcessCommandLine();
    // Reads "region:" into the region; a malformed one is reported once and ignored.
    void ParseRegionSwitch();

    // Cheap, for the moment the event queue empties: follows the active sound window (and empties the status bar
    // when it went away), and answers whether the idle handler has work to do now.
    bool IdleCheck();
    // The idle handler.
    void ApplicationIdle();

    // The receiver of a hand-over text: opens its names and asks for playback when it says so. Answers 1.
    int CopyData(const char* data, size_t size);

    // The snapshot of the last idle call that the enable rules read.
    const ActiveSound& Active() const { return active_; }

private:
    void OpenFromCommandLine(const std::string& path);
    void TrackActiveSound();
    void ServeActiveSound();

    ShellHost* host_ = nullptr;
    ActiveSound active_;
};

// Whether the command line asks for batch mode: a switch that begins with "process".
bool BatchModeRequested();

// Seconds to frames as the region switch does: truncate(seconds x rate + 0.5), kept within 64 bits.
int64_t RegionFrames(double seconds, int rate);
