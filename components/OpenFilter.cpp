#include "components/OpenFilter.h"

#include "engine/Texts.h"
#include "formats/AudioManager.h"
#include "formats/FormatTexts.h"
#include "plugins/Presets.h"

#include <cstring>

namespace {

// What the system decoding type opens here beyond the extensions it registers: the audio files the platform's
// media libraries decode well. The type takes any file no other type recognises, so without these its filter
// would hide FLAC, Ogg, Opus and the like although they open.
constexpr const char* kSystemDecoded[] = {"flac", "oga", "ogg", "opus", "spx", "wma",  "mka", "mkv", "webm",
                                          "wv",   "caf", "tta", "m4b",  "3gp", "eac3", "dts", "w64"};

bool IsSystemType(const AudioModule& module, const Sap::AudioEntry& entry)
{
    return module.path.empty() && std::strcmp(entry.name, GetFormatText(FormatText::TypeSystem)) == 0;
}

// The entry's patterns ("*.avi;*.mp2") followed by the decoded extensions it does not already name.
std::string WithSystemDecoded(std::string patterns)
{
    for (const char* extension : kSystemDecoded) {
        const std::string pattern = std::string("*.") + extension;
        bool named = false;
        for (size_t at = patterns.find(pattern); at != std::string::npos && !named; at = patterns.find(pattern, at + 1))
            named = at + pattern.size() == patterns.size() || patterns[at + pattern.size()] == ';';
        if (!named)
            patterns += ";" + pattern;
    }
    return patterns;
}

} // namespace

std::string OpenFileFilter(const AudioManager* manager)
{
    std::string patterns, each;
    if (manager) {
        for (int m = 0; m < manager->Count(); ++m) {
            const AudioModule* module = manager->Get(m);
            for (int i = 0; i < module->Count(); ++i) {
                const Sap::AudioEntry& entry = module->record->entries[i];
                if (!entry.name || !(entry.flags & Sap::FileCanRead))
                    continue;
                std::string one, description, first;
                AppendFileFilter(one, description, first, entry, module->path.empty() ? "" : module->name);
                const size_t bar = one.find('|');
                if (bar == std::string::npos)
                    continue;
                if (IsSystemType(*module, entry))
                    one = one.substr(0, bar + 1) + WithSystemDecoded(one.substr(bar + 1));
                patterns += (patterns.empty() ? "" : ";") + one.substr(bar + 1);
                each += "|" + one;
            }
        }
    }
    return std::string(InterfaceText(Text::SupportedFiles)) + "|" + patterns + each + "|" +
           InterfaceText(Text::AllFiles) + " (*.*)|*.*";
}
