/*
 * Streams a play chain into a looping output buffer and works out which moment of the chain is
 * being heard. StartDevice creates the buffer, resets the counters and queues the first audio;
 * after that ServiceTimer calls Fill, which compares the play cursor with its own write cursor,
 * pulls blocks from the chain and hands them to WriteBlock. counterA_ counts chain bytes heard and
 * counterB_ those written, and StreamTime turns them into a time through timeMap_. Mode changes go
 * through ApplyMode and, where speed or direction differs, Restart. StopDevice detaches the chain
 * at the end or on failure.
 */
#include "playback/DevicePlay.h"

#include "engine/Options.h"
#include "engine/SException.h"
#include "engine/Serr.h"
#include "engine/Texts.h"
#include "formats/SampleConvert.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

constexpr int kRingMs = 1250;
constexpr int kMinTimeMap = 25;

} // namespace

DevicePlay::DevicePlay(SxAudio::AudioBackend& backend, std::unique_ptr<SxAudio::ServiceTicker> ticker)
    : Device(backend, std::move(ticker)), block_(Sfx::BlockFloats, 0.0f), converted_(Sfx::BlockFloats * sizeof(float))
{
    // Started here and not in the base constructor, so the overrides the thread calls are already
    // in place.
    StartThread();
}

DevicePlay::~DevicePlay()
{
    // The thread calls overrides that use this class's members, so it has to end before they are
    // destroyed.
    EndThread();
}

// ---- settings ----

void DevicePlay::SetSpeed(int thousandths)
{
    std::lock_guard held(lock_);
    speed_ = thousandths;
    // While paused the chain keeps its old speed; ApplyMode sees the difference on resuming and
    // restarts at the new one.
    if (chain_ && mode_ != ModePaused)
        chain_->SetSpeed(EffectiveSpeedLocked());
}

void DevicePlay::SetFastSpeed(int thousandths)
{
    {
        // The inner scope gives the lock back before SetSpeed takes it again.
        std::lock_guard held(lock_);
        if (thousandths == fastFactor_)
            return;
        fastFactor_ = thousandths;
    }
    SetSpeed(speed_);
}

void DevicePlay::SetRewindSpeed(int thousandths)
{
    {
        std::lock_guard held(lock_);
        if (thousandths == rewindFactor_)
            return;
        rewindFactor_ = thousandths;
    }
    SetSpeed(speed_);
}

void DevicePlay::SetVolume(double volume)
{
    levels_.volume.store(static_cast<float>(volume), std::memory_order_relaxed);
}

void DevicePlay::SetBalance(double balance)
{
    levels_.balance.store(static_cast<float>(balance), std::memory_order_relaxed);
}

void DevicePlay::SetLatency(double seconds)
{
    const int ms = std::clamp(static_cast<int>(seconds * 1000 + 0.5), 100, 2000);
    {
        std::lock_guard held(lock_);
        if (ms == latency_)
            return;
    }
    Reopen([&] { latency_ = ms; });
}

double DevicePlay::GetLatency()
{
    std::lock_guard held(lock_);
    return latency_ * 0.001;
}

// The product is formed in 64 bits so that it cannot overflow: speed 1500 with a fast factor of
// 2000 gives 3000. The result carries no direction for rewind; that travels separately through
// SetReverse.
int DevicePlay::EffectiveSpeedLocked() const
{
    if (mode_ == ModeFast)
        return static_cast<int>(static_cast<int64_t>(speed_) * fastFactor_ / 1000);
    if (mode_ == ModeRewind)
        return static_cast<int>(static_cast<int64_t>(speed_) * rewindFactor_ / 1000);
    return speed_;
}

int DevicePlay::EffectiveSpeed()
{
    std::lock_guard held(lock_);
    return EffectiveSpeedLocked();
}

void DevicePlay::SetDelayStart(bool delay)
{
    std::lock_guard held(lock_);
    delayStart_ = delay;
}

int64_t DevicePlay::StopPosition()
{
    return Locked(stopPosition_);
}

int DevicePlay::FillTargetBytes()
{
    return Locked(fillTarget_);
}

int DevicePlay::LatencyMs()
{
    return Locked(latency_);
}

DevicePlay::Counters DevicePlay::GetCounters()
{
    std::lock_guard held(lock_);
    return {counterA_, counterB_};
}

double DevicePlay::WorkerCpuSeconds()
{
    std::lock_guard held(lock_);
    return chain_ ? chain_->Prefetch()->WorkerCpuSeconds() : 0.0;
}

// ---- the device thread ----

void DevicePlay::OpenDevice()
{
    // The device is really opened by the first start: without a chain there is no format to open it for.
    if (!chain_)
        return;
    OpenWith([this](std::string& error) {
        object_ = backend_.OpenOutput(deviceId_, error);
        return object_ != nullptr;
    });
}

bool DevicePlay::CreateBuffer()
{
    ReleaseBuffer();
    if (!chain_ || !object_)
        return false;
    rate_ = chain_->Rate();
    channels_ = 2;
    const SxAudio::WaveFormat format = SxAudio::BuildWaveFormat(rate_, sampleBits_);
    const int align = format.blockAlign;
    const int64_t perSecond = format.avgBytesPerSec;
    bufferBytes_ = static_cast<int>(WholeFrameBytes(align, perSecond, kRingMs));
    int lowest = 50;
    if (object_->Caps().emulated) {
        // Raising a short latency to 600 makes two thirds of it land exactly on the 400 ms minimum
        // set below for emulated devices.
        if (latency_ < 400)
            latency_ = 600;
        lowest = 400;
    }
    // The 1000 ms ceiling keeps the target below the 1250 ms ring. A latency of 600 gives 400 ms,
    // which at 44100 Hz in 16-bit stereo is 70560 bytes of a 220500 byte ring; a latency of 2000
    // gives 1333, cut to 1000.
    const int f = std::clamp(latency_ * 2 / 3, lowest, 1000);
    fillTarget_ = static_cast<int>(WholeFrameBytes(align, perSecond, f));
    std::string error;
    buffer_ = object_->CreateBuffer(format, bufferBytes_, error);
    if (!buffer_) {
        // A format the device refuses is reported with the device's reason.
        SetErrorOr(error, Serr::StatusFormatNotSupported);
        return false;
    }
    const size_t ringFloats = static_cast<size_t>(bufferBytes_ / align) * 2 + kLastFrames * 2;
    if (floatRing_.size() < ringFloats) {
        floatRing_.assign(ringFloats, 0.0f);
        ringWriteOffset_ = 0;
    }
    // One entry per block written: the queue of the fill target holds at most one full block per 8192 frames
    // and one partial block per refill (each refill adds at least a fifth of the target).
    const int targetFrames = fillTarget_ / align;
    // With 8192-frame blocks a target of 17640 frames asks for 2 + 8 = 10 entries, so the floor of
    // 25 applies. Entries holding -1 are unused and StreamTime skips them.
    timeMap_.assign(static_cast<size_t>(std::max(kMinTimeMap, targetFrames / Sfx::BlockFrames + 8)), {-1, -1.0});
    return true;
}

void DevicePlay::ReleaseBuffer()
{
    if (buffer_) {
        buffer_->Stop();
        buffer_.reset();
    }
}

void DevicePlay::SilenceBuffer()
{
    if (!buffer_)
        return;
    SxAudio::LockedParts parts;
    if (buffer_->Lock(0, bufferBytes_, parts) != SxAudio::LockResult::Ok)
        return;
    SxAudio::ZeroParts(parts);
    buffer_->Unlock(parts);
}

void DevicePlay::ResetStream()
{
    if (buffer_)
        buffer_->SetCurrentPosition(0);
    writeCursor_ = lastCursor_ = 0;
    endFlag_ = false;
    counterA_ = counterB_ = 0;
    ringWritten_ = 0;
    std::fill(timeMap_.begin(), timeMap_.end(), TimeMapEntry{-1, -1.0});
    // Byte 0 belongs to time 0, which gives StreamTime a lower point to interpolate from during
    // the first block. New entries therefore start at index 1.
    timeMap_[0] = {0, 0.0};
    timeMapIndex_ = 1;
    std::fill(floatRing_.begin(), floatRing_.end(), 0.0f);
    // A byte offset, at four bytes per float: writing starts kLastFrames frames in, behind
    // silence.
    ringWriteOffset_ = channels_ * kLastFrames * 4;
    SilenceBuffer();
}

void DevicePlay::StartDevice()
{
    if (StartupOptions & StartupResetAudioDevice)
        CloseDevice();
    // StopDevice opens a device that is closed, so the state is tested again afterwards to learn
    // whether that worked.
    if (state_ != StateOpen)
        StopDevice();
    if (state_ != StateOpen) {
        AttachTrain(nullptr);
        return;
    }
    if (!CreateBuffer()) {
        AttachTrain(nullptr);
        return;
    }
    channels_ = chain_->Channels();
    ResetStream();
    chain_->SetReverse(mode_ == ModeRewind);
    chain_->SetSpeed(EffectiveSpeedLocked());
    buffer_->SetCurrentPosition(0);
    stopPosition_ = static_cast<int64_t>(chain_->Source()->DocumentTime(0.0) * rate_ + 0.5);
    // The device counts as running with a silent, stopped buffer; ServiceTimer finds counterB_ at
    // 0 and does the first fill and the Play.
    if (delayStart_) {
        state_ = StateRunning;
        return;
    }
    Fill();
    // During this first fill state_ is still StateOpen, so a StopDevice called inside Fill returns
    // without releasing anything. The chain and the buffer are therefore let go here.
    if (!chain_ || errorFlag_ || (endFlag_ && counterB_ == 0)) {
        // Nothing to play (or the chain failed at once): the device stays open without a chain.
        AttachTrain(nullptr);
        ReleaseBuffer();
        return;
    }
    if (buffer_ && chain_ && buffer_->Play())
        state_ = StateRunning;
}

void DevicePlay::ServiceTimer()
{
    unsigned status = 0;
    if (!buffer_ || !buffer_->GetStatus(status)) {
        Fill(); // finds the failure and stops
        return;
    }
    if (delayStart_) {
        if (!(status & SxAudio::OutputBuffer::StatusPlaying) && counterB_ == 0) {
            Fill();
            if (state_ != StateRunning)
                return;
            if (endFlag_ && counterB_ == 0)
                StopDevice();
            else if (!buffer_->Play())
                StopDevice();
        } else {
            Fill();
        }
        return;
    }
    // A buffer stopped by a pause is neither playing nor lost, so nothing is pulled from the chain
    // until it resumes. A lost one goes to Fill, where FillReady tries to restore it.
    if (status & (SxAudio::OutputBuffer::StatusPlaying | SxAudio::OutputBuffer::StatusLost))
        Fill();
}

bool DevicePlay::FillReady()
{
    unsigned status = 0;
    if (!buffer_ || !chain_ || errorFlag_) {
        StopDevice();
        return false;
    }
    if (!buffer_->GetStatus(status) || ((status & SxAudio::OutputBuffer::StatusLost) && !buffer_->Restore())) {
        // A device that went away mid-play is a playback failure, reported like a failing chain.
        SetError(StatusText(Serr::StatusNotAvailable));
        StopDevice();
        return false;
    }
    return true;
}

void DevicePlay::Fill()
{
    if (!FillReady())
        return;
    const int d = 2 * sampleBits_ / 8;
    int play = 0;
    int write = 0;
    if (counterB_ > 0 && !buffer_->GetCurrentPosition(play, write)) {
        SetError(StatusText(Serr::StatusNotAvailable));
        StopDevice();
        return;
    }
    // Until the ring has wrapped, a play cursor beyond the write cursor is a stale reading. What counts is everything
    // written into the ring, the silence after the end included: a sound shorter than the ring must not meet this
    // rule once its trailing silence has wrapped the write cursor.
    if (ringWritten_ < bufferBytes_ && play > writeCursor_)
        play = 0;
    // Bytes played since the last pass, corrected for the wrap: in a ring of 220500 bytes, going
    // from 210000 to 5000 gives -205000, which becomes 15500.
    int p = play - lastCursor_;
    if (p < 0)
        p += bufferBytes_;
    if (p > fillTarget_) {
        // Underrun: the device played past everything queued. Start again from where it is now.
        counterA_ = counterB_;
        writeCursor_ = play;
        // Wipes the old audio, which the looping buffer would otherwise sound again.
        SilenceBuffer();
        p = 0;
    }
    int q = writeCursor_ - play;
    if (q < 0)
        q += bufferBytes_;
    // Equal cursors can mean an empty queue or a full one. The byte counters decide: with at least
    // a target's worth unheard, it counts as full and nothing is overwritten.
    if (q == 0 && counterB_ - counterA_ >= fillTarget_)
        q = fillTarget_;
    q = std::min(q, fillTarget_);
    lastCursor_ = play;
    counterA_ += p;
    // counterB_ leaves out the silence written after the end, so reaching it means the last chain
    // byte has been heard.
    if (endFlag_ && counterA_ >= counterB_) {
        StopDevice();
        return;
    }
    if (counterA_ > counterB_)
        counterA_ = counterB_;
    // Waits until at least a fifth of the target is free, which avoids many tiny reads. With a
    // target of 70560 bytes, a refill needs 56448 or fewer queued.
    if (q > fillTarget_ - fillTarget_ / 5)
        return;
    while (q < fillTarget_) {
        const int n = std::min(Sfx::BlockFrames, (fillTarget_ - q) / d);
        if (n <= 0)
            break;
        // A short read is no end: the r frames are written and the loop asks for the rest. After
        // the end the chain is not read again.
        int r = endFlag_ ? 0 : chain_->Read(block_.data(), n);
        int k = r;
        if (r <= 0) {
            if (!endFlag_) {
                const std::string failure = chain_->PrefetchError();
                if (!failure.empty())
                    SetError(failure);
            }
            endFlag_ = true;
            // Silence keeps filling the ring behind the last sound, so the device does not run
            // into old audio before the stop is noticed.
            std::fill(block_.begin(), block_.begin() + 2 * n, 0.0f);
            k = n;
        }
        KeepForVisuals(k);
        if (!WriteBlock(k))
            return;
        const int bytes = k * d;
        q += bytes;
        ringWritten_ += bytes;
        writeCursor_ += bytes;
        if (writeCursor_ >= bufferBytes_)
            writeCursor_ -= bufferBytes_;
        if (!endFlag_) {
            counterB_ += bytes;
            // Pairs the byte total after this block with the chain time after it, so the entry has
            // to be made before the next read moves the chain on.
            timeMap_[timeMapIndex_] = {counterB_, chain_->ChainTime()};
            timeMapIndex_ = (timeMapIndex_ + 1) % static_cast<int>(timeMap_.size());
        }
    }
}

void DevicePlay::KeepForVisuals(int frames)
{
    WriteFloatRing(block_.data(), frames * 8);
}

bool DevicePlay::WriteBlock(int frames)
{
    const int d = 2 * sampleBits_ / 8;
    SxAudio::LockedParts parts;
    SxAudio::LockResult locked = buffer_->Lock(writeCursor_, frames * d, parts);
    // A lost buffer gets one restore and one more lock; if that fails too, playback stops.
    if (locked == SxAudio::LockResult::Lost && buffer_->Restore())
        locked = buffer_->Lock(writeCursor_, frames * d, parts);
    if (locked != SxAudio::LockResult::Ok) {
        endFlag_ = true;
        if (locked == SxAudio::LockResult::Lost)
            SetError(StatusText(Serr::StatusNotAvailable));
        StopDevice();
        return false;
    }
    const int samples = frames * 2;
    try {
        // A failure while converting or copying costs one block, replaced with silence, and the
        // buffer is still unlocked below.
        GuardedCall([&] {
            std::memcpy(converted_.data(), block_.data(), static_cast<size_t>(samples) * sizeof(float));
            if (sampleBits_ == 16)
                FloatToInt16(converted_.data(), samples);
            else if (sampleBits_ == 24)
                FloatToPcm24(converted_.data(), samples);
            SxAudio::CopyToParts(parts, converted_.data());
        });
    } catch (...) {
        SxAudio::ZeroParts(parts);
    }
    buffer_->Unlock(parts);
    return true;
}

// Finds the chain time of the byte being heard. The search starts at timeMapIndex_, the oldest
// slot, and takes the first entry at or beyond counterA_, then interpolates back towards the one
// before. With entries at 40000 bytes for 1.0 s and 80000 for 2.0 s, 50000 bytes heard gives 2.0 -
// 0.75 = 1.25 s. When everything written has been heard, the newest entry answers.
double DevicePlay::StreamTime()
{
    const int size = static_cast<int>(timeMap_.size());
    if (size == 0)
        return 0.0;
    if (counterA_ >= counterB_)
        return timeMap_[(timeMapIndex_ + size - 1) % size].time;
    for (int i = 0; i < size; ++i) {
        const int at = (timeMapIndex_ + i) % size;
        const TimeMapEntry& entry = timeMap_[at];
        if (entry.bytes < counterA_ || entry.bytes < 0)
            continue;
        double t = entry.time;
        const TimeMapEntry& previous = timeMap_[(at + size - 1) % size];
        // Interpolates only between entries whose times rise; an unused neighbour is rejected by
        // its time of -1, and equal byte counts would divide by zero.
        if (entry.bytes > counterA_ && previous.time >= 0 && previous.time < t && previous.bytes != entry.bytes)
            t += (previous.time - t) * static_cast<double>(counterA_ - entry.bytes) /
                 static_cast<double>(previous.bytes - entry.bytes);
        return t;
    }
    return timeMap_[(timeMapIndex_ + size - 1) % size].time;
}

double DevicePlay::ChainPosition()
{
    return chain_ ? chain_->Source()->DocumentTime(StreamTime()) : 0.0;
}

void DevicePlay::ApplyMode()
{
    mode_ = pendingMode_;
    if (state_ != StateRunning || !buffer_ || !chain_)
        return;
    if (mode_ == ModePaused) {
        buffer_->Stop();
        return;
    }
    // With speed and direction unchanged, the audio still queued remains valid and the buffer
    // simply plays on.
    if (chain_->Speed() == EffectiveSpeedLocked() && chain_->Reverse() == (mode_ == ModeRewind)) {
        buffer_->Play();
        return;
    }
    // Read first, because Restart clears the counters and the time map it is computed from.
    const double t = StreamTime();
    buffer_->Stop();
    chain_->SetSpeed(EffectiveSpeedLocked());
    chain_->SetReverse(mode_ == ModeRewind);
    Restart(t);
}

// Moves the chain and drops what was queued, so the new position is heard without first playing
// out the old audio. When not running there is no queue to drop and moving the chain is enough.
void DevicePlay::Restart(double time)
{
    if (state_ != StateRunning) {
        if (chain_)
            chain_->Seek(time);
        return;
    }
    buffer_->Stop();
    chain_->Seek(time);
    ResetStream();
    Fill();
    // Fill may have stopped the device and released the buffer.
    if (state_ != StateRunning || !buffer_)
        return;
    buffer_->SetCurrentPosition(0);
    buffer_->Play();
}

void DevicePlay::StopDevice()
{
    if (state_ == StateClosed) {
        OpenDevice();
        return;
    }
    if (state_ == StateOpen)
        return;
    // The position needs the chain, so it is taken before AttachTrain lets the chain go.
    if (chain_)
        stopPosition_ = static_cast<int64_t>(ChainPosition() * rate_ + 0.5);
    state_ = StateOpen;
    AttachTrain(nullptr);
    // No flush of the hardware with silence and no sleeping here: the buffer's stop fades out what it sounds.
    ReleaseBuffer();
}

void DevicePlay::CloseDevice()
{
    // Called only while running, since StopDevice would open a closed device.
    if (state_ == StateRunning)
        StopDevice();
    state_ = StateClosed;
    ReleaseBuffer();
    object_.reset();
}

void DevicePlay::AttachTrain(Train* chain)
{
    // chain_ is emptied before the old chain is retired, so it does not point at a chain on its
    // way out.
    Retire(std::exchange(chain_, nullptr));
    chain_ = dynamic_cast<DevicePlayTrain*>(chain);
    Adopt(chain, chain_);
}

void DevicePlay::FreeResources()
{
    AttachTrain(nullptr);
    Device::FreeResources();
}
