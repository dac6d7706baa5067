// Presets of plug-in objects, the help jump of plug-in settings pages and the file-dialog filters made from
// audio-file module entries.
//
// A preset is one binary value of a preset key: the value name is the preset's name (UTF-8, any characters), the
// data the object's settings block. Preset keys are relative to the settings root:
//   "Presets\" + base + module name + "\" + object name    (a base that starts with "\" drops the "Presets\")
#pragma once

#include "sdk/Sap.h"
#include "sdk/Sbase.h"

#include <string>
#include <string_view>

// The key path of a base, a module name and an item; the base must not be empty (std::invalid_argument).
std::string MakePresetKey(std::string_view base, std::string_view moduleName, std::string_view item);

// MakePresetKey with the object's module-name stamp (empty when unstamped) and, with `withItem`, its GetName.
std::string MakeObjectPresetKey(std::string_view base, Sbase::PluginObject* object, bool withItem);

// Loads the named preset (the default preset for an empty name) into the object. An object without settings gets
// nothing and counts as loaded (true). False when the preset is absent, the store fails or the object refuses or
// fails in any way; the object's settings then stay as the object left them.
bool LoadPreset(std::string_view base, Sbase::PluginObject* object, std::string_view presetName);

// What a host dialog does for the help of a plug-in page. Implemented by the GUI.
class PluginHelpHost {
public:
    virtual ~PluginHelpHost() = default;
    // Opens a file or web address with the desktop's opener.
    virtual void OpenDocument(const std::string& document) = 0;
    // Makes `helpFile` the dialog's help file and jumps to the topic in it.
    virtual void HelpJump(const std::string& helpFile, const std::string& topic) = 0;
    // Jumps to the topic in the program's own help.
    virtual void ProgramHelpJump(const std::string& topic) = 0;
};

// Help for a plug-in settings page: `topic` is the page's GetHelpTopic, `folder` the host dialog's preset base
// (for effects "Effect\"). Topic forms:
//   http:///rest         the document executable folder + folder + rest
//   http://...           the address itself
//   "file"any"topic"     the topic in that help file (a relative file is taken below executable folder + folder)
//   anything else        the topic in the program's help
// A null or empty topic, or a quoted form that lacks a quote, does nothing.
void ShowPluginHelp(PluginHelpHost& host, const char* topic, std::string_view folder,
                    std::string_view executableFolder);
// The same below the running executable's folder.
void ShowPluginHelp(PluginHelpHost& host, const char* topic, std::string_view folder);

// The text before the first "," of the list; the list keeps the text after that comma without its leading blanks
// (it becomes empty when there is no comma).
std::string TakeFirstExtension(std::string& extensions);

// Appends an audio-file entry to a file-dialog filter ("description|*.ext;*.ext2", entries joined by "|").
// An entry without extensions adds nothing to the filter, so the description/pattern pairs stay paired.
// `description` gets the entry's description and `firstExtension` its first extension.
void AppendFileFilter(std::string& filter, std::string& description, std::string& firstExtension,
                      const Sap::AudioEntry& entry, std::string_view moduleName);
