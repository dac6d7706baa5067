// The format manager: the loaded audio-file modules (the built-in module first, then the format plug-ins) with a
// precedence list that orders them and switches them on or off, and the one road by which a sound file is opened
// for reading or a file object is made for saving in a chosen format.
//
// The road of a sound file: the name is resolved and the file opened once (a SourceFile); the built-in module's
// probes read that open file's first bytes, and the built-in type it finds reads its header and its audio data
// from the same open file. A format plug-in is handed the file's path, as its contract says, and opens the file
// itself.
#pragma once

#include "engine/AudioEditor.h"
#include "engine/File.h"
#include "engine/Holders.h"
#include "plugins/PluginManager.h"
#include "sdk/Sap.h"

#include <memory>
#include <string>
#include <vector>

class AudioManager : public PluginManager<AudioModule, Sap::Interface, Sap::AudioFile, AudioPath> {
public:
    struct Precedence {
        int module; // index into the modules
        bool enabled;
    };

    // The registry key of the precedence list: one boolean value per module, named after it, in precedence order.
    static constexpr const char* PrecedenceKey = "FilePluginPrecedence";

    // Loads the built-in module and, with scan, the format plug-ins of the folder "File" below base; then the
    // precedence. The newest manager is the one the free functions below use.
    explicit AudioManager(bool scan, const std::string& base = ExecutableFolder());
    ~AudioManager() override;

    // Rebuilds the precedence from the registry: stored modules in stored order (a missing or unreadable flag
    // counts as enabled, names of modules no longer loaded are ignored), then every other module in load order,
    // enabled.
    void LoadPrecedence();
    // Replaces the stored list by the current precedence. Raises Registry::Error when the store cannot be written.
    void SavePrecedence();

    // A file object by type name (or by a path the module examines) from the module of that name; null when there
    // is no such module or it declines.
    Sap::AudioFile* CreateAudioFile(const char* moduleName, const char* text);
    // The first file object that an enabled module, in precedence order, makes for the open file; null when none
    // does.
    Sap::AudioFile* FindAudioFile(const SourceRef& source);

    std::vector<Precedence> precedence;
};

// The manager in use (the newest live one), or null.
AudioManager* CurrentAudioManager();

// Clones the format, stamps the original's module name into the clone and asks that module for a file object of
// the clone's type. True with both outputs set; otherwise false with both null (the clone is released).
bool CreateAudioFileForFormat(Sap::Format* format, Sap::AudioFile*& file, Sap::Format*& copy);

// Opens the file `source` holds open for reading with the first type of the manager's modules that takes it (none
// without a manager), else with the format of its extension's association or (unless quiet) the format the user
// chooses. The lists and asker are attached to the file object (no asker when quiet). Returns the open file object,
// which the caller releases; raises Serr::Exception with 7 (out of memory), 15 (no type and no format), 17 (the
// user cancelled the format question) or the status the type's OpenRead returned.
Sap::AudioFile* OpenAudioFile(AudioManager* manager, const SourceRef& source, Sap::CueList* cues, Sap::InfoList* info,
                              Sap::Asker* asker, bool quiet);
// The same with the manager in use.
Sap::AudioFile* OpenAudioFile(const SourceRef& source, Sap::CueList* cues, Sap::InfoList* info, Sap::Asker* asker,
                              bool quiet);
// The same for a name, resolved and opened once here; 2 when the name leads to no file that can be opened.
Sap::AudioFile* OpenAudioFile(const char* path, Sap::CueList* cues, Sap::InfoList* info, Sap::Asker* asker, bool quiet);
Sap::AudioFile* OpenAudioFileWithoutLists(const char* path, bool quiet);

// A format manager's road as the sound document's file opener (AudioEditor::SetFileOpener); the main window
// installs one over its manager once the manager is loaded. The manager must outlive the opener's installation.
class ManagerFileOpener : public AudioEditor::FileOpener {
public:
    explicit ManagerFileOpener(AudioManager& manager) : manager_(manager) {}
    Sap::AudioFile* OpenAudioFile(const SourceRef& source, Sap::CueList* cues, Sap::InfoList* info, Sap::Asker* asker,
                                  bool quiet) override;

private:
    AudioManager& manager_;
};
