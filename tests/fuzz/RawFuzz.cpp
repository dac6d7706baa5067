// The headerless types read whatever a file holds as the format the user chose: every prepared raw format (the text
// codecs among them) behind a header area of any size, and every Dialogic format, along the road of
// FileTypeFuzz.h.
//
// Input: byte 0 chooses the type (bit 7: Dialogic) and its format (the rest, modulo the list's length), byte 1 the
// raw header size; the rest is the file, whose last byte also controls the road.
#include "FileTypeFuzz.h"
#include "formats/Raw.h"
#include "formats/Vox.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const int choice = data[0] & 0x7F;
    if (data[0] & 0x80) {
        VoxFormatList list;
        VoxFormat format = *list.formats[static_cast<size_t>(choice) % list.formats.size()];
        if (format.rate == 0)
            format.SetRate(8000);
        FileTypeFuzz::Exercise([] { return new Vox(); }, data + 2, size - 2, "vox", &format);
    } else {
        RawFormatList list;
        RawFormat format = *list.formats[static_cast<size_t>(choice) % list.formats.size()];
        format.SetRate(8000);
        format.headerSize = data[1];
        FileTypeFuzz::Exercise([] { return new Raw(); }, data + 2, size - 2, "raw", &format);
    }
    return 0;
}
