// The real sound devices through PortAudio in callback mode. The callback only copies from the output ring into
// PortAudio's block and advances 64-bit frame counters: no lock, no allocation. The play cursor is what the
// listener hears: the frames the callback took less the delay to the converter that PortAudio reports.
//
// Stopping fades the block being sounded to silence instead of cutting it off; the stream drains and is closed
// later, never waited for under the caller's lock. ALSA's and JACK's own error printing is silenced.
#pragma once

#include "platform/audio/AudioBackend.h"

#include <memory>

namespace SxAudio {

// Null when PortAudio cannot be initialised.
std::unique_ptr<AudioBackend> MakePortAudioBackend();

} // namespace SxAudio
