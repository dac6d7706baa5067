// The AIFF, AIFF-C and 8SVX reader and writer (with MARK, COMT and the information chunks) on whatever a file holds,
// along the road of FileTypeFuzz.h.
//
// Input: the file itself; its last byte also controls the road.
#include "FileTypeFuzz.h"
#include "formats/Aiff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FileTypeFuzz::Exercise([] { return new Aiff(); }, data, size, "aif");
    return 0;
}
