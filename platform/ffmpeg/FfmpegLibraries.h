// FFmpeg's libraries (libavutil, libswresample, libavcodec, libavformat) are loaded when the program first needs
// them, not when it starts: with the hundred libraries they bring they took longer to load than all the rest of the
// program, and a start, an editing session on WAV files or a batch that converts nothing through a codec does not
// call them. Every FFmpeg function the platform libraries call is defined in this library as a forwarder to the
// loaded library's own (FfmpegForwarders.cpp), so their code calls FFmpeg as it always did; each of their entry
// points asks Available first and does without FFmpeg when it answers false.
//
// Any thread.
#pragma once

#include <string>

namespace SxFfmpeg {

// Loads the libraries the first time it is asked; false when one of them cannot be loaded, which is then said once
// on the standard error stream.
bool Available();
// Whether they are loaded, without loading them.
bool Loaded();
// Before the first Available: the folder the libraries are loaded from instead of the system's (a test names one
// without them to see the program without FFmpeg).
void UseLibraryFolder(const std::string& folder);

// For the forwarders: the function of that name in one of the libraries, loaded first. The program ends when it
// cannot be had: a forwarder runs only after Available answered true.
enum class Library { Util, Resample, Codec, Format };
void* Function(Library library, const char* name);
// For the forwarders, as the program starts: a function the program calls in one of the libraries. A library without
// one of them counts as one that cannot be loaded.
void NeedFunction(Library library, const char* name);

} // namespace SxFfmpeg
