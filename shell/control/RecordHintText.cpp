/*
 * Builds the record hint's three texts purely from the values passed in and keeps nothing between
 * calls; each entry after the first brings its own ", " in front.
 */
#include "shell/control/RecordHintText.h"

#include "engine/NumText.h"
#include "engine/Texts.h"

#include <cstdio>

namespace {

// The mode words by record mode: bounded, bounded and looping, unbounded.
constexpr Text kModeTexts[] = {Text::RecordLimited, Text::RecordLimitedLoop, Text::RecordUnlimited};

} // namespace

std::string RecordHintInput(bool mixerOpened, const std::vector<HintInput>& lines)
{
    if (!mixerOpened)
        return InterfaceText(Text::NoRecordInputs);
    std::string text;
    for (const HintInput& line : lines) {
        if (!text.empty())
            text += ", ";
        char percent[32];
        std::snprintf(percent, sizeof(percent), " (%d%%)", line.Percent);
        text += line.Name + percent;
    }
    return text;
}

HintText RecordHintSettings(int recordMode, bool timer, bool level)
{
    HintText hint;
    // The range check guards the table index. A mode outside 0 to 2 adds no word, so the timer
    // entry, if on, then opens the text without a comma.
    if (recordMode >= 0 && recordMode <= 2)
        hint.Text = InterfaceText(kModeTexts[recordMode]);
    auto add = [&](Text entry) {
        if (!hint.Text.empty())
            hint.Text += ", ";
        hint.Text += InterfaceText(entry);
    };
    if (timer)
        add(Text::RecordTimer);
    if (level)
        add(Text::RecordLevelActivated);
    hint.Bold = timer || level;
    return hint;
}

HintText RecordHintDuration(int recordMode, bool hasWindow, int64_t start, int64_t finish, int rate)
{
    HintText hint;
    if (recordMode == 2) {
        hint.Text = InterfaceText(Text::RecordUnlimited);
        return hint;
    }
    if (!hasWindow || rate <= 0)
        return hint;
    const double seconds = static_cast<double>(finish) / rate - static_cast<double>(start) / rate;
    char text[kNumTextSize];
    hint.Text = FormatTimeText(seconds, text, -1, 4);
    // Exactly 5 seconds stays plain: at rate 44100, start 44100 and finish 264600 give 6.0 - 1.0 =
    // 5.0, while a finish one sample earlier turns the text red and bold.
    hint.Red = hint.Bold = seconds < 5.0;
    return hint;
}
