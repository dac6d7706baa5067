#include "playback/DeviceRecord.h"

#include "engine/Options.h"
#include "engine/Serr.h"
#include "engine/Texts.h"
#include "formats/SampleConvert.h"
#include "playback/DeviceRecordTrain.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

constexpr int kFrameBytes = 8;         // a stereo float frame of the float ring
constexpr int kRingSlackBytes = 16384; // the ring holds this much beyond the capture buffer's frames

} // namespace

DeviceRecord::DeviceRecord(SxAudio::AudioBackend& backend, std::unique_ptr<SxAudio::ServiceTicker> ticker)
    : Device(backend, std::move(ticker))
{
    StartThread();
}

DeviceRecord::~DeviceRecord()
{
    EndThread();
}

// ---- the main thread ----

bool DeviceRecord::StartMonitor(int rate)
{
    return StartTrain(new DeviceRecordTrain(rate));
}

bool DeviceRecord::IsMonitoring()
{
    std::lock_guard held(lock_);
    return state_ == StateRunning && chain_ && chain_->Monitor();
}

DeviceRecordTrain* DeviceRecord::TakeFinishedChain()
{
    for (;;) {
        Train* chain = Device::TakeFinishedChain();
        if (!chain)
            return nullptr;
        if (auto* record = dynamic_cast<DeviceRecordTrain*>(chain))
            return record;
        chain->Release(); // a chain the device could not record with: nothing to commit
    }
}

void DeviceRecord::SetFilterOffset(bool on)
{
    std::lock_guard held(lock_);
    filterOffset_ = on;
}

bool DeviceRecord::FilterOffset()
{
    return Locked(filterOffset_);
}

int64_t DeviceRecord::CapturedBytes()
{
    return Locked(counterA_);
}

int64_t DeviceRecord::RingFramesWritten()
{
    std::lock_guard ring(ringLock_);
    return ringWritten_ / kFrameBytes;
}

int64_t DeviceRecord::RingFramesRead()
{
    std::lock_guard ring(ringLock_);
    return ringRead_ / kFrameBytes;
}

double DeviceRecord::PumpCpuSeconds()
{
    std::lock_guard held(lock_);
    return chain_ ? chain_->PumpCpuSeconds() : 0.0;
}

bool DeviceRecord::PumpCaughtUp()
{
    std::lock_guard held(lock_);
    if (state_ != StateRunning || !chain_ || chain_->Monitor() || chain_->Ended())
        return true;
    std::lock_guard ring(ringLock_);
    return ringRead_ == ringWritten_;
}

// ---- the pump thread ----

int DeviceRecord::ReadCaptured(float* frames, int n)
{
    if (n <= 0)
        return 0;
    int64_t from;
    int64_t available;
    {
        std::lock_guard ring(ringLock_);
        from = ringRead_;
        available = ringWritten_ - ringRead_;
    }
    if (available <= 0)
        return 0;
    // The bytes between the two counts are published and the capture pass does not write them until they are
    // taken, so they are copied outside the lock.
    const int bytes = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(n) * kFrameBytes, available));
    const auto size = static_cast<int64_t>(floatRing_.size() * sizeof(float));
    const auto* ring = reinterpret_cast<const uint8_t*>(floatRing_.data());
    const int offset = static_cast<int>(from % size);
    const int first = static_cast<int>(std::min<int64_t>(bytes, size - offset));
    auto* to = reinterpret_cast<uint8_t*>(frames);
    std::memcpy(to, ring + offset, static_cast<size_t>(first));
    std::memcpy(to + first, ring, static_cast<size_t>(bytes - first));
    {
        std::lock_guard ring(ringLock_);
        ringRead_ += bytes;
    }
    return bytes / kFrameBytes;
}

// ---- the device thread ----

void DeviceRecord::OpenDevice()
{
    // Without a chain there is no format to open for: the first start opens the device.
    if (!chain_)
        return;
    OpenWith([this](std::string& error) {
        object_ = backend_.OpenInput(deviceId_, error);
        return object_ != nullptr;
    });
}

bool DeviceRecord::CreateBuffer()
{
    ReleaseBuffer();
    if (!chain_ || !object_)
        return false;
    rate_ = chain_->Rate();
    channels_ = 2;
    const SxAudio::WaveFormat format = SxAudio::BuildWaveFormat(rate_, sampleBits_);
    const int64_t align = format.blockAlign;
    // 64-bit: at 192 kHz with 32-bit samples the bytes of 2000 ms pass 2^31.
    const int64_t perSecond = align * rate_;
    bufferBytes_ = static_cast<int>(WholeFrameBytes(align, perSecond, kBufferMs));
    std::string error;
    buffer_ = object_->CreateBuffer(format, bufferBytes_, error);
    if (!buffer_) {
        SetErrorOr(error, Serr::StatusFormatNotSupported);
        return false;
    }
    const auto ringBytes = static_cast<size_t>(bufferBytes_ / align * kFrameBytes + kRingSlackBytes);
    if (floatRing_.size() * sizeof(float) < ringBytes)
        floatRing_.assign(ringBytes / sizeof(float), 0.0f);
    // Room for a whole buffer's samples as floats, so that no pass allocates.
    converted_.assign(static_cast<size_t>(bufferBytes_ / (sampleBits_ / 8)), 0.0f);
    return true;
}

void DeviceRecord::ReleaseBuffer()
{
    if (buffer_) {
        buffer_->Stop();
        buffer_.reset();
    }
}

void DeviceRecord::StartDevice()
{
    if (StartupOptions & StartupResetAudioDevice)
        OpenDevice();
    if (state_ != StateOpen)
        StopDevice();
    if (state_ != StateOpen || !CreateBuffer()) {
        AttachTrain(nullptr);
        return;
    }
    std::fill(floatRing_.begin(), floatRing_.end(), 0.0f);
    SxAudio::LockedParts parts;
    if (buffer_->Lock(0, bufferBytes_, parts) == SxAudio::LockResult::Ok) {
        SxAudio::ZeroParts(parts);
        buffer_->Unlock(parts);
    }
    if (!buffer_->Start()) {
        AttachTrain(nullptr);
        ReleaseBuffer();
        return;
    }
    endFlag_ = false;
    ringWriteOffset_ = 0;
    {
        std::lock_guard ring(ringLock_);
        ringWritten_ = ringRead_ = 0;
    }
    counterA_ = counterB_ = 0;
    lastCursor_ = captureReadStart_ = 0;
    resync_ = true;
    state_ = StateRunning;
    chain_->StartPump();
}

void DeviceRecord::ServiceTimer()
{
    Capture();
}

void DeviceRecord::StopAfterFailure(const std::string& text)
{
    SetError(text);
    StopDevice();
}

bool DeviceRecord::CaptureReady()
{
    if (!buffer_ || !chain_ || chain_->Ended() || errorFlag_) {
        if (chain_ && chain_->Ended() && !errorFlag_) {
            if (chain_->Sink()->writeFailed.load())
                SetError(InterfaceText(Text::RecordStoppedNoSpace));
            else if (chain_->PumpStatus() != 0)
                SetError(StatusText(chain_->PumpStatus()));
        }
        StopDevice();
        return false;
    }
    unsigned status = 0;
    if (!buffer_->GetStatus(status) || !(status & SxAudio::InputBuffer::StatusCapturing)) {
        // The device went away under the recording: what was captured stays, the failure is reported.
        StopAfterFailure(StatusText(Serr::StatusNotAvailable));
        return false;
    }
    return true;
}

bool DeviceRecord::HandlePause()
{
    if (!resync_) {
        // A pass that finds the pause still takes what was captured before it.
        if (mode_ == ModePaused)
            resync_ = true;
        return true;
    }
    if (mode_ == ModePaused)
        return false;
    // The first pass of a start or after a resume: what was captured before it is skipped.
    resync_ = false;
    int capture = 0;
    int read = 0;
    if (!buffer_->GetCurrentPosition(capture, read)) {
        StopAfterFailure(StatusText(Serr::StatusNotAvailable));
        return false;
    }
    captureReadStart_ = lastCursor_ = read;
    return false;
}

void DeviceRecord::Capture()
{
    if (!CaptureReady() || !HandlePause())
        return;
    int capture = 0;
    int read = 0;
    if (!buffer_->GetCurrentPosition(capture, read)) {
        StopAfterFailure(StatusText(Serr::StatusNotAvailable));
        return;
    }
    int c = read - lastCursor_;
    if (c < 0)
        c += bufferBytes_;
    if (c > bufferBytes_ - kJitterBytes) {
        // The cursor stepped back a little: jitter of the device, not a whole turn of the buffer.
        c = 0;
        read = lastCursor_;
    }
    lastCursor_ = read;
    counterA_ += c;
    counterB_ = counterA_;

    int n = read - captureReadStart_;
    if (n < 0)
        n += bufferBytes_;
    n -= n % (2 * sampleBits_ / 8);
    if (n == 0)
        return;
    SxAudio::LockedParts parts;
    const SxAudio::LockResult locked = buffer_->Lock(captureReadStart_, n, parts);
    if (locked == SxAudio::LockResult::Lost) {
        StopAfterFailure(StatusText(Serr::StatusNotAvailable));
        return;
    }
    if (locked != SxAudio::LockResult::Ok) {
        StopDevice();
        return;
    }
    captureReadStart_ = (captureReadStart_ + n) % bufferBytes_;
    const bool whole = Convert(parts);
    buffer_->Unlock(parts);
    chain_->WakeReader();
    if (!whole)
        StopAfterFailure(StatusText(Serr::StatusCannotRead));
}

bool DeviceRecord::Convert(const SxAudio::LockedParts& parts)
{
    const int sampleBytes = sampleBits_ / 8;
    const int samples = (parts.firstBytes + parts.secondBytes) / sampleBytes;
    SxAudio::CopyFromParts(parts, reinterpret_cast<uint8_t*>(converted_.data()));
    if (sampleBits_ == 16)
        Int16ToFloat(converted_.data(), samples);
    else if (sampleBits_ == 24)
        Pcm24ToFloat(converted_.data(), samples);
    if (filterOffset_)
        FilterOffsets(converted_.data(), samples);

    const int frames = samples / 2;
    const auto size = static_cast<int64_t>(floatRing_.size() * sizeof(float));
    // A record chain's reader has not taken everything yet: only the free part of the ring may be written. A
    // monitor chain has no reader, and its frames are only there for the visuals.
    const bool reading = !chain_->Monitor();
    int64_t room = frames;
    if (reading) {
        std::lock_guard ring(ringLock_);
        room = (size - (ringWritten_ - ringRead_)) / kFrameBytes;
    }
    const int taken = static_cast<int>(std::min<int64_t>(frames, room));

    WriteFloatRing(converted_.data(), taken * kFrameBytes);
    std::lock_guard ringHeld(ringLock_);
    ringWritten_ += static_cast<int64_t>(taken) * kFrameBytes;
    if (!reading)
        ringRead_ = ringWritten_;
    return taken == frames;
}

// Samples alternate left and right. Each channel's raw values are summed and its current offset is taken off;
// after the pass the offset moves 15 % of the way to the pass's mean. A channel without samples in the pass keeps
// its offset.
void DeviceRecord::FilterOffsets(float* samples, int count)
{
    double sum[2] = {0.0, 0.0};
    float* offsets[2] = {&offsetLeft_, &offsetRight_};
    for (int i = 0; i < count; ++i) {
        const int side = i & 1;
        sum[side] += samples[i];
        samples[i] -= *offsets[side];
    }
    const int counts[2] = {(count + 1) / 2, count / 2};
    for (int side = 0; side < 2; ++side) {
        if (counts[side] > 0)
            *offsets[side] = static_cast<float>(sum[side] / counts[side] * (1.0 - 0.85) + *offsets[side] * 0.85);
    }
}

double DeviceRecord::StreamTime()
{
    if (counterA_ <= 0)
        return 0.0;
    return static_cast<double>(counterA_) / rate_ / (2 * sampleBits_ / 8);
}

double DeviceRecord::ChainPosition()
{
    return chain_ ? chain_->Sink()->DocumentTime(StreamTime()) : 0.0;
}

void DeviceRecord::ApplyMode()
{
    mode_ = pendingMode_;
}

void DeviceRecord::StopDevice()
{
    if (state_ == StateClosed) {
        OpenDevice();
        return;
    }
    if (state_ == StateOpen)
        return;
    state_ = StateOpen;
    if (buffer_)
        buffer_->Stop();
    if (chain_)
        chain_->StopPump();
    AttachTrain(nullptr);
}

void DeviceRecord::CloseDevice()
{
    if (state_ == StateRunning)
        StopDevice();
    state_ = StateClosed;
    ReleaseBuffer();
    object_.reset();
}

void DeviceRecord::AttachTrain(Train* chain)
{
    Retire(std::exchange(chain_, nullptr));
    chain_ = dynamic_cast<DeviceRecordTrain*>(chain);
    Adopt(chain, chain_);
}

void DeviceRecord::FreeResources()
{
    // The attached chain joins the finished ones, which the main thread releases when the device goes.
    AttachTrain(nullptr);
    ReleaseBuffer();
    object_.reset();
    converted_.clear();
    Device::FreeResources();
}
