// Devices without hardware, run by an AudioClock: the null device consumes what is queued at the rate of its
// format as the clock moves (evaluated whenever a cursor or status is asked) and captures silence or what a
// generator makes, and the loopback device also hands what it played to its input after a fixed delay, on the same
// clock, like a cable from the output to the input.
// The loopback carries the played bytes unchanged: an input opened with another rate or sample size than the
// output hears silence.
//
// Tests can make the device fail: Disconnect loses every buffer for good (a device unplugged while playing),
// RefuseBits makes buffer creation refuse a sample size.
//
// Threads: any; one lock guards the whole device, held by a writer from Lock to Unlock.
#pragma once

#include "platform/audio/AudioBackend.h"
#include "platform/audio/AudioClock.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace SxAudio {

struct ClockedState;

// The descriptions of the two clocked devices as the device lists show them.
inline constexpr const char* kNullOutputName = "空输出设备";
inline constexpr const char* kNullInputName = "空输入设备";
inline constexpr const char* kLoopbackOutputName = "环回输出设备";
inline constexpr const char* kLoopbackInputName = "环回输入设备";

struct ClockedOptions {
    bool loopback = false;
    int64_t delayNs = 0; // loopback: from playing a frame to capturing it
    bool emulated = false;
    int maxRate = 192000;
    // What the null device's input captures: the generator writes each frame's bytes in the input's format, given
    // the frame's index since the input started (under the device's lock). Without one the input hears silence.
    std::function<void(int64_t frame, uint8_t* bytes, int bytesPerFrame)> generator;
};

class ClockedBackend : public AudioBackend {
public:
    ClockedBackend(AudioClock& clock, ClockedOptions options);
    ~ClockedBackend() override;

    const char* Name() const override;
    std::vector<DeviceEntry> Outputs() override;
    std::vector<DeviceEntry> Inputs() override;
    std::unique_ptr<OutputDevice> OpenOutput(const DeviceId& id, std::string& error) override;
    std::unique_ptr<InputDevice> OpenInput(const DeviceId& id, std::string& error) override;
    bool DefaultDevice(bool output, DeviceId& id) override;

    void Disconnect();
    void RefuseBits(int bits);

    // Frames the current output buffer has consumed since it was created, and the clock time of its last Play
    // (-1 before it); for tests and measurements.
    int64_t FramesConsumed();
    int64_t LastPlayNs();

private:
    std::shared_ptr<ClockedState> state_;
};

} // namespace SxAudio
