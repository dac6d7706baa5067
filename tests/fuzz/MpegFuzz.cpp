// The MPEG audio type reads whatever a file holds: every input goes through the ID3 readers and the frame scanner
// from memory, then is opened as a file through the MPEG reader with an information list attached (so ID3v2 and
// ID3v1 tags are read, the information frame parsed and the codec manager's decoder run), read, sought and read to
// its end. Nothing may crash, read out of bounds, hang, or let an exception cross the file-object interface; the
// results keep their contracts.
//
// Input: the file itself.
#include "engine/Holders.h"
#include "engine/SXLists.h"
#include "engine/Serr.h"
#include "formats/Id3.h"
#include "formats/Mpeg.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

const std::string& Path()
{
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("sxmpegfuzz-" + std::to_string(getpid()) + ".mp3")).string();
    return path;
}

bool WriteFile(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

void CheckInfo(SXInfoList& info)
{
    for (int i = 0; i < Sap::InfoFieldCount; ++i)
        if (const char* text = info.Get(i))
            Check(std::strlen(text) < (1u << 25));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // From memory: the tag readers and the scanner over exactly the bytes given.
    {
        std::vector<uint8_t> copy(data, data + size); // a heap block of the exact size, so overreads are seen
        SXInfoList info;
        ParseId3v2(copy.data(), copy.size(), &info);
        if (copy.size() >= 128)
            ParseId3v1(copy.data() + copy.size() - 128, &info);
        CheckInfo(info);
        MpegFormat format;
        int64_t first = 0;
        const int frames = ScanMpegBuffer(copy.data(), static_cast<int>(copy.size()), 0, 0, format, -1, &first);
        Check(frames >= 0 && first >= -1 && first < static_cast<int64_t>(copy.size()) + 1);
        MpegHeader header;
        for (size_t at = 0; at + 4 <= copy.size() && at < 4096; ++at)
            if (const int length = ParseMpegHeader(copy.data() + at, header)) {
                Check(length >= 24 && length <= 2881);
                ParseMpegInfoFrame(copy.data() + at, static_cast<int>(std::min<size_t>(copy.size() - at, length)),
                                   header);
            }
    }

    if (!WriteFile(Path(), data, size))
        return 0;
    SXInfoList info;
    Mpeg mpeg;
    mpeg.Attach(nullptr, &info, nullptr);
    const int status = mpeg.OpenRead(Path().c_str(), nullptr);
    Check(status >= 0 && status <= 23);
    CheckInfo(info);
    PluginPtr<Sap::Format> format(mpeg.GetFormat());
    Check(format != nullptr && format->GetDescription() != nullptr);
    if (status != Serr::StatusOk) {
        Check(mpeg.GetLength() == 0);
        Check(mpeg.Read(nullptr, 1) == -19);
        return 0;
    }
    const int channels = format->GetChannels();
    Check(channels == 1 || channels == 2);
    Check(format->GetRate() >= 8000 && format->GetRate() <= 48000);
    Check(mpeg.GetLength() > 0);
    std::vector<float> buffer(static_cast<size_t>(4096) * channels + 8, 12345.0f);
    int64_t total = 0;
    for (int pass = 0; pass < 2; ++pass) {
        while (total < (1 << 18)) {
            const int got = mpeg.Read(buffer.data(), 4096);
            Check(got <= 4096 && got >= -23);
            if (got <= 0)
                break;
            Check(buffer[static_cast<size_t>(4096) * channels] == 12345.0f);
            total += got;
        }
        const int seek = mpeg.Seek(pass == 0 ? mpeg.GetLength() / 3 : 0);
        Check(seek >= 0 && seek <= 23);
    }
    Check(mpeg.CloseRead() >= 0);
    std::remove(Path().c_str());
    return 0;
}
