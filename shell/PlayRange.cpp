/*
 * Picks a raw span by kind, then clamps it, so the cases may give values outside the sound.
 */
#include "shell/PlayRange.h"

bool ChoosePlayRange(int kind, int64_t start, int64_t finish, int64_t position, int64_t length, int64_t threeSeconds,
                     PlaySpan& span)
{
    int64_t from = 0, to = length;
    switch (kind) {
    case PlayFromPosition:
        from = position;
        to = finish > position ? finish : length;
        break;
    case PlayBackFromPosition:
        from = start < position ? start : 0;
        to = position;
        break;
    case PlayBeforeStart:
        from = start - threeSeconds;
        to = start;
        break;
    case PlaySelection:
        from = start;
        to = finish;
        break;
    case PlayBeforeFinish:
        from = finish - threeSeconds;
        to = finish;
        break;
    default:
        from = finish;
        to = length;
        break;
    }
    if (from < 0)
        from = 0;
    else if (from > to)
        from = to;
    if (to < 0)
        to = 0;
    else if (to > length)
        to = length;
    // In a 1000-frame sound with the finish marker at 200, playing from position 1000 gives 1000
    // to 1000 here, so the whole sound plays.
    if (from >= to)
        from = 0;
    span.From = from;
    span.To = to;
    return from < to;
}
