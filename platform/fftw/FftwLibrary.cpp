/*
 * Passes SxFftw's functions on to one LibrarySet, built on first use; it holds a single library,
 * so each lookup and registration uses index 0.
 */
#include "platform/fftw/FftwLibrary.h"

#include "platform/system/LibrarySet.h"

namespace SxFftw {

namespace {

SxSys::LibrarySet& Library()
{
    static SxSys::LibrarySet library({"libfftw3f.so.3"}, "no transforms");
    return library;
}

} // namespace

bool Available()
{
    return Library().Available();
}

bool Loaded()
{
    return Library().Loaded();
}

void* Function(const char* name)
{
    return Library().Function(0, name);
}

void NeedFunction(const char* name)
{
    Library().Need(0, name);
}

} // namespace SxFftw
