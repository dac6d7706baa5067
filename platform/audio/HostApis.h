// The sound systems under the devices, as the device diagnostics report lists them: each host API of PortAudio (ALSA,
// JACK, PulseAudio or PipeWire) with its devices, and whether a device would open a two-channel format at a rate and
// sample size. Asking opens nothing: the probe only queries.
//
// Threads: main thread; the probe must not outlive the process-wide PortAudio session it holds open.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace SxAudio {

struct HostDevice {
    int index = -1; // the probe's own number of the device
    std::string name;
    int maxOutputChannels = 0;
    int maxInputChannels = 0;
    bool known = true; // false when the device's capabilities could not be read
};

struct HostApi {
    std::string name;
    std::vector<HostDevice> devices;
};

class HostApiProbe {
public:
    virtual ~HostApiProbe() = default;
    virtual std::vector<HostApi> Apis() = 0;
    // Two channels at that rate; bits 16 and 24 are integer PCM, 32 IEEE float.
    virtual bool FormatSupported(const HostDevice& device, bool output, int rate, int bits) = 0;
};

// PortAudio's host APIs; null when PortAudio cannot start.
std::unique_ptr<HostApiProbe> MakePortAudioProbe();

} // namespace SxAudio
