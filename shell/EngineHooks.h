// The hooks the lower layers leave for the program, installed by the main window at start-up and only there: the
// guard every command runs in (a failure becomes the error box), the format manager's file opener and save types, the
// format of a new sound, the error and question boxes of the engine, the question for the format of an unrecognised
// file, the progress windows, the settings pages of the built-in effects and file types, and the settings window of
// file objects (with the file library's settings dialog, which the built-in file module offers while its pages are
// installed), and the cue tools' hooks: the quiet cue-sheet reader of opening, the cue-sheet writer of saving, the cue
// dialog and the naming of a dropped cue. The destructor puts every headless default back, in the reverse order.
//
// Main thread only.
#pragma once

#include "engine/AudioEditor.h"
#include "engine/EngineMessages.h"
#include "formats/AudioManager.h"
#include "formats/FileFormatAsk.h"
#include "formats/ManagerSaveTypes.h"
#include "shell/CommandGuard.h"
#include "tools/dialogs/FormFileFormat.h"

#include <memory>

class AudioPages;
class AudioSettingsWindow;
class EffectPages;

// The engine's messages as the program's boxes: errors with OK (and Help when a topic is given), questions as
// confirmation boxes with the buttons asked for.
class BoxMessages : public EngineMessages {
public:
    void ShowError(const char* text, const char* helpTopic) override;
    int Confirm(const char* question, int buttons, int defaultAnswer) override;
};

// A new sound's format: the "Wave" type of the built-in module with its default format (the default save format of
// the options takes its place once the Save-As type list exists).
class WaveNewSoundFormat : public AudioEditor::FormatSource {
public:
    Sap::Format* NewSoundFormat() override;
};

class ShellHooks {
public:
    ShellHooks();
    ~ShellHooks();
    ShellHooks(const ShellHooks&) = delete;
    ShellHooks& operator=(const ShellHooks&) = delete;

    // Installs the file opener over the format manager once it is loaded; the hooks go before the manager does.
    void InstallFileOpener(AudioManager& manager);

private:
    ErrorBoxGuard guard_;
    std::unique_ptr<ManagerFileOpener> opener_;
    ManagerSaveTypes saveTypes_;
    WaveNewSoundFormat newSound_;
    BoxMessages messages_;
    DialogFileFormatAsker asker_;
    std::unique_ptr<EffectPages> pages_;
    std::unique_ptr<AudioPages> filePages_;
    std::unique_ptr<AudioSettingsWindow> fileSettings_;
};
