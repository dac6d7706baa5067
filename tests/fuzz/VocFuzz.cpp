// The Sound Blaster VOC reader (its blocks joined into one stream) and writer on whatever a file holds, along the road
// of FileTypeFuzz.h.
//
// Input: the file itself; its last byte also controls the road.
#include "FileTypeFuzz.h"
#include "formats/Voc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FileTypeFuzz::Exercise([] { return new Voc(); }, data, size, "voc");
    return 0;
}
