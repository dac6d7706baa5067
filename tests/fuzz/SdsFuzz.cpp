// The MIDI sample dump reader (packets decoded block by block) and writer on whatever a file holds, along the road of
// FileTypeFuzz.h.
//
// Input: the file itself; its last byte also controls the road.
#include "FileTypeFuzz.h"
#include "formats/Sds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FileTypeFuzz::Exercise([] { return new Sds(); }, data, size, "sds");
    return 0;
}
