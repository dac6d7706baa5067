// Batch mode: a start with a "process" switch runs the command-line batch and nothing else. It makes what the batch
// uses, in the order the main window would make it (the engine's hooks, the options, the "install" and "config"
// switches, the floating-point masking, the two plug-in managers), and no main window, control window, devices or
// visuals: the batch's progress window is the run's only window. As the host of the start-up requests it is asked
// for the batch at the first idle call; the run ends the message loop, and with it the program.
//
// Main thread only.
#pragma once

#include "shell/OptionsCommands.h"
#include "shell/startup/StartupRequest.h"

#include <memory>

class AudioManager;
class EffectManager;
class ShellHooks;

class BatchModeHost final : public ShellHost {
public:
    // Attaches itself to requests as their host. Throws when a plug-in manager cannot be made (it has said why).
    explicit BatchModeHost(StartupRequest& requests);
    ~BatchModeHost() override;
    BatchModeHost(const BatchModeHost&) = delete;
    BatchModeHost& operator=(const BatchModeHost&) = delete;

    // The run: its exit status goes to the requests, the options kept at exit are written as the main window's close
    // writes them (its own values as they were read) and the message loop ends, also when the run throws.
    void RunBatchFromCommandLine() override;

    // Batch mode has no sound window: the requests that need one never come, and nothing is active.
    void OpenFile(const std::string&) override {}
    ActiveSound ActiveSoundWindow() override { return {}; }
    void SelectRegion(int64_t, int64_t) override {}
    void FileNew() override {}
    void PlayActive() override {}
    void RecordActive() override {}
    bool DevicesIdle() override { return true; }
    void CloseMainWindow() override {}
    void AutoCheckForUpdates() override {}
    void TileSoundWindows() override {}
    void UpdateStatusBar() override {}
    void BringToFront() override {}

private:
    StartupRequest& requests_;
    OptionsAtStart atStart_;
    // In the order they go: the effect modules, the hooks (the file opener holds the format manager), the formats.
    std::unique_ptr<AudioManager> formats_;
    std::unique_ptr<ShellHooks> hooks_;
    std::unique_ptr<EffectManager> effects_;
};
