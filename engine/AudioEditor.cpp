/*
 * Holds a sound as a list of region links plus its state, and coordinates the main thread that
 * changes it with the threads that read it. Undo and Redo open a ChangeScope before they touch the
 * links: it stops the registered holders, refuses new ones and moves the change count. A reader
 * that finds the count moved looks its link up again before following the list. Reads are cut to
 * the sound's end, give way to a recording laid over the sound, and then go from link to link.
 * Undo records exchange a stored snapshot with the live state, so one record serves Undo and Redo
 * in turn.
 */
#include "engine/AudioEditor.h"

#include "engine/EngineMessages.h"
#include "engine/FileStorage.h"
#include "engine/MemoryStorage.h"
#include "engine/Options.h"
#include "engine/ProgressFactory.h"
#include "engine/Serr.h"
#include "engine/Texts.h"
#include "engine/TransportServices.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

constexpr int kDefragmentFrames = 32768;

// Whether a recording (null when none is in progress) laid over the sound from frame `start` on reaches frames
// position .. position + count - 1; a read starting at its end counts, since the recording grows there.
bool RecordingReaches(const RegionRef& recording, int64_t start, int64_t position, int count)
{
    // With a recording of 500 frames starting at 1000, a read of 10 frames at 990 ends before it
    // and does not count, while a read at 1500 does.
    return recording && position + count > start && start + recording->Length() >= position;
}

class NoFormatSource : public AudioEditor::FormatSource {
public:
    Sap::Format* NewSoundFormat() override { return nullptr; }
};
NoFormatSource noFormatSource;
AudioEditor::FormatSource* installedFormatSource = nullptr;

// Both undo snapshots share the sound's regions: a snapshot costs one reference per link.
class UndoEdit : public AudioEditor::UndoData {
public:
    // Only `before` is filled here; `after` stays empty until Undo fills it, so Redo is valid only
    // once Undo has run. CopyFrom leaves the undo and redo lists alone, which lets a record be
    // applied while it still sits in one of them.
    UndoEdit(std::string name, const AudioEditor& sound) : UndoData(std::move(name)) { before.CopyFrom(sound); }

    void Undo(AudioEditor& sound) override
    {
        after.CopyFrom(sound);
        sound.CopyFrom(before);
    }
    void Redo(AudioEditor& sound) override
    {
        before.CopyFrom(sound);
        sound.CopyFrom(after);
    }

    AudioEditor before;
    AudioEditor after;
};

// Keeps copies of the cue list and the modified flag only, so undoing a cue change leaves links,
// markers and selection as they are. The record must be made before the cues change, because its
// constructor takes the state to return to.
class UndoCueChange : public AudioEditor::UndoData {
public:
    UndoCueChange(std::string name, const AudioEditor& sound)
        : UndoData(std::move(name)), beforeCues(sound.Cues()), beforeModified(sound.IsModified())
    {
    }

    void Undo(AudioEditor& sound) override
    {
        afterCues = sound.Cues();
        afterModified = sound.IsModified();
        sound.Cues() = beforeCues;
        sound.SetModified(beforeModified);
    }
    void Redo(AudioEditor& sound) override
    {
        beforeCues = sound.Cues();
        beforeModified = sound.IsModified();
        sound.Cues() = afterCues;
        sound.SetModified(afterModified);
    }

    SXCueList beforeCues;
    SXCueList afterCues;
    bool beforeModified;
    bool afterModified = false;
};

} // namespace

// ---- SXAsker, ProgressHandle ----

int SXAsker::Ask(const char* question, int buttons, int defaultAnswer) noexcept
{
    // The method is noexcept, so an exception from the message box must end here; it counts as the
    // default answer, as does a result that is none of the five known answers.
    try {
        const int answer = Messages().Confirm(question ? question : "", buttons, defaultAnswer);
        switch (answer) {
        case Sap::AskNo:
        case Sap::AskYes:
        case Sap::AskOk:
        case Sap::AskCancel:
        case Sap::AskAbort:
            return answer;
        default:
            return defaultAnswer;
        }
    } catch (...) {
        return defaultAnswer;
    }
}

ProgressHandle::ProgressHandle(ProgressHandle&& other) noexcept
    : progress_(std::exchange(other.progress_, nullptr)), owned_(other.owned_)
{
}

ProgressHandle& ProgressHandle::operator=(ProgressHandle&& other) noexcept
{
    if (this != &other) {
        Reset();
        progress_ = std::exchange(other.progress_, nullptr);
        owned_ = other.owned_;
    }
    return *this;
}

void ProgressHandle::Reset() noexcept
{
    // The pointer is cleared before Finish is called, so a second Reset, or the destructor after
    // it, finds null and does not finish the same object twice.
    Sfx::Progress* progress = std::exchange(progress_, nullptr);
    if (!progress)
        return;
    try {
        progress->Finish();
        if (owned_)
            progress->Release();
    } catch (...) {
    }
}

// ---- construction ----

AudioEditor::AudioEditor()
{
    InitState();
}

AudioEditor::AudioEditor(const AudioEditor& other) : VirtualStorage(other)
{
    InitState();
    CopyState(other);
}

AudioEditor::AudioEditor(double seconds, int rate, int channels, int storageMode)
{
    if (channels > 2)
        throw Serr::Exception(Serr::StatusFormatNotSupported);
    // The negated comparison also turns away a NaN length, which `seconds < 0.0` would let
    // through.
    if (channels < 1 || rate < 1 || !(seconds >= 0.0))
        throw Serr::Exception(Serr::StatusInvalidParameter);
    channels_ = channels;
    rate_ = rate;
    storageMode_ = storageMode == StorageOptions ? (Options.UseRam ? StorageMemory : StorageFile) : storageMode;
    const int64_t frames = SecondsToFrames(seconds);
    // The silence is linked in before InitState runs, because InitState sets the finish marker
    // from total_. The new-sound flag is set after it, because InitState clears that flag.
    AppendLink(VirtualStorage::RegionLink(MakeRegion<RegionSilence>(frames, channels)));
    InitState();
    newSound_ = true;
    AudioEditor::FormatSource& source = installedFormatSource ? *installedFormatSource : noFormatSource;
    if (Sap::Format* format = source.NewSoundFormat()) {
        format_.Reset(format);
        // The format may refuse either value; the sound keeps its own.
        format_->SetRate(rate_);
        format_->SetChannels(channels_);
    }
}

AudioEditor::~AudioEditor()
{
    // Holders are stopped before anything is dropped, since their threads may still be walking the
    // links and reading the regions behind them.
    try {
        StopThreads();
    } catch (...) {
        // A holder that fails to stop must not keep the sound alive; its thread is the device's concern.
    }
    while (!redo_.empty())
        redo_.pop_front();
    while (!undo_.empty())
        undo_.pop_front();
}

void AudioEditor::SetNewSoundFormatSource(FormatSource* source) noexcept
{
    installedFormatSource = source;
}

void AudioEditor::InitState()
{
    stopping_ = false;
    changing_ = 0;
    ringIndex_ = 0;
    ringCount_ = 0;
    cursor_ = 0;
    start_ = 0;
    finish_ = total_;
    channelSelection_ = -1;
    {
        std::lock_guard lock(recordLock_);
        recordRegion_.Reset();
        recordPosition_ = 0;
    }
    modified_ = false;
    newSound_ = false;
}

int64_t AudioEditor::SecondsToFrames(double seconds) const noexcept
{
    // Rounds to the nearest frame: 0.0001 s at 44100 Hz is 4.41 frames, and floor(4.91) gives 4.
    return static_cast<int64_t>(std::floor(static_cast<double>(rate_) * seconds + 0.5));
}

// ---- storage, progress, state ----

RegionRef AudioEditor::CreateStorage(int64_t frames, int channels, int mode, bool growable)
{
    if (channels == -1)
        channels = channels_;
    if (mode == StorageOptions)
        mode = storageMode_;
    try {
        switch (mode) {
        case StorageMemory:
            return MakeRegion<MemoryStorage>(frames, channels, growable);
        case StorageFile:
            return MakeRegion<FileStorage>(frames, channels, rate_, growable);
        case StorageSilence:
            return MakeRegion<RegionSilence>(frames, channels);
        default:
            return nullptr;
        }
    } catch (const std::bad_alloc&) {
        // Callers handle status exceptions, so running out of memory is turned into one; other
        // exceptions pass through unchanged.
        throw Serr::Exception(Serr::StatusNoMemory);
    }
}

ProgressHandle AudioEditor::StartProgress(const char* title, double from, double to)
{
    if (progressOwner_) {
        progressOwner_->Start(title, from, to);
        // The handle will finish the owner's progress but not release it, so the owner can be
        // started again for the next operation.
        return ProgressHandle(progressOwner_, false);
    }
    return ProgressHandle(::StartProgress(title, from, to), true);
}

void AudioEditor::Defragment(Reader& reader, Region& target)
{
    Heap<float> buffer(kDefragmentFrames * channels_);
    ProgressHandle progress = StartProgress(InterfaceText(Text::Defragment), 0.0, static_cast<double>(total_));
    if (progress)
        progress->Show();
    int64_t position = 0;
    for (;;) {
        const int n = reader.Read(buffer.items, position, kDefragmentFrames);
        // A negative count carries a status code with its sign turned round, hence the -n below. A
        // failure or a cancel leaves the target partly written, while this function never changes
        // the sound's own links.
        if (n < 0)
            throw Serr::Exception(-n);
        if (n == 0)
            break;
        target.Write(buffer.items, position, n);
        position += n;
        if (progress && !progress->Update(static_cast<double>(position)))
            throw Serr::Exception(Serr::StatusCancelled);
    }
}

bool AudioEditor::SetRate(int rate)
{
    // The sound takes the new rate even when the format cannot; the result only tells whether the
    // format accepted it, and is false when there is no format.
    rate_ = rate;
    if (format_ && (format_->GetFlags() & Sap::FormatAnyRate))
        return format_->SetRate(rate) == Serr::StatusOk;
    return false;
}

bool AudioEditor::SetChannels(int channels)
{
    // An unchanged count succeeds without asking the format, even when there is none. A different
    // count is stored first, and the result again speaks for the format alone.
    if (channels == channels_)
        return true;
    channels_ = channels;
    return format_ && format_->SetChannels(channels) == Serr::StatusOk;
}

void AudioEditor::SetFormat(Sap::Format* format)
{
    if (format)
        format_.Reset(format);
    else
        format_.Clear();
}

void AudioEditor::CopyState(const AudioEditor& other)
{
    if (&other == this)
        return;
    storageMode_ = other.storageMode_;
    fileName_ = other.fileName_;
    cursor_ = other.cursor_;
    start_ = other.start_;
    finish_ = other.finish_;
    std::copy(&other.history_[0][0], &other.history_[0][0] + 2 * kMarkerHistory, &history_[0][0]);
    ringIndex_ = other.ringIndex_;
    ringCount_ = other.ringCount_;
    channelSelection_ = other.channelSelection_;
    channels_ = other.channels_;
    rate_ = other.rate_;
    modified_ = other.modified_;
    newSound_ = other.newSound_;
    cues_ = other.cues_;
    info_ = other.info_;
    if (Sap::Format* theirs = other.format_.Get()) {
        // Each sound owns its format object, so the other's is cloned; sharing it would let a rate
        // or channel change in one sound reach the other.
        Sap::Format* clone = GuardedCall([theirs] { return theirs->Clone(); });
        if (clone) {
            clone->moduleName = theirs->moduleName;
            format_.Reset(clone);
        }
    }
    // Progress owner and recording belong to the live sound, not to its copyable state. This also
    // runs when an undo record is put back, so a caller that still needs the progress owner has to
    // set it again.
    progressOwner_ = nullptr;
    std::lock_guard lock(recordLock_);
    recordRegion_.Reset();
    recordPosition_ = 0;
}

void AudioEditor::CopyFrom(const AudioEditor& other)
{
    Assign(other);
    CopyState(other);
}

// ---- readers and thread holders ----

AudioEditor::ChangeScope::ChangeScope(AudioEditor& sound) : sound_(sound)
{
    {
        std::lock_guard gate(sound_.gateLock_);
        // Raised before StopThreads, which clears its own stopping flag when it returns: from then
        // on this count alone keeps new holders out. Being a count, it lets scopes nest.
        ++sound_.changing_;
    }
    try {
        sound_.StopThreads();
    } catch (...) {
        // A constructor that throws gets no destructor call, so the count has to be taken back by
        // hand, or the sound would refuse holders for good.
        std::lock_guard gate(sound_.gateLock_);
        --sound_.changing_;
        throw;
    }
    sound_.changes_.fetch_add(1, std::memory_order_relaxed);
}

AudioEditor::ChangeScope::~ChangeScope()
{
    // Counted a second time so that a reader which found its link inside the scope also notices
    // the later changes. The step comes before the gate is taken: a thread that then registers
    // through the same gate is sure to see the new count, although the counter itself is relaxed.
    sound_.changes_.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard gate(sound_.gateLock_);
    --sound_.changing_;
}

std::unique_ptr<AudioEditor::Reader> AudioEditor::CreateReader()
{
    try {
        return std::make_unique<Reader>(*this);
    } catch (const std::bad_alloc&) {
        throw Serr::Exception(Serr::StatusNoMemory);
    }
}

bool AudioEditor::AddThreadHolder(ThreadHolder* holder)
{
    // A thread that registers while the links are being changed would read a list in the middle of a splice:
    // StopThreads has already run, so nothing would stop it. It is refused instead and does its work later.
    std::unique_lock gate(gateLock_);
    if (stopping_ || changing_ > 0)
        return false;
    // The list lock is taken before the gate is let go. StopThreads sets its flag under the gate
    // and only then looks at the list, so it either refuses this holder or finds it listed.
    std::lock_guard list(holderLock_);
    gate.unlock();
    if (holders_.size() >= kMaxThreadHolders)
        return false;
    holders_.push_back(holder);
    return true;
}

void AudioEditor::RemoveThreadHolder(ThreadHolder* holder)
{
    // Also while StopThreads runs: it holds no lock while a holder stops, so a stopping thread does not block
    // here, and a thread that ends on its own meanwhile may let its holder go at once, so the holder must
    // leave the list now rather than be stopped later through a pointer its owner no longer keeps.
    std::lock_guard list(holderLock_);
    std::erase(holders_, holder);
}

void AudioEditor::StopThreads()
{
    {
        std::lock_guard gate(gateLock_);
        stopping_ = true;
    }
    // Lowers the flag on every way out, also when a holder's Stop throws; otherwise no thread
    // could register again.
    struct ClearStopping {
        AudioEditor& sound;
        ~ClearStopping()
        {
            std::lock_guard gate(sound.gateLock_);
            sound.stopping_ = false;
        }
    } clear{*this};
    // No lock is held while a holder stops: its thread may still ask IsPlaying or unregister itself.
    // Registrations and removals are shut out by the stopping flag, so the list changes only here.
    for (;;) {
        ThreadHolder* holder;
        {
            std::lock_guard list(holderLock_);
            if (holders_.empty())
                break;
            holder = holders_.back();
        }
        // The holder stays listed while it stops, so IsPlaying and IsRecording still report it. If
        // its thread has unregistered itself meanwhile, the erase below finds nothing and does no
        // harm.
        holder->Stop();
        std::lock_guard list(holderLock_);
        std::erase(holders_, holder);
    }
}

bool AudioEditor::IsPlaying()
{
    std::lock_guard list(holderLock_);
    // Goes by registration and not by the holder's active flag: a registered play holder counts
    // even before its device is active.
    return std::any_of(holders_.begin(), holders_.end(),
                       [](ThreadHolder* h) { return dynamic_cast<PlayThreadHolder*>(h) != nullptr; });
}

bool AudioEditor::IsRecording()
{
    std::lock_guard list(holderLock_);
    return std::any_of(holders_.begin(), holders_.end(),
                       [](ThreadHolder* h) { return dynamic_cast<RecordThreadHolder*>(h) != nullptr; });
}

void AudioEditor::SetRecordRegion(Region* region, int64_t position)
{
    RegionRef held = RegionRef::Retain(region);
    std::lock_guard lock(recordLock_);
    // Region and position change under one lock, so a reader never pairs a new storage with the
    // old start frame.
    std::swap(recordRegion_, held);
    recordPosition_ = region ? position : 0;
    // The former storage's reference goes after the lock is released.
}

RegionRef AudioEditor::GetRecordRegion(int64_t* position)
{
    std::lock_guard lock(recordLock_);
    if (position)
        *position = recordPosition_;
    // The returned reference is the caller's own and keeps the storage alive for a whole read,
    // even if the recording is cleared meanwhile.
    return recordRegion_;
}

void PlayThreadHolder::Stop()
{
    if (active.load())
        Transport().ControlStopDevice(false);
}

void RecordThreadHolder::Stop()
{
    if (active.load())
        Transport().ControlStopDevice(true);
}

AudioEditor::Reader::Reader(AudioEditor& sound)
    : link_(sound.links_.begin()), changes_(sound.changes_.load(std::memory_order_relaxed)), sound_(sound)
{
}

void AudioEditor::Reader::Reposition(int64_t position)
{
    changes_ = sound_.changes_.load(std::memory_order_relaxed);
    // FindLink takes its argument by reference and replaces the wanted position by the first frame
    // of the link it finds.
    int64_t start = position;
    link_ = sound_.FindLink(start);
    linkStart_ = start;
}

// Needs `position` to lie in the current link, since it does no lookup. With links of 100 and 50
// frames, reading 30 at position 90 takes 10 from the first, moves linkStart_ to 100 and takes 20
// from the second.
int AudioEditor::Reader::ReadOn(float* frames, int64_t position, int count)
{
    const auto end = sound_.links_.cend();
    if (link_ == end || count <= 0)
        return 0;
    const int channels = sound_.channels_;
    int n = ReadRun(frames, position, count);
    if (n < 0)
        return n;
    while (n < count) {
        // Move on only when this link is used up; a link that delivers less than it holds ends the read
        // rather than letting later frames slide into the wrong place.
        if (position + n < linkStart_ + link_->Length())
            break;
        linkStart_ += link_->Length();
        ++link_;
        if (link_ == end)
            break;
        // An empty link is stepped over; reading it would return 0 and end the whole read early.
        if (link_->Length() == 0)
            continue;
        const int r = ReadRun(frames + static_cast<int64_t>(n) * channels, position + n, count - n);
        // An error after some frames have arrived is not reported: the caller gets the shorter
        // count. Only a failure of the first run comes back as a negative value.
        if (r <= 0)
            break;
        n += r;
    }
    return n;
}

int AudioEditor::Reader::ReadRun(float* frames, int64_t position, int count)
{
    // Each read of a file storage is a call into the system, which costs more than copying a link's frames: links
    // that continue one another in one storage are read together.
    Run run;
    if (!FindRun(position, count, run))
        return link_->Get()->Read(frames, position - linkStart_, count);
    const int n = run.storage->Read(frames, run.at, run.frames);
    if (n > 0)
        StayInRun(run, position + n);
    return n;
}

// Suppose the current link shows storage frames 1000 to 1099 as sound frames 0 to 99, and the next
// shows 1100 to 1149. For 30 frames at position 90, reach grows from 100 to 150 and next from 1100
// to 1150; the run starts at storage frame 1090, holds 30 frames and ends in the second link.
bool AudioEditor::Reader::FindRun(int64_t position, int count, Run& run) const
{
    Region* const region = link_->Get();
    const int64_t inLink = position - linkStart_;
    const auto* const part = dynamic_cast<const RegionPart*>(region);
    if (!part || !part->Plain() || region->Length() - inLink >= count)
        return false;
    Region* const storage = part->Viewed();
    const int64_t runEnd = position + count;
    const auto end = sound_.links_.cend();
    auto last = link_;
    int64_t reach = linkStart_ + region->Length();  // the sound's frames up to here lie in a row in the storage
    int64_t next = part->Offset() + part->Length(); // where the next link must start in the storage to continue it
    for (auto following = std::next(last); reach < runEnd && following != end; ++following) {
        const auto* const more = dynamic_cast<const RegionPart*>(following->Get());
        if (!more || !more->Plain() || more->Viewed() != storage || more->Offset() != next)
            break;
        last = following;
        reach += more->Length();
        next += more->Length();
    }
    if (last == link_)
        return false;
    run.storage = storage;
    run.at = part->Offset() + inLink;
    run.frames = static_cast<int>(std::min<int64_t>(count, reach - position));
    run.last = last;
    return true;
}

// A stop exactly on a link's end moves to the following link, where the next read begins, but
// never beyond the run's last link. In the example at FindRun, stop 120 moves the reader to the
// second link with linkStart_ 100.
void AudioEditor::Reader::StayInRun(const Run& run, int64_t stop)
{
    // The reader stays at the link of the last frame delivered (the last link reached when the run stopped short).
    while (link_ != run.last && stop >= linkStart_ + link_->Length()) {
        linkStart_ += link_->Length();
        ++link_;
    }
}

bool AudioEditor::Reader::Locate(int64_t position, int& count)
{
    const int64_t total = sound_.total_;
    if (count <= 0 || position < 0 || position >= total)
        return false;
    // With 1000 frames in the sound, a request for 32 at 990 becomes 10.
    if (position + count > total)
        count = static_cast<int>(total - position);
    const auto end = sound_.links_.cend();
    // The change count has to be compared first: after a change link_ may refer to a link that is
    // gone, and the later tests dereference it.
    if (changes_ != sound_.changes_.load(std::memory_order_relaxed) || link_ == end || position < linkStart_ ||
        position >= linkStart_ + link_->Length())
        Reposition(position);
    return link_ != end;
}

const float* AudioEditor::Reader::View(int64_t position, int count, int& frames)
{
    frames = 0;
    if (!Locate(position, count))
        return nullptr;
    int64_t recordPosition = 0;
    const RegionRef recording = sound_.GetRecordRegion(&recordPosition);
    // Recorded frames lie in another storage, so no single pointer into the link could show them;
    // the caller has to use Read for this stretch.
    if (RecordingReaches(recording, recordPosition, position, count))
        return nullptr;
    Run run;
    if (FindRun(position, count, run)) {
        const float* const at = run.storage->View(run.at, run.frames, frames);
        if (at)
            StayInRun(run, position + frames);
        return at;
    }
    const int64_t inLink = position - linkStart_;
    return link_->Get()->View(inLink, static_cast<int>(std::min<int64_t>(count, link_->Length() - inLink)), frames);
}

// Works in three steps when a recording overlaps: the sound before it, the recording, the sound
// after it. For 300 frames at 500 with 100 recorded from 600 on, it delivers 100 from the sound,
// 100 recorded, then 100 from the sound at 700.
int AudioEditor::Reader::Read(float* frames, int64_t position, int count)
{
    if (!Locate(position, count))
        return 0;
    int64_t recordPosition = 0;
    const RegionRef recording = sound_.GetRecordRegion(&recordPosition);
    if (!RecordingReaches(recording, recordPosition, position, count))
        return ReadOn(frames, position, count);

    const int channels = sound_.channels_;
    int delivered = 0;
    if (position < recordPosition) {
        const int before = static_cast<int>(recordPosition - position);
        const int n = ReadOn(frames, position, before);
        // Going on after a short read would put recorded frames too early in the buffer. A
        // negative status leaves here too.
        if (n < before)
            return n;
        delivered += n;
        position += n;
        frames += static_cast<int64_t>(n) * channels;
        count -= n;
    }
    const int recorded = std::max(0, recording->Read(frames, position - recordPosition, count));
    delivered += recorded;
    position += recorded;
    frames += static_cast<int64_t>(recorded) * channels;
    count -= recorded;
    if (count > 0) {
        // The recorded stretch was passed without moving along the links, so the link of the new
        // position must be found before ReadOn.
        Reposition(position);
        delivered += std::max(0, ReadOn(frames, position, count));
    }
    return delivered;
}

// ---- undo, redo and markers ----

AudioEditor::UndoData* AudioEditor::PushUndo(const std::string& name)
{
    // The snapshot is taken before AddUndo sets modified_, so undoing the first edit of an
    // unmodified sound makes it unmodified again. With undo off AddUndo destroys the record, which
    // is why the pointer is returned only if it is still at the front; the list keeps ownership.
    auto record = std::make_unique<UndoEdit>(name, *this);
    UndoData* const pushed = record.get();
    AddUndo(std::move(record), false);
    return !undo_.empty() && undo_.front().get() == pushed ? pushed : nullptr;
}

AudioEditor::UndoData* AudioEditor::PushUndoIf(bool undo, Text name)
{
    return undo ? PushUndo(InterfaceText(name)) : nullptr;
}

// The front check keeps a failed edit from undoing an older step when its own record was never
// kept or is no longer the newest.
void AudioEditor::Rollback(UndoData* pushed)
{
    if (pushed && !undo_.empty() && undo_.front().get() == pushed)
        Undo(true);
}

std::unique_ptr<AudioEditor::UndoData> AudioEditor::PushCueUndo(const std::string& name, bool add)
{
    auto record = std::make_unique<UndoCueChange>(name, *this);
    if (!add)
        return record;
    AddUndo(std::move(record), false);
    return nullptr;
}

// Dropping the redo list is right for a new edit, whose result the old redo steps no longer fit;
// Redo passes keepRedo to save the remaining ones. The sound is marked modified even when undo is
// off and the record is discarded.
void AudioEditor::AddUndo(std::unique_ptr<UndoData> record, bool keepRedo)
{
    if (!keepRedo)
        redo_.clear();
    modified_ = true;
    const int levels = Options.UndoLevels;
    if (levels < 1)
        return; // the record goes
    undo_.push_front(std::move(record));
    TrimUndo(levels);
}

// Drops the oldest records first. With 3 levels and 4 records one goes; zero or a negative level
// empties the list.
void AudioEditor::TrimUndo(int levels)
{
    while (!undo_.empty() && static_cast<int64_t>(undo_.size()) > std::max(levels, 0))
        undo_.pop_back();
}

// Hands the newest record over without applying it, so the sound stays as it is.
std::unique_ptr<AudioEditor::UndoData> AudioEditor::PopUndo()
{
    if (undo_.empty())
        return nullptr;
    std::unique_ptr<UndoData> record = std::move(undo_.front());
    undo_.pop_front();
    return record;
}

void AudioEditor::RenameNewestUndo(const std::string& name)
{
    if (Options.UndoLevels > 0 && !undo_.empty())
        undo_.front()->name = name;
}

const char* AudioEditor::GetUndoName(int index) const
{
    // The option is checked as well as the list, because AddUndo returns before trimming when undo
    // is off and older records may remain. The returned pointer lasts only until the record is
    // renamed or destroyed.
    if (Options.UndoLevels <= 0 || index < 0 || index >= static_cast<int>(undo_.size()))
        return nullptr;
    auto record = undo_.begin();
    std::advance(record, index);
    return (*record)->name.c_str();
}

const char* AudioEditor::GetRedoName() const
{
    return redo_.empty() ? nullptr : redo_.front()->name.c_str();
}

void AudioEditor::Undo(bool discard)
{
    if (undo_.empty())
        return;
    ChangeScope change(*this);
    // The record is applied while still in the list and moved only afterwards, so an exception
    // here leaves it the newest undo step.
    undo_.front()->Undo(*this);
    std::unique_ptr<UndoData> record = std::move(undo_.front());
    undo_.pop_front();
    if (!discard)
        redo_.push_front(std::move(record));
}

void AudioEditor::Redo()
{
    if (redo_.empty())
        return;
    ChangeScope change(*this);
    redo_.front()->Redo(*this);
    std::unique_ptr<UndoData> record = std::move(redo_.front());
    redo_.pop_front();
    AddUndo(std::move(record), true);
}

void AudioEditor::SetCursorPosition(int64_t cursor) noexcept
{
    cursor_ = std::clamp<int64_t>(cursor, 0, total_);
}

// A ring of five pairs: after a push into slot 4 the index wraps to 0, and a sixth push overwrites
// the oldest pair while the count stays at 5.
void AudioEditor::PushMarkerHistory() noexcept
{
    history_[ringIndex_][0] = start_;
    history_[ringIndex_][1] = finish_;
    ringIndex_ = (ringIndex_ + 1) % kMarkerHistory;
    ringCount_ = std::min(ringCount_ + 1, kMarkerHistory);
}

bool AudioEditor::PopMarkerHistory() noexcept
{
    if (ringCount_ == 0)
        return false;
    // Adding kMarkerHistory - 1 steps back one slot without going negative: from 0 it gives 4.
    ringIndex_ = (ringIndex_ + kMarkerHistory - 1) % kMarkerHistory;
    --ringCount_;
    start_ = history_[ringIndex_][0];
    // The sound may have become shorter since the push. The finish is limited first, then the
    // start to it: a stored 900 to 1000 in a sound of 800 frames becomes 800 to 800.
    finish_ = std::clamp<int64_t>(history_[ringIndex_][1], 0, total_);
    if (start_ < 0)
        start_ = 0;
    else if (start_ > finish_)
        start_ = finish_;
    return true;
}

AudioEditor& ClipboardSound()
{
    // Made on first use and kept to the end of the program.
    static AudioEditor clipboard;
    return clipboard;
}
