/*
 * Keeps one process-wide set of library settings and moves it between memory and the registry.
 * LoadLibrarySettings fills a set of its own and only then takes the lock to swap it in, so
 * LibrarySettingsNow, which copies under the same lock, gets a whole set. CurrentLibrarySettings
 * hands out the reference without locking.
 */
#include "formats/LibrarySettings.h"

#include "engine/SXRegistry.h"

#include <mutex>

namespace {

std::mutex& SettingsLock()
{
    static std::mutex lock;
    return lock;
}

// A field added to the struct must be compared here too, or a load that changes only that field is
// dropped.
bool operator==(const LibrarySettings& a, const LibrarySettings& b)
{
    return a.systemDecoders == b.systemDecoders && a.systemAvoid == b.systemAvoid &&
           a.mp3JointStereo == b.mp3JointStereo;
}

} // namespace

LibrarySettings& CurrentLibrarySettings()
{
    static LibrarySettings settings;
    return settings;
}

LibrarySettings LibrarySettingsNow()
{
    const std::lock_guard<std::mutex> hold(SettingsLock());
    return CurrentLibrarySettings();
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
    const std::lock_guard<std::mutex> hold(SettingsLock());
    // With an unchanged store nothing is assigned, so repeated loads leave references from
    // CurrentLibrarySettings undisturbed.
    if (!(CurrentLibrarySettings() == loaded))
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

std::string LibraryAvoidText()
{
    return LibrarySettingsNow().systemAvoid;
}
