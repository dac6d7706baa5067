/*
 * Keeps one LibrarySet for ALSA and one for PortAudio, each a function-local static made at its
 * first use, and passes requests for availability, a folder or a function on to the right one.
 * Each set carries a callback that puts empty handlers in place of the loaded library's error
 * printing. The index 0 used throughout is the single library each set names.
 */
#include "platform/audio/SoundLibraries.h"

#include "platform/system/LibrarySet.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>

namespace SxAudio {

namespace {

void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}
void QuietJack(const char*) {}

// Where the library is that holds them (PortAudio's own dependencies are searched too).
void SilenceAlsa(void* library)
{
    if (auto set = reinterpret_cast<decltype(&snd_lib_error_set_handler)>(dlsym(library, "snd_lib_error_set_handler")))
        set(&QuietAlsa);
}

void SilenceJack(void* library)
{
    using SetHandler = void (*)(void (*)(const char*));
    for (const char* name : {"jack_set_error_function", "jack_set_info_function"}) {
        // PortAudio built without JACK leads to no such symbol: dlsym then gives null and the name
        // is passed over.
        if (auto set = reinterpret_cast<SetHandler>(dlsym(library, name)))
            set(&QuietJack);
    }
}

SxSys::LibrarySet& Alsa()
{
    static SxSys::LibrarySet alsa({"libasound.so.2"}, "no mixer lines",
                                  [](SxSys::LibrarySet& loaded) { SilenceAlsa(loaded.Handle(0)); });
    return alsa;
}

SxSys::LibrarySet& PortAudio()
{
    static SxSys::LibrarySet portAudio({"libportaudio.so.2"}, "no sound devices", [](SxSys::LibrarySet& loaded) {
        SilenceAlsa(loaded.Handle(0));
        SilenceJack(loaded.Handle(0));
    });
    return portAudio;
}

} // namespace

bool PortAudioAvailable()
{
    return PortAudio().Available();
}

bool AlsaAvailable()
{
    return Alsa().Available();
}

void UseSoundLibraryFolder(const std::string& folder)
{
    PortAudio().UseFolder(folder);
    Alsa().UseFolder(folder);
}

void* SoundFunction(SoundLibrary library, const char* name)
{
    return (library == SoundLibrary::PortAudio ? PortAudio() : Alsa()).Function(0, name);
}

void NeedSoundFunction(SoundLibrary library, const char* name)
{
    (library == SoundLibrary::PortAudio ? PortAudio() : Alsa()).Need(0, name);
}

} // namespace SxAudio
