// The range the keyboard's play commands play, chosen from the markers, the play position and the sound's length.
// Plain arithmetic on signed 64-bit frames: any thread.
#pragma once

#include <cstdint>

// The kinds of range: 0 from the play position (to the finish marker when it lies ahead, else to the end), 1 back
// from the play position (to the start marker, or the beginning when that is not before it), 2 the three seconds
// before the start marker, 3 the selection, 4 the three seconds before the finish marker, 5 from the finish marker
// to the end.
enum : int {
    PlayFromPosition = 0,
    PlayBackFromPosition = 1,
    PlayBeforeStart = 2,
    PlaySelection = 3,
    PlayBeforeFinish = 4,
    PlayAfterFinish = 5,
};

struct PlaySpan {
    int64_t From = 0;
    int64_t To = 0;
};

// The range of that kind, clamped to the sound; an empty one starts from the beginning instead. False when even
// that leaves nothing to play.
bool ChoosePlayRange(int kind, int64_t start, int64_t finish, int64_t position, int64_t length, int64_t threeSeconds,
                     PlaySpan& span);
