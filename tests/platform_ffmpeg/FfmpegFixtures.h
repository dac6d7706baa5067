// What the FFmpeg tests share: whether a library is mapped into this process, and the codec manager's listed tags.
#pragma once

#include "platform/codecs/Acm.h"
#include "tests/support/ProcessLibraries.h"

#include <string>
#include <vector>

namespace FfmpegTest {

using SxTest::Mapped;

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
