// A look at the sound under an effect without disturbing its run: the settings pages draw the spectrum at a chosen
// time from the effect's own source, which a preview may be reading at the same moment. The caller holds the
// effect's settings lock, so the preview's next block waits until the source is back where it was.
#pragma once

#include "sdk/Sfx.h"

// Remembers the source's position, seeks it to the time, reads count frames (in pieces of at most a block; frames
// past the end, or all of them when the seek fails, are silence) and seeks it back. Answers the frames the source
// gave. The buffer holds count frames of the source's channels.
int PeekSource(Sfx::Transform& source, double seconds, float* frames, int count);
