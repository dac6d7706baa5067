// Writes the default-presets file the program installs from beside itself: every built-in effect with settings
// contributes its settings as made, stored as its default preset, and the file holds the "Presets" key of the
// settings in the settings backup format. Run by the build, so the file always matches the effects built with it:
//
//   sx_preset_defaults <output file>
//
// The presets are gathered in a settings store of their own beside the output, removed afterwards; the user's
// settings are never opened.
#include "effects/BuiltinEffects.h"
#include "engine/File.h"
#include "engine/SXRegistry.h"
#include "engine/SettingsBackup.h"
#include "engine/Texts.h"
#include "plugins/ConfigStream.h"
#include "plugins/PluginManager.h"
#include "plugins/Presets.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// The store and the files SQLite keeps beside it.
void RemoveStore(const std::string& store)
{
    std::error_code ignored;
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        std::filesystem::remove(store + suffix, ignored);
}

// Stores each built-in effect's settings, as the effect is made, as its default preset. False when an effect
// with settings cannot be made or written.
bool StoreEffectDefaults()
{
    for (const BuiltinEffect& entry : BuiltinEffects()) {
        if (!(entry.flags & Sbase::AbilityHasSettings))
            continue;
        Sfx::Effect* effect = entry.create();
        if (!effect)
            return false;
        SXWriteConfig stream;
        const bool written = effect->WriteConfig(&stream);
        effect->Release();
        if (!written)
            return false;
        stream.SaveToKey(MakePresetKey("Effect\\", BuiltinModuleName, InterfaceText(entry.name)),
                         InterfaceText(Text::DefaultPreset));
    }
    return true;
}

bool WritePresetFile(const std::string& output)
{
    const std::string partial = output + ".part";
    File file;
    if (!file.Create(partial.c_str()))
        return false;
    const bool written = WriteKeyRecord(file, SXRegistry::RootKey, "Presets") > 0;
    file.Close();
    std::error_code error;
    if (written)
        std::filesystem::rename(partial, output, error);
    if (!written || error) {
        std::filesystem::remove(partial, error);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: sx_preset_defaults <output file>\n");
        return 2;
    }
    const std::string output = argv[1];
    const std::string store = output + ".store";
    RemoveStore(store);
    setenv("SONATRIX_REGISTRY", store.c_str(), 1);
    bool done = false;
    try {
        done = StoreEffectDefaults() && WritePresetFile(output);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sx_preset_defaults: %s\n", e.what());
    }
    RemoveStore(store);
    if (!done)
        std::fprintf(stderr, "sx_preset_defaults: could not write %s\n", output.c_str());
    return done ? 0 : 1;
}
