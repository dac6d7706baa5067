/*
 * Finds and creates visuals by module name and entry name on top of the shared plugin classes, and
 * checks at compile time the record layout they rely on. Creation turns the module name into an
 * index, the index into a module, and leaves the rest to that module's factory. A failed entry
 * search gives -1.
 */
#include "visuals/VisualManager.h"

#include "engine/SException.h"
#include "visuals/VisualCatalogue.h"

#include <cstddef>

// The visual record has the layout of the effect and audio-file records, which the loader relies on.
static_assert(offsetof(Svp::Interface, version) == 0 && offsetof(Svp::Interface, count) == 4);
static_assert(offsetof(Svp::Interface, entries) == offsetof(Sfx::Interface, entries));
static_assert(offsetof(Svp::Interface, create) == offsetof(Sfx::Interface, create));
static_assert(offsetof(Svp::Interface, configure) == offsetof(Sfx::Interface, configure));

int VisualModule::FindEntry(std::string_view visualName) const
{
    if (!record)
        return -1;
    try {
        // The entry table lives in the module's memory.
        return GuardedCall([this, visualName]() -> int {
            for (int i = 0; i < record->count; ++i) {
                const char* entryName = record->entries[i].name;
                // A null name is skipped, as a string view cannot be compared with a null pointer.
                if (entryName && visualName == entryName)
                    return i;
            }
            return -1;
        });
    } catch (...) {
        return -1;
    }
}

VisualManager::VisualManager(bool scan, const std::string& base)
    : PluginManager(BuiltinModuleName, BuiltinVisualInterface(), scan, base)
{
}

int VisualManager::FindEntry(int module, std::string_view visualName) const
{
    const VisualModule* found = Get(module);
    return found ? found->FindEntry(visualName) : -1;
}

Svp::Visual* VisualManager::Create(std::string_view moduleName, std::string_view visualName)
{
    VisualModule* module = Get(FindModule(moduleName));
    if (!module)
        return nullptr;
    // A string view need not end in a zero byte, so this copy supplies the terminator the
    // factory's C string needs.
    const std::string name(visualName);
    return module->CreateVisual(name.c_str());
}
