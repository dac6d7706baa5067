// Regions: reference-counted spans of interleaved float frames (mono, or left then right for stereo).
// Storages hold samples, silence holds none, and the views present a range, one channel or a mono/stereo
// conversion of another region without copying anything until they are read.
#pragma once

#include "engine/Holders.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

class Region;

// An owning handle on one reference of a region. How a handle comes by its reference is always
// spelled out: Adopt takes over a reference the caller already holds (a region just created, or one
// handed over), Retain adds a reference of its own. Copying a handle adds a reference; moving one
// hands it over; destroying one drops it.
template <class T> class Ref {
public:
    Ref() noexcept = default;
    Ref(std::nullptr_t) noexcept {}

    [[nodiscard]] static Ref Adopt(T* region) noexcept
    {
        Ref ref;
        ref.region_ = region;
        return ref;
    }
    [[nodiscard]] static Ref Retain(T* region) noexcept
    {
        if (region)
            region->AddReference();
        return Adopt(region);
    }

    Ref(const Ref& other) noexcept : region_(other.region_)
    {
        if (region_)
            region_->AddReference();
    }
    Ref(Ref&& other) noexcept : region_(std::exchange(other.region_, nullptr)) {}
    template <class U>
    requires std::is_convertible_v<U*, T*> Ref(const Ref<U>& other)
    noexcept : region_(other.Get())
    {
        if (region_)
            region_->AddReference();
    }
    template <class U>
    requires std::is_convertible_v<U*, T*> Ref(Ref<U>&& other)
    noexcept : region_(other.Detach()) {}
    ~Ref() { Reset(); }

    Ref& operator=(Ref other) noexcept
    {
        std::swap(region_, other.region_);
        return *this;
    }

    T* Get() const noexcept { return region_; }
    T* operator->() const noexcept { return region_; }
    T& operator*() const noexcept { return *region_; }
    explicit operator bool() const noexcept { return region_ != nullptr; }

    // Gives the reference to the caller, who from now on is responsible for dropping it.
    [[nodiscard]] T* Detach() noexcept { return std::exchange(region_, nullptr); }

    void Reset() noexcept
    {
        if (T* region = std::exchange(region_, nullptr))
            region->DropReference();
    }

private:
    T* region_ = nullptr;
};

using RegionRef = Ref<Region>;

// The scratch buffer of the converting views: 8192 floats, one stereo block.
class RegionBuffer : public Heap<float> {
public:
    static constexpr int kFloats = 8192;
    RegionBuffer() : Heap<float>(kFloats) {}
};

// Creates a region; the handle adopts the creator's first reference.
template <class T, class... Args> [[nodiscard]] Ref<T> MakeRegion(Args&&... args)
{
    return Ref<T>::Adopt(new T(std::forward<Args>(args)...));
}

class Region {
public:
    Region(const Region&) = delete;
    Region& operator=(const Region&) = delete;

    // left = SubRegion(0, at), right = SubRegion(at, length - at).
    virtual void Split(int64_t at, RegionRef& left, RegionRef& right);
    virtual RegionRef SubRegion(int64_t offset, int64_t length) = 0;
    // Channel 0 (left) or 1 (right) of a stereo region, as mono.
    virtual RegionRef ChannelRegion(int channel, int64_t offset, int64_t length) = 0;
    // A stereo region carrying that channel on both sides.
    virtual RegionRef ChannelAsStereo(int channel, int64_t offset, int64_t length) = 0;
    virtual RegionRef AsStereo(int64_t offset, int64_t length) = 0;
    // (left + right) * 0.5 for stereo regions.
    virtual RegionRef AsMono(int64_t offset, int64_t length) = 0;
    // Delivers at most count frames from position on; fewer at the end, none outside the region.
    virtual int Read(float* frames, int64_t position, int count) = 0;
    // The frames Read would deliver from position on, where the region holds them as they read in memory of its
    // own: a pointer to them, `frames` set to how many lie there in a row (at most count, at least 1). Null, and
    // `frames` 0, for a region that converts or keeps its frames elsewhere, and outside the region. The frames stay
    // there as long as the region holds them; a chain reads them without copying them first.
    virtual const float* View(int64_t position, int count, int& frames);
    // Silence and the views ignore writes.
    virtual void Write(const float* frames, int64_t position, int count);

    // Acquire load: a reader that sees a length also sees the frames written below it.
    int64_t Length() const noexcept { return length_.load(std::memory_order_acquire); }
    int Channels() const noexcept { return channels_; }
    int32_t References() const noexcept { return references_.load(std::memory_order_relaxed); }

    void AddReference() noexcept { references_.fetch_add(1, std::memory_order_relaxed); }
    // Dropping the last reference deletes the region.
    void DropReference() noexcept
    {
        if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

protected:
    // The creator holds the first reference.
    Region(int64_t length, int channels) noexcept : length_(length), channels_(channels) {}
    virtual ~Region() = default;

    // The count of a read of count frames at position, cut to what the region holds (never below 0).
    int ClipCount(int64_t position, int count) const noexcept;
    // Stores a new length after the frames below it are in place (release ordering).
    void PublishLength(int64_t length) noexcept { length_.store(length, std::memory_order_release); }

private:
    std::atomic<int32_t> references_{1};
    std::atomic<int64_t> length_;
    int channels_;
};

// Something a layer above keeps with a storage for as long as the storage lives (the display's min/max
// summary of its frames). A storage's frames below its length never change, so such a summary stays true.
class StorageAttachment {
public:
    virtual ~StorageAttachment() = default;
};

// A region that holds samples of its own; its views are the generic ones below.
class AudioStorage : public Region {
public:
    // The attachment, or null; any thread.
    StorageAttachment* Attachment() const noexcept { return attachment_.load(std::memory_order_acquire); }
    // Takes the attachment over when none is set yet and answers the one that is set now (the given one,
    // or the one another thread attached first, in which case the given one is deleted).
    StorageAttachment* Attach(StorageAttachment* attachment) noexcept;

    RegionRef SubRegion(int64_t offset, int64_t length) override;
    RegionRef ChannelRegion(int channel, int64_t offset, int64_t length) override;
    RegionRef ChannelAsStereo(int channel, int64_t offset, int64_t length) override;
    RegionRef AsStereo(int64_t offset, int64_t length) override;
    RegionRef AsMono(int64_t offset, int64_t length) override;

protected:
    AudioStorage(int64_t length, int channels);
    ~AudioStorage() override;

private:
    std::atomic<StorageAttachment*> attachment_{nullptr};
};

class RegionSilence : public Region {
public:
    RegionSilence(int64_t length, int channels);

    RegionRef SubRegion(int64_t offset, int64_t length) override;
    RegionRef ChannelRegion(int channel, int64_t offset, int64_t length) override;
    RegionRef ChannelAsStereo(int channel, int64_t offset, int64_t length) override;
    RegionRef AsStereo(int64_t offset, int64_t length) override;
    RegionRef AsMono(int64_t offset, int64_t length) override;
    int Read(float* frames, int64_t position, int count) override;
};

// A range of a storage. The subclasses view any region and change its channel layout.
class RegionPart : public Region {
public:
    // Keeps the handed reference of the viewed storage.
    RegionPart(RegionRef storage, int64_t offset, int64_t length);

    RegionRef SubRegion(int64_t offset, int64_t length) override;
    RegionRef ChannelRegion(int channel, int64_t offset, int64_t length) override;
    RegionRef ChannelAsStereo(int channel, int64_t offset, int64_t length) override;
    RegionRef AsStereo(int64_t offset, int64_t length) override;
    RegionRef AsMono(int64_t offset, int64_t length) override;
    int Read(float* frames, int64_t position, int count) override;
    // The viewed region's own view, for a part that delivers its frames unchanged.
    const float* View(int64_t position, int count, int& frames) override;

    Region* Viewed() const noexcept { return viewed_.Get(); }
    int64_t Offset() const noexcept { return offset_; }
    // A plain part: it delivers the viewed region's frames unchanged, so reading the viewed region at Offset() on
    // reads the same.
    bool Plain() const noexcept { return unchanged_; }

protected:
    RegionPart(RegionRef viewed, int64_t offset, int64_t length, int channels);

    int64_t offset_;
    RegionRef viewed_;

private:
    bool unchanged_ = false; // a plain part: the views derived from it convert what they read
};

// One channel of a stereo region, as mono.
class RegionChannel : public RegionPart {
public:
    RegionChannel(RegionRef viewed, int channel, int64_t offset, int64_t length);

    RegionRef SubRegion(int64_t offset, int64_t length) override;
    RegionRef ChannelRegion(int channel, int64_t offset, int64_t length) override;
    RegionRef ChannelAsStereo(int channel, int64_t offset, int64_t length) override;
    RegionRef AsStereo(int64_t offset, int64_t length) override;
    RegionRef AsMono(int64_t offset, int64_t length) override;
    int Read(float* frames, int64_t position, int count) override;

private:
    int channel_;
};

// A stereo region whose both sides carry one channel of a stereo region.
class RegionChannelStereo : public RegionPart {
public:
    RegionChannelStereo(RegionRef viewed, int channel, int64_t offset, int64_t length);

    RegionRef SubRegion(int64_t offset, int64_t length) override;
    RegionRef ChannelRegion(int channel, int64_t offset, int64_t length) override;
    RegionRef ChannelAsStereo(int channel, int64_t offset, int64_t length) override;
    RegionRef AsStereo(int64_t offset, int64_t length) override;
    RegionRef AsMono(int64_t offset, int64_t length) override;
    int Read(float* frames, int64_t position, int count) override;

private:
    int channel_;
};

// A mono region presented as stereo, each sample on both sides.
class RegionMonoToStereo : public RegionPart {
public:
    RegionMonoToStereo(RegionRef viewed, int64_t offset, int64_t length);

    RegionRef SubRegion(int64_t offset, int64_t length) override;
    RegionRef ChannelRegion(int channel, int64_t offset, int64_t length) override;
    RegionRef ChannelAsStereo(int channel, int64_t offset, int64_t length) override;
    RegionRef AsStereo(int64_t offset, int64_t length) override;
    RegionRef AsMono(int64_t offset, int64_t length) override;
    int Read(float* frames, int64_t position, int count) override;
};

// A stereo region presented as mono: (left + right) * 0.5.
class RegionStereoToMono : public RegionPart {
public:
    RegionStereoToMono(RegionRef viewed, int64_t offset, int64_t length);

    RegionRef SubRegion(int64_t offset, int64_t length) override;
    RegionRef ChannelRegion(int channel, int64_t offset, int64_t length) override;
    RegionRef ChannelAsStereo(int channel, int64_t offset, int64_t length) override;
    RegionRef AsStereo(int64_t offset, int64_t length) override;
    RegionRef AsMono(int64_t offset, int64_t length) override;
    int Read(float* frames, int64_t position, int count) override;
};

// Two mono regions presented as one stereo region: the first as left, the second as right.
class RegionDouble : public Region {
public:
    // Keeps the handed references of both regions.
    RegionDouble(RegionRef first, int64_t firstOffset, RegionRef second, int64_t secondOffset, int64_t length);

    RegionRef SubRegion(int64_t offset, int64_t length) override;
    RegionRef ChannelRegion(int channel, int64_t offset, int64_t length) override;
    RegionRef ChannelAsStereo(int channel, int64_t offset, int64_t length) override;
    RegionRef AsStereo(int64_t offset, int64_t length) override;
    RegionRef AsMono(int64_t offset, int64_t length) override;
    int Read(float* frames, int64_t position, int count) override;

private:
    RegionRef first_;
    RegionRef second_;
    int64_t firstOffset_;
    int64_t secondOffset_;
};
