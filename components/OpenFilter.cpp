#include "components/OpenFilter.h"

#include "engine/Texts.h"
#include "formats/AudioManager.h"
#include "plugins/Presets.h"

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
                patterns += (patterns.empty() ? "" : ";") + one.substr(bar + 1);
                each += "|" + one;
            }
        }
    }
    return std::string(InterfaceText(Text::SupportedFiles)) + "|" + patterns + each + "|" +
           InterfaceText(Text::AllFiles) + " (*.*)|*.*";
}
