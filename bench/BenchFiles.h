// Files the benchmarks share how to make.
#pragma once

#include "platform/system/ByteOrder.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace BenchFiles {

// Turns a short WAV file into one of almost 4 GiB without writing: its data chunk is declared that long and the
// file extended, so the rest is sparse and reads as silence.
inline void StretchWave(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDWR);
    std::vector<char> head(4096);
    const ssize_t got = pread(fd, head.data(), head.size(), 0);
    const uint32_t dataBytes = 0xFFFFFF00u;
    for (ssize_t at = 12; at + 8 <= got; ++at) {
        if (std::memcmp(&head[at], "data", 4) != 0)
            continue;
        uint8_t sizes[2][4];
        SxSys::PutLe32(sizes[0], dataBytes);
        SxSys::PutLe32(sizes[1], static_cast<uint32_t>(at) + dataBytes);
        if (pwrite(fd, sizes[0], 4, at + 4) != 4 || pwrite(fd, sizes[1], 4, 4) != 4 ||
            ftruncate(fd, static_cast<off_t>(at + 8) + dataBytes) != 0)
            std::abort();
        break;
    }
    close(fd);
}

} // namespace BenchFiles
