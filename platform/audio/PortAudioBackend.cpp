#include "platform/audio/PortAudioBackend.h"

#include "platform/audio/AudioClock.h"
#include "platform/audio/SoundLibraries.h"

#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace SxAudio {

namespace {

constexpr int64_t kSilentCallbackNs = 2000000000; // a playing stream without callbacks this long is lost
constexpr int kFadeFrames = 256;

uint64_t Fnv(const std::string& text, uint64_t seed)
{
    uint64_t h = seed;
    for (unsigned char c : text) {
        h ^= c;
        h *= 0x100000001B3ull;
    }
    return h;
}

std::string DeviceKey(int index)
{
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
    const PaHostApiInfo* api = info ? Pa_GetHostApiInfo(info->hostApi) : nullptr;
    return std::string(api ? api->name : "?") + ":" + (info ? info->name : "?");
}

// An id from the host API, the device name and its ordinal among devices of the same API and name: the same after
// PortAudio restarts (a re-listing), distinct for two identical cards. Never all zero (that is the default entry).
DeviceId IdOf(int index)
{
    std::string key = DeviceKey(index);
    int ordinal = 0;
    for (int i = 0; i < index; ++i) {
        if (DeviceKey(i) == key)
            ++ordinal;
    }
    key += ":" + std::to_string(ordinal);
    DeviceId id;
    const uint64_t a = Fnv(key, 0xCBF29CE484222325ull) | 1;
    const uint64_t b = Fnv(key, 0x84222325CBF29CE4ull);
    std::memcpy(id.bytes, &a, 8);
    std::memcpy(id.bytes + 8, &b, 8);
    return id;
}

PaSampleFormat SampleFormatOf(int bits)
{
    return bits == 32 ? paFloat32 : bits == 24 ? paInt24 : paInt16;
}

// What a stream's callback shares with the device thread in both directions: the format, the ring of whole
// frames, when the last callback came and whether the stream broke.
struct RingShared {
    RingShared(const WaveFormat& format, int bytes)
        : align(format.blockAlign), bits(format.bitsPerSample), rate(static_cast<int>(format.samplesPerSec)),
          frames(bytes / format.blockAlign), ring(static_cast<size_t>(frames) * align)
    {
    }

    // Calls run(done, frame, n) for the runs that make up `count` frames from ring frame `frame`: up to the ring's
    // end, then on from its start. `done` counts the frames of the earlier runs.
    template <class Run> void ForEachRun(int64_t frame, int count, Run&& run) const
    {
        for (int done = 0; done < count;) {
            const int n = static_cast<int>(std::min<int64_t>(count - done, frames - frame));
            run(done, frame, n);
            done += n;
            frame = (frame + n) % frames;
        }
    }

    // A running stream whose callbacks have stayed away this long belongs to a device that went away.
    bool CallbacksStopped() const
    {
        return SteadyClock().NowNs() - lastCallbackNs.load(std::memory_order_relaxed) > kSilentCallbackNs;
    }

    LockResult LockRing(int offset, int bytes, LockedParts& parts)
    {
        return SplitRing(ring.data(), static_cast<int>(ring.size()), offset, bytes, parts) ? LockResult::Ok
                                                                                           : LockResult::Failed;
    }

    const int align;
    const int bits;
    const int rate;
    const int frames;
    std::vector<uint8_t> ring;
    std::atomic<int64_t> lastCallbackNs{0};
    std::atomic<bool> broken{false};
};

// Opens a stereo stream in one direction for the shared ring's format, with Shared's callbacks, once PortAudio says
// it supports the format. False, with PortAudio's reason and a null stream, when it does not open.
template <class Shared>
bool OpenStereoStream(PaStream*& stream, bool output, int device, double latency, PaStreamFlags flags, Shared& shared,
                      std::string& error)
{
    PaStreamParameters parameters{};
    parameters.device = device;
    parameters.channelCount = 2;
    parameters.sampleFormat = SampleFormatOf(shared.bits);
    parameters.suggestedLatency = latency;
    PaStreamParameters* in = output ? nullptr : &parameters;
    PaStreamParameters* out = output ? &parameters : nullptr;
    PaError e = Pa_IsFormatSupported(in, out, shared.rate);
    if (e == paFormatIsSupported)
        e = Pa_OpenStream(&stream, in, out, shared.rate, paFramesPerBufferUnspecified, flags, &Shared::Callback,
                          &shared);
    if (e != paNoError) {
        error = Pa_GetErrorText(e);
        stream = nullptr;
        return false;
    }
    Pa_SetStreamFinishedCallback(stream, &Shared::Finished);
    return true;
}

// What the callback uses: it outlives the buffer while a stopped stream drains its fade-out.
struct StreamShared : RingShared {
    using RingShared::RingShared;

    int64_t RingFrame(int64_t absolute) const { return (base.load(std::memory_order_acquire) + absolute) % frames; }

    static int Callback(const void*, void* output, unsigned long count, const PaStreamCallbackTimeInfo* time,
                        PaStreamCallbackFlags, void* user)
    {
        return static_cast<StreamShared*>(user)->Sound(static_cast<uint8_t*>(output), static_cast<int>(count), time);
    }

    int Sound(uint8_t* out, int count, const PaStreamCallbackTimeInfo* time)
    {
        const int64_t from = taken.load(std::memory_order_relaxed);
        reserved.store(from + count, std::memory_order_release);
        if (time && time->outputBufferDacTime > time->currentTime && time->currentTime > 0)
            latencyFrames.store(std::llround((time->outputBufferDacTime - time->currentTime) * rate),
                                std::memory_order_relaxed);
        ForEachRun(RingFrame(from), count, [&](int done, int64_t frame, int n) {
            std::memcpy(out + static_cast<size_t>(done) * align, ring.data() + frame * align,
                        static_cast<size_t>(n) * align);
        });
        lastCallbackNs.store(SteadyClock().NowNs(), std::memory_order_relaxed);
        const bool fading = fade.load(std::memory_order_acquire);
        if (fading)
            FadeOut(out, count);
        taken.store(from + count, std::memory_order_release);
        return fading ? paComplete : paContinue;
    }

    // A linear fade over the first frames of the block, silence after it.
    void FadeOut(uint8_t* out, int count) const
    {
        const int length = std::min(count, kFadeFrames);
        for (int i = 0; i < count; ++i) {
            const float gain = i < length ? 1.0f - static_cast<float>(i + 1) / static_cast<float>(length) : 0.0f;
            uint8_t* frame = out + static_cast<size_t>(i) * align;
            for (int c = 0; c < 2; ++c) {
                if (bits == 16) {
                    int16_t v;
                    std::memcpy(&v, frame + 2 * c, 2);
                    v = static_cast<int16_t>(v * gain);
                    std::memcpy(frame + 2 * c, &v, 2);
                } else if (bits == 24) {
                    uint8_t* p = frame + 3 * c;
                    int32_t v =
                        static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                                             static_cast<uint32_t>(p[2]) << 24) >>
                        8;
                    v = static_cast<int32_t>(static_cast<float>(v) * gain);
                    p[0] = static_cast<uint8_t>(v);
                    p[1] = static_cast<uint8_t>(v >> 8);
                    p[2] = static_cast<uint8_t>(v >> 16);
                } else {
                    float v;
                    std::memcpy(&v, frame + 4 * c, 4);
                    v *= gain;
                    std::memcpy(frame + 4 * c, &v, 4);
                }
            }
        }
    }

    static void Finished(void* user)
    {
        auto* self = static_cast<StreamShared*>(user);
        // A stream that ends without being asked to is a device that went away.
        if (!self->fade.load(std::memory_order_acquire))
            self->broken.store(true, std::memory_order_release);
    }

    std::atomic<int64_t> base{0};     // ring frame of absolute frame 0
    std::atomic<int64_t> taken{0};    // frames the callback has copied
    std::atomic<int64_t> reserved{0}; // end of the frames the callback is copying now
    std::atomic<int64_t> latencyFrames{0};
    std::atomic<bool> fade{false};
};

// Streams that fade out when their buffer goes: closed once drained (or after a second), never waited for.
class Reaper {
public:
    ~Reaper() { Sweep(true); }
    void Add(PaStream* stream, std::shared_ptr<StreamShared> shared)
    {
        std::lock_guard lock(lock_);
        streams_.push_back({stream, std::move(shared), SteadyClock().NowNs()});
    }
    void Sweep(bool all)
    {
        std::lock_guard lock(lock_);
        const int64_t now = SteadyClock().NowNs();
        std::erase_if(streams_, [&](const Retired& r) {
            const bool drained = Pa_IsStreamActive(r.stream) != 1;
            if (!drained && !all && now - r.since < 1000000000)
                return false;
            if (!drained)
                Pa_AbortStream(r.stream);
            Pa_CloseStream(r.stream);
            return true;
        });
    }

private:
    struct Retired {
        PaStream* stream;
        std::shared_ptr<StreamShared> shared;
        int64_t since;
    };
    std::mutex lock_;
    std::vector<Retired> streams_;
};

class PortAudioOutput : public OutputBuffer {
public:
    PortAudioOutput(const WaveFormat& format, int bytes, Reaper& reaper)
        : shared_(std::make_shared<StreamShared>(format, bytes)), reaper_(reaper)
    {
    }
    ~PortAudioOutput() override
    {
        if (!stream_)
            return;
        if (Pa_IsStreamActive(stream_) == 1 && shared_->fade.load() && !shared_->broken.load()) {
            reaper_.Add(stream_, shared_);
        } else {
            Pa_AbortStream(stream_);
            Pa_CloseStream(stream_);
        }
        reaper_.Sweep(false);
    }

    bool Open(int device, double latency, std::string& error)
    {
        if (!OpenStereoStream(stream_, true, device, latency, paClipOff | paDitherOff, *shared_, error))
            return false;
        if (const PaStreamInfo* info = Pa_GetStreamInfo(stream_))
            shared_->latencyFrames.store(std::llround(info->outputLatency * shared_->rate), std::memory_order_relaxed);
        return true;
    }

    int Bytes() const override { return static_cast<int>(shared_->ring.size()); }

    bool GetStatus(unsigned& status) override
    {
        status = Lost() ? StatusLost : playing_ ? StatusPlaying : 0u;
        return true;
    }

    bool GetCurrentPosition(int& play, int& write) override
    {
        const int64_t taken = shared_->taken.load(std::memory_order_acquire);
        const int64_t heard =
            playing_ ? std::max(heardFloor_, taken - shared_->latencyFrames.load(std::memory_order_relaxed)) : taken;
        heardFloor_ = heard;
        play = static_cast<int>(shared_->RingFrame(heard) * shared_->align);
        write =
            static_cast<int>(shared_->RingFrame(shared_->reserved.load(std::memory_order_acquire)) * shared_->align);
        return true;
    }

    LockResult Lock(int offset, int bytes, LockedParts& parts) override
    {
        return Lost() ? LockResult::Lost : shared_->LockRing(offset, bytes, parts);
    }
    void Unlock(const LockedParts&) override {}

    bool Play() override
    {
        if (playing_)
            return true;
        // A paused stream has faded out and completed (or is still draining): it is stopped before it starts again.
        if (Pa_IsStreamStopped(stream_) == 0)
            Pa_StopStream(stream_);
        shared_->fade.store(false, std::memory_order_relaxed);
        shared_->lastCallbackNs.store(SteadyClock().NowNs(), std::memory_order_relaxed);
        if (Pa_StartStream(stream_) != paNoError)
            return false;
        playing_ = true;
        return true;
    }

    bool Stop() override
    {
        if (!playing_)
            return true;
        playing_ = false;
        shared_->fade.store(true, std::memory_order_release);
        return true;
    }

    bool SetCurrentPosition(int offset) override
    {
        if (playing_)
            return false;
        const int64_t taken = shared_->taken.load(std::memory_order_acquire);
        const int64_t frames = shared_->frames;
        // The frame the callback takes next is the frame at the offset.
        shared_->base.store(((offset / shared_->align) - taken % frames + frames) % frames, std::memory_order_release);
        heardFloor_ = taken;
        return true;
    }

    bool Restore() override
    {
        if (!Lost())
            return true;
        Pa_AbortStream(stream_);
        const bool wasPlaying = playing_;
        playing_ = false;
        shared_->broken.store(false, std::memory_order_relaxed);
        return !wasPlaying || Play();
    }

private:
    bool Lost()
    {
        if (playing_ && (Pa_IsStreamActive(stream_) < 0 || shared_->CallbacksStopped()))
            shared_->broken.store(true, std::memory_order_release);
        return shared_->broken.load(std::memory_order_acquire);
    }

    std::shared_ptr<StreamShared> shared_;
    Reaper& reaper_;
    PaStream* stream_ = nullptr;
    bool playing_ = false;
    int64_t heardFloor_ = 0;
};

// What the capture callback shares with the device thread: the callback copies each block into the ring and
// advances a 64-bit count of the frames captured, the mirror of the output's shared state.
struct CaptureShared : RingShared {
    using RingShared::RingShared;

    static int Callback(const void* input, void*, unsigned long count, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags, void* user)
    {
        static_cast<CaptureShared*>(user)->Take(static_cast<const uint8_t*>(input), static_cast<int>(count));
        return paContinue;
    }

    void Take(const uint8_t* in, int count)
    {
        const int64_t from = captured.load(std::memory_order_relaxed);
        ForEachRun(from % frames, count, [&](int done, int64_t frame, int n) {
            uint8_t* to = ring.data() + frame * align;
            // No input block (an overflow of the host) counts as silence, so the time line stays whole.
            if (in)
                std::memcpy(to, in + static_cast<size_t>(done) * align, static_cast<size_t>(n) * align);
            else
                std::memset(to, 0, static_cast<size_t>(n) * align);
        });
        lastCallbackNs.store(SteadyClock().NowNs(), std::memory_order_relaxed);
        captured.store(from + count, std::memory_order_release);
    }

    static void Finished(void* user)
    {
        auto* self = static_cast<CaptureShared*>(user);
        if (!self->stopping.load(std::memory_order_acquire))
            self->broken.store(true, std::memory_order_release);
    }

    std::atomic<int64_t> captured{0}; // frames the callback has written; those below it are readable
    std::atomic<bool> stopping{false};
};

class PortAudioInput : public InputBuffer {
public:
    PortAudioInput(const WaveFormat& format, int bytes) : shared_(std::make_unique<CaptureShared>(format, bytes)) {}
    ~PortAudioInput() override
    {
        if (!stream_)
            return;
        shared_->stopping.store(true, std::memory_order_release);
        Pa_AbortStream(stream_);
        Pa_CloseStream(stream_);
    }
    PortAudioInput(const PortAudioInput&) = delete;
    PortAudioInput& operator=(const PortAudioInput&) = delete;

    bool Open(int device, double latency, std::string& error)
    {
        return OpenStereoStream(stream_, false, device, latency, paClipOff, *shared_, error);
    }

    int Bytes() const override { return static_cast<int>(shared_->ring.size()); }

    bool GetStatus(unsigned& status) override
    {
        if (Lost())
            return false;
        status = capturing_ ? StatusCapturing : 0u;
        return true;
    }

    bool GetCurrentPosition(int& capture, int& read) override
    {
        if (Lost())
            return false;
        const int64_t captured = shared_->captured.load(std::memory_order_acquire);
        capture = read = static_cast<int>(captured % shared_->frames * shared_->align);
        return true;
    }

    LockResult Lock(int offset, int bytes, LockedParts& parts) override
    {
        return Lost() ? LockResult::Lost : shared_->LockRing(offset, bytes, parts);
    }
    void Unlock(const LockedParts&) override {}

    bool Start() override
    {
        if (capturing_)
            return true;
        if (Pa_IsStreamStopped(stream_) == 0)
            Pa_AbortStream(stream_);
        shared_->stopping.store(false, std::memory_order_release);
        shared_->lastCallbackNs.store(SteadyClock().NowNs(), std::memory_order_relaxed);
        if (Pa_StartStream(stream_) != paNoError)
            return false;
        capturing_ = true;
        return true;
    }

    // Aborts rather than stops: nothing of the input needs draining, and the caller holds its device lock.
    bool Stop() override
    {
        if (!capturing_)
            return true;
        capturing_ = false;
        shared_->stopping.store(true, std::memory_order_release);
        return Pa_AbortStream(stream_) == paNoError;
    }

private:
    // A capturing stream that ended by itself or whose callbacks stopped coming belongs to a device that went away.
    bool Lost()
    {
        if (capturing_ && (Pa_IsStreamActive(stream_) != 1 || shared_->CallbacksStopped()))
            shared_->broken.store(true, std::memory_order_release);
        return shared_->broken.load(std::memory_order_acquire);
    }

    std::unique_ptr<CaptureShared> shared_;
    PaStream* stream_ = nullptr;
    bool capturing_ = false;
};

// Counts the device objects alive: PortAudio restarts for a re-listing only while there are none, since a device
// object holds an index into PortAudio's device table.
class DeviceUse {
public:
    explicit DeviceUse(std::atomic<int>& users) : users_(users) { users_.fetch_add(1); }
    ~DeviceUse() { users_.fetch_sub(1); }
    DeviceUse(const DeviceUse&) = delete;
    DeviceUse& operator=(const DeviceUse&) = delete;

private:
    std::atomic<int>& users_;
};

OutputCaps CapsOf(int index, bool output)
{
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
    OutputCaps caps;
    caps.certified = true;
    caps.maxRate = info ? static_cast<int>(info->defaultSampleRate) : 0;
    for (int rate : {192000, 96000, 48000, 44100}) {
        const double latency = info ? (output ? info->defaultLowOutputLatency : info->defaultHighInputLatency) : 0.05;
        PaStreamParameters p{index, 2, paInt16, latency, nullptr};
        const PaError e = output ? Pa_IsFormatSupported(nullptr, &p, rate) : Pa_IsFormatSupported(&p, nullptr, rate);
        if (e == paFormatIsSupported) {
            caps.maxRate = std::max(caps.maxRate, rate);
            break;
        }
    }
    return caps;
}

class PortAudioOutputDevice : public OutputDevice {
public:
    PortAudioOutputDevice(int index, Reaper& reaper, std::atomic<int>& users)
        : index_(index), reaper_(reaper), use_(users)
    {
    }
    OutputCaps Caps() override { return CapsOf(index_, true); }
    std::unique_ptr<OutputBuffer> CreateBuffer(const WaveFormat& format, int bytes, std::string& error) override
    {
        reaper_.Sweep(false);
        const PaDeviceInfo* info = Pa_GetDeviceInfo(index_);
        if (!info) {
            error = "the device is gone";
            return nullptr;
        }
        auto buffer = std::make_unique<PortAudioOutput>(format, bytes, reaper_);
        if (!buffer->Open(index_, info->defaultLowOutputLatency, error))
            return nullptr;
        return buffer;
    }

private:
    int index_;
    Reaper& reaper_;
    DeviceUse use_;
};

class PortAudioInputDevice : public InputDevice {
public:
    PortAudioInputDevice(int index, std::atomic<int>& users) : index_(index), use_(users) {}
    OutputCaps Caps() override { return CapsOf(index_, false); }
    // The high latency: a recording gains nothing from small blocks, and larger ones survive a busy machine.
    std::unique_ptr<InputBuffer> CreateBuffer(const WaveFormat& format, int bytes, std::string& error) override
    {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(index_);
        if (!info) {
            error = "the device is gone";
            return nullptr;
        }
        if (bytes < format.blockAlign || format.blockAlign == 0) {
            error = "buffer too small";
            return nullptr;
        }
        auto buffer = std::make_unique<PortAudioInput>(format, bytes);
        if (!buffer->Open(index_, info->defaultHighInputLatency, error))
            return nullptr;
        return buffer;
    }

private:
    int index_;
    DeviceUse use_;
};

class PortAudioBackend : public AudioBackend {
public:
    ~PortAudioBackend() override
    {
        reaper_.reset();
        if (initialised_)
            Pa_Terminate();
    }
    const char* Name() const override { return "PortAudio"; }
    std::vector<DeviceEntry> Outputs() override { return List(true); }
    std::vector<DeviceEntry> Inputs() override { return List(false); }

    std::unique_ptr<OutputDevice> OpenOutput(const DeviceId& id, std::string& error) override
    {
        std::lock_guard held(lock_);
        const int index = Find(id, true);
        if (index < 0) {
            error = "no such output device";
            return nullptr;
        }
        return std::make_unique<PortAudioOutputDevice>(index, *reaper_, users_);
    }

    std::unique_ptr<InputDevice> OpenInput(const DeviceId& id, std::string& error) override
    {
        std::lock_guard held(lock_);
        const int index = Find(id, false);
        if (index < 0) {
            error = "no such input device";
            return nullptr;
        }
        return std::make_unique<PortAudioInputDevice>(index, users_);
    }

    bool DefaultDevice(bool output, DeviceId& id) override
    {
        std::lock_guard held(lock_);
        if (!initialised_)
            return false;
        const int index = output ? Pa_GetDefaultOutputDevice() : Pa_GetDefaultInputDevice();
        if (index == paNoDevice)
            return false;
        id = IdOf(index);
        return true;
    }

    // PortAudio reads the system's devices only when it starts.
    void Rescan() override
    {
        std::lock_guard held(lock_);
        if (users_.load() > 0)
            return;
        reaper_->Sweep(true);
        if (initialised_)
            Pa_Terminate();
        initialised_ = Pa_Initialize() == paNoError;
    }

private:
    std::vector<DeviceEntry> List(bool output)
    {
        std::lock_guard held(lock_);
        std::vector<DeviceEntry> list;
        if (!initialised_)
            return list;
        const int fallback = output ? Pa_GetDefaultOutputDevice() : Pa_GetDefaultInputDevice();
        if (fallback == paNoDevice)
            return list;
        list.push_back({DeviceId{}, "", "PortAudio"});
        for (int i = 0, n = Pa_GetDeviceCount(); i < n; ++i) {
            const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
            if (!info || (output ? info->maxOutputChannels : info->maxInputChannels) < 1)
                continue;
            const PaHostApiInfo* api = Pa_GetHostApiInfo(info->hostApi);
            list.push_back({IdOf(i), info->name, api ? api->name : "PortAudio"});
        }
        return list;
    }

    // Under the lock.
    int Find(const DeviceId& id, bool output)
    {
        if (!initialised_)
            return -1;
        if (id == DeviceId{})
            return output ? Pa_GetDefaultOutputDevice() : Pa_GetDefaultInputDevice();
        for (int i = 0, n = Pa_GetDeviceCount(); i < n; ++i) {
            const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
            if (info && (output ? info->maxOutputChannels : info->maxInputChannels) > 0 && IdOf(i) == id)
                return i;
        }
        return -1;
    }

    std::mutex lock_; // enumeration and opening against a restart
    bool initialised_ = true;
    std::atomic<int> users_{0};
    std::unique_ptr<Reaper> reaper_ = std::make_unique<Reaper>();
};

} // namespace

std::unique_ptr<AudioBackend> MakePortAudioBackend()
{
    if (!PortAudioAvailable() || Pa_Initialize() != paNoError)
        return nullptr;
    return std::make_unique<PortAudioBackend>();
}

} // namespace SxAudio
