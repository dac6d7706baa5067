/*
 * Serves audio as reference-counted regions: storages and silence are the sources, and views
 * reshape what they look at only when it is read. Asking for a part, a channel or a mono or stereo
 * form converts no samples; it answers the region itself, new silence or a light view. Where it
 * can, a view passes such a request to the region it views with its own offset added, so chains of
 * views stay short. A read clips to the region's own length, fetches from the viewed region and
 * converts on the way back. Positions and lengths count frames, not floats.
 */
#include "engine/Region.h"

#include "engine/Serr.h"

#include <algorithm>
#include <cstring>

namespace {

// Frames per block of the converting reads: a stereo block fills the 8192-float buffer.
constexpr int kStereoBlockFrames = RegionBuffer::kFloats / 2;

// The converting views size their scratch reads by the channel layout of what they view; a region of the
// wrong layout would overrun the buffer, so it is refused outright.
void RequireChannels(const RegionRef& region, int channels)
{
    // A null reference is refused as well, before anything is read through it.
    if (!region || region->Channels() != channels)
        throw Serr::Exception(Serr::StatusInvalidParameter);
}

// Reads a stereo region block by block through the scratch buffer and folds each frame into one mono sample;
// answers the frames delivered, fewer when the region delivers fewer.
template <class Fold> int ReadStereoFolded(Region& viewed, int64_t position, float* frames, int count, Fold fold)
{
    RegionBuffer buffer;
    int done = 0;
    while (done < count) {
        // A read of 10000 frames goes in blocks of 4096, 4096 and 1808.
        const int want = std::min(count - done, kStereoBlockFrames);
        const int got = viewed.Read(buffer.items, position + done, want);
        // Zero or a negative answer ends the read; without this the loop would never finish on a
        // region that delivers nothing.
        if (got <= 0)
            break;
        for (int i = 0; i < got; ++i)
            frames[done + i] = fold(buffer.items + 2 * i);
        done += got;
    }
    return done;
}

} // namespace

// ---------------------------------------------------------------------------------------------- Region

void Region::Split(int64_t at, RegionRef& left, RegionRef& right)
{
    // Both halves exist before either output changes, so a throw leaves the outputs as they were.
    // It also lets a caller pass the reference that holds this region as an output: nothing here
    // uses the region once the assignments begin. Splitting 100 frames at 30 gives lengths 30 and
    // 70.
    RegionRef l = SubRegion(0, at);
    RegionRef r = SubRegion(at, Length() - at);
    left = std::move(l);
    right = std::move(r);
}

// By default a region is read-only: the samples are dropped without an error.
void Region::Write(const float*, int64_t, int) {}

// The default for regions with no memory to show directly. Null with 0 frames tells the caller to
// use Read instead.
const float* Region::View(int64_t, int, int& frames)
{
    frames = 0;
    return nullptr;
}

// Limits a request to the frames that exist: with length 100, position 90 and count 20 give 10,
// and position 100 gives 0. A negative position gives 0 too, and is not moved up to the start. The
// minimum is taken in 64 bits and never exceeds count, so the cast back to int loses nothing.
int Region::ClipCount(int64_t position, int count) const noexcept
{
    if (position < 0 || count <= 0)
        return 0;
    const int64_t available = Length() - position;
    if (available <= 0)
        return 0;
    return static_cast<int>(std::min<int64_t>(count, available));
}

// ---------------------------------------------------------------------------------------------- AudioStorage

AudioStorage::AudioStorage(int64_t length, int channels) : Region(length, channels)
{
    // The views convert between one and two channels only, so no other layout may enter here.
    if (channels != 1 && channels != 2)
        throw Serr::Exception(Serr::StatusInvalidParameter);
}

AudioStorage::~AudioStorage()
{
    // The storage owns its attachment. The acquire pairs with the release in Attach, so an object
    // that another thread attached is seen complete before it is deleted.
    delete attachment_.load(std::memory_order_acquire);
}

// Takes ownership in either case, and the first attachment wins. When two threads race, the
// loser's object is deleted and it gets the winner's, so a caller must go on with the returned
// pointer and not with the one it passed. The attachment then stays until the storage is
// destroyed.
StorageAttachment* AudioStorage::Attach(StorageAttachment* attachment) noexcept
{
    StorageAttachment* expected = nullptr;
    if (attachment_.compare_exchange_strong(expected, attachment, std::memory_order_acq_rel))
        return attachment;
    delete attachment;
    return expected;
}

RegionRef AudioStorage::SubRegion(int64_t offset, int64_t length)
{
    // The whole range needs no view: the storage hands out another reference to itself. Any other
    // range gets a part that holds a reference to the storage.
    if (offset == 0 && length == Length())
        return RegionRef::Retain(this);
    return MakeRegion<RegionPart>(RegionRef::Retain(this), offset, length);
}

// A mono storage has no second channel to pick: its one channel stands for either.
RegionRef AudioStorage::ChannelRegion(int channel, int64_t offset, int64_t length)
{
    if (Channels() < 2)
        return SubRegion(offset, length);
    return MakeRegion<RegionChannel>(RegionRef::Retain(this), channel, offset, length);
}

RegionRef AudioStorage::ChannelAsStereo(int channel, int64_t offset, int64_t length)
{
    // This cannot call back and forth with AsStereo: that one makes the view itself when there is
    // a single channel.
    if (Channels() < 2)
        return AsStereo(offset, length);
    return MakeRegion<RegionChannelStereo>(RegionRef::Retain(this), channel, offset, length);
}

RegionRef AudioStorage::AsStereo(int64_t offset, int64_t length)
{
    if (Channels() > 1)
        return SubRegion(offset, length);
    return MakeRegion<RegionMonoToStereo>(RegionRef::Retain(this), offset, length);
}

RegionRef AudioStorage::AsMono(int64_t offset, int64_t length)
{
    if (Channels() < 2)
        return SubRegion(offset, length);
    return MakeRegion<RegionStereoToMono>(RegionRef::Retain(this), offset, length);
}

// ---------------------------------------------------------------------------------------------- RegionSilence

RegionSilence::RegionSilence(int64_t length, int channels) : Region(length, channels) {}

// Silence is the same at every offset, so the offset is dropped and only the length counts. The
// new region keeps no reference to this one.
RegionRef RegionSilence::SubRegion(int64_t offset, int64_t length)
{
    if (offset == 0 && length == Length())
        return RegionRef::Retain(this);
    return MakeRegion<RegionSilence>(length, Channels());
}

RegionRef RegionSilence::ChannelRegion(int, int64_t, int64_t length)
{
    return MakeRegion<RegionSilence>(length, 1);
}

RegionRef RegionSilence::ChannelAsStereo(int, int64_t, int64_t length)
{
    return MakeRegion<RegionSilence>(length, 2);
}

RegionRef RegionSilence::AsStereo(int64_t, int64_t length)
{
    return MakeRegion<RegionSilence>(length, 2);
}

RegionRef RegionSilence::AsMono(int64_t, int64_t length)
{
    return MakeRegion<RegionSilence>(length, 1);
}

int RegionSilence::Read(float* frames, int64_t position, int count)
{
    count = ClipCount(position, count);
    // Counts floats, not frames: 10 stereo frames clear 20 floats.
    std::fill_n(frames, static_cast<size_t>(count) * Channels(), 0.0f);
    return count;
}

// ---------------------------------------------------------------------------------------------- RegionPart

RegionPart::RegionPart(RegionRef storage, int64_t offset, int64_t length)
    : RegionPart(storage, offset, length, storage->Channels())
{
    // Marks a part that shows the storage's samples as they are, which lets View pass the
    // storage's memory on. The converting views use the constructor below, which leaves the mark
    // alone. The storage is copied into that call, not moved, because the same call also asks it
    // for its channels.
    unchanged_ = true;
}

// For the converting views: channels is the layout this view presents, which may differ from that
// of the viewed region.
RegionPart::RegionPart(RegionRef viewed, int64_t offset, int64_t length, int channels)
    : Region(length, channels), offset_(offset), viewed_(std::move(viewed))
{
}

RegionRef RegionPart::SubRegion(int64_t offset, int64_t length)
{
    // The viewed region makes the new part, so parts do not nest: frame 20 of a part that starts
    // at 100 is asked for as frame 120 of the storage.
    return viewed_->SubRegion(offset_ + offset, length);
}

RegionRef RegionPart::ChannelRegion(int channel, int64_t offset, int64_t length)
{
    return viewed_->ChannelRegion(channel, offset_ + offset, length);
}

RegionRef RegionPart::ChannelAsStereo(int channel, int64_t offset, int64_t length)
{
    return viewed_->ChannelAsStereo(channel, offset_ + offset, length);
}

RegionRef RegionPart::AsStereo(int64_t offset, int64_t length)
{
    return viewed_->AsStereo(offset_ + offset, length);
}

RegionRef RegionPart::AsMono(int64_t offset, int64_t length)
{
    return viewed_->AsMono(offset_ + offset, length);
}

int RegionPart::Read(float* frames, int64_t position, int count)
{
    // Clipped to this part first, since the viewed region may go on beyond its end. In a part of
    // 50 frames at offset 100, a read of 20 at position 40 takes 10 frames from 140.
    count = ClipCount(position, count);
    if (count == 0)
        return 0;
    return viewed_->Read(frames, offset_ + position, count);
}

const float* RegionPart::View(int64_t position, int count, int& frames)
{
    // A converting view presents another layout than the memory behind it, so it answers as if
    // nothing were available and the caller has to Read.
    count = unchanged_ ? ClipCount(position, count) : 0;
    if (count == 0) {
        frames = 0;
        return nullptr;
    }
    return viewed_->View(offset_ + position, count, frames);
}

// ---------------------------------------------------------------------------------------------- RegionChannel

RegionChannel::RegionChannel(RegionRef viewed, int channel, int64_t offset, int64_t length)
    : RegionPart(std::move(viewed), offset, length, 1), channel_(channel == 0 ? 0 : 1)
{
    // Checks the member, as the parameter has been moved from by now. Any channel number other
    // than 0 has become 1, so channel_ is a valid index into a stereo frame.
    RequireChannels(viewed_, 2);
}

RegionRef RegionChannel::SubRegion(int64_t offset, int64_t length)
{
    if (offset == 0 && length == Length())
        return RegionRef::Retain(this);
    return viewed_->ChannelRegion(channel_, offset_ + offset, length);
}

// There is only one channel left to pick, so the number is ignored.
RegionRef RegionChannel::ChannelRegion(int, int64_t offset, int64_t length)
{
    return SubRegion(offset, length);
}

RegionRef RegionChannel::ChannelAsStereo(int, int64_t offset, int64_t length)
{
    // Widened from the viewed stereo region by channel_, not by the argument, which avoids a
    // mono-to-stereo view on top of this one.
    return viewed_->ChannelAsStereo(channel_, offset_ + offset, length);
}

RegionRef RegionChannel::AsStereo(int64_t offset, int64_t length)
{
    return viewed_->ChannelAsStereo(channel_, offset_ + offset, length);
}

RegionRef RegionChannel::AsMono(int64_t offset, int64_t length)
{
    return SubRegion(offset, length);
}

int RegionChannel::Read(float* frames, int64_t position, int count)
{
    count = ClipCount(position, count);
    if (count == 0)
        return 0;
    const int channel = channel_;
    // The viewed region delivers both channels, so they pass through the scratch buffer and only
    // the chosen one reaches frames.
    return ReadStereoFolded(*viewed_, offset_ + position, frames, count,
                            [channel](const float* frame) { return frame[channel]; });
}

// ---------------------------------------------------------------------------------------------- RegionChannelStereo

RegionChannelStereo::RegionChannelStereo(RegionRef viewed, int channel, int64_t offset, int64_t length)
    : RegionPart(std::move(viewed), offset, length, 2), channel_(channel == 0 ? 0 : 1)
{
    RequireChannels(viewed_, 2);
}

RegionRef RegionChannelStereo::SubRegion(int64_t offset, int64_t length)
{
    if (offset == 0 && length == Length())
        return RegionRef::Retain(this);
    return viewed_->ChannelAsStereo(channel_, offset_ + offset, length);
}

RegionRef RegionChannelStereo::ChannelRegion(int, int64_t offset, int64_t length)
{
    return viewed_->ChannelRegion(channel_, offset_ + offset, length);
}

RegionRef RegionChannelStereo::ChannelAsStereo(int, int64_t offset, int64_t length)
{
    return SubRegion(offset, length);
}

RegionRef RegionChannelStereo::AsStereo(int64_t offset, int64_t length)
{
    return SubRegion(offset, length);
}

RegionRef RegionChannelStereo::AsMono(int64_t offset, int64_t length)
{
    // Both channels are equal here, so the single channel is the mono form and no averaging is
    // needed.
    return viewed_->ChannelRegion(channel_, offset_ + offset, length);
}

int RegionChannelStereo::Read(float* frames, int64_t position, int count)
{
    count = ClipCount(position, count);
    if (count == 0)
        return 0;
    // The viewed region is stereo as well, so it reads straight into the caller's frames without a
    // scratch buffer. The chosen channel then overwrites the other: with channel 1, the frame
    // (0.2, 0.7) becomes (0.7, 0.7).
    const int got = viewed_->Read(frames, offset_ + position, count);
    const int other = 1 - channel_;
    for (int i = 0; i < got; ++i)
        frames[2 * i + other] = frames[2 * i + channel_];
    return got;
}

// ---------------------------------------------------------------------------------------------- RegionMonoToStereo

RegionMonoToStereo::RegionMonoToStereo(RegionRef viewed, int64_t offset, int64_t length)
    : RegionPart(std::move(viewed), offset, length, 2)
{
    RequireChannels(viewed_, 1);
}

RegionRef RegionMonoToStereo::SubRegion(int64_t offset, int64_t length)
{
    if (offset == 0 && length == Length())
        return RegionRef::Retain(this);
    return viewed_->AsStereo(offset_ + offset, length);
}

RegionRef RegionMonoToStereo::ChannelRegion(int, int64_t offset, int64_t length)
{
    // Either channel is the viewed mono signal itself, so the conversion falls away.
    return viewed_->SubRegion(offset_ + offset, length);
}

RegionRef RegionMonoToStereo::ChannelAsStereo(int, int64_t offset, int64_t length)
{
    return SubRegion(offset, length);
}

RegionRef RegionMonoToStereo::AsStereo(int64_t offset, int64_t length)
{
    return SubRegion(offset, length);
}

RegionRef RegionMonoToStereo::AsMono(int64_t offset, int64_t length)
{
    return viewed_->SubRegion(offset_ + offset, length);
}

int RegionMonoToStereo::Read(float* frames, int64_t position, int count)
{
    count = ClipCount(position, count);
    if (count == 0)
        return 0;
    // The mono samples land in the first half of the caller's buffer, which has room for two
    // floats per frame, and are spread out in place. Of three samples, the last goes to 4 and 5,
    // then the middle one to 2 and 3, then the first to 0 and 1.
    const int got = viewed_->Read(frames, offset_ + position, count);
    // Backwards, so that every mono sample is read before its place is overwritten.
    for (int i = got - 1; i >= 0; --i) {
        const float sample = frames[i];
        frames[2 * i] = sample;
        frames[2 * i + 1] = sample;
    }
    // A negative answer from the viewed region becomes 0 frames.
    return std::max(got, 0);
}

// ---------------------------------------------------------------------------------------------- RegionStereoToMono

RegionStereoToMono::RegionStereoToMono(RegionRef viewed, int64_t offset, int64_t length)
    : RegionPart(std::move(viewed), offset, length, 1)
{
    RequireChannels(viewed_, 2);
}

RegionRef RegionStereoToMono::SubRegion(int64_t offset, int64_t length)
{
    if (offset == 0 && length == Length())
        return RegionRef::Retain(this);
    return viewed_->AsMono(offset_ + offset, length);
}

RegionRef RegionStereoToMono::ChannelRegion(int, int64_t offset, int64_t length)
{
    return SubRegion(offset, length);
}

RegionRef RegionStereoToMono::ChannelAsStereo(int, int64_t offset, int64_t length)
{
    // Wraps this view and not the viewed region, whose own stereo form would bring back the two
    // separate channels in place of their mix. The offset therefore counts from this view's start,
    // and offset_ is added only when it reads.
    return MakeRegion<RegionMonoToStereo>(RegionRef::Retain(this), offset, length);
}

RegionRef RegionStereoToMono::AsStereo(int64_t offset, int64_t length)
{
    return MakeRegion<RegionMonoToStereo>(RegionRef::Retain(this), offset, length);
}

RegionRef RegionStereoToMono::AsMono(int64_t offset, int64_t length)
{
    return SubRegion(offset, length);
}

int RegionStereoToMono::Read(float* frames, int64_t position, int count)
{
    count = ClipCount(position, count);
    if (count == 0)
        return 0;
    // Each sample is the mean of the two channels: 0.6 and 0.2 give 0.4. Halving the sum keeps it
    // within the range of its inputs.
    return ReadStereoFolded(*viewed_, offset_ + position, frames, count,
                            [](const float* frame) { return (frame[0] + frame[1]) * 0.5f; });
}

// ---------------------------------------------------------------------------------------------- RegionDouble

RegionDouble::RegionDouble(RegionRef first, int64_t firstOffset, RegionRef second, int64_t secondOffset, int64_t length)
    : Region(length, 2), first_(std::move(first)), second_(std::move(second)), firstOffset_(firstOffset),
      secondOffset_(secondOffset)
{
    // Two mono regions form the left and right channels. Each has its own offset, so the channels
    // may come from different places.
    RequireChannels(first_, 1);
    RequireChannels(second_, 1);
}

RegionRef RegionDouble::SubRegion(int64_t offset, int64_t length)
{
    if (offset == 0 && length == Length())
        return RegionRef::Retain(this);
    // Both offsets move by the same amount, which keeps left and right aligned.
    return MakeRegion<RegionDouble>(first_, firstOffset_ + offset, second_, secondOffset_ + offset, length);
}

RegionRef RegionDouble::ChannelRegion(int channel, int64_t offset, int64_t length)
{
    // Channel 0 is the first region and any other number the second; the answer no longer refers
    // to the pair.
    if (channel == 0)
        return first_->SubRegion(firstOffset_ + offset, length);
    return second_->SubRegion(secondOffset_ + offset, length);
}

RegionRef RegionDouble::ChannelAsStereo(int channel, int64_t offset, int64_t length)
{
    if (channel == 0)
        return first_->AsStereo(firstOffset_ + offset, length);
    return second_->AsStereo(secondOffset_ + offset, length);
}

RegionRef RegionDouble::AsStereo(int64_t offset, int64_t length)
{
    return SubRegion(offset, length);
}

RegionRef RegionDouble::AsMono(int64_t offset, int64_t length)
{
    // The mix needs both regions, so the view is laid over this pair and the offset is passed
    // without firstOffset_ or secondOffset_, which Read adds.
    return MakeRegion<RegionStereoToMono>(RegionRef::Retain(this), offset, length);
}

int RegionDouble::Read(float* frames, int64_t position, int count)
{
    count = ClipCount(position, count);
    if (count == 0)
        return 0;
    RegionBuffer buffer;
    int done = 0;
    while (done < count) {
        // The buffer holds only the right channel's mono samples, so a block may be 8192 frames,
        // twice that of the stereo reads.
        const int want = std::min(count - done, RegionBuffer::kFloats);
        float* out = frames + 2 * static_cast<size_t>(done);
        // The left samples land in the first half of this block's output area, the right ones in the buffer.
        const int firstCount = first_->Read(out, firstOffset_ + position + done, want);
        if (firstCount <= 0)
            break;
        // Asks for no more than the left side delivered, so that every right sample has its
        // partner.
        const int secondCount = second_->Read(buffer.items, secondOffset_ + position + done, firstCount);
        if (secondCount <= 0)
            break;
        // Backwards, so that no left sample is overwritten before it is moved.
        for (int k = secondCount - 1; k >= 0; --k) {
            out[2 * k] = out[k];
            out[2 * k + 1] = buffer.items[k];
        }
        // Only complete pairs count. If the left side gives 100 samples and the right 60, the next
        // block starts at frame 60 on both sides and reads the 40 unmatched left samples again.
        done += secondCount;
    }
    return done;
}
