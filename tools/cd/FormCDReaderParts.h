// What the parts of the CD reader window share: the settings key, the texts of times and track numbers, and a
// track's title while it has none of its own. Included only by the window's own units.
#pragma once

#include "components/NumEdit.h"
#include "tools/cd/FormCDReader.h"

#include <QString>

#include <cstdio>
#include <string>

namespace CDReaderParts {

inline constexpr const char* kKey = "CD Reader";
inline constexpr const char* kLastDrive = "Last Drive";
inline constexpr const char* kSelectAllText = "选择全部";

inline QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

inline std::string TimeText(double seconds)
{
    return TimeFieldText(seconds, -3, tttMinutes);
}

inline std::string TrackNumberText(const char* format, int number)
{
    char text[16];
    std::snprintf(text, sizeof text, format, number);
    return text;
}

// "曲目 01", or "数据轨 01" for a data track.
inline std::string DefaultTrackTitle(const TCDReaderForm::Track& track)
{
    return TrackNumberText(track.Data() ? "数据轨 %02d" : "曲目 %02d", track.Number);
}

} // namespace CDReaderParts
