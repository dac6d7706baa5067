// The chains the recording device runs. A record chain is pulled by a pump thread of its own: its head (the
// reader) blocks until the device has captured frames, an optional mono stage follows, and its end is a recorder
// that writes into the document. A monitor chain keeps the device capturing for the visuals without recording:
// no pump runs and nothing reads the device's ring.
//
// Threads: the pump thread runs the stages; the recording device thread starts and stops the pump (under its
// device lock: the pump never takes that lock, so waiting for it cannot deadlock); construction, Commit and the
// release of a finished chain happen on the main thread.
#pragma once

#include "engine/Train.h"
#include "playback/DevicePlayTrain.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

class DeviceRecord;

// The head of a record chain: takes the device's captured frames (two channels, at the recorder's rate) and
// sleeps on its wake event while there are none. Once stopped it still hands out what the device had captured,
// without waiting, so a recording keeps everything captured up to its stop.
class RecordReader : public Sfx::Transform {
public:
    RecordReader(DeviceRecord* device, int rate);
    ~RecordReader() override;
    RecordReader(const RecordReader&) = delete;
    RecordReader& operator=(const RecordReader&) = delete;

    int Read(float* frames, int count) override;
    // Record chains are never rewound; this only starts the count again.
    void Rewind() override { framesRead_ = 0; }
    long double Position() override;

    // Sets the event: the device has captured more (any thread).
    void Wake();
    // Sets the stop flag and the event.
    void Stop();
    bool Stopped() const { return stopped_.load(std::memory_order_acquire); }

private:
    DeviceRecord* device_;
    int64_t framesRead_ = 0;
    std::mutex lock_;
    std::condition_variable event_;
    bool signalled_ = false; // the manual-reset wake event
    std::atomic<bool> stopped_{false};
};

// The end of a monitor chain: hands out the count asked for without touching the buffer.
class DeviceMonitorTransform : public DeviceRecordTransform {
public:
    explicit DeviceMonitorTransform(int rate);
    int Read(float* frames, int count) override { return count; }
    void Rewind() override {}
    long double Position() override { return 0.0L; }
    double DocumentTime(double) override { return 0.0; }
};

class DeviceRecordTrain;

// The pump: reads the record chain in blocks of 1024 to 4096 frames (smaller at low rates, so the document grows
// in steps of about 0.1 s) while the reads give frames, then marks the chain ended. Starts at construction; the
// destructor waits for the thread.
class TrainThread {
public:
    explicit TrainThread(DeviceRecordTrain& chain);
    ~TrainThread();
    TrainThread(const TrainThread&) = delete;
    TrainThread& operator=(const TrainThread&) = delete;

    int64_t FramesPumped() const { return pumped_.load(std::memory_order_relaxed); }
    double CpuSeconds();

private:
    void Execute();

    DeviceRecordTrain& chain_;
    std::atomic<int64_t> pumped_{0};
    std::thread thread_;
};

class DeviceRecordTrain : public Train {
public:
    // A record chain: reader (the recorder's rate, two channels), a mono stage with the recorder's mono source
    // when the recorder has fewer than two channels, the recorder; then the recorder's Attach with the chain. The
    // chain owns the recorder from here on.
    DeviceRecordTrain(DeviceRecordTransform* recorder, DeviceRecord* device);
    // A monitor chain at the rate.
    explicit DeviceRecordTrain(int rate);
    // Stops a pump still running, lets the recorder go (its thread holder leaves the document) and releases the
    // stages. Never commits: a recording released without Commit is discarded.
    ~DeviceRecordTrain() override;

    // ---- the recording device thread ----

    // Unless a monitor chain: starts the pump.
    void StartPump();
    // Marks the chain ended; with a reader, stops it and waits for the pump, which first takes what the device had
    // captured.
    void StopPump();
    void WakeReader();

    // The pump has ended (its chain read nothing more), or StopPump ran. Any thread.
    bool Ended() const { return ended_.load(std::memory_order_acquire); }
    // The status of a failing read that ended the pump; 0 when it ended cleanly or still runs.
    int PumpStatus() const { return pumpStatus_.load(std::memory_order_acquire); }
    bool Monitor() const { return monitor_; }
    DeviceRecordTransform* Sink() const { return sink_; }
    RecordReader* Reader() const { return reader_; }
    double PumpCpuSeconds();

    // ---- the main thread ----

    // Splices the recording into its document (the recorder's Commit): 0, or the status that kept it out. A
    // monitor chain commits nothing and answers 0.
    int Commit();

private:
    friend class TrainThread;
    void PumpEnded(int result);

    DeviceRecordTransform* sink_ = nullptr;
    RecordReader* reader_ = nullptr;
    std::atomic<bool> ended_{false};
    std::atomic<int> pumpStatus_{0};
    bool monitor_ = false;
    std::unique_ptr<TrainThread> pump_;
};
