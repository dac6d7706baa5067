// The numerical text reader (its header line and the text codecs) and the temporary-file reader on whatever a file
// holds, along the road of FileTypeFuzz.h: a file that starts with "SXTM" goes to the temporary-file type.
//
// Input: the file itself; its last byte also controls the road.
#include "FileTypeFuzz.h"
#include "formats/Raw.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size >= 4 && std::memcmp(data, "SXTM", 4) == 0)
        FileTypeFuzz::Exercise([] { return new Tmp(); }, data, size, "tmp");
    else
        FileTypeFuzz::Exercise([] { return new Text(); }, data, size, "txt");
    return 0;
}
