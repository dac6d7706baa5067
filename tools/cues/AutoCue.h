// Automatic cue points: the naming of a new cue and the two ways of placing cues over a sound, inside every silent
// stretch of the selection or at fixed intervals over the whole sound. No Qt here, so the scan is tested and
// benchmarked without a window; the dialog (FormAutoCue) only gathers the settings.
//
// Main thread only: cues are added to the sound's list and the scan reports to a progress window.
#pragma once

#include <string>

class AudioEditor;

// The settings of the automatic placement, stored under "Auto Cue".
struct AutoCueSettings {
    int page = 0;           // 0 silences, 1 intervals
    double threshold = -40; // dB: a sample above it is loud
    double length = 1.5;    // seconds: the shortest silent stretch that gets a cue
    double separation = 0;  // seconds skipped after every cue (and at the start)
    double placement = 50;  // percent of the silent stretch where the cue goes
    double start = 0;       // seconds: the first interval cue
    double interval = 180;  // seconds between interval cues
    int naming = 0;         // 0 time, 1 number, 2 letters
};

AutoCueSettings ReadAutoCueSettings();
// All or none; Registry::Error when the store refuses them.
void WriteAutoCueSettings(const AutoCueSettings& settings);

// The name of a new cue at `seconds` for a list that holds `number` cues. Mode 1: number + 1 as "%03d"; mode 2:
// number in base 26 with the letters A..Z, padded with A to three letters (0 AAA, 27 ABB, 17576 BAAA); any other
// mode: the time as "hh:mm:ss.sssss"; a negative mode takes the stored naming.
std::string MakeCueName(double seconds, int number, int mode);

// The most cues one run places.
constexpr int kAutoCueLimit = 501;
// The caption of the silence scan's progress (the silences tab's caption).
extern const char* const kMarkSilenceCaption;

struct AutoCueResult {
    int added = 0;             // cues the list took
    bool limitReached = false; // the run stopped at kAutoCueLimit
    bool cancelled = false;    // the progress was cancelled (cues placed so far stay)
};

// A cue at start + k x interval for every such time before the end of the sound.
AutoCueResult PlaceCuesAtIntervals(AudioEditor& sound, const AutoCueSettings& settings);

// A cue inside every silent stretch of the selection that a loud block ends: blocks of 2048 frames are loud when
// more than 5 % of their samples exceed the threshold; a stretch at least `length` long gets a cue at `placement`
// percent of it. Trailing silence (no loud block after it) gets none. Reports to a progress window.
AutoCueResult PlaceCuesAtSilences(AudioEditor& sound, const AutoCueSettings& settings);
