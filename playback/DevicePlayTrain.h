// The play chain that the playback device pulls: its source (a document player, or a wrapped chain such as an
// effect dialog's preview), a prefetch stage that reads the source ahead on a worker thread so the time-critical
// device thread never waits for disk or document reads, a rate stage for speed, fast forward and rewind, a
// mono-to-stereo stage for mono sources and a balance and volume stage. Also the device-side stage bases shared
// by play and record chains.
//
// Threads: the source is read on the prefetch worker; everything else of the chain runs on the playback device
// thread, except construction and release (the requesting thread) and the volume and balance, which the main
// thread sets through the device's atomics.
#pragma once

#include "engine/Resample.h"
#include "engine/Serr.h"
#include "engine/Train.h"
#include "engine/Transform.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class DevicePlay;

// A stage at a device's end of a chain: maps the time of its own output to the document and learns which chain
// it belongs to.
class DeviceTransform : public Sfx::Transform {
public:
    // The document seconds that output time t came from; the base answers its own position.
    virtual double DocumentTime(double outputSeconds) { return static_cast<double>(Position()); }
    // Called with the chain once it holds the stage, and with null when the chain lets go of it.
    virtual void Attach(Train* chain) {}

    long double StartTime() override { return 0.0L; }
    long double EndTime() override { return -1.0L; }
};

// The source of a play chain.
class DevicePlayTransform : public DeviceTransform {
public:
    // Continues at output time t (a restart after a change of speed or direction).
    virtual void SeekOutput(double outputSeconds) = 0;

    std::atomic<uint8_t> reverse{0}; // rewind: the source plays backwards
};

// The sink of a record chain (the recorder or the monitor stage).
class DeviceRecordTransform : public DeviceTransform {
public:
    int32_t monoSource = 0; // which input feeds a mono recording: 0 left, 1 right, 2 the average
    std::atomic<uint8_t> writeFailed{0};
};

// Appends a stage to a device chain; a refused stage is released and the chain cannot be built (status 20).
template <class T> T* AppendStage(Train& chain, T* stage)
{
    if (!chain.Append(stage)) {
        stage->Release();
        throw Serr::Exception(Serr::StatusInvalidParameter);
    }
    return stage;
}

// The volume and balance the main thread sets while the device thread plays; the balance stage reads them before
// each block, so a setter never touches a chain the device thread may be releasing.
struct PlayLevels {
    std::atomic<float> volume{1.0f};
    std::atomic<float> balance{0.0f};
};

// The balance and volume stage of a play chain.
class PlayBalance : public TransformBalance {
public:
    explicit PlayBalance(const PlayLevels* levels) : levels(levels) {}
    int Read(float* frames, int count) override;

    const PlayLevels* levels; // null: the gains stay as written
};

// Reads its source ahead on a worker thread into a ring of about the device latency.
class PrefetchTransform : public Sfx::Transform {
public:
    // capacity: the frames asked for (rounded as SizeFor says); channels: the source's. The worker starts idle and
    // reads the stage's source once the chain has set it and a take wakes it.
    PrefetchTransform(int capacity, int channels);
    ~PrefetchTransform() override;
    PrefetchTransform(const PrefetchTransform&) = delete;
    PrefetchTransform& operator=(const PrefetchTransform&) = delete;

    struct Sizing {
        int capacity;
        int chunk;
    };
    // Above 16383 frames the chunk is 8192 and, above 24576, the capacity is rounded to a multiple of 8192;
    // otherwise the chunk is a fifth of the capacity plus one.
    static Sizing SizeFor(int capacity);

    int Read(float* frames, int count) override;
    void Rewind() override;
    long double Position() override;

    // Ends the worker (waiting for its pass); reads answer the end afterwards. The destructor does it too.
    void StopWorker();
    // Holds off the worker's passes while the caller moves the source (a seek); re-entrant with Rewind.
    std::unique_lock<std::recursive_mutex> HoldPasses() { return std::unique_lock(passLock_); }
    // The worker's failure text, empty unless its status is set.
    std::string Error();
    int Status();
    Sizing Size() const { return {capacity_, chunk_}; }
    double WorkerCpuSeconds();

    // The consumer's side (the device thread): up to n frames, 0 at a clean end, minus the status after a failure.
    int Take(float* frames, int n);

private:
    void Run();
    // One pass: fills the ring while the source gives frames and a chunk fits.
    void Pass();
    // Reads the source at ring frame w; the frames read, or minus a status.
    int ReadSource(int w, int n);

    int capacity_;
    int chunk_;
    int ringChannels_;
    std::vector<float> ring_;
    int64_t delivered_ = 0;

    std::recursive_mutex passLock_;  // a whole worker pass; Reset and Stop wait for it
    std::mutex ringLock_;            // write position, fill, end flag, status, the wake flag
    std::condition_variable wake_;   // the worker waits for work
    std::condition_variable filled_; // the consumer waits for frames
    bool wakeFlag_ = false;
    bool terminated_ = false;
    bool end_ = false;
    int status_ = 0;
    int writePosition_ = 0;
    int fill_ = 0;
    std::string error_;
    std::thread worker_;
};

// The play chain: source, prefetch, rate, (mono to stereo), balance.
class DevicePlayTrain : public Train {
public:
    // The capacity of the prefetch ring is the device latency's worth of source frames; the balance stage reads
    // the device's volume and balance. Without a device a latency of 0.6 s is used and the levels are set here.
    DevicePlayTrain(DevicePlayTransform* source, DevicePlay* device);
    // Stops the prefetch worker before any stage goes, then lets the source go (its thread holder leaves the
    // document) and releases the stages.
    ~DevicePlayTrain() override;

    // Rewinds the chain and continues the source at output time t; the worker's passes are held off throughout, so
    // no pass reads the source while it moves.
    void Seek(double outputSeconds);
    // Rate stage: input = source rate x speed / 1000 (64-bit), output = the chain's rate.
    void SetSpeed(int thousandths);
    int Speed() const { return speed_; }
    bool Reverse() const { return source_->reverse.load() != 0; }
    void SetReverse(bool reverse) { source_->reverse.store(reverse ? 1 : 0); }
    // Only for a chain without a device: the device's levels are read otherwise.
    void SetBalanceVolume(double balance, double volume);
    // The source time the rate stage has reached, in seconds.
    double ChainTime();
    // The prefetch worker's failure text; empty without a failure.
    std::string PrefetchError();

    DevicePlayTransform* Source() const { return source_; }
    PrefetchTransform* Prefetch() const { return prefetch_; }

private:
    DevicePlayTransform* source_;
    TransformRate* rateStage_ = nullptr;
    PrefetchTransform* prefetch_ = nullptr;
    PlayBalance* balance_ = nullptr;
    int speed_;
    PlayLevels ownLevels_;
};

// Plays any chain through the playback device (the previews of effect dialogs). Output time t maps to the wrapped
// chain's position when it was wrapped plus t.
class TrainToPlayTransform : public DevicePlayTransform {
public:
    explicit TrainToPlayTransform(Train* chain);
    // Hands the chain back through its own Release (a preview chain is rewound and kept by its owner).
    ~TrainToPlayTransform() override;
    TrainToPlayTransform(const TrainToPlayTransform&) = delete;
    TrainToPlayTransform& operator=(const TrainToPlayTransform&) = delete;

    int Read(float* frames, int count) override;
    long double Position() override;
    double DocumentTime(double outputSeconds) override { return outputSeconds + startTime_; }
    void SeekOutput(double) override {}

private:
    Train* chain_;
    double startTime_;
};
