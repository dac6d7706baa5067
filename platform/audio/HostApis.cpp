/*
 * Queries PortAudio for its host APIs and their devices, and for whether a device takes a given
 * stereo format. The factory starts a PortAudio session and hands it to the probe, whose
 * destructor ends it, so each successful start has one matching end. Device indices returned by
 * Apis are what FormatSupported looks up later.
 */
#include "platform/audio/HostApis.h"

#include "platform/audio/SoundLibraries.h"

#include <portaudio.h>

namespace SxAudio {

namespace {

class PortAudioProbe final : public HostApiProbe {
public:
    // PortAudio counts its starts, so this session and the backend's share the library.
    ~PortAudioProbe() override { Pa_Terminate(); }

    std::vector<HostApi> Apis() override
    {
        std::vector<HostApi> apis;
        // A negative count is PortAudio's error code; the loop then does not run and the list
        // stays empty.
        const int count = Pa_GetHostApiCount();
        for (int a = 0; a < count; ++a) {
            const PaHostApiInfo* api = Pa_GetHostApiInfo(a);
            if (!api)
                continue;
            HostApi entry;
            entry.name = api->name ? api->name : "";
            for (int d = 0; d < api->deviceCount; ++d) {
                const PaDeviceIndex index = Pa_HostApiDeviceIndexToDeviceIndex(a, d);
                // A device that cannot be read stays in the list with known set to false.
                const PaDeviceInfo* info = index >= 0 ? Pa_GetDeviceInfo(index) : nullptr;
                HostDevice device;
                device.index = index;
                device.known = info != nullptr;
                if (info) {
                    device.name = info->name ? info->name : "";
                    device.maxOutputChannels = info->maxOutputChannels;
                    device.maxInputChannels = info->maxInputChannels;
                }
                entry.devices.push_back(device);
            }
            apis.push_back(std::move(entry));
        }
        return apis;
    }

    bool FormatSupported(const HostDevice& device, bool output, int rate, int bits) override
    {
        const PaDeviceInfo* info = device.index >= 0 ? Pa_GetDeviceInfo(device.index) : nullptr;
        if (!info)
            return false;
        PaStreamParameters p{};
        p.device = device.index;
        p.channelCount = 2;
        // Sizes other than 16 and 24 are asked for as float.
        p.sampleFormat = bits == 16 ? paInt16 : bits == 24 ? paInt24 : paFloat32;
        p.suggestedLatency = output ? info->defaultLowOutputLatency : info->defaultLowInputLatency;
        const PaError e = output ? Pa_IsFormatSupported(nullptr, &p, rate) : Pa_IsFormatSupported(&p, nullptr, rate);
        return e == paFormatIsSupported;
    }
};

} // namespace

std::unique_ptr<HostApiProbe> MakePortAudioProbe()
{
    // The probe is made only after a successful start, since a failed one must not be followed by
    // Pa_Terminate.
    if (!PortAudioAvailable() || Pa_Initialize() != paNoError)
        return nullptr;
    return std::make_unique<PortAudioProbe>();
}

} // namespace SxAudio
