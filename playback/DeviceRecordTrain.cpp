/*
 * Carries captured audio from a recording device to a recorder stage on a separate thread.
 * TrainThread pulls the chain block by block, and RecordReader at its head sleeps until WakeReader
 * or StopPump signals it. A read of zero or less ends the pump, and PumpEnded keeps a negative
 * result as a positive status. StopPump has to run before Commit, even when the pump has ended by
 * itself, because Commit refuses as long as the pump object exists.
 */
#include "playback/DeviceRecordTrain.h"

#include "engine/Serr.h"
#include "engine/Transform.h"
#include "playback/Device.h"
#include "playback/DeviceRecord.h"
#include "playback/DeviceRecorder.h"

#include <new>
#include <vector>

// ---- RecordReader ----

RecordReader::RecordReader(DeviceRecord* device, int frameRate) : device_(device)
{
    rate = frameRate;
    channels = 2;
}

RecordReader::~RecordReader()
{
    Stop();
}

int RecordReader::Read(float* frames, int count)
{
    int b = 0;
    while (b < count) {
        const int got = device_->ReadCaptured(frames + static_cast<int64_t>(b) * 2, count - b);
        if (got > 0) {
            b += got;
            continue;
        }
        // A Wake between the empty ReadCaptured and this lock leaves signalled_ set, so the wait
        // below returns at once and the loop reads again instead of sleeping through those frames.
        std::unique_lock held(lock_);
        if (stopped_.load(std::memory_order_acquire))
            break;
        event_.wait(held, [this] { return signalled_ || stopped_.load(std::memory_order_acquire); });
        if (!stopped_.load(std::memory_order_acquire))
            signalled_ = false;
    }
    framesRead_ += b;
    return b;
}

long double RecordReader::Position()
{
    return static_cast<long double>(framesRead_) / rate;
}

void RecordReader::Wake()
{
    std::lock_guard held(lock_);
    signalled_ = true;
    event_.notify_all();
}

void RecordReader::Stop()
{
    std::lock_guard held(lock_);
    // Both flags change under the lock, so the notify cannot fall between the waiter's check and
    // its sleep. stopped_ is never cleared, so later reads do not wait.
    stopped_.store(true, std::memory_order_release);
    signalled_ = true;
    event_.notify_all();
}

// ---- DeviceMonitorTransform ----

DeviceMonitorTransform::DeviceMonitorTransform(int frameRate)
{
    rate = frameRate;
    channels = 2;
}

// ---- TrainThread ----

TrainThread::TrainThread(DeviceRecordTrain& chain) : chain_(chain)
{
    thread_ = std::thread([this] { Execute(); });
}

TrainThread::~TrainThread()
{
    if (thread_.joinable())
        thread_.join();
}

double TrainThread::CpuSeconds()
{
    return CpuSecondsOf(thread_);
}

void TrainThread::Execute()
{
    const int rate = chain_.Rate();
    // A rate of 44100 gives 4096 frames (about 93 ms), 22050 gives 2048 and 11025 gives 1024,
    // since both halvings apply there.
    int block = 4096;
    if (rate <= 22050)
        block /= 2;
    if (rate <= 11025)
        block /= 2;
    int result = 0;
    // An exception leaving the thread function would terminate the process, so failures become a
    // negative result for PumpEnded.
    try {
        std::vector<float> buffer(Sfx::BlockFloats);
        for (;;) {
            result = chain_.Read(buffer.data(), block);
            if (result <= 0)
                break;
            pumped_.fetch_add(result, std::memory_order_relaxed);
        }
    } catch (const Serr::Exception& failure) {
        result = -failure.code;
    } catch (const std::bad_alloc&) {
        result = -Serr::StatusNoMemory;
    } catch (...) {
        result = -Serr::StatusUnknown;
    }
    chain_.PumpEnded(result);
}

// ---- DeviceRecordTrain ----

DeviceRecordTrain::DeviceRecordTrain(DeviceRecordTransform* recorder, DeviceRecord* device) : sink_(recorder)
{
    bool handed = false; // from here on a refused recorder is released by AppendStage, an appended one by the chain
    try {
        reader_ = AppendStage(*this, new RecordReader(device, recorder->Rate()));
        if (recorder->Channels() < 2)
            AppendStage(*this, new TransformToMono(recorder->monoSource));
        handed = true;
        AppendStage(*this, static_cast<Sfx::Transform*>(recorder));
    } catch (...) {
        if (!handed)
            recorder->Release();
        throw;
    }
    // Attach comes last, so an exception while the chain is being built leaves nothing registered
    // with the document.
    recorder->Attach(this);
}

DeviceRecordTrain::DeviceRecordTrain(int rate) : monitor_(true)
{
    sink_ = AppendStage(*this, new DeviceMonitorTransform(rate));
}

DeviceRecordTrain::~DeviceRecordTrain()
{
    // The pump reads the stages: it goes first, before the stages are released in order.
    StopPump();
    sink_->Attach(nullptr);
}

void DeviceRecordTrain::StartPump()
{
    if (!monitor_ && !pump_)
        pump_ = std::make_unique<TrainThread>(*this);
}

void DeviceRecordTrain::StopPump()
{
    ended_.store(true, std::memory_order_release);
    if (reader_) {
        // Stop must precede the reset: the reset joins the pump thread, which could otherwise stay
        // asleep in the reader.
        reader_->Stop();
        pump_.reset();
    }
}

void DeviceRecordTrain::WakeReader()
{
    if (reader_)
        reader_->Wake();
}

void DeviceRecordTrain::PumpEnded(int result)
{
    // The status is stored before ended_, so a thread that sees this store of ended_ also sees the
    // status.
    if (result < 0)
        pumpStatus_.store(-result, std::memory_order_release);
    ended_.store(true, std::memory_order_release);
}

double DeviceRecordTrain::PumpCpuSeconds()
{
    return pump_ ? pump_->CpuSeconds() : 0.0;
}

int DeviceRecordTrain::Commit()
{
    auto* recorder = dynamic_cast<DeviceRecorder*>(sink_);
    if (!recorder)
        return Serr::StatusOk;
    // A pump still running would go on growing a storage that the document already holds.
    if (pump_)
        return Serr::StatusNotAvailable;
    return recorder->Commit();
}
