// System decoding opens whatever media file libavformat recognises: every input is written as a file under one of
// the System type's extensions, examined by the System type's probe (a trial opening: the container must be
// recognised with confidence, only the file protocol may be used), then opened through the System file object
// offering one PCM kind or all of them, read in pieces, sought and read again. Nothing may crash, read out of
// bounds or hang; the file object keeps its contracts (one or two channels, a length of at least one frame, never
// more frames than asked, a failure answered as a negative status).
//
// Input: byte 0 chooses the file's extension, the rest is the file.
#include "formats/LibrarySettings.h"
#include "formats/System.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

constexpr const char* kExtensions[] = {".mp2", ".m4a", ".ac3", ".avi", ".aac", ".mpg", ".wav", ".bin"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const char* extension = kExtensions[data[0] % (sizeof kExtensions / sizeof kExtensions[0])];
    const std::string path =
        (std::filesystem::temp_directory_path() / ("sxsystemfuzz-" + std::to_string(getpid()) + extension)).string();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    const bool written = size == 1 || std::fwrite(data + 1, 1, size - 1, f) == size - 1;
    std::fclose(f);
    if (!written)
        return 0;

    // Nothing avoided, so every extension reaches the trial opening.
    CurrentLibrarySettings().systemAvoid.clear();
    const bool probed =
        ProbeSystem(path.c_str(), data + 1, static_cast<int>(std::min<size_t>(size - 1, 256)), extension);
    // One PCM kind offered, or all of them as the probe offers them (then the opening agrees with the probe).
    const bool allKinds = size % 4 == 3;
    std::vector<SxMedia::PcmKind> offered(std::begin(System::kAllKinds), std::end(System::kAllKinds));
    if (!allKinds)
        offered = {System::kAllKinds[size % 4]};
    System file(offered);
    const int opened = file.OpenRead(path.c_str(), nullptr);
    Check(!allKinds || (opened == 0) == probed);
    if (opened == 0) {
        Sap::Format* format = file.GetFormat();
        Check(format != nullptr && (format->GetChannels() == 1 || format->GetChannels() == 2) && format->GetRate() > 0);
        format->Release();
        Check(file.GetLength() >= 1);
        static float buffer[2 * 4099];
        int64_t frames = 0;
        for (int pass = 0; pass < 2; ++pass) {
            for (int reads = 0; reads < 300 && frames < (1 << 20); ++reads) {
                const int want = 1 + (reads * 997) % 4099;
                const int got = file.Read(buffer, want);
                Check(got <= want);
                if (got <= 0)
                    break;
                frames += got;
            }
            file.Seek(pass == 0 ? file.GetLength() / 2 : 0);
        }
    }
    file.CloseRead();
    std::remove(path.c_str());
    return 0;
}
