/*
 * Builds the store keys of presets, loads a preset into a plug-in object, routes help requests and
 * composes file type filters. LoadPreset asks the object for its abilities, gets the key from
 * MakeObjectPresetKey and lets the object read a stream over the stored block. Calls into the
 * object run guarded, and LoadPreset turns whatever they raise into false. Help topics are told
 * apart by their first characters.
 */
#include "plugins/Presets.h"

#include "engine/SException.h"
#include "engine/SXRegistry.h"
#include "engine/Texts.h"
#include "platform/system/AsciiCase.h"
#include "plugins/ConfigStream.h"
#include "plugins/PluginManager.h"

#include <stdexcept>

namespace {

// Preset bases name keys with '\'; below the executable they name folders.
std::string FolderPath(std::string_view folder)
{
    // "Effect\Echo" becomes "Effect/Echo/"; an empty folder stays empty and so means the
    // executable's own folder.
    std::string path(folder);
    for (char& c : path)
        if (c == '\\')
            c = '/';
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path;
}

} // namespace

std::string MakePresetKey(std::string_view base, std::string_view moduleName, std::string_view item)
{
    if (base.empty())
        throw std::invalid_argument("a preset key needs a base");
    std::string key;
    // A leading backslash puts the key straight below the settings root. The base must bring its
    // own closing backslash, as none is added before the module name: base "Effect\", module "Mod"
    // and item "Echo" give "Presets\Effect\Mod\Echo".
    if (base.front() == '\\') {
        key.assign(base.substr(1));
    } else {
        key = "Presets\\";
        key += base;
    }
    key += moduleName;
    if (!item.empty()) {
        key += '\\';
        key += item;
    }
    return key;
}

std::string MakeObjectPresetKey(std::string_view base, Sbase::PluginObject* object, bool withItem)
{
    // The stamp and the name are module memory: read them guarded, and copy them before the key is made.
    std::string moduleName;
    std::string item;
    if (!object)
        return MakePresetKey(base, moduleName, item);
    GuardedCall([&] {
        if (object->moduleName)
            moduleName = object->moduleName;
        if (withItem) {
            const char* name = object->GetName();
            if (name)
                item = name;
        }
    });
    return MakePresetKey(base, moduleName, item);
}

bool LoadPreset(std::string_view base, Sbase::PluginObject* object, std::string_view presetName)
{
    if (!object)
        return false;
    try {
        const uint32_t abilities = GuardedCall([object] { return object->GetAbilities(); });
        // An object without settings counts as loaded, and the store is not touched.
        if (!(abilities & Sbase::AbilityHasSettings))
            return true;
        const std::string key = MakeObjectPresetKey(base, object, true);
        const std::string_view valueName = presetName.empty() ? InterfaceText(Text::DefaultPreset) : presetName;
        // A default preset nobody saved is the common case: answered without an exception, whose first throw in a
        // process costs a command-line batch a quarter of a millisecond of unwinding tables.
        const SXRegistry registry(key, std::string_view());
        if (registry.GetDataSize(valueName) < 0)
            return false;
        SXReadConfig stream(registry, valueName);
        // The stream lives on this stack, so the object must not keep the pointer. A
        // ReadConfigField past the end of the block throws inside the object and ends here as
        // false.
        return GuardedCall([object, &stream] { return object->ReadConfig(&stream); });
    } catch (...) {
        // An absent preset, a store that cannot be read, and whatever the object raised or faulted with.
        return false;
    }
}

void ShowPluginHelp(PluginHelpHost& host, const char* topic, std::string_view folder, std::string_view executableFolder)
{
    if (!topic || !*topic)
        return;
    const std::string_view text(topic);
    const std::string below = std::string(executableFolder) + FolderPath(folder);
    if (SxSys::StartsWithNoCase(text, "http://")) {
        if (text.size() > 7 && text[7] == '/')
            host.OpenDocument(below + std::string(text.substr(8)));
        else
            host.OpenDocument(std::string(text));
        return;
    }
    if (text.front() == '"') {
        // "file" any text "topic"
        const size_t second = text.find('"', 1);
        if (second == std::string_view::npos)
            return;
        const size_t third = text.find('"', second + 1);
        if (third == std::string_view::npos)
            return;
        const size_t fourth = text.find('"', third + 1);
        if (fourth == std::string_view::npos)
            return;
        // For "a.htm" "Delay" the quotes stand at 0, 6, 8 and 14, which gives the file a.htm and
        // the topic Delay.
        std::string file(text.substr(1, second - 1));
        const std::string helpTopic(text.substr(third + 1, fourth - third - 1));
        // This test has to come before front(), which needs at least one character.
        if (file.empty()) {
            host.ProgramHelpJump(helpTopic);
            return;
        }
        if (file.front() != '/' && file.front() != '\\')
            file = below + file;
        host.HelpJump(file, helpTopic);
        return;
    }
    host.ProgramHelpJump(std::string(text));
}

void ShowPluginHelp(PluginHelpHost& host, const char* topic, std::string_view folder)
{
    ShowPluginHelp(host, topic, folder, ExecutableFolder());
}

std::string TakeFirstExtension(std::string& extensions)
{
    const size_t comma = extensions.find(',');
    if (comma == std::string::npos) {
        std::string first = std::move(extensions);
        // A moved-from string has no promised content, and the loop in AppendFileFilter ends only
        // on an empty answer, so the list must really be emptied.
        extensions.clear();
        return first;
    }
    std::string first = extensions.substr(0, comma);
    size_t rest = comma + 1;
    while (rest < extensions.size() && extensions[rest] == ' ')
        ++rest;
    extensions.erase(0, rest);
    return first;
}

void AppendFileFilter(std::string& filter, std::string& description, std::string& firstExtension,
                      const Sap::AudioEntry& entry, std::string_view moduleName)
{
    description = entry.name ? entry.name : "";
    std::string extensions = entry.extensions ? entry.extensions : "";
    firstExtension = TakeFirstExtension(extensions);
    // Without an extension the filter stays as it was and the description is the bare name.
    if (firstExtension.empty())
        return;
    description += " (*." + firstExtension + ")";
    if (!moduleName.empty()) {
        description += "   <";
        description += moduleName;
        description += '>';
    }
    if (!filter.empty())
        filter += '|';
    filter += description;
    filter += "|*." + firstExtension;
    // Entry "Wave" with "wav, bwf" and module "Mod" adds "Wave (*.wav)   <Mod>|*.wav;*.bwf". An
    // empty item ends the list.
    for (std::string next = TakeFirstExtension(extensions); !next.empty(); next = TakeFirstExtension(extensions))
        filter += ";*." + next;
}
