// A playback rig on virtual time: a manual clock, a stepped service beat and the clocked loopback device, so the
// real device thread and prefetch worker run, and every pass happens at a time the test chooses. Documents hold
// frame-index ramps, so every captured sample tells which document frame it came from.
#pragma once

#include "engine/AudioEditor.h"
#include "engine/MemoryStorage.h"
#include "engine/TransportServices.h"
#include "platform/audio/ClockedAudio.h"
#include "playback/DevicePlay.h"
#include "playback/DevicePlayer.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace PlaybackTest {

// Frame i of a ramp document: i / 2^17 on the left, its negation on the right; exact in single precision.
inline float RampValue(int64_t frame)
{
    return static_cast<float>(frame) / 131072.0f;
}

// A memory document of `frames` ramp frames.
inline std::unique_ptr<AudioEditor> RampDocument(int64_t frames, int channels, int rate)
{
    auto sound = std::make_unique<AudioEditor>();
    sound->SetChannels(channels);
    sound->SetRate(rate);
    auto storage = MakeRegion<MemoryStorage>(frames, channels, false);
    std::vector<float> data(static_cast<size_t>(frames * channels));
    for (int64_t i = 0; i < frames; ++i) {
        data[i * channels] = RampValue(i);
        if (channels == 2)
            data[i * 2 + 1] = -RampValue(i);
    }
    if (frames > 0)
        storage->Write(data.data(), 0, static_cast<int>(frames));
    sound->AppendLink(VirtualStorage::RegionLink(std::move(storage)));
    sound->SetStart(0);
    sound->SetFinish(frames);
    return sound;
}

class TestWindow : public PlayerWindow {
public:
    explicit TestWindow(AudioEditor& sound) : sound_(sound), finish_(sound.TotalLength()) {}
    AudioEditor& Document() override { return sound_; }
    void VisibleRange(int64_t& start, int64_t& finish) override
    {
        start = start_.load();
        finish = finish_.load();
    }
    void SetView(int64_t start, int64_t finish)
    {
        start_.store(start);
        finish_.store(finish);
    }

private:
    AudioEditor& sound_;
    std::atomic<int64_t> start_{0};
    std::atomic<int64_t> finish_;
};

// What the control window does for a document that stops its readers: stops the playback device and waits.
class StopTransport : public TransportServices {
public:
    explicit StopTransport(Device& device) : device_(device) { SetTransportServices(this); }
    ~StopTransport() override { SetTransportServices(nullptr); }
    void ControlStopDevice(bool record) override
    {
        ++stops;
        if (!record)
            device_.RequestStop();
    }
    int stops = 0;

private:
    Device& device_;
};

// Decoded stereo frames captured from the loopback input.
struct Captured {
    std::vector<float> left;
    std::vector<float> right;
};

class Rig {
public:
    static constexpr int64_t kDelayMs = 100;

    explicit Rig(int bits = 32, SxAudio::ClockedOptions options = Loopback())
        : backend(clock, options), ticker(new SxAudio::SteppedTicker),
          device(backend, std::unique_ptr<SxAudio::ServiceTicker>(ticker))
    {
        device.SetSampleBits(bits);
    }

    static SxAudio::ClockedOptions Loopback()
    {
        SxAudio::ClockedOptions options;
        options.loopback = true;
        options.delayNs = kDelayMs * 1000000;
        return options;
    }

    // Opens the loopback input with the output's format and starts capturing now.
    void Listen(int rate, int bits)
    {
        std::string error;
        input = backend.OpenInput(SxAudio::DeviceId{}, error);
        const SxAudio::WaveFormat format = SxAudio::BuildWaveFormat(rate, bits);
        inputBits = bits;
        capture = input->CreateBuffer(format, format.avgBytesPerSec * 4, error);
        capture->Start();
        readOffset = 0;
    }

    // One service period: the clock moves 15 ms, the device runs its pass, the input is drained.
    void Step(double ms = Device::kTimerPeriodMs)
    {
        clock.AdvanceMs(ms);
        ticker->Step();
        Drain();
    }
    void Run(double ms)
    {
        for (double t = 0; t < ms; t += Device::kTimerPeriodMs)
            Step();
    }
    // Runs until the device leaves the running state; answers the virtual milliseconds that took.
    double RunUntilStopped(double limitMs)
    {
        double t = 0;
        while (device.State() == Device::StateRunning && t < limitMs) {
            Step();
            t += Device::kTimerPeriodMs;
        }
        return t;
    }

    void Drain()
    {
        if (!capture)
            return;
        int at = 0;
        int read = 0;
        capture->GetCurrentPosition(at, read);
        int bytes = read - readOffset;
        if (bytes < 0)
            bytes += capture->Bytes();
        if (bytes == 0)
            return;
        SxAudio::LockedParts parts;
        capture->Lock(readOffset, bytes, parts);
        std::vector<uint8_t> raw(static_cast<size_t>(bytes));
        SxAudio::CopyFromParts(parts, raw.data());
        capture->Unlock(parts);
        readOffset = read;
        const int d = inputBits / 8;
        for (int i = 0; i + 2 * d <= bytes; i += 2 * d) {
            got.left.push_back(Decode(raw.data() + i));
            got.right.push_back(Decode(raw.data() + i + d));
        }
    }

    float Decode(const uint8_t* p) const
    {
        if (inputBits == 16) {
            int16_t v;
            std::memcpy(&v, p, 2);
            return static_cast<float>(v);
        }
        if (inputBits == 24)
            return static_cast<float>(static_cast<int32_t>(p[0] << 8 | p[1] << 16 | p[2] << 24) >> 8);
        float v;
        std::memcpy(&v, p, 4);
        return v;
    }

    SxAudio::ManualAudioClock clock;
    SxAudio::ClockedBackend backend;
    SxAudio::SteppedTicker* ticker; // owned by the device
    DevicePlay device;
    std::unique_ptr<SxAudio::InputDevice> input;
    std::unique_ptr<SxAudio::InputBuffer> capture;
    int inputBits = 32;
    int readOffset = 0;
    Captured got;
};

// A play chain of a document player over the window.
inline DevicePlayTrain* PlayChain(TestWindow& window, DevicePlay* device, int mode = DevicePlayer::ModeAll,
                                  bool loop = false, int loops = 0)
{
    return new DevicePlayTrain(new DevicePlayer(window, mode, loop, loops), device);
}

// Index of the first captured sample that is not silent, or -1.
inline int64_t FirstSound(const std::vector<float>& samples)
{
    for (size_t i = 0; i < samples.size(); ++i) {
        if (samples[i] != 0.0f)
            return static_cast<int64_t>(i);
    }
    return -1;
}

} // namespace PlaybackTest
