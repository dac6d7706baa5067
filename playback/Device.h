// The thread class of the two sound devices (playback here, capture in the recording device). A device owns its
// sound-device objects and the chain attached to it and changes state only on its own thread: every other thread
// posts a request under the device lock and waits until the device thread has carried it out. A 15 ms beat
// drives the service pass (the playback device fills its ring there, the capture device drains its own). Errors
// never leave the device thread as exceptions: they set the error flag and text, which TakeError hands out.
//
// Chains that the device thread detaches (a stop, a chain that played out or failed) are never released there:
// they wait in the finished list until the requesting thread takes them back (every request does so after it
// has been carried out) or the control window's timer calls ReleaseFinishedChains. So a chain, its player and
// the player's thread holder are destroyed only on the thread that also stops the document's readers, never while
// that thread is about to call the holder. The recording device keeps its recorders the same way: a finished
// record chain commits its recording into the document when the main thread releases it.
//
// Threads: requests come from one thread at a time other than the device thread (the main thread); Position,
// PositionFrames and GetLastFrames also from the visual thread. Lock order: the device lock, then a chain's own
// locks; the device thread never takes a document lock while holding the device lock except to (un)register a
// thread holder, which never waits.
#pragma once

#include "platform/audio/AudioBackend.h"
#include "platform/audio/AudioClock.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class Train;

// CPU seconds a running thread has used (CLOCK_THREAD_CPUTIME_ID); 0 for a thread that is not running. For
// measurements of the device threads and their workers.
double CpuSecondsOf(std::thread& thread);

// One sound device as the device lists show it.
struct DeviceInfo {
    virtual ~DeviceInfo() = default;
    std::string name;        // "%d. " and the place in its list, then the description
    std::string module;      // the driver module
    std::string description; // the device's own description
};

// An entry of a device list: adds the backend's id.
struct OSDeviceInfo : DeviceInfo {
    SxAudio::DeviceId id;
};

class Device {
public:
    enum : int { StateClosed = 0, StateOpen = 1, StateRunning = 2 };
    enum : int { ToClose = 0, ToStop = 1, ToStart = 2, ToApplyMode = 3, ToTerminate = 4 }; // request numbers
    static constexpr int kTimerPeriodMs = 15;
    static constexpr int kLastFrames = 2048; // stereo frames GetLastFrames hands out

    virtual ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // ---- requests (one thread at a time, never the device thread) ----

    // Closes first when open, then takes the device's id and texts and opens it; true when it is then open.
    bool Open(const DeviceInfo& device);
    // 16, 24 or 32; reopens the device when the value changes. True when it is then open.
    bool SetSampleBits(int bits);
    // Stops what runs, clears the error flag, attaches the chain (the device owns it from here on) and starts it;
    // true when it runs with no error.
    bool StartTrain(Train* chain);
    void RequestStop();
    void RequestClose();
    // Nothing when the mode is the current one.
    void RequestMode(int mode);
    // Ends the thread (closing the device first); no request may follow. The destructor does it when needed.
    void Shutdown();
    // Releases the chains the device has detached; the requests do it themselves afterwards (RequestDone).
    void ReleaseFinishedChains();
    // The oldest chain the device has detached, once; the caller releases it. None when there is none.
    Train* TakeFinishedChain();

    // ---- queries (any thread) ----

    // Seconds of the document now heard (0 unless running), and the same in frames of the device rate (-1 unless
    // running).
    double Position();
    int64_t PositionFrames();
    // When a failure happened since the last call: its text, and true.
    bool TakeError(std::string& text);
    // 2048 stereo float frames (4096 floats) ending at the frame now heard; false unless running.
    bool GetLastFrames(float* out);
    int Channels();
    // The device chosen last (opened or not): its id and texts.
    OSDeviceInfo Current();
    int State();
    int Mode();
    int SampleBits();
    // CPU seconds the device thread has used (CLOCK_THREAD_CPUTIME_ID); for measurements.
    double ThreadCpuSeconds();
    // Bytes of the sound buffer the device created last (0 before the first start).
    int BufferBytes();

protected:
    Device(SxAudio::AudioBackend& backend, std::unique_ptr<SxAudio::ServiceTicker> ticker);
    // Called last by the subclass constructor: the thread must not run a virtual before the object is complete.
    void StartThread();
    // Called first by the subclass destructor, for the same reason.
    void EndThread();

    // ---- the device thread's side, under the device lock ----

    // Seconds of the device stream now heard or captured, and the same mapped through the chain to the document.
    virtual double StreamTime() = 0;
    virtual double ChainPosition() = 0;
    virtual void ServiceTimer() = 0;
    virtual void OpenDevice() = 0;
    virtual void StopDevice() = 0;
    virtual void StartDevice() = 0;
    virtual void ApplyMode() = 0;
    virtual void CloseDevice() = 0;
    // Detaches the attached chain and attaches another (or none). On the device thread the detached chain goes to
    // the finished list; on the requesting thread it is released at once.
    virtual void AttachTrain(Train* chain) = 0;
    virtual void FreeResources();
    // Runs on the requesting thread after each request has been carried out: releases the finished chains. The
    // recording device keeps them instead, for the control window to commit at the right moment.
    virtual void RequestDone() { ReleaseFinishedChains(); }
    // The chain goes to the finished list when the device thread detaches it, else it is released.
    void Retire(Train* chain);
    bool OnDeviceThread() const { return std::this_thread::get_id() == thread_.get_id(); }
    void SetError(const std::string& text);
    // A copy of a field the device thread changes, read under the device lock.
    template <class T> T Locked(const T& field)
    {
        std::lock_guard held(lock_);
        return field;
    }
    // The backend's reason when it gave one, else the status's text.
    void SetErrorOr(const std::string& reason, int status);
    // Closes a device that is not closed, then opens it through `open`, which stores the backend's object and
    // returns false with the backend's reason when it refuses. Open afterwards, or the error is set.
    void OpenWith(const std::function<bool(std::string& error)>& open);
    // The attaching half of AttachTrain: `given` is the chain handed over, `usable` the same chain as the device's
    // own chain type (null when it is not one). A usable chain is marked in use; one the device cannot use is
    // retired, since the device owns what it was given.
    void Adopt(Train* given, Train* usable);
    // Copies bytes into the float ring at the write offset, wrapping at its end, and moves the offset on.
    void WriteFloatRing(const float* from, int bytes);
    // Bytes of the whole frames that last `ms` milliseconds.
    static int64_t WholeFrameBytes(int64_t align, int64_t perSecond, int ms);
    // The two postings of a setting that needs the device closed first: closes an open device, makes the change
    // under the lock and opens it again; true when it is then open.
    bool Reopen(const std::function<void()>& change);

    SxAudio::AudioBackend& backend_;
    std::mutex lock_; // the device lock

    // The float ring: the playback device keeps the frames it wrote (for the visuals), the capture device the
    // frames it converted.
    std::vector<float> floatRing_;
    int lastCursor_ = 0;
    int ringWriteOffset_ = 0; // bytes
    int64_t counterA_ = 0;    // playback: bytes played; capture: bytes captured
    int64_t counterB_ = 0;    // playback: bytes written; capture: a copy of counter A
    bool endFlag_ = false;
    SxAudio::DeviceId deviceId_;
    int timerPeriod_ = kTimerPeriodMs;
    int latency_ = 600; // ms
    int bufferBytes_ = 0;
    int fillTarget_ = 0; // bytes
    int rate_ = 44100;
    int channels_ = 2;
    DeviceInfo info_;
    int state_ = StateClosed;
    int request_ = ToClose;
    int mode_ = 0;
    int pendingMode_ = 0;
    int sampleBits_ = 16;
    std::string errorText_;
    bool errorFlag_ = false;

private:
    void Execute();
    void ChangeState();
    // Stores the request, wakes the device thread and waits until it has carried it out; the caller holds the
    // lock, which is released while waiting and held again afterwards.
    void PostRequest(std::unique_lock<std::mutex>& held, int request);
    // Runs a pass of the thread body, turning a fault or an exception into the error flag and text.
    template <class F> void Guarded(F&& pass);

    std::unique_ptr<SxAudio::ServiceTicker> ticker_;
    std::thread thread_;
    std::condition_variable done_;
    bool requestPending_ = false;
    bool requestDone_ = false;
    bool terminated_ = false;
    std::vector<Train*> finished_;
};
