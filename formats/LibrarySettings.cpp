#include "formats/LibrarySettings.h"

#include "engine/SXRegistry.h"

LibrarySettings& CurrentLibrarySettings()
{
    static LibrarySettings settings;
    return settings;
}

void LoadLibrarySettings()
{
    const LibrarySettings defaults;
    LibrarySettings loaded = defaults;
    try {
        SXRegistry registry(kLibrarySettingsKey);
        loaded.systemDecoders = registry.ReadBool("System Decoders", defaults.systemDecoders);
        loaded.systemAvoid = registry.ReadString("System Avoid", defaults.systemAvoid);
        loaded.mp3JointStereo = registry.ReadBool("MP3JointStereo", defaults.mp3JointStereo);
    } catch (...) {
        // A store that cannot be read leaves the defaults: the library works without its settings.
        loaded = defaults;
    }
    CurrentLibrarySettings() = loaded;
}

void SaveLibrarySettings()
{
    const LibrarySettings& settings = CurrentLibrarySettings();
    SXRegistry registry(kLibrarySettingsKey);
    registry.WriteBool("System Decoders", settings.systemDecoders);
    registry.WriteString("System Avoid", settings.systemAvoid);
    registry.WriteBool("MP3JointStereo", settings.mp3JointStereo);
}

const std::string& LibraryAvoidText()
{
    return CurrentLibrarySettings().systemAvoid;
}
