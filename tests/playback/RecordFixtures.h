// Recording rigs. On the loopback device: a playback device and a recording device share the clocked loopback
// backend, a manual clock and stepped beats, so what the document player plays comes back into the recorder 100 ms
// later, at virtual times the test chooses, with the real device threads and the real pump. On a scripted device:
// the test writes the capture ring and moves the cursor itself, so conversions, pauses, jitter and overruns happen
// exactly when it says.
#pragma once

#include "PlaybackFixtures.h"

#include "engine/AudioEditor.h"
#include "engine/MemoryStorage.h"
#include "engine/TransportServices.h"
#include "playback/DeviceRecord.h"
#include "playback/DeviceRecordTrain.h"
#include "playback/DeviceRecorder.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace RecordTest {

using PlaybackTest::RampValue;

// Waits until the pump has taken everything the device published (or has nothing to take).
inline void WaitForPump(DeviceRecord& device)
{
    while (!device.PumpCaughtUp())
        std::this_thread::sleep_for(std::chrono::microseconds(50));
}

// What the control window does with the chains a stop left: commits each and releases it.
inline std::vector<int> CommitFinished(DeviceRecord& device)
{
    std::vector<int> statuses;
    while (DeviceRecordTrain* chain = device.TakeFinishedChain()) {
        statuses.push_back(chain->Commit());
        chain->Release();
    }
    return statuses;
}

// A stereo memory document of `frames` frames of one value (left) and its negation (right).
inline std::unique_ptr<AudioEditor> ConstantDocument(int64_t frames, float value, int channels = 2, int rate = 44100)
{
    auto sound = std::make_unique<AudioEditor>();
    sound->SetChannels(channels);
    sound->SetRate(rate);
    auto storage = MakeRegion<MemoryStorage>(frames, channels, false);
    std::vector<float> data(static_cast<size_t>(frames * channels));
    for (int64_t i = 0; i < frames; ++i) {
        data[i * channels] = value;
        if (channels == 2)
            data[i * 2 + 1] = -value;
    }
    if (frames > 0)
        storage->Write(data.data(), 0, static_cast<int>(frames));
    sound->AppendLink(VirtualStorage::RegionLink(std::move(storage)));
    return sound;
}

// Every frame of a document, interleaved.
inline std::vector<float> FramesOf(AudioEditor& sound)
{
    std::vector<float> out(static_cast<size_t>(sound.TotalLength() * sound.GetChannels()));
    AEReader reader(sound);
    int64_t at = 0;
    while (at < sound.TotalLength()) {
        const int n = reader->Read(out.data() + at * sound.GetChannels(), at,
                                   static_cast<int>(std::min<int64_t>(8192, sound.TotalLength() - at)));
        if (n <= 0)
            break;
        at += n;
    }
    return out;
}

class TestRecorderWindow : public RecorderWindow {
public:
    explicit TestRecorderWindow(AudioEditor& sound) : sound_(sound) {}
    AudioEditor& Document() override { return sound_; }
    void DeferUpdate(int flags) override { updates.push_back(flags); }
    std::vector<int> updates;

private:
    AudioEditor& sound_;
};

// What the control window does for a document that stops its readers: stops the device asked for and waits.
class DeviceStopTransport : public TransportServices {
public:
    DeviceStopTransport(Device* play, Device* record) : play_(play), record_(record) { SetTransportServices(this); }
    ~DeviceStopTransport() override { SetTransportServices(nullptr); }
    void ControlStopDevice(bool record) override
    {
        ++stops;
        if (Device* device = record ? record_ : play_)
            device->RequestStop();
    }
    int stops = 0;

private:
    Device* play_;
    Device* record_;
};

// Playback and recording on one loopback line.
class RecordRig {
public:
    explicit RecordRig(int bits = 32)
        : play(bits), recordTicker(new SxAudio::SteppedTicker),
          record(play.backend, std::unique_ptr<SxAudio::ServiceTicker>(recordTicker))
    {
        record.SetSampleBits(bits);
    }

    // One service period of both devices; then the pump catches up.
    void Step(double ms = Device::kTimerPeriodMs)
    {
        play.clock.AdvanceMs(ms);
        play.ticker->Step();
        recordTicker->Step();
        WaitForPump(record);
    }
    void Run(double ms)
    {
        for (double t = 0; t < ms; t += Device::kTimerPeriodMs)
            Step();
    }
    // Runs until the recording device leaves the running state; answers the virtual milliseconds that took.
    double RunUntilRecordStops(double limitMs)
    {
        double t = 0;
        while (record.State() == Device::StateRunning && t < limitMs) {
            Step();
            t += Device::kTimerPeriodMs;
        }
        return t;
    }
    // Starts playing a ramp of the document and runs until it comes back on the line.
    void PlayRamp(PlaybackTest::TestWindow& window)
    {
        play.device.StartTrain(PlaybackTest::PlayChain(window, &play.device));
        Run(300);
    }

    PlaybackTest::Rig play;
    SxAudio::SteppedTicker* recordTicker; // owned by the recording device
    DeviceRecord record;
};

// ---- the scripted device ----

// The capture ring of the scripted device and what the test does with it.
struct ScriptState {
    std::mutex lock;
    std::vector<uint8_t> ring;
    int head = 0;        // where the device writes next
    int reportedLag = 0; // bytes the reported cursor stays behind the head (jitter)
    bool capturing = false;
    bool lost = false;
    bool lockFails = false;
};

class ScriptedInput : public SxAudio::InputBuffer {
public:
    ScriptedInput(ScriptState& state, int bytes) : state_(state)
    {
        std::lock_guard held(state_.lock);
        state_.ring.assign(static_cast<size_t>(bytes), 0);
        state_.head = 0;
    }
    int Bytes() const override { return static_cast<int>(state_.ring.size()); }
    bool GetStatus(unsigned& status) override
    {
        std::lock_guard held(state_.lock);
        status = state_.capturing ? StatusCapturing : 0u;
        return !state_.lost;
    }
    bool GetCurrentPosition(int& capture, int& read) override
    {
        std::lock_guard held(state_.lock);
        if (state_.lost)
            return false;
        read = state_.head - state_.reportedLag;
        if (read < 0)
            read += Bytes();
        capture = read;
        return true;
    }
    SxAudio::LockResult Lock(int offset, int bytes, SxAudio::LockedParts& parts) override
    {
        std::unique_lock held(state_.lock);
        if (state_.lost)
            return SxAudio::LockResult::Lost;
        if (state_.lockFails || !SxAudio::SplitRing(state_.ring.data(), Bytes(), offset, bytes, parts))
            return SxAudio::LockResult::Failed;
        held_ = std::move(held);
        return SxAudio::LockResult::Ok;
    }
    void Unlock(const SxAudio::LockedParts&) override
    {
        if (held_.owns_lock())
            held_.unlock();
    }
    bool Start() override
    {
        std::lock_guard held(state_.lock);
        state_.capturing = true;
        return true;
    }
    bool Stop() override
    {
        std::lock_guard held(state_.lock);
        state_.capturing = false;
        return true;
    }

private:
    ScriptState& state_;
    std::unique_lock<std::mutex> held_;
};

class ScriptedBackend : public SxAudio::AudioBackend {
public:
    const char* Name() const override { return "scripted"; }
    std::vector<SxAudio::DeviceEntry> Outputs() override { return {}; }
    std::vector<SxAudio::DeviceEntry> Inputs() override { return {{SxAudio::DeviceId{}, "", "test"}}; }
    std::unique_ptr<SxAudio::OutputDevice> OpenOutput(const SxAudio::DeviceId&, std::string& error) override
    {
        error = "no output";
        return nullptr;
    }
    std::unique_ptr<SxAudio::InputDevice> OpenInput(const SxAudio::DeviceId&, std::string&) override
    {
        return std::make_unique<Device>(state);
    }
    bool DefaultDevice(bool, SxAudio::DeviceId&) override { return false; }

    // Writes bytes at the head and moves it on, wrapping.
    void Feed(const void* bytes, int count)
    {
        std::lock_guard held(state.lock);
        const auto* from = static_cast<const uint8_t*>(bytes);
        for (int i = 0; i < count; ++i) {
            state.ring[static_cast<size_t>(state.head)] = from[i];
            state.head = (state.head + 1) % static_cast<int>(state.ring.size());
        }
    }
    void SetLag(int bytes)
    {
        std::lock_guard held(state.lock);
        state.reportedLag = bytes;
    }
    void SetLost(bool lost)
    {
        std::lock_guard held(state.lock);
        state.lost = lost;
    }
    void SetLockFails(bool fails)
    {
        std::lock_guard held(state.lock);
        state.lockFails = fails;
    }

    ScriptState state;

private:
    class Device : public SxAudio::InputDevice {
    public:
        explicit Device(ScriptState& state) : state_(state) {}
        SxAudio::OutputCaps Caps() override { return {true, false, 192000}; }
        std::unique_ptr<SxAudio::InputBuffer> CreateBuffer(const SxAudio::WaveFormat&, int bytes, std::string&) override
        {
            return std::make_unique<ScriptedInput>(state_, bytes);
        }

    private:
        ScriptState& state_;
    };
};

// The end of a record chain that keeps what it reads; it can hold the pump back (its gate) until the reader is
// stopped, as a recorder stuck on a slow disk would.
class CollectSink : public DeviceRecordTransform {
public:
    explicit CollectSink(int frameRate, int frameChannels = 2)
    {
        rate = frameRate;
        channels = frameChannels;
    }
    int Read(float* frames, int count) override
    {
        auto* reader = dynamic_cast<RecordReader*>(source);
        while (closed.load() && !(reader && reader->Stopped()))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const int n = source->Read(frames, count);
        if (n > 0) {
            std::lock_guard held(lock);
            got.insert(got.end(), frames, frames + static_cast<int64_t>(n) * channels);
        }
        return n;
    }
    std::vector<float> Got()
    {
        std::lock_guard held(lock);
        return got;
    }

    std::atomic<bool> closed{false};
    std::mutex lock;
    std::vector<float> got;
};

// A recording device on a scripted backend with a stepped beat.
class ScriptRig {
public:
    explicit ScriptRig(int bits = 16)
        : ticker(new SxAudio::SteppedTicker), device(backend, std::unique_ptr<SxAudio::ServiceTicker>(ticker))
    {
        device.SetSampleBits(bits);
    }
    // Starts a chain ending in a new collecting sink, its gate closed when asked; answers the sink (owned by the
    // chain).
    CollectSink* Start(int rate = 44100, bool closed = false)
    {
        auto* sink = new CollectSink(rate);
        sink->closed = closed;
        started = device.StartTrain(new DeviceRecordTrain(sink, &device));
        return sink;
    }
    void Step()
    {
        ticker->Step();
        WaitForPump(device);
    }

    ScriptedBackend backend;
    SxAudio::SteppedTicker* ticker;
    DeviceRecord device;
    bool started = false;
};

} // namespace RecordTest
