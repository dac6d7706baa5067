// The sound system's libraries are loaded when the program first needs them, not when it starts: PortAudio (with the
// ALSA and JACK libraries it brings) at the first use of the real sound devices, ALSA alone at the first use of the
// mixer lines. A start, a session that never lists or opens a device and a command-line batch load none of them. As
// each loads, ALSA's and JACK's own error printing is silenced. The PortAudio and ALSA functions the platform
// libraries call are defined as forwarders to the loaded libraries' own (SoundForwarders.cpp), called only after
// the set's Available answered true.
//
// Any thread.
#pragma once

#include <string>

namespace SxAudio {

// Loads PortAudio the first time it is asked; false when it cannot be loaded, which is then said once on the standard
// error stream (the program plays to the silent null device).
bool PortAudioAvailable();
// Loads ALSA the first time it is asked; false as above (the program lists no mixer lines).
bool AlsaAvailable();
// Before either is first asked for: the folder both are loaded from instead of the system's (a test names one without
// them to see the program without them).
void UseSoundLibraryFolder(const std::string& folder);

// For the forwarders: the function of that name in the library, loaded first; the program ends when it cannot be had.
enum class SoundLibrary { PortAudio, Alsa };
void* SoundFunction(SoundLibrary library, const char* name);
// For the forwarders, as the program starts: a function the program calls in the library. A library without one of
// them counts as one that cannot be loaded.
void NeedSoundFunction(SoundLibrary library, const char* name);

} // namespace SxAudio
