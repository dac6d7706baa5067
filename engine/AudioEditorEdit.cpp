// The editing operations of a sound. Every one is a splice of the link list; where new samples must be
// computed (mix, crossfade, effects, pasting at another rate) a chain writes them into a new storage first,
// and the splice happens only once the chain has succeeded, so a failed or cancelled chain changes nothing.
#include "engine/AudioEditor.h"

#include "engine/DocumentTrain.h"
#include "engine/EngineMessages.h"
#include "engine/ProgressFactory.h"
#include "engine/Resample.h"
#include "engine/SException.h"
#include "engine/Scan.h"
#include "engine/Serr.h"
#include "engine/Texts.h"
#include "engine/Train.h"
#include "engine/Transform.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>
#include <string>

namespace {

// Lends the sound's progress owner to something that releases its progress object when done (a chain, a
// scan): the owner is reported into but never released.
class BorrowedProgress : public Sfx::Progress {
public:
    explicit BorrowedProgress(Sfx::Progress& owner) : owner_(owner) {}
    void Start(const char* caption, double from, double to) override { owner_.Start(caption, from, to); }
    void Show() override { owner_.Show(); }
    bool Update(double position) override { return owner_.Update(position); }
    void Finish() override { owner_.Finish(); }

private:
    Sfx::Progress& owner_;
};

int64_t RoundFrames(double frames)
{
    return static_cast<int64_t>(std::floor(frames + 0.5));
}

// The length of a sound at another rate.
int64_t FramesAtRate(const AudioEditor& sound, int rate)
{
    return RoundFrames(static_cast<double>(sound.TotalLength()) / sound.GetRate() * rate);
}

// A stage the chain refused is released, and the chain cannot be built.
[[noreturn]] void Refused(Sfx::Transform* stage)
{
    stage->Release();
    throw Serr::Exception(Serr::StatusIncompatibleStreams);
}

// Appends a stage the chain takes over.
void AppendStage(Train& train, Sfx::Transform* stage)
{
    if (!train.Append(stage))
        Refused(stage);
}

// A writer into a storage, lent to the end of a chain for one run: it joins the chain here (a chain that refuses
// it cannot be run) and leaves it again when the run ends, however it ends, so that the caller gets its chain back
// as it lent it.
class LentWriter {
public:
    LentWriter(Train& train, Region& storage) : train_(train), writer_(new TransformWriter(&storage))
    {
        // As the chain's writer: the run then makes the frames straight in a memory storage's own memory.
        if (!train_.AppendWriter(writer_))
            Refused(writer_);
    }
    ~LentWriter()
    {
        train_.Remove(writer_, false);
        writer_->Release();
    }
    LentWriter(const LentWriter&) = delete;
    LentWriter& operator=(const LentWriter&) = delete;

private:
    Train& train_;
    TransformWriter* writer_;
};

// The one way a chain runs into a storage: through a lent writer, with a fault inside the run turned into an
// SException. Every failure reaches the caller.
void RunChainInto(Train& train, Region& storage)
{
    const LentWriter writer(train, storage);
    GuardedCall([&train] { train.Run(); });
}

// Runs `run` and shows what went wrong (nothing for a cancel); true when it failed.
template <class Run> bool Reported(Run&& run)
{
    std::string message;
    try {
        run();
        return false;
    } catch (SException& e) {
        message = StructuredExceptionText(e);
    } catch (const std::bad_alloc&) {
        message = StatusText(Serr::StatusNoMemory);
    } catch (const std::exception& e) {
        message = e.what();
    } catch (const Serr::Exception& e) {
        if (e.code != Serr::StatusCancelled)
            message = StatusText(e.code);
    } catch (...) {
        message = InterfaceText(Text::PluginException);
    }
    if (!message.empty())
        Messages().ShowError(message.c_str(), "");
    return true;
}

} // namespace

Sfx::Progress* AudioEditor::NewOwnedProgress(const char* title, double from, double to)
{
    if (progressOwner_) {
        progressOwner_->Start(title, from, to);
        return new BorrowedProgress(*progressOwner_);
    }
    return ::StartProgress(title, from, to);
}

bool AudioEditor::RunTrain(Train& train)
{
    return Reported([&train] { GuardedCall([&train] { train.Run(); }); });
}

bool AudioEditor::RunInto(Train& train, Region& storage)
{
    return Reported([&] { RunChainInto(train, storage); });
}

// ---- copy, cut, delete, trim ----

void AudioEditor::CopySelectionTo(AudioEditor& target)
{
    if (&target == this)
        return;
    ChangeScope change(target);
    target.CopyState(*this);
    target.fileName_.clear();
    target.channelSelection_ = -1;

    // The target is this sound trimmed to the selection. Only the selected links are taken, so copying a
    // stretch of a long, fragmented sound costs what the stretch holds, not what the whole sound does.
    const int64_t from = std::clamp<int64_t>(start_, 0, total_);
    const int64_t to = std::clamp<int64_t>(finish_, from, total_);
    // The links taken are those that end past `from` and start before `to`; the chunks wholly inside are
    // shared, and only the two end links are cut to the selection.
    int64_t firstStart = from;
    const size_t first = links_.IndexOf(links_.Find(firstStart));
    size_t last = first;
    if (first < links_.size()) {
        int64_t lastStart = to;
        last = links_.IndexOf(links_.Find(lastStart));
        if (last < links_.size() && lastStart < to)
            ++last; // the link that covers `to` starts before it
        else
            while (last > first && links_.At(last - 1)->Length() == 0)
                --last; // empty links at `to` start there, not before it
    }
    Links part = links_.Slice(first, last);
    auto cut = [&](size_t index) {
        const RegionLink& link = *part.At(index);
        const int64_t position = links_.StartOf(first + index);
        const int64_t length = link.Length();
        const int64_t cutFirst = std::max(from, position) - position;
        const int64_t cutLast = std::min(to, position + length) - position;
        if (cutFirst != 0 || cutLast != length)
            part.Set(index, RegionLink(link->SubRegion(cutFirst, cutLast - cutFirst)));
    };
    if (!part.empty()) {
        cut(0);
        if (part.size() > 1)
            cut(part.size() - 1);
    }
    target.links_ = std::move(part);
    target.total_ = to - from;

    int64_t recordPosition = 0;
    if (RegionRef recording = GetRecordRegion(&recordPosition)) {
        // The copy holds what the readers see: the recording laid over the sound, never beyond its end. The view
        // has a fixed length: the storage itself keeps growing while the recording goes on, and a link whose
        // length changes would no longer add up to the total.
        const int64_t a = std::max(recordPosition, from);
        const int64_t b = std::min(recordPosition + recording->Length(), to);
        if (b > a)
            target.ReplaceWithLink(VirtualStorage::RegionLink(MakeRegion<RegionPart>(RegionRef::Retain(recording.Get()),
                                                                                     a - recordPosition, b - a)),
                                   a - from, b - from);
    }

    target.cues_.RemoveRange(FramesToSeconds(finish_), FramesToSeconds(total_ - finish_));
    target.cues_.RemoveRange(0.0, FramesToSeconds(start_));
    target.cursor_ = cursor_ < start_ || cursor_ >= finish_ ? 0 : cursor_ - start_;
    target.finish_ = finish_ - start_;
    target.start_ = 0;

    if (!AllChannelsSelected()) {
        const int channel = SelectedIndex(channelSelection_);
        Links views;
        for (const RegionLink& link : target.links_)
            views.push_back(RegionLink(link->ChannelRegion(channel, 0, link.Length())));
        target.links_ = std::move(views);
        target.SetChannels(1);
    }
}

void AudioEditor::Copy()
{
    CopySelectionTo(ClipboardSound());
}

void AudioEditor::Cut(bool undo)
{
    CopySelectionTo(ClipboardSound());
    const size_t before = undo_.size();
    UndoData* const newest = undo_.empty() ? nullptr : undo_.front().get();
    Delete(undo);
    if (undo && !undo_.empty() && (undo_.size() != before || undo_.front().get() != newest))
        RenameNewestUndo(InterfaceText(Text::Cut));
}

void AudioEditor::Delete(bool undo)
{
    UndoData* const pushed = PushUndoIf(undo, Text::Delete);
    try {
        ChangeScope change(*this);
        if (!AllChannelsSelected()) {
            DeleteChannelRange(start_, finish_, channelSelection_);
            return;
        }
        const int64_t length = finish_ - start_;
        RemoveRange(start_, finish_);
        cues_.RemoveRange(FramesToSeconds(start_), FramesToSeconds(length));
        if (cursor_ > start_ && cursor_ < finish_)
            cursor_ = start_;
        else if (cursor_ >= finish_)
            cursor_ -= length;
        finish_ = start_;
    } catch (...) {
        Rollback(pushed);
        throw;
    }
}

void AudioEditor::DeleteChannelRange(int64_t from, int64_t to, int selection)
{
    to = std::min(to, total_);
    const int64_t n = to - from;
    if (n <= 0 || channels_ != 2 || from < 0)
        return;
    ChangeScope change(*this);
    const int selected = SelectedIndex(selection);
    const int other = 1 - selected;
    const int64_t total = total_;
    const RegionRef padding = MakeRegion<RegionSilence>(n, 2);

    // The new links are built beside the list and only then put in place of the old ones, so a failure
    // while building them leaves the sound as it was.
    const LinkPosition first = SplitAt(from);
    const size_t firstIndex = links_.IndexOf(first);
    Links rebuilt;
    auto q = first; // the link holding frame p of the other channel
    int64_t qStart = from;
    int64_t sStart = from + n; // the link holding frame p + n of the selected channel
    auto s = sStart < total ? FindLink(sStart) : links_.end();
    int64_t p = from;
    while (p < total) {
        while (q != links_.end() && qStart + q->Length() <= p) {
            qStart += q->Length();
            ++q;
        }
        Region* selectedSource;
        int64_t selectedOffset, selectedRemain;
        if (p + n < total) {
            while (s != links_.end() && sStart + s->Length() <= p + n) {
                sStart += s->Length();
                ++s;
            }
            selectedSource = s->Get();
            selectedOffset = p + n - sStart;
            selectedRemain = s->Length() - selectedOffset;
        } else {
            selectedSource = padding.Get();
            selectedOffset = p + n - total;
            selectedRemain = n - selectedOffset;
        }
        const int64_t k = std::min({selectedRemain, qStart + q->Length() - p, total - p});
        RegionRef selectedSide = selectedSource->ChannelRegion(selected, selectedOffset, k);
        RegionRef otherSide = q->Get()->ChannelRegion(other, p - qStart, k);
        rebuilt.push_back(RegionLink(
            selected == 0 ? MakeRegion<RegionDouble>(std::move(selectedSide), 0, std::move(otherSide), 0, k)
                          : MakeRegion<RegionDouble>(std::move(otherSide), 0, std::move(selectedSide), 0, k)));
        p += k;
    }
    links_.Splice(firstIndex, links_.size(), std::move(rebuilt));

    if (links_.size() <= kDefragmentLinks)
        return;
    // Long one-channel editing fragments the sound; rewrite it into one storage. This is a tidy-up: its
    // failure (cancelling included) leaves the links as they are and never fails the delete.
    try {
        const int mode = storageMode_ == StorageMemory ? StorageMemory : StorageFile;
        RegionRef storage = CreateStorage(total_, channels_, mode, false);
        if (!storage)
            return;
        auto reader = CreateReader();
        Defragment(*reader, *storage);
        if (storage->Length() == total_)
            ReplaceRange(std::move(storage), 0, total_, nullptr);
    } catch (...) {
    }
}

void AudioEditor::Trim(bool undo)
{
    UndoData* const pushed = PushUndoIf(undo, Text::Trim);
    try {
        ChangeScope change(*this);
        if (AllChannelsSelected()) {
            cues_.RemoveRange(FramesToSeconds(finish_), FramesToSeconds(total_ - finish_));
            cues_.RemoveRange(0.0, FramesToSeconds(start_));
            KeepRange(start_, finish_);
            cursor_ = cursor_ < start_ || cursor_ >= finish_ ? 0 : cursor_ - start_;
            finish_ -= start_;
            start_ = 0;
            return;
        }
        const int selected = SelectedIndex(channelSelection_);
        const int other = 1 - selected;
        SplitAt(finish_);
        SplitAt(start_);
        int64_t position = 0;
        Links rebuilt;
        for (const RegionLink& link : links_) {
            const int64_t length = link.Length();
            if (length > 0 && (position < start_ || position >= finish_)) {
                RegionRef silence = MakeRegion<RegionSilence>(length, 1);
                RegionRef kept = link->ChannelRegion(other, 0, length);
                rebuilt.push_back(RegionLink(
                    selected == 0 ? MakeRegion<RegionDouble>(std::move(silence), 0, std::move(kept), 0, length)
                                  : MakeRegion<RegionDouble>(std::move(kept), 0, std::move(silence), 0, length)));
            } else {
                rebuilt.push_back(link);
            }
            position += length;
        }
        links_ = std::move(rebuilt);
    } catch (...) {
        Rollback(pushed);
        throw;
    }
}

void AudioEditor::AutoTrim(double keepSeconds, double threshold, int flags, bool undo)
{
    ChangeScope change(*this);
    int64_t keepFrom, keepTo;
    bool loud;
    {
        TrainEffect scan(this, start_, finish_, nullptr);
        auto* trim = new TransformTrimSilence(threshold);
        AppendStage(scan, trim);
        const double selection = static_cast<double>(finish_ - start_);
        if (!trim->Scan(NewOwnedProgress(InterfaceText(Text::AutoTrimScan), 0.0, 2.0 * selection)))
            return; // cancelled or refused: nothing changes
        keepFrom = trim->keepFrom;
        keepTo = trim->keepTo;
        loud = trim->foundLoud;
    }
    const int64_t keep = SecondsToFrames(keepSeconds);
    int64_t newStart = keepFrom - keep;
    int64_t newEnd = keepTo + keep;
    if (loud) {
        // The scan's marks lie inside the loud runs; a margin smaller than that still keeps every loud frame.
        newStart = std::min(newStart, keepFrom - TransformTrimSilence::RunLength);
        newEnd = std::max(newEnd, keepTo + TransformTrimSilence::RunLength);
    }
    if (newStart < start_ || !(flags & 1))
        newStart = start_;
    if (newEnd > finish_ || !(flags & 2))
        newEnd = finish_;
    if (newEnd < newStart)
        newEnd = newStart;
    if (newStart == start_ && newEnd == finish_)
        return;

    UndoData* const pushed = PushUndoIf(undo, Text::AutoTrim);
    const int64_t start = start_;
    const int64_t finish = finish_;
    try {
        start_ = newEnd;
        finish_ = finish;
        Delete(false);
        start_ = start;
        finish_ = newStart;
        Delete(false);
    } catch (...) {
        Rollback(pushed);
        throw;
    }
    start_ = start;
    finish_ = start + (newEnd - newStart);
    cursor_ = start;
}

// ---- paste, replace, overwrite ----

bool AudioEditor::Paste(int64_t position, bool undo)
{
    AudioEditor& clipboard = ClipboardSound();
    if (&clipboard == this)
        return false;
    return PasteFrom(position, clipboard, undo);
}

bool AudioEditor::PasteFrom(int64_t position, AudioEditor& source, bool undo)
{
    if (source.links_.empty() || source.total_ == 0 || &source == this)
        return false;
    position = std::clamp<int64_t>(position, 0, total_);
    const bool allChannels = AllChannelsSelected();
    UndoData* pushed = nullptr;
    try {
        if (source.rate_ == rate_) {
            // Same rate: only links move. Other channel layouts get views of the source's regions.
            // The same layout shares the source's chunks.
            Links inserted;
            if (channels_ == source.channels_)
                inserted = source.links_;
            else
                for (const RegionLink& link : source.links_) {
                    if (channels_ == 2)
                        inserted.push_back(RegionLink(link->AsStereo(0, link.Length())));
                    else
                        inserted.push_back(RegionLink(link->AsMono(0, link.Length())));
                }
            pushed = PushUndoIf(undo, Text::Paste);
            ChangeScope change(*this);
            const int64_t length = source.total_;
            const size_t at = links_.IndexOf(SplitAt(position));
            links_.Splice(at, at, std::move(inserted));
            total_ += length;
            if (!allChannels)
                DeleteChannelRange(position, position + length, OtherSelection(channelSelection_));
            start_ = position;
            finish_ = position + length;
        } else {
            // Another rate: a chain converts the source into a new storage before anything changes.
            const int64_t n = FramesAtRate(source, rate_);
            RegionRef storage = CreateStorage(n, channels_, storageMode_, false);
            if (!storage)
                throw Serr::Exception(Serr::StatusInvalidParameter);
            TrainEffect train(&source, source.start_, source.finish_, nullptr);
            if (source.channels_ == 1)
                AppendStage(train, new TransformResample(source.rate_, rate_, n));
            if (source.channels_ < channels_)
                AppendStage(train, new TransformToStereo);
            else if (source.channels_ > channels_)
                AppendStage(train, new TransformToMono(2));
            else if (!allChannels)
                AppendStage(train, new TransformChannelCombine(2, 2));
            if (source.channels_ == 2)
                AppendStage(train, new TransformResample(source.rate_, rate_, n));
            if (!allChannels)
                AppendStage(train, new TransformReplaceUnusedChannel(new TransformReader(this, position, total_)));
            train.SetProgress(NewOwnedProgress(InterfaceText(Text::Paste), 0.0, source.FramesToSeconds(source.total_)));
            if (RunInto(train, *storage))
                return false;
            pushed = PushUndoIf(undo, Text::Paste);
            ChangeScope change(*this);
            const int64_t length = storage->Length();
            InsertLink(RegionLink(std::move(storage)), position);
            start_ = position;
            finish_ = position + length;
            if (!allChannels)
                DeleteChannelRange(position + length, position + 2 * length, OtherSelection(channelSelection_));
        }
    } catch (...) {
        Rollback(pushed);
        throw;
    }
    if (allChannels) {
        cues_.InsertRange(&source.cues_, FramesToSeconds(start_), source.FramesToSeconds(source.total_));
        if (cursor_ > position)
            cursor_ += finish_ - start_;
    }
    return true;
}

std::unique_ptr<AudioEditor> AudioEditor::SnapshotUnless(UndoData* pushed) const
{
    // The copy shares the links: no sample is copied.
    return pushed ? nullptr : std::make_unique<AudioEditor>(*this);
}

void AudioEditor::Restore(UndoData* pushed, const AudioEditor* snapshot)
{
    if (pushed) {
        Rollback(pushed);
        return;
    }
    if (!snapshot)
        return;
    ChangeScope change(*this);
    Sfx::Progress* const owner = progressOwner_;
    CopyFrom(*snapshot);
    progressOwner_ = owner;
}

bool AudioEditor::Replace(bool undo)
{
    AudioEditor& clipboard = ClipboardSound();
    if (clipboard.total_ == 0 || &clipboard == this)
        return false;
    UndoData* const pushed = PushUndoIf(undo, Text::Replace);
    // The selection is deleted before the paste, which may still fail or be cancelled.
    const std::unique_ptr<AudioEditor> before = SnapshotUnless(pushed);
    const int64_t m = finish_ - start_;
    try {
        Delete(false);
        if (!Paste(start_, false)) {
            Restore(pushed, before.get());
            return false;
        }
        if (!AllChannelsSelected()) {
            // The one-channel delete left m silent frames at the end of the selected channel, the paste n
            // silent frames at the end of the other: the last min(n, m) frames are silent in both.
            const int64_t n = FramesAtRate(clipboard, rate_);
            ChangeScope change(*this);
            RemoveRange(total_ - std::min(n, m), total_);
            finish_ = std::min<int64_t>(finish_, total_);
        }
    } catch (...) {
        Restore(pushed, before.get());
        throw;
    }
    return true;
}

bool AudioEditor::Overwrite(bool undo)
{
    AudioEditor& clipboard = ClipboardSound();
    if (clipboard.total_ == 0 || &clipboard == this)
        return false;
    UndoData* const pushed = PushUndoIf(undo, Text::Overwrite);
    // A failed Replace puts the sound back as it found it; without a record the selection is put back here.
    const int64_t finish = finish_;
    finish_ = std::min(start_ + FramesAtRate(clipboard, rate_), total_);
    bool replaced = false;
    try {
        replaced = Replace(false);
    } catch (...) {
        if (!pushed)
            finish_ = finish;
        Rollback(pushed);
        throw;
    }
    if (!replaced) {
        if (!pushed)
            finish_ = finish;
        Rollback(pushed);
    }
    return replaced;
}

// ---- splices of new material ----

void AudioEditor::ReplaceRange(RegionRef region, int64_t from, int64_t to, const char* name)
{
    UndoData* const pushed = name ? PushUndo(name) : nullptr;
    try {
        ChangeScope change(*this);
        ReplaceWithLink(RegionLink(std::move(region)), from, to);
    } catch (...) {
        Rollback(pushed);
        throw;
    }
}

void AudioEditor::ReplaceChannelRange(RegionRef monoRegion, int64_t at, int selection, const char* name)
{
    UndoData* const pushed = name ? PushUndo(name) : nullptr;
    try {
        ChangeScope change(*this);
        const int64_t end = std::min(at + monoRegion->Length(), total_);
        if (end <= at || channels_ != 2)
            return;
        const int selected = SelectedIndex(selection);
        const int other = 1 - selected;
        // Both ends become link starts; finding the end again afterwards splits nothing more.
        SplitAt(end);
        const LinkPosition link = SplitAt(at);
        const LinkPosition last = SplitAt(end);
        Links rebuilt;
        int64_t position = at;
        for (auto it = link; it != last; ++it) {
            const int64_t length = it->Length();
            if (length == 0)
                continue;
            RegionRef selectedSide = monoRegion->SubRegion(position - at, length);
            RegionRef otherSide = it->Get()->ChannelRegion(other, 0, length);
            rebuilt.push_back(RegionLink(
                selected == 0 ? MakeRegion<RegionDouble>(std::move(selectedSide), 0, std::move(otherSide), 0, length)
                              : MakeRegion<RegionDouble>(std::move(otherSide), 0, std::move(selectedSide), 0, length)));
            position += length;
        }
        links_.Splice(links_.IndexOf(link), links_.IndexOf(last), std::move(rebuilt));
    } catch (...) {
        Rollback(pushed);
        throw;
    }
}

void AudioEditor::InsertSilence(int64_t frames, bool undo)
{
    if (frames <= 0)
        return;
    UndoData* const pushed = PushUndoIf(undo, Text::InsertSilence);
    try {
        RegionRef silence = CreateStorage(frames, channels_, StorageSilence, false);
        ChangeScope change(*this);
        InsertLink(RegionLink(std::move(silence)), start_);
        if (AllChannelsSelected()) {
            cues_.InsertRange(nullptr, FramesToSeconds(start_), FramesToSeconds(frames));
            if (cursor_ > start_)
                cursor_ += frames;
        } else {
            DeleteChannelRange(start_, start_ + frames, OtherSelection(channelSelection_));
        }
        finish_ = start_ + frames;
    } catch (...) {
        Rollback(pushed);
        throw;
    }
}

void AudioEditor::Mute(bool undo)
{
    if (finish_ <= start_)
        return; // nothing selected: nothing to silence
    UndoData* const pushed = PushUndoIf(undo, Text::Silence);
    try {
        ChangeScope change(*this);
        const int64_t length = finish_ - start_;
        if (AllChannelsSelected())
            ReplaceRange(MakeRegion<RegionSilence>(length, channels_), start_, finish_, nullptr);
        else
            ReplaceChannelRange(MakeRegion<RegionSilence>(length, 1), start_, channelSelection_, nullptr);
    } catch (...) {
        Rollback(pushed);
        throw;
    }
}

void AudioEditor::Mix(int64_t position, double volume, bool undo)
{
    AudioEditor& clipboard = ClipboardSound();
    if (clipboard.total_ == 0 || &clipboard == this)
        return;
    position = std::clamp<int64_t>(position, 0, total_);
    const int64_t n = FramesAtRate(clipboard, rate_);
    RegionRef storage;
    if (Reported([&] { storage = CreateStorage(n, channels_, storageMode_, false); }) || !storage)
        return;
    {
        TrainMix train(&clipboard, this, position, n, volume);
        const double from = FramesToSeconds(position);
        train.SetProgress(
            NewOwnedProgress(InterfaceText(Text::Mix), from, from + clipboard.FramesToSeconds(clipboard.total_)));
        if (RunInto(train, *storage))
            return;
    }
    UndoData* const pushed = PushUndoIf(undo, Text::Mix);
    try {
        const int64_t length = storage->Length();
        finish_ = position + length;
        ReplaceRange(std::move(storage), position, position + length, nullptr);
        start_ = position;
        if (AllChannelsSelected())
            cues_.InsertRange(&clipboard.cues_, FramesToSeconds(position), 0.0);
    } catch (...) {
        Rollback(pushed);
        throw;
    }
}

void AudioEditor::Crossfade(double seconds, int fadeOutCurve, int fadeInCurve, bool atFinish)
{
    AudioEditor& clipboard = ClipboardSound();
    if (clipboard.total_ == 0 || &clipboard == this)
        return;
    const int64_t n = SecondsToFrames(seconds);
    RegionRef storage;
    if (Reported([&] { storage = CreateStorage(n, channels_, storageMode_, false); }) || !storage)
        return;
    {
        TrainCrossfade train(this, &clipboard, n, seconds, fadeOutCurve, fadeInCurve, atFinish);
        train.SetProgress(NewOwnedProgress(InterfaceText(Text::Crossfade), 0.0, seconds));
        if (RunInto(train, *storage))
            return;
    }
    UndoData* const pushed = PushUndo(InterfaceText(Text::Crossfade));
    // The fade is spliced in before the rest of the clipboard is pasted, and that paste may still fail.
    const std::unique_ptr<AudioEditor> before = SnapshotUnless(pushed);
    try {
        const int64_t length = storage->Length();
        AudioEditor copy(clipboard);
        copy.cues_.Clear();
        const int64_t k = clipboard.SecondsToFrames(seconds);
        bool pasted = true;
        int64_t start;
        if (atFinish) {
            const int64_t finish = finish_;
            ReplaceRange(std::move(storage), finish - length, finish, nullptr);
            copy.start_ = std::min<int64_t>(k, copy.finish_);
            copy.Trim(false); // the clipboard after the faded part
            if (copy.total_ > 0)
                pasted = PasteFrom(finish, copy, false);
            start = finish - length;
        } else {
            // The chain fades the document in from its start marker, so the splice goes there too (which is
            // frame 0 whenever the selection begins the sound).
            start = start_;
            ReplaceRange(std::move(storage), start, start + length, nullptr);
            copy.finish_ = std::max<int64_t>(copy.finish_ - k, copy.start_);
            copy.Trim(false); // the clipboard before the faded part
            if (copy.total_ > 0)
                pasted = PasteFrom(start, copy, false);
        }
        if (!pasted) {
            Restore(pushed, before.get());
            return;
        }
        // When the fade is longer than the clipboard, less than its whole length is spliced in: the selection
        // stops at the end of the sound rather than pointing past it.
        start_ = start;
        finish_ = std::min(start + FramesAtRate(clipboard, rate_), total_);
        if (AllChannelsSelected()) {
            cues_.InsertRange(&clipboard.cues_, FramesToSeconds(start), 0.0);
            // A fade longer than the material leaves part of the clipboard out; its cues would point past
            // the end of the sound.
            const double end = FramesToSeconds(total_);
            for (int i = cues_.count - 1; i >= 0; --i)
                if (cues_.At(i)->position > end)
                    cues_.Delete(i);
        }
    } catch (...) {
        Restore(pushed, before.get());
        throw;
    }
}

// ---- chains over the selection ----

void AudioEditor::ReplaceSelection(RegionRef storage)
{
    ChangeScope change(*this);
    const int64_t length = storage->Length();
    const int64_t d = length - (finish_ - start_);
    ReplaceRange(std::move(storage), start_, finish_, nullptr);
    if (d > 0)
        cues_.InsertRange(nullptr, FramesToSeconds(finish_), FramesToSeconds(d));
    else if (d < 0) // the cues of the vanished tail go; later ones move back with the sound
        cues_.RemoveRange(FramesToSeconds(finish_ + d), FramesToSeconds(-d));
    if (cursor_ > finish_)
        cursor_ += d;
    else if (cursor_ > start_)
        cursor_ = start_;
    finish_ = start_ + length;
}

void AudioEditor::PlaceOutput(RegionRef storage)
{
    const int64_t length = storage->Length();
    const int64_t d = length - (finish_ - start_);
    if (AllChannelsSelected() || d == 0) {
        ReplaceSelection(std::move(storage));
        return;
    }
    ChangeScope change(*this);
    if (d > 0) {
        ReplaceRange(std::move(storage), start_, finish_, nullptr);
        DeleteChannelRange(finish_, finish_ + d, OtherSelection(channelSelection_));
    } else {
        DeleteChannelRange(start_ + length, finish_, channelSelection_);
        ReplaceRange(std::move(storage), start_, start_ + length, nullptr);
    }
    finish_ = start_ + length;
}

void AudioEditor::ApplyTrain(Train& train)
{
    RegionRef storage = CreateStorage(0, channels_, storageMode_, true);
    if (!storage)
        throw Serr::Exception(Serr::StatusInvalidParameter);
    RunChainInto(train, *storage);
    // A batch chain delivers both channels (it passes an unselected one through), so its output replaces both and
    // the cues follow the change of length, also for a one-channel selection.
    ReplaceSelection(std::move(storage));
}

bool AudioEditor::ApplyEffect(const std::string& name, Train& train, double progressFrom, double progressTo,
                              Sfx::Transform* source)
{
    RegionRef storage;
    if (Reported([&] { storage = CreateStorage(0, channels_, storageMode_, true); }) || !storage)
        return false;
    Sfx::Progress* const lent = train.GetProgress();
    Sfx::Progress* const progress = NewOwnedProgress(name.c_str(), progressFrom, progressTo);
    train.SetProgress(progress);
    const bool failed = RunInto(train, *storage);
    train.SetProgress(lent);
    if (progress)
        progress->Release();
    if (failed)
        return false;
    UndoData* const pushed = PushUndo(name);
    try {
        ChangeScope change(*this);
        if (source) {
            const int64_t stopped = RoundFrames(static_cast<double>(source->Position()) * source->Rate());
            finish_ = std::clamp<int64_t>(stopped, start_, total_);
        }
        PlaceOutput(std::move(storage));
    } catch (...) {
        Rollback(pushed);
        throw;
    }
    return true;
}
