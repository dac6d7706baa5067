// The compressed formats of the Wave type, converted through the codec manager.
#include "formats/Wave.h"

#include "engine/Serr.h"

int Wave::OpenCodecDecoder(int64_t, uint32_t, std::unique_ptr<CodecFileReader>&, std::unique_ptr<AudioDecoder>&,
                           int64_t&)
{
    return Serr::StatusNoCodec;
}

std::unique_ptr<AudioEncoder> Wave::OpenCodecEncoder(std::unique_ptr<CodecFileWriter>&)
{
    return nullptr;
}

void Wave::AppendCodecFormats(WaveFormatList&) {}

void DescribeCodecFormat(const WaveFormatBlock&, char* text, size_t size)
{
    if (size > 0)
        text[0] = '\0';
}
