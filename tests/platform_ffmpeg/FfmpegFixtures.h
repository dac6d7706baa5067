// What the FFmpeg tests share: whether a library is mapped into this process, and the codec manager's listed tags.
#pragma once

#include "platform/codecs/Acm.h"

#include <fstream>
#include <string>
#include <vector>

namespace FfmpegTest {

// Whether a file whose name holds `name` is mapped into this process.
inline bool Mapped(const std::string& name)
{
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find(name) != std::string::npos)
            return true;
    return false;
}

inline std::vector<uint32_t> ListedTags()
{
    std::vector<uint32_t> tags;
    SxAcm::FormatTagDetails details;
    SxAcm::FormatTagEnum(
        nullptr, details,
        [&](const SxAcm::FormatTagDetails& d) {
            tags.push_back(d.formatTag);
            return true;
        },
        0);
    return tags;
}

} // namespace FfmpegTest
