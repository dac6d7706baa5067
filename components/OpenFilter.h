// The filter of the dialogs that open sound files: every type the format modules can read. Main thread only.
#pragma once

#include <string>

class AudioManager;

// "description|patterns" pairs joined by "|": first every readable type's patterns together (interface text 125),
// then each type on its own in the modules' order, then all files "*.*". The system decoding type names, after
// its registered extensions, those of the other audio files it opens here (flac, ogg, opus ...). Without a manager
// only the first and the last entry remain.
std::string OpenFileFilter(const AudioManager* manager);
