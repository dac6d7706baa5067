// The recording device: captures through an input ring of 2 s. Its service pass (every 15 ms on the device thread)
// converts what the device captured since the last pass (16-, 24- or 32-bit samples) into a float ring of stereo
// frames, optionally removing a slowly tracked DC offset, and wakes the record chain's reader, which the chain's
// pump thread pulls into the recorder. Pause (mode 1) keeps the device capturing and skips what it captured
// meanwhile; the first pass after a resume only takes the capture position again.
//
// The capture pass never overwrites frames the reader has not taken: when the pump falls a whole ring behind, the
// frames that do not fit are dropped, the error flag is set and the recording stops, keeping what was taken. The
// reader copies only frames the pass has published. A device that goes away stops the recording with the error
// reported; a recorder whose storage refuses a write ends the pump, and the next pass reports interface text 101.
//
// A stopped record chain is never released on the device thread: it becomes a finished chain, and the control
// window takes it (TakeFinishedChain, once), commits it and releases it on the main thread. Requests do not release
// finished chains here as the playback device's do.
//
// Threads: as Device; ReadCaptured on the pump thread; TakeFinishedChain, IsMonitoring and the settings on the main
// thread. Lock order: the device lock, then the ring lock; the pump takes only the ring lock.
#pragma once

#include "playback/Device.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class DeviceRecordTrain;

class DeviceRecord : public Device {
public:
    enum : int { ModeRecord = 0, ModePaused = 1 };
    static constexpr int kBufferMs = 2000;
    static constexpr int kJitterBytes = 200; // a capture cursor that steps back less than this did not wrap

    // The program passes DefaultAudioBackend() and a timerfd ticker; tests a clocked or scripted backend and a
    // stepped ticker.
    DeviceRecord(SxAudio::AudioBackend& backend, std::unique_ptr<SxAudio::ServiceTicker> ticker);
    ~DeviceRecord() override;

    // ---- the main thread ----

    // Makes a monitor chain at the rate and starts it.
    bool StartMonitor(int rate);
    // Running with a monitor chain attached.
    bool IsMonitoring();
    // The oldest chain a stop detached (record or monitor), once; the caller commits and releases it.
    DeviceRecordTrain* TakeFinishedChain();
    // The DC-offset filter ("Record Filter Offset"); the next pass follows it.
    void SetFilterOffset(bool on);
    bool FilterOffset();

    // ---- the pump thread ----

    // Up to n stereo float frames the capture pass has published and the reader has not taken; 0 when there are
    // none. Never waits.
    int ReadCaptured(float* frames, int n);

    // ---- measurements and tests ----

    // Bytes captured since the start (counter A).
    int64_t CapturedBytes();
    // Frames published into the float ring since the start, and those the reader took.
    int64_t RingFramesWritten();
    int64_t RingFramesRead();
    double PumpCpuSeconds();
    // The reader has taken everything published, or there is nothing to take (not recording, or the pump ended):
    // a test or a measurement may move its clock on without the pump falling behind.
    bool PumpCaughtUp();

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
    // Finished chains stay for the control window, which commits recordings at the right moment.
    void RequestDone() override {}

private:
    bool CreateBuffer();
    // Step 1 of a pass: false (and the device stopped, with the reason reported) when the recording is over.
    bool CaptureReady();
    // Step 2: false when this pass ends with the pause handling.
    bool HandlePause();
    void Capture();
    // Converts the locked bytes into the float ring; false when frames had to be dropped (an overrun).
    bool Convert(const SxAudio::LockedParts& parts);
    void FilterOffsets(float* samples, int count);
    void StopAfterFailure(const std::string& text);
    void ReleaseBuffer();

    std::unique_ptr<SxAudio::InputDevice> object_;
    std::unique_ptr<SxAudio::InputBuffer> buffer_;
    DeviceRecordTrain* chain_ = nullptr;
    int captureReadStart_ = 0; // next byte of the capture buffer to convert
    bool resync_ = false;      // the next pass only takes the capture position
    bool filterOffset_ = false;
    float offsetLeft_ = 0.0f;
    float offsetRight_ = 0.0f;
    std::vector<float> converted_; // one pass's samples

    // Guards the two counts below between the capture pass and the reader. Bytes of stereo float frames since the
    // start; the ring position of a count is the count modulo the ring size.
    std::mutex ringLock_;
    int64_t ringWritten_ = 0;
    int64_t ringRead_ = 0;
};
