// The MATLAB level-4 reader and writer on whatever a file holds, along the road of FileTypeFuzz.h.
//
// Input: the file itself; its last byte also controls the road.
#include "FileTypeFuzz.h"
#include "formats/Mat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FileTypeFuzz::Exercise([] { return new Mat(); }, data, size, "mat");
    return 0;
}
