// The extended container's reader and writer (with its details and markers) on whatever a file holds, along the road of
// FileTypeFuzz.h.
//
// Input: the file itself; its last byte also controls the road.
#include "FileTypeFuzz.h"
#include "formats/Xac.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FileTypeFuzz::Exercise([] { return new Xac(); }, data, size, "xac");
    return 0;
}
