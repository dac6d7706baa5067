/*
 * Runs audio buffers without hardware, moving them only when a call arrives. Calls that need the
 * current position take the state's mutex and let Advance catch up with the clock: the newest
 * output consumes its ring, the loopback line receives those frames or silence, and then the
 * inputs capture. That order matters, since an input reads only slots that are already final.
 * Positions are computed from a start time rather than summed call by call, so irregular polling
 * causes no drift. The backend, its devices and their buffers share one state, which lives until
 * the last of them goes.
 */
#include "platform/audio/ClockedAudio.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace SxAudio {

namespace {

constexpr int64_t kNsPerSecond = 1000000000;
constexpr int64_t kLineSeconds = 4; // the line keeps this much beyond the delay

// floor(ns x rate / 1e9) without overflow, also for negative times.
int64_t FramesAt(int64_t ns, int rate)
{
    // In 64 bits the product would overflow after about 53 hours at 48000 Hz, hence the wider
    // type.
    const __int128 product = static_cast<__int128>(ns) * rate;
    __int128 q = product / kNsPerSecond;
    // Division truncates toward zero, so a negative remainder needs one step down: -1 ns at 48000
    // Hz gives q = 0 with a remainder of -48000, and the result is -1.
    if (product % kNsPerSecond < 0)
        --q;
    return static_cast<int64_t>(q);
}

DeviceId ClockedId(uint8_t kind)
{
    DeviceId id;
    id.bytes[0] = 'S';
    id.bytes[1] = 'X';
    id.bytes[15] = kind;
    return id;
}

// The one device of each direction.
DeviceId OwnId(bool output, bool loopback)
{
    // Null output 1, loopback output 2, null input 3, loopback input 4: the last byte alone tells
    // the four apart.
    return ClockedId(output ? (loopback ? 2 : 1) : (loopback ? 4 : 3));
}

class ClockedOutput;
class ClockedInput;

} // namespace

// The state behind one backend, guarded by its lock. Its methods do not lock: the caller must
// already hold the mutex, which is not recursive.
struct ClockedState {
    ClockedState(AudioClock& clock, ClockedOptions options) : clock(clock), options(options) {}

    // Held by reference, so the clock must outlive the backend and also every device and buffer
    // that still shares this state.
    AudioClock& clock;
    ClockedOptions options;
    std::mutex lock;
    bool disconnected = false;
    std::vector<int> refusedBits;
    ClockedOutput* output = nullptr; // the buffer that feeds the line: the newest one
    // Not owned: an input adds itself in its constructor and removes itself in its destructor,
    // both under the lock.
    std::vector<ClockedInput*> inputs;
    int64_t consumed = 0; // frames the line's output consumed
    int64_t lastPlayNs = -1;

    // The loopback line: the output's bytes by slot, one slot per frame of the output's rate since the epoch.
    std::vector<uint8_t> line;
    int lineRate = 0;
    int lineAlign = 0;
    int64_t lineSlots = 0;
    int64_t epochNs = 0;
    int64_t lineWritten = 0; // slots before this one are final

    // Negative for a time before the epoch; Capture relies on that to recognise frames older than
    // the line.
    int64_t SlotAt(int64_t ns) const { return FramesAt(ns - epochNs, lineRate); }
    void ResetLine(int rate, int align);
    void WriteSlot(int64_t slot, const uint8_t* bytes);
    void ZeroLineTo(int64_t slot);
    // Brings every buffer up to the clock: the output consumes, the line fills, the inputs capture.
    void Advance();
};

namespace {

// What both clocked buffers hold: the shared state, a ring of whole frames of the buffer's format, and the state's
// lock while the ring is locked.
class ClockedRing {
protected:
    // The division drops a partial frame at the end: 1000 bytes of 6-byte frames give 166 frames
    // and a ring of 996 bytes. Needs a nonzero blockAlign and room for at least one frame, which
    // Accepts checks beforehand.
    ClockedRing(std::shared_ptr<ClockedState> state, const WaveFormat& format, int bytes)
        : state_(std::move(state)), align_(format.blockAlign), rate_(static_cast<int>(format.samplesPerSec)),
          frames_(bytes / format.blockAlign), ring_(static_cast<size_t>(frames_) * align_)
    {
    }

    int RingBytes() const { return static_cast<int>(ring_.size()); }

    // Brings the state up to the clock and locks [offset, offset + bytes) of the ring; the state's lock is kept
    // until UnlockRing, so the clock does not move under the caller.
    LockResult LockRing(int offset, int bytes, LockedParts& parts)
    {
        std::unique_lock lock(state_->lock);
        if (state_->disconnected)
            return LockResult::Lost;
        // Frames already due must reach the line before the caller gets the ring, or new data
        // could replace bytes that count as played.
        state_->Advance();
        if (!SplitRing(ring_.data(), RingBytes(), offset, bytes, parts))
            return LockResult::Failed;
        // Only success passes the lock on to the member; the earlier returns release it with the
        // local variable. Until UnlockRing, the same thread must make no other call that takes
        // this mutex.
        held_ = std::move(lock);
        return LockResult::Ok;
    }

    void UnlockRing()
    {
        // Calling unlock on a lock that is not owned throws, so an Unlock after a failed Lock has
        // to do nothing.
        if (held_.owns_lock())
            held_.unlock();
    }

    std::shared_ptr<ClockedState> state_;
    const int align_;
    const int rate_;
    const int frames_;
    std::vector<uint8_t> ring_;
    // Declared after state_ and so destroyed before it: the mutex it refers to still exists at
    // that point.
    std::unique_lock<std::mutex> held_;
};

class ClockedOutput : public OutputBuffer, private ClockedRing {
public:
    ClockedOutput(std::shared_ptr<ClockedState> state, const WaveFormat& format, int bytes)
        : ClockedRing(std::move(state), format, bytes)
    {
        std::lock_guard lock(state_->lock);
        // The new buffer takes over the line, which restarts empty in this buffer's format with a
        // new epoch. An older buffer does not get the line back when this one goes.
        state_->output = this;
        state_->consumed = 0;
        state_->ResetLine(rate_, align_);
    }
    ~ClockedOutput() override
    {
        std::lock_guard lock(state_->lock);
        // Hands over what was played up to now while the ring still exists, so a delayed loopback
        // input can hear it after the buffer is gone.
        state_->Advance();
        if (state_->output == this)
            state_->output = nullptr;
    }

    int Bytes() const override { return RingBytes(); }

    bool GetStatus(unsigned& status) override
    {
        std::lock_guard lock(state_->lock);
        state_->Advance();
        // Loss is reported through the status while the call itself succeeds; the input's
        // GetStatus returns false instead.
        status = state_->disconnected ? StatusLost : (playing_ ? StatusPlaying : 0u);
        return true;
    }

    bool GetCurrentPosition(int& play, int& write) override
    {
        std::lock_guard lock(state_->lock);
        if (state_->disconnected)
            return false;
        state_->Advance();
        // Both cursors are equal because a frame counts as played the moment it is consumed; there
        // is no device latency to model.
        play = write = static_cast<int>(RingFrame() * align_);
        return true;
    }

    LockResult Lock(int offset, int bytes, LockedParts& parts) override { return LockRing(offset, bytes, parts); }
    void Unlock(const LockedParts&) override { UnlockRing(); }

    bool Play() override
    {
        std::lock_guard lock(state_->lock);
        if (state_->disconnected)
            return false;
        state_->Advance();
        // Play on a running buffer changes nothing: a new grid would drop the fraction of a frame
        // already elapsed and move lastPlayNs.
        if (!playing_) {
            StartGrid(state_->clock.NowNs());
            playing_ = true;
            state_->lastPlayNs = startNs_;
        }
        return true;
    }

    bool Stop() override
    {
        std::lock_guard lock(state_->lock);
        state_->Advance();
        // Folds the progress into base_ before done_ is cleared, since RingFrame reads both. A
        // later Play resumes at this frame.
        base_ = RingFrame();
        done_ = 0;
        playing_ = false;
        return !state_->disconnected;
    }

    bool SetCurrentPosition(int offset) override
    {
        std::lock_guard lock(state_->lock);
        if (state_->disconnected)
            return false;
        state_->Advance();
        base_ = std::clamp(offset / align_, 0, frames_ - 1);
        if (playing_)
            StartGrid(state_->clock.NowNs());
        else
            done_ = 0;
        return true;
    }

    bool Restore() override
    {
        std::lock_guard lock(state_->lock);
        return !state_->disconnected;
    }

    // ---- called by the state under its lock ----

    // Consumes up to the clock; hands the consumed frames to the line when this buffer feeds it.
    void Consume()
    {
        if (!playing_)
            return;
        // 10 ms after the start at 48000 Hz, 480 frames are due. The partial frame is not lost, as
        // the next call counts from the same start again.
        const int64_t due = FramesAt(state_->clock.NowNs() - startNs_, rate_);
        if (due <= done_)
            return;
        const bool feeds = state_->output == this;
        if (feeds) {
            // The grid's start and the frames consumed before it are floored separately, which can
            // leave a slot open between them; it becomes silence.
            state_->ZeroLineTo(slot0_ + done_);
            // Frames older than the line's length would be overwritten again at once.
            const int64_t first = std::max(done_, due - state_->lineSlots);
            // Moves the line's end past the skipped frames. Without a loopback lineSlots is 0, so
            // first equals due, nothing is copied and only lineWritten advances.
            state_->ZeroLineTo(slot0_ + first);
            // When the writer falls behind, the modulo plays the ring's old content again, as a
            // looping buffer does.
            for (int64_t f = first; f < due; ++f)
                state_->WriteSlot(slot0_ + f, ring_.data() + ((base_ + f) % frames_) * align_);
            state_->consumed += due - done_;
        }
        done_ = due;
    }

    bool Playing() const { return playing_; }

private:
    int64_t RingFrame() const { return (base_ + done_) % frames_; }
    void StartGrid(int64_t now)
    {
        base_ = RingFrame();
        done_ = 0;
        startNs_ = now;
        // The maximum keeps a new grid from rewriting slots that are already final.
        slot0_ = std::max(state_->SlotAt(now), state_->lineWritten);
    }

    bool playing_ = false;
    int64_t base_ = 0;    // ring frame at the start of the current grid
    int64_t done_ = 0;    // frames consumed on the current grid
    int64_t startNs_ = 0; // clock time of the grid's start
    int64_t slot0_ = 0;   // line slot of the grid's first frame
};

class ClockedInput : public InputBuffer, private ClockedRing {
public:
    ClockedInput(std::shared_ptr<ClockedState> state, const WaveFormat& format, int bytes)
        : ClockedRing(std::move(state), format, bytes)
    {
        std::lock_guard lock(state_->lock);
        state_->inputs.push_back(this);
    }
    ~ClockedInput() override
    {
        std::lock_guard lock(state_->lock);
        std::erase(state_->inputs, this);
    }

    int Bytes() const override { return RingBytes(); }

    bool GetStatus(unsigned& status) override
    {
        std::lock_guard lock(state_->lock);
        state_->Advance();
        status = capturing_ && !state_->disconnected ? StatusCapturing : 0u;
        return !state_->disconnected;
    }

    bool GetCurrentPosition(int& capture, int& read) override
    {
        std::lock_guard lock(state_->lock);
        if (state_->disconnected)
            return false;
        state_->Advance();
        capture = read = static_cast<int>((captured_ % frames_) * align_);
        return true;
    }

    LockResult Lock(int offset, int bytes, LockedParts& parts) override { return LockRing(offset, bytes, parts); }
    void Unlock(const LockedParts&) override { UnlockRing(); }

    bool Start() override
    {
        std::lock_guard lock(state_->lock);
        if (state_->disconnected)
            return false;
        // Each start after a stop begins again at ring offset 0 and generator frame 0; a second
        // Start while capturing keeps the running count.
        if (!capturing_) {
            capturing_ = true;
            startNs_ = state_->clock.NowNs();
            captured_ = 0;
        }
        return true;
    }

    bool Stop() override
    {
        std::lock_guard lock(state_->lock);
        // Captures up to the moment of the stop first; afterwards captured_ stays, so the cursor
        // can still be read.
        state_->Advance();
        capturing_ = false;
        return true;
    }

    // Captures up to the clock; called by the state under its lock after the line was brought up to date.
    void Capture()
    {
        if (!capturing_)
            return;
        const int64_t due = FramesAt(state_->clock.NowNs() - startNs_, rate_);
        // After a long gap only the newest ring's worth is written, as older frames would be
        // overwritten in the same loop.
        const int64_t first = std::max(captured_, due - frames_);
        const bool hears = state_->options.loopback && state_->lineRate == rate_ && state_->lineAlign == align_;
        // Computed on each call because a new output moves the epoch. At 48000 Hz with a 20 ms
        // delay, an input started 100 ms after the epoch gets slot 3840, the one for 80 ms.
        const int64_t slot0 = hears ? state_->SlotAt(startNs_ - state_->options.delayNs) : 0;
        const bool generates = !state_->options.loopback && state_->options.generator != nullptr;
        for (int64_t j = first; j < due; ++j) {
            uint8_t* to = ring_.data() + (j % frames_) * align_;
            const int64_t slot = slot0 + j;
            // Slots before the epoch, not yet final or already overwritten are heard as silence.
            // With a 500 ms delay at 48000 Hz, an input started at the epoch begins at slot -24000
            // and captures 24000 silent frames first.
            if (hears && slot >= 0 && slot < state_->lineWritten && slot >= state_->lineWritten - state_->lineSlots)
                std::memcpy(to, state_->line.data() + (slot % state_->lineSlots) * align_, align_);
            else if (generates)
                state_->options.generator(j, to, align_);
            else
                std::memset(to, 0, align_);
        }
        captured_ = std::max(captured_, due);
    }

private:
    bool capturing_ = false;
    int64_t startNs_ = 0;
    int64_t captured_ = 0;
};

} // namespace

void ClockedState::ResetLine(int rate, int align)
{
    lineRate = rate;
    lineAlign = align;
    epochNs = clock.NowNs();
    lineWritten = 0;
    // The extra second covers the fraction that the division drops: a delay of 1.5 s at 48000 Hz
    // gives (4 + 1 + 1) x 48000 = 288000 slots.
    lineSlots = options.loopback ? (kLineSeconds + options.delayNs / kNsPerSecond + 1) * rate : 0;
    line.assign(static_cast<size_t>(lineSlots) * align, 0);
}

void ClockedState::WriteSlot(int64_t slot, const uint8_t* bytes)
{
    // The null device keeps no line, and the modulo below would divide by zero; lineWritten still
    // advances.
    if (lineSlots > 0)
        std::memcpy(line.data() + (slot % lineSlots) * lineAlign, bytes, lineAlign);
    lineWritten = slot + 1;
}

void ClockedState::ZeroLineTo(int64_t slot)
{
    if (slot <= lineWritten)
        return;
    if (lineSlots > 0) {
        // However long the silence was, at most one line length needs clearing.
        for (int64_t s = std::max(lineWritten, slot - lineSlots); s < slot; ++s)
            std::memset(line.data() + (s % lineSlots) * lineAlign, 0, lineAlign);
    }
    lineWritten = slot;
}

void ClockedState::Advance()
{
    if (output)
        output->Consume();
    // While an output plays, Consume alone moves the line. Otherwise time passes as silence, also
    // after the output was destroyed; lineRate stays 0 until the first output exists.
    if (lineRate > 0 && !(output && output->Playing()))
        ZeroLineTo(SlotAt(clock.NowNs()));
    for (ClockedInput* input : inputs)
        input->Capture();
}

namespace {

class ClockedOutputDevice : public OutputDevice {
public:
    explicit ClockedOutputDevice(std::shared_ptr<ClockedState> state) : state_(std::move(state)) {}
    OutputCaps Caps() override { return {true, state_->options.emulated, state_->options.maxRate}; }
    std::unique_ptr<OutputBuffer> CreateBuffer(const WaveFormat& format, int bytes, std::string& error) override
    {
        if (!Accepts(*state_, format, bytes, error))
            return nullptr;
        return std::make_unique<ClockedOutput>(state_, format, bytes);
    }

    // Used by both directions. It releases the lock on return, which it must, because the buffer's
    // constructor then takes the same mutex.
    static bool Accepts(ClockedState& state, const WaveFormat& format, int bytes, std::string& error)
    {
        std::lock_guard lock(state.lock);
        if (state.disconnected) {
            error = "the device is gone";
            return false;
        }
        const int bits = format.bitsPerSample;
        // A zero blockAlign is refused here because the ring divides by it. Refused sample sizes
        // affect new buffers only.
        if ((bits != 16 && bits != 24 && bits != 32) || format.channels != 2 || format.blockAlign == 0 ||
            static_cast<int>(format.samplesPerSec) > state.options.maxRate || format.samplesPerSec < 1 ||
            std::find(state.refusedBits.begin(), state.refusedBits.end(), bits) != state.refusedBits.end()) {
            error = "format not supported: " + std::to_string(format.samplesPerSec) + " Hz, " + std::to_string(bits) +
                    " bits";
            return false;
        }
        // At least one whole frame, since cursors are taken modulo the frame count.
        if (bytes < format.blockAlign) {
            error = "buffer too small";
            return false;
        }
        return true;
    }

private:
    std::shared_ptr<ClockedState> state_;
};

class ClockedInputDevice : public InputDevice {
public:
    explicit ClockedInputDevice(std::shared_ptr<ClockedState> state) : state_(std::move(state)) {}
    OutputCaps Caps() override { return {true, state_->options.emulated, state_->options.maxRate}; }
    std::unique_ptr<InputBuffer> CreateBuffer(const WaveFormat& format, int bytes, std::string& error) override
    {
        if (!ClockedOutputDevice::Accepts(*state_, format, bytes, error))
            return nullptr;
        return std::make_unique<ClockedInput>(state_, format, bytes);
    }

private:
    std::shared_ptr<ClockedState> state_;
};

} // namespace

ClockedBackend::ClockedBackend(AudioClock& clock, ClockedOptions options)
    : state_(std::make_shared<ClockedState>(clock, options))
{
}

ClockedBackend::~ClockedBackend() = default;

const char* ClockedBackend::Name() const
{
    // Read without the lock: nothing changes the options after construction.
    return state_->options.loopback ? "loopback" : "null";
}

std::vector<DeviceEntry> ClockedBackend::Outputs()
{
    const bool loop = state_->options.loopback;
    // Both entries lead to the same device, because OpenOutput ignores the id.
    return {{DeviceId{}, "", "sonatrix"},
            {OwnId(true, loop), loop ? kLoopbackOutputName : kNullOutputName, "sonatrix"}};
}

std::vector<DeviceEntry> ClockedBackend::Inputs()
{
    const bool loop = state_->options.loopback;
    return {{DeviceId{}, "", "sonatrix"}, {OwnId(false, loop), loop ? kLoopbackInputName : kNullInputName, "sonatrix"}};
}

bool ClockedBackend::DefaultDevice(bool output, DeviceId& id)
{
    id = OwnId(output, state_->options.loopback);
    return true;
}

std::unique_ptr<OutputDevice> ClockedBackend::OpenOutput(const DeviceId&, std::string& error)
{
    std::lock_guard lock(state_->lock);
    if (state_->disconnected) {
        error = "the device is gone";
        return nullptr;
    }
    return std::make_unique<ClockedOutputDevice>(state_);
}

std::unique_ptr<InputDevice> ClockedBackend::OpenInput(const DeviceId&, std::string& error)
{
    std::lock_guard lock(state_->lock);
    if (state_->disconnected) {
        error = "the device is gone";
        return nullptr;
    }
    return std::make_unique<ClockedInputDevice>(state_);
}

void ClockedBackend::Disconnect()
{
    std::lock_guard lock(state_->lock);
    // Frames due before the loss still count as consumed; the flag set next is never cleared.
    state_->Advance();
    state_->disconnected = true;
}

void ClockedBackend::RefuseBits(int bits)
{
    std::lock_guard lock(state_->lock);
    state_->refusedBits.push_back(bits);
}

int64_t ClockedBackend::FramesConsumed()
{
    std::lock_guard lock(state_->lock);
    state_->Advance();
    return state_->consumed;
}

int64_t ClockedBackend::LastPlayNs()
{
    std::lock_guard lock(state_->lock);
    return state_->lastPlayNs;
}

} // namespace SxAudio
