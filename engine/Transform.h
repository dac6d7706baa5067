// The basic processing stages: side flags, the work buffer, two-source stages, channel combination and
// conversion, channel replacement, reversal within a block, gain, balance and mixing.
//
// Every stage works in place in its caller's buffer. A negative count from a source is a status report:
// each stage hands it on at once, untouched, and the chain turns it into an exception.
#pragma once

#include "engine/Holders.h"
#include "sdk/Sfx.h"

#include <atomic>
#include <cstdint>

// Side flags from the channel mask: left when mask bit 0 is set, right when mask bit 1 is set and the
// stream has two channels.
class TransformLeftRight : public virtual Sfx::Transform {
public:
    // Takes the source as the base does, never refuses it, then recomputes the flags.
    bool SetSource(Sfx::Transform* from) override;
    // For a stage embedded in an effect that has no source of its own.
    void SetChannels(int channelMask, int channelCount);
    void UpdateChannels();

    uint8_t leftFlag = 1;
    uint8_t rightFlag = 1;
};

// A zero-filled work buffer of one stereo block (16384 floats). Its memory is taken from the block pool of memory
// storages as scratch memory (small pages) and given back there: a chain's stages make and drop such buffers on every
// run, and through the allocator their pages would go back to the system and be faulted in again each time. Throws
// status 7 (no memory) when none can be had.
class TransformBuffer {
public:
    TransformBuffer();
    ~TransformBuffer();
    TransformBuffer(const TransformBuffer&) = delete;
    TransformBuffer& operator=(const TransformBuffer&) = delete;

    float* const items;
    static constexpr int32_t count = Sfx::BlockFloats;
};

// A stage's zero-filled working memory of `count` floats, taken from the block pool as scratch memory like a work
// buffer's (in a block of the power of two that holds it) and given back there: a stage made again for the next
// file or run finds its pages there, where the allocator would give them back to the system and fault them in again.
// Throws status 7 (no memory) when none can be had.
class ScratchFloats {
public:
    explicit ScratchFloats(int32_t count);
    ~ScratchFloats();
    ScratchFloats(const ScratchFloats&) = delete;
    ScratchFloats& operator=(const ScratchFloats&) = delete;

    float* const items;
    const int32_t count;
};

// A stage with a second source (a reader over a range of a document), owned and released by the stage.
class Transform2 : public TransformLeftRight {
public:
    explicit Transform2(Sfx::Transform* secondSource);
    ~Transform2() override;
    Transform2(const Transform2&) = delete;
    Transform2& operator=(const Transform2&) = delete;

    // Rewinds the source, then the second source.
    void Rewind() override;

    Sfx::Transform* second;
    TransformBuffer work;
};

// Computes each output channel of a stereo stream from the input pair (L, R):
// 0 L, 1 R, 2 (L+R)/2, 3 L+R, 4 L-R, 5 R-L, 6 -L, 7 -R, 8 signed geometric mean; any other keeps the input.
class TransformChannelCombine : public virtual Sfx::Transform {
public:
    TransformChannelCombine(int leftOperation, int rightOperation);

    int Read(float* frames, int count) override;

    int leftOperation;
    int rightOperation;

protected:
    void Combine(float* frames, int count) const;
};

// Stereo to mono by one combine operation (2 averages the sides).
class TransformToMono : public TransformChannelCombine {
public:
    explicit TransformToMono(int operation);

    bool SetSource(Sfx::Transform* from) override;
    int Read(float* frames, int count) override;
};

// Mono to stereo: each sample on both sides.
class TransformToStereo : public virtual Sfx::Transform {
public:
    bool SetSource(Sfx::Transform* from) override;
    int Read(float* frames, int count) override;
};

// Replaces one channel (the right one when the mask is 2, else the left) by the second source's samples;
// where the second source has ended the channel becomes silent.
class TransformReplaceChannel : public Transform2 {
public:
    explicit TransformReplaceChannel(Sfx::Transform* secondSource);

    int Read(float* frames, int count) override;
};

// Appended last when only one channel of a stereo selection is processed: the channel the selection did
// not choose comes back from the unprocessed sound.
class TransformReplaceUnusedChannel : public TransformReplaceChannel {
public:
    explicit TransformReplaceUnusedChannel(Sfx::Transform* secondSource);

    bool SetSource(Sfx::Transform* from) override;
};

// Reverses the order within each block (frames, or one channel's samples). Without a source it reverses
// the frames already in the caller's buffer; reversing a whole sound is up to the owner.
class TransformReverse : public TransformLeftRight {
public:
    int Read(float* frames, int count) override;
};

// A stage that can show the frames its next Read would deliver where they already lie in memory: a stage after it
// that computes its output from them reads them there instead of having them copied into its buffer first.
class FrameView {
public:
    // The next frames (at most count, at least 1) where they lie, taken as if read: the stage moves on past them.
    // Null, and nothing taken, where they lie nowhere to be shown; Read delivers them then. The frames stay there
    // until the stage's next call.
    virtual const float* View(int count, int& frames) = 0;

protected:
    ~FrameView() = default;
};

// A stage that can deliver its next frames with stores that go past the processor's caches, for a caller whose
// memory nothing reads soon (the bulk of a long result made in a storage's own memory): such a store spares the trip
// that first brings each line of the memory into the caches, and leaves the caches to the stage's source. The
// frames, the answer and the stage's state afterwards are Read's, bit for bit; the stores are complete when the call
// returns, as Read's are.
class UncachedRead {
public:
    virtual int ReadUncached(float* frames, int count) = 0;

protected:
    ~UncachedRead() = default;
};

// Gain per side; the owner writes the gains directly. Reads a source that is a FrameView through its views.
class TransformVolume : public virtual Sfx::Transform {
public:
    int Read(float* frames, int count) override;
    // Read for an owner that is an UncachedRead: past the caches where the gain reads its source through views
    // (frames its source reads into `frames` are in the caches already).
    int ReadUncached(float* frames, int count);

    float leftGain = 1.0f;
    float rightGain = 1.0f;

protected:
    // count frames from `from` into `to`, which is `from` itself or memory apart from it; past the caches when
    // `uncached` and they are apart.
    void Apply(const float* from, float* to, int count, bool uncached = false) const;

private:
    int ReadFrames(float* frames, int count, bool uncached);
};

// Gain and balance (-1 full left .. +1 full right); the owner writes both before the first Read.
class TransformBalance : public TransformVolume {
public:
    int Read(float* frames, int count) override;

    float balance = 0.0f;
};

// Mixes its source (the sound mixed in) into its second source (the target range), times the volume.
// The target's channel selection decides which channels receive the mix. A playing preview follows its dialog's
// volume control: the main thread stores the volume while the playback thread reads it, so it is atomic.
class TransformMix : public Transform2 {
public:
    TransformMix(Sfx::Transform* secondSource, double volume);

    // Refuses a source whose channel count differs from the target's.
    bool SetSource(Sfx::Transform* from) override;
    int Read(float* frames, int count) override;
    long double Position() override;

    std::atomic<float> volume;
};
