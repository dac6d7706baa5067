/*
 * Builds the chain that the device pulls from and decouples its slow source from the device
 * thread. A worker thread runs Pass to read the source into a ring, and Take copies frames out,
 * waiting when the ring is empty; the rate, stereo and balance stages follow. passLock_ covers a
 * whole pass and ringLock_ the ring's state; where both are needed, passLock_ is taken first. Seek
 * holds off passes while the source moves, and the worker is stopped before the source is let go.
 * A wrapper at the end lets another chain serve as the source.
 */
#include "playback/DevicePlayTrain.h"

#include "engine/SException.h"
#include "engine/Serr.h"
#include "engine/Texts.h"
#include "playback/DevicePlay.h"

#include <algorithm>
#include <climits>
#include <cstring>

// ---- PlayBalance ----

int PlayBalance::Read(float* frames, int count)
{
    // Volume sets both gains alike and balance is passed on separately, read afresh for each block
    // so that a change is heard without rebuilding the chain.
    if (levels) {
        leftGain = rightGain = levels->volume.load(std::memory_order_relaxed);
        balance = levels->balance.load(std::memory_order_relaxed);
    }
    return TransformBalance::Read(frames, count);
}

// ---- PrefetchTransform ----

PrefetchTransform::Sizing PrefetchTransform::SizeFor(int capacity)
{
    // Examples: 30000 frames become 32768 with a chunk of 8192, 20000 stay 20000 with 8192, and
    // 10000 stay 10000 with 2001. The chunk does not exceed the capacity, even for a capacity of
    // 1, so an empty ring has room for a read.
    if (capacity > 16383) {
        if (capacity > 24576)
            capacity = (capacity + 4096) / 8192 * 8192;
        return {capacity, 8192};
    }
    return {capacity, capacity / 5 + 1};
}

PrefetchTransform::PrefetchTransform(int capacity, int channels)
{
    const Sizing size = SizeFor(std::max(capacity, 1));
    capacity_ = size.capacity;
    chunk_ = size.chunk;
    ringChannels_ = std::max(channels, 1);
    this->channels = ringChannels_;
    ring_.assign(static_cast<size_t>(capacity_) * ringChannels_, 0.0f);
    // Started last, once the ring has its size; the worker then sleeps until a take sets
    // wakeFlag_.
    worker_ = std::thread([this] { Run(); });
}

PrefetchTransform::~PrefetchTransform()
{
    StopWorker();
}

void PrefetchTransform::StopWorker()
{
    // Makes a second call harmless, as when the destructor follows a stop by the chain.
    if (!worker_.joinable())
        return;
    {
        // Waits for a running pass to finish. Both locks are given back before the join, because
        // the worker needs ringLock_ to see terminated_.
        std::lock_guard pass(passLock_);
        std::lock_guard ring(ringLock_);
        terminated_ = true;
        wake_.notify_all();
        filled_.notify_all();
    }
    worker_.join();
}

void PrefetchTransform::Run()
{
    for (;;) {
        {
            std::unique_lock ring(ringLock_);
            // The flag remembers a request made while the worker was busy, when a bare
            // notification would be lost.
            wake_.wait(ring, [this] { return wakeFlag_ || terminated_; });
            if (terminated_)
                return;
        }
        Pass();
    }
}

void PrefetchTransform::Pass()
{
    std::lock_guard pass(passLock_);
    int w;
    int free;
    {
        std::lock_guard ring(ringLock_);
        // Cleared at the start of the pass: a take during the pass asks for another one.
        wakeFlag_ = false;
        if (end_ || terminated_)
            return;
        w = writePosition_;
        free = capacity_ - fill_;
    }
    while (free >= chunk_) {
        // One read must be contiguous, so it stops at the ring's end. With capacity 20000, write
        // position 15000 and 2000 frames held, it reads 5000, then 8192 from the start; the 4808
        // left are under the chunk of 8192 and the pass ends.
        const int n = std::min({capacity_ - w, free, Sfx::BlockFrames});
        // Read without ringLock_, so Take can go on emptying the ring meanwhile. The two don't
        // collide: this writes to the free part, which Take does not read.
        const int r = ReadSource(w, n);
        std::lock_guard ring(ringLock_);
        if (r <= 0) {
            end_ = true;
            if (r < 0 && status_ == 0) {
                status_ = -r;
                if (error_.empty())
                    error_ = StatusText(status_);
            }
            // A consumer waiting on an empty ring must wake to see the end.
            filled_.notify_all();
            return;
        }
        // Only what the source gave enters the ring: a short read at the end adds no stale frames.
        w = (w + r) % capacity_;
        writePosition_ = w;
        fill_ += r;
        free = capacity_ - fill_;
        filled_.notify_all();
        if (terminated_)
            return;
    }
}

int PrefetchTransform::ReadSource(int w, int n)
{
    if (!source)
        return 0;
    float* at = ring_.data() + static_cast<size_t>(w) * ringChannels_;
    try {
        return GuardedCall([&] { return source->Read(at, n); });
    } catch (SException& fault) {
        std::lock_guard ring(ringLock_);
        // The fault's own text and status are stored here; the 0 returned then ends the pass
        // without replacing them.
        error_ = StructuredExceptionText(fault);
        status_ = Serr::StatusCancelled;
        return 0;
    } catch (const Serr::Exception& failure) {
        // At least 1, since a code of 0 would pass for a clean end.
        return -std::max(1, failure.code);
    } catch (...) {
        return -Serr::StatusUnknown;
    }
}

// Frames still held are handed out after a clean end, but a failure takes precedence over them.
// The result may be shorter than n, because waiting ends as soon as something is there.
int PrefetchTransform::Take(float* frames, int n)
{
    std::unique_lock ring(ringLock_);
    if (fill_ == 0) {
        if (end_ || terminated_ || !worker_.joinable())
            return -status_;
        wakeFlag_ = true;
        wake_.notify_one();
        filled_.wait(ring, [this] { return fill_ > 0 || end_ || terminated_; });
        if (terminated_)
            return 0;
        if (fill_ == 0)
            return -status_;
    }
    if (status_ != 0)
        return -status_;
    n = std::min(n, fill_);
    // The oldest frame lies fill_ frames behind the write position: at capacity 20000, position
    // 3000 and 5000 held, that is -2000, so 18000. Taking 4000 then copies 2000 from there and
    // 2000 from the ring's start.
    int read = writePosition_ - fill_;
    if (read < 0)
        read += capacity_;
    const int first = std::min(n, capacity_ - read);
    const size_t ch = static_cast<size_t>(ringChannels_);
    std::memcpy(frames, ring_.data() + read * ch, first * ch * sizeof(float));
    std::memcpy(frames + first * ch, ring_.data(), (n - first) * ch * sizeof(float));
    fill_ -= n;
    // Asks for a pass after each successful take; Pass itself returns without reading if no chunk
    // fits yet.
    wakeFlag_ = true;
    wake_.notify_one();
    return n;
}

int PrefetchTransform::Read(float* frames, int count)
{
    const int n = Take(frames, count);
    if (n > 0)
        delivered_ += n;
    return n;
}

void PrefetchTransform::Rewind()
{
    // Held until the source has been rewound, so no pass can put frames from the old position into
    // the emptied ring. The next take on the empty ring wakes the worker.
    std::lock_guard pass(passLock_);
    {
        std::lock_guard ring(ringLock_);
        end_ = false;
        writePosition_ = 0;
        fill_ = 0;
        wakeFlag_ = false;
        error_.clear();
    }
    if (source)
        source->Rewind();
    delivered_ = 0;
}

long double PrefetchTransform::Position()
{
    // Counts frames handed on, not those read ahead, so the position does not run in front of what
    // the later stages received.
    return static_cast<long double>(delivered_) / rate;
}

std::string PrefetchTransform::Error()
{
    std::lock_guard ring(ringLock_);
    return status_ != 0 ? error_ : std::string();
}

int PrefetchTransform::Status()
{
    std::lock_guard ring(ringLock_);
    return status_;
}

double PrefetchTransform::WorkerCpuSeconds()
{
    return CpuSecondsOf(worker_);
}

// ---- DevicePlayTrain ----

DevicePlayTrain::DevicePlayTrain(DevicePlayTransform* source, DevicePlay* device)
    : source_(source), speed_(source->Rate())
{
    const double latency = device ? device->GetLatency() : 0.6;
    try {
        AppendStage(*this, static_cast<Sfx::Transform*>(source));
        prefetch_ =
            AppendStage(*this, new PrefetchTransform(static_cast<int>(latency * source->Rate()), source->Channels()));
        // The rates are supplied by SetSpeed, which StartDevice calls before the first fill.
        rateStage_ = AppendStage(*this, new TransformRate(0, 0, -1));
        if (source->Channels() < 2)
            AppendStage(*this, new TransformToStereo());
        balance_ = AppendStage(*this, new PlayBalance(device ? &device->Levels() : &ownLevels_));
    } catch (...) {
        if (Count() == 0)
            source->Release();
        throw;
    }
    source_->Attach(this);
}

DevicePlayTrain::~DevicePlayTrain()
{
    // The worker reads the source: it goes first, before the stages are released in order.
    if (prefetch_)
        prefetch_->StopWorker();
    source_->Attach(nullptr);
}

void DevicePlayTrain::Seek(double outputSeconds)
{
    // Rewind takes the same lock again, which its recursive type allows. SeekOutput has to come
    // second, as the rewind also moves the source.
    auto hold = prefetch_->HoldPasses();
    Rewind();
    source_->SeekOutput(outputSeconds);
}

void DevicePlayTrain::SetSpeed(int thousandths)
{
    speed_ = thousandths;
    // Feeding the stage a higher input rate makes it use up the source faster: 44100 Hz at speed
    // 2000 gives 88200. The lower limit of 1 keeps a speed of 0 from producing a zero rate.
    const int64_t input = static_cast<int64_t>(source_->Rate()) * thousandths / 1000;
    rateStage_->SetRates(static_cast<int>(std::clamp<int64_t>(input, 1, INT_MAX)), Rate());
}

void DevicePlayTrain::SetBalanceVolume(double balance, double volume)
{
    ownLevels_.balance.store(static_cast<float>(balance));
    ownLevels_.volume.store(static_cast<float>(volume));
}

double DevicePlayTrain::ChainTime()
{
    // Taken behind the prefetch ring, so frames merely read ahead are not included.
    return static_cast<double>(rateStage_->Position());
}

std::string DevicePlayTrain::PrefetchError()
{
    // Fill asks for this when a read gives nothing, to tell a failure from a clean end.
    return prefetch_->Error();
}

// ---- TrainToPlayTransform ----

TrainToPlayTransform::TrainToPlayTransform(Train* chain)
    : chain_(chain), startTime_(static_cast<double>(chain->Position()))
{
    channels = chain->Channels();
    rate = chain->Rate();
}

TrainToPlayTransform::~TrainToPlayTransform()
{
    chain_->Release();
}

int TrainToPlayTransform::Read(float* frames, int count)
{
    return chain_->Read(frames, count);
}

long double TrainToPlayTransform::Position()
{
    // This is the wrapped chain's own position, whereas DocumentTime adds the start to an output
    // time: wrapped at 3.0 s, output time 1.5 maps to 4.5.
    return chain_->Position();
}
