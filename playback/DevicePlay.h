// The playback device: plays a play chain through an output ring of 1.25 s. Its service pass (every 15 ms on the
// device thread) measures how far the device has played, pulls frames from the chain, keeps the ring filled to a
// fill target of two thirds of the latency, remembers which chain time each written byte belongs to (so the time
// heard maps back to the document), and keeps the last frames written in a float ring for the visuals. Speed,
// fast forward, rewind and pause are modes applied to the chain without rebuilding it.
//
// Threads: as Device. SetSpeed, SetFastSpeed, SetRewindSpeed and SetLatency take the device lock; SetVolume and
// SetBalance only store atomics that the chain's balance stage reads.
#pragma once

#include "playback/Device.h"
#include "playback/DevicePlayTrain.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class DevicePlay : public Device {
public:
    enum : int { ModePlay = 0, ModePaused = 1, ModeFast = 2, ModeRewind = 3 };

    // The program passes DefaultAudioBackend() and a timerfd ticker; tests a clocked backend and a stepped one.
    DevicePlay(SxAudio::AudioBackend& backend, std::unique_ptr<SxAudio::ServiceTicker> ticker);
    ~DevicePlay() override;

    void SetSpeed(int thousandths);
    void SetFastSpeed(int thousandths);
    void SetRewindSpeed(int thousandths);
    void SetVolume(double volume);
    void SetBalance(double balance);
    // Seconds, rounded to the millisecond and kept within 0.1..2 s; reopens an open device when it changes.
    void SetLatency(double seconds);
    double GetLatency();
    // The speed of the current mode: fast forward and rewind scale the speed by their factors.
    int EffectiveSpeed();
    const PlayLevels& Levels() const { return levels_; }

    // Alternative start-up: the service pass starts the ring instead of the start request.
    void SetDelayStart(bool delay);
    // The document frame heard when playback last stopped (while starting: where it starts).
    int64_t StopPosition();
    int FillTargetBytes();
    int LatencyMs();
    struct Counters {
        int64_t played;  // bytes of chain data heard
        int64_t written; // bytes of chain data written
    };
    Counters GetCounters();
    // CPU seconds of the prefetch worker of the attached chain (0 without one); for measurements.
    double WorkerCpuSeconds();

protected:
    double StreamTime() override;
    double ChainPosition() override;
    void ServiceTimer() override;
    void OpenDevice() override;
    void StopDevice() override;
    void StartDevice() override;
    void ApplyMode() override;
    void CloseDevice() override;
    void AttachTrain(Train* chain) override;
    void FreeResources() override;

private:
    struct TimeMapEntry {
        int64_t bytes;
        double time;
    };

    bool CreateBuffer();
    void ResetStream();
    void SilenceBuffer();
    void Fill();
    // Step 1 of a fill: false (and the device stopped) when there is nothing to fill or the device failed.
    bool FillReady();
    // Writes k frames of the block at the write cursor; false when the ring could not be locked.
    bool WriteBlock(int frames);
    void KeepForVisuals(int frames);
    void Restart(double time);
    int EffectiveSpeedLocked() const;
    void ReleaseBuffer();

    std::unique_ptr<SxAudio::OutputDevice> object_;
    std::unique_ptr<SxAudio::OutputBuffer> buffer_;
    int writeCursor_ = 0;
    int64_t ringWritten_ = 0; // every byte written into the ring since the reset, silence included
    int speed_ = 1000;
    int fastFactor_ = 2000;
    int rewindFactor_ = 1000;
    int timeMapIndex_ = 1;
    PlayLevels levels_;
    std::vector<TimeMapEntry> timeMap_;
    DevicePlayTrain* chain_ = nullptr;
    std::vector<float> block_;
    std::vector<uint8_t> converted_;
    bool delayStart_ = false;
    int64_t stopPosition_ = 0;
    bool emulatedLatency_ = false;
};
