/*
 * Runs one sound device on its own thread. A caller stores a request through PostRequest and
 * sleeps; Execute wakes, lets ChangeState pass it to the subclass's virtuals and signals
 * completion, while ticks in the running state drive the service pass. State, errors, counters and
 * the float ring are shared under lock_, which is held for a whole pass, so queries wait until it
 * ends. Detached chains collect in finished_ for release on the requesting side.
 */
#include "playback/Device.h"

#include "engine/SException.h"
#include "engine/Serr.h"
#include "engine/Texts.h"
#include "engine/Train.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <pthread.h>

Device::Device(SxAudio::AudioBackend& backend, std::unique_ptr<SxAudio::ServiceTicker> ticker)
    : backend_(backend), ticker_(std::move(ticker))
{
}

Device::~Device()
{
    EndThread();
    ReleaseFinishedChains();
}

void Device::StartThread()
{
    thread_ = std::thread([this] { Execute(); });
    // Time-critical where the system allows it; an ordinary thread otherwise.
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_FIFO);
    pthread_setschedparam(thread_.native_handle(), SCHED_FIFO, &param);
}

void Device::EndThread()
{
    // Shutdown and the destructors may each call this; after the first join the later calls do
    // nothing.
    if (!thread_.joinable())
        return;
    {
        std::unique_lock held(lock_);
        if (!terminated_)
            PostRequest(held, ToTerminate);
    }
    // Joined without the lock, because Execute takes it once more after its loop to close the
    // device; holding it here would deadlock.
    thread_.join();
}

// ---- the thread body ----

template <class F> void Device::Guarded(F&& pass)
{
    try {
        GuardedCall(pass);
    } catch (SException& fault) {
        SetError(StructuredExceptionText(fault));
    } catch (const Serr::Exception& failure) {
        SetError(StatusText(failure.code));
    } catch (const std::bad_alloc&) {
        SetError(StatusText(Serr::StatusNoMemory));
    } catch (...) {
        SetError(StatusText(Serr::StatusUnknown));
    }
}

void Device::Execute()
{
    ticker_->Start(timerPeriod_);
    for (;;) {
        // Waits before taking the lock, so other threads can post and query while this one sleeps.
        const unsigned what = ticker_->Wait();
        std::lock_guard held(lock_);
        if (what & SxAudio::ServiceTicker::Tick) {
            if (state_ == StateRunning)
                Guarded([this] { ServiceTimer(); });
        }
        if (requestPending_) {
            Guarded([this] { ChangeState(); });
            // Reached even when ChangeState failed, since Guarded swallows the exception;
            // otherwise the poster would wait without end.
            requestPending_ = false;
            requestDone_ = true;
            done_.notify_all();
        }
        if (terminated_)
            break;
    }
    std::lock_guard held(lock_);
    Guarded([this] { CloseDevice(); });
    Guarded([this] { FreeResources(); });
}

void Device::ChangeState()
{
    const int r = request_;
    // Works because the first three requests share their numbers with the states they lead to,
    // such as ToStop and StateOpen, both 1. ToApplyMode and ToTerminate, 3 and 4, match no state
    // and so get through.
    if (r == state_)
        return;
    switch (r) {
    case ToClose:
        CloseDevice();
        break;
    case ToStop:
        StopDevice();
        break;
    case ToStart:
        StartDevice();
        break;
    case ToApplyMode:
        ApplyMode();
        break;
    case ToTerminate:
        if (state_ != StateClosed)
            CloseDevice();
        terminated_ = true;
        break;
    default:
        break;
    }
}

void Device::FreeResources()
{
    floatRing_.clear();
    floatRing_.shrink_to_fit();
}

void Device::Retire(Train* chain)
{
    if (!chain)
        return;
    if (OnDeviceThread())
        finished_.push_back(chain);
    else
        chain->Release();
}

void Device::SetError(const std::string& text)
{
    errorText_ = text;
    errorFlag_ = true;
}

void Device::SetErrorOr(const std::string& reason, int status)
{
    SetError(reason.empty() ? StatusText(status) : reason);
}

void Device::OpenWith(const std::function<bool(std::string& error)>& open)
{
    if (state_ != StateClosed)
        CloseDevice();
    std::string error;
    if (!open(error)) {
        SetErrorOr(error, Serr::StatusNotAvailable);
        return;
    }
    state_ = StateOpen;
}

void Device::Adopt(Train* given, Train* usable)
{
    if (usable)
        usable->MarkInUse();
    else
        Retire(given);
}

void Device::WriteFloatRing(const float* from, int bytes)
{
    const int size = static_cast<int>(floatRing_.size() * sizeof(float));
    auto* ring = reinterpret_cast<uint8_t*>(floatRing_.data());
    const auto* at = reinterpret_cast<const uint8_t*>(from);
    while (bytes > 0) {
        // With a 1024-byte ring, offset 1000 and 100 bytes, 24 go to the end and 76 to the start,
        // and the offset becomes 76. The ring must not be empty, or the piece would stay 0 and the
        // loop would not end.
        const int piece = std::min(bytes, size - ringWriteOffset_);
        std::memcpy(ring + ringWriteOffset_, at, static_cast<size_t>(piece));
        at += piece;
        bytes -= piece;
        ringWriteOffset_ += piece;
        if (ringWriteOffset_ >= size)
            ringWriteOffset_ = 0;
    }
}

int64_t Device::WholeFrameBytes(int64_t align, int64_t perSecond, int ms)
{
    // The integer division drops a partial frame: align 4, 176400 bytes a second and 15 ms give
    // 2646000 / 4000 = 661 frames, so 2644 bytes.
    return align * (perSecond * ms / (align * 1000));
}

// ---- requests ----

void Device::PostRequest(std::unique_lock<std::mutex>& held, int request)
{
    request_ = request;
    requestPending_ = true;
    // Cleared before the wait, or the previous request's completion would end it at once. There is
    // a single request slot, so two threads posting together would overwrite each other.
    requestDone_ = false;
    ticker_->Wake();
    done_.wait(held, [this] { return requestDone_; });
}

void Device::ReleaseFinishedChains()
{
    std::vector<Train*> chains;
    {
        std::lock_guard held(lock_);
        chains.swap(finished_);
    }
    // Released outside the device lock: a chain's release stops its worker and unregisters its player.
    for (Train* chain : chains)
        chain->Release();
}

Train* Device::TakeFinishedChain()
{
    std::lock_guard held(lock_);
    if (finished_.empty())
        return nullptr;
    Train* chain = finished_.front();
    finished_.erase(finished_.begin());
    return chain;
}

bool Device::Reopen(const std::function<void()>& change)
{
    bool open;
    {
        std::unique_lock held(lock_);
        if (state_ != StateClosed)
            PostRequest(held, ToClose);
        // Runs with the device closed and the lock held. The ToStop that follows reaches
        // StopDevice from StateClosed, so the subclass has to open the device there.
        change();
        PostRequest(held, ToStop);
        open = state_ == StateOpen;
    }
    // Called after the lock's scope ends, because ReleaseFinishedChains locks the same
    // non-recursive mutex.
    RequestDone();
    return open;
}

bool Device::Open(const DeviceInfo& device)
{
    return Reopen([&] {
        const auto* os = dynamic_cast<const OSDeviceInfo*>(&device);
        deviceId_ = os ? os->id : SxAudio::DeviceId{};
        info_.name = device.name;
        info_.module = device.module;
        info_.description = device.description;
    });
}

bool Device::SetSampleBits(int bits)
{
    {
        std::lock_guard held(lock_);
        if (bits == sampleBits_)
            return true;
    }
    return Reopen([&] { sampleBits_ = bits; });
}

bool Device::StartTrain(Train* chain)
{
    // If the state were still running, ChangeState would take ToStart as already fulfilled and the
    // new chain would not start. The error flag is cleared after this stop, so a failure in it
    // does not count against the start.
    RequestStop();
    bool running;
    {
        std::unique_lock held(lock_);
        errorFlag_ = false;
        AttachTrain(chain);
        PostRequest(held, ToStart);
        running = state_ == StateRunning && !errorFlag_;
    }
    RequestDone();
    return running;
}

void Device::RequestStop()
{
    {
        std::unique_lock held(lock_);
        PostRequest(held, ToStop);
    }
    RequestDone();
}

void Device::RequestClose()
{
    {
        std::unique_lock held(lock_);
        PostRequest(held, ToClose);
    }
    RequestDone();
}

void Device::RequestMode(int mode)
{
    std::unique_lock held(lock_);
    if (mode == mode_)
        return;
    pendingMode_ = mode;
    PostRequest(held, ToApplyMode);
}

void Device::Shutdown()
{
    EndThread();
    ReleaseFinishedChains();
}

// ---- queries ----

double Device::Position()
{
    std::lock_guard held(lock_);
    return state_ == StateRunning ? ChainPosition() : 0.0;
}

int64_t Device::PositionFrames()
{
    std::lock_guard held(lock_);
    if (state_ != StateRunning)
        return -1;
    return static_cast<int64_t>(ChainPosition() * rate_);
}

bool Device::TakeError(std::string& text)
{
    std::lock_guard held(lock_);
    if (!errorFlag_)
        return false;
    errorFlag_ = false;
    text = errorText_;
    return true;
}

bool Device::GetLastFrames(float* out)
{
    std::lock_guard held(lock_);
    if (state_ != StateRunning || !out || floatRing_.empty())
        return false;
    const int size = static_cast<int>(floatRing_.size() * sizeof(float));
    // Bytes written but not yet heard, capped at the fill target. At 16 bits d is 4, so 4000
    // pending bytes are 1000 frames, or 8000 bytes in the float ring.
    int pending = static_cast<int>(std::min<int64_t>(counterB_ - counterA_, fillTarget_));
    const int d = 2 * sampleBits_ / 8;
    pending = pending / d * 8; // device bytes to float bytes
    constexpr int span = kLastFrames * 8;
    // Steps back over the unheard part and the 16384 bytes wanted. With an 80000-byte ring, offset
    // 10000 and 8000 pending, -14384 wraps to 65616; the first copy takes 14384 bytes and the
    // second the other 2000 from the ring's start.
    int start = ringWriteOffset_ - pending - span;
    while (start < 0)
        start += size;
    if (start >= size)
        start = 0;
    auto* ring = reinterpret_cast<const uint8_t*>(floatRing_.data());
    const int first = std::min(span, size - start);
    std::memcpy(out, ring + start, static_cast<size_t>(first));
    std::memcpy(reinterpret_cast<uint8_t*>(out) + first, ring, static_cast<size_t>(span - first));
    return true;
}

int Device::Channels()
{
    return Locked(channels_);
}

OSDeviceInfo Device::Current()
{
    std::lock_guard held(lock_);
    OSDeviceInfo current;
    current.id = deviceId_;
    current.name = info_.name;
    current.module = info_.module;
    current.description = info_.description;
    return current;
}

int Device::State()
{
    return Locked(state_);
}

int Device::Mode()
{
    return Locked(mode_);
}

int Device::SampleBits()
{
    return Locked(sampleBits_);
}

double Device::ThreadCpuSeconds()
{
    return CpuSecondsOf(thread_);
}

int Device::BufferBytes()
{
    return Locked(bufferBytes_);
}

double CpuSecondsOf(std::thread& thread)
{
    if (!thread.joinable())
        return 0.0;
    clockid_t id;
    timespec used{};
    // Reads the clock of the given thread, not the caller's; a failure of either call gives 0.
    if (pthread_getcpuclockid(thread.native_handle(), &id) != 0 || clock_gettime(id, &used) != 0)
        return 0.0;
    return static_cast<double>(used.tv_sec) + used.tv_nsec * 1e-9;
}
