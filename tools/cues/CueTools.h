// What the sound window gets of the cue tools: the cue edit dialog (the window wraps it in an undo record of its
// own) and the automatic naming of a dropped cue. The program installs one object at start-up. Main thread only.
#pragma once

#include "display/SoundWindowServices.h"

class CueTools : public CueWindowTools {
public:
    bool EditCue(TWaveView* window, int index, double startSeconds, double finishSeconds, SXCueList& cues,
                 double position) override;
    std::string MakeCueName(double seconds, int count, int mode) override;
};
