// FFTW's single-precision library is loaded when the program first transforms, not when it starts: a start, a batch
// or an editing session without a spectral effect or spectrum never calls it. Every FFTW function the engine calls is
// defined in this library as a forwarder to the loaded library's own (FftwForwarders.cpp), so the engine calls FFTW
// as it always did. A library that cannot be loaded is said once on the standard error stream; the first transform
// then ends the program, as a start without the library ended before it began.
//
// Any thread.
#pragma once

namespace SxFftw {

// Loads the library the first time it is asked; false when it cannot be loaded.
bool Available();
// Whether it is loaded, without loading it.
bool Loaded();

// For the forwarders: the function of that name, the library loaded first.
void* Function(const char* name);
// For the forwarders, as the program starts: a function the program calls in the library.
void NeedFunction(const char* name);

} // namespace SxFftw
