// The real sound devices through PortAudio in callback mode. The callbacks only copy (from the output ring into
// PortAudio's block, from PortAudio's block into the capture ring) and advance 64-bit frame counters: no lock, no
// allocation. The play cursor is what the listener hears: the frames the callback took less the delay to the
// converter that PortAudio reports; the capture cursor is the end of what the callback has written.
//
// Stopping fades the block being sounded to silence instead of cutting it off; the stream drains and is closed
// later, never waited for under the caller's lock. A capture stream is aborted at once. A capturing stream that ends
// by itself or whose callbacks stop coming is a device that went away. ALSA's and JACK's own error printing is
// silenced.
//
// Device ids hash the host API, the name and the ordinal among devices of that API and name. PortAudio reads the
// system's devices when it starts: Rescan restarts it, but only while no device object of this backend is alive.
#pragma once

#include "platform/audio/AudioBackend.h"

#include <memory>

namespace SxAudio {

// Null when PortAudio cannot be initialised.
std::unique_ptr<AudioBackend> MakePortAudioBackend();

} // namespace SxAudio
