// The texts the record hint window shows when a recording starts: the inputs in use, the recording settings and
// the duration, each with the emphasis it is shown with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct HintText {
    std::string Text;
    bool Bold = false;
    bool Red = false;
};

// A mixer source line that takes part in the recording, with its volume in percent.
struct HintInput {
    std::string Name;
    int Percent = 0;
};

// "name (volume%)" of every line, joined by ", "; the "none" text when the mixer could not be opened.
std::string RecordHintInput(bool mixerOpened, const std::vector<HintInput>& lines);

// The mode word (bounded, bounded and looping, unbounded), then "timer" and "level activation" when they are on,
// joined by ", "; bold exactly when the timer or the level activation is on.
HintText RecordHintSettings(int recordMode, bool timer, bool level);

// Unbounded: the unbounded text. Otherwise, with a recorded window, the selection's length in seconds with one
// decimal (a zero fraction left out), red and bold below 5 seconds; without a window nothing.
HintText RecordHintDuration(int recordMode, bool hasWindow, int64_t start, int64_t finish, int rate);
