/*
 * Records incoming frames into a growing storage laid over the document's selection, then splices
 * that storage into the document. The pump thread calls Read, which passes frames to Write; Write
 * applies the selection limit or the loop and publishes its progress through atomics. The main
 * thread registers with Attach, later calls Commit, and collects cues through a locked queue. If
 * the document stops the recording first, LeaveDocument cuts the link and Commit refuses. The
 * threshold variant puts a loudness gate and a ring of recent frames before the same Write.
 */
#include "playback/DeviceRecorder.h"

#include "engine/Serr.h"
#include "engine/Texts.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <new>

// ---- DeviceRecorder ----

DeviceRecorder::DeviceRecorder(RecorderWindow& window, const ControlSet& settings)
    : window_(window), document_(window.Document())
{
    // A looping recorder is limited as well, because only the unbounded mode clears limit_.
    loop_ = settings.recordMode == ControlSet::RecordBoundedLoop;
    limit_ = settings.recordMode != ControlSet::RecordUnbounded;
    setFinish_ = settings.recordSetFinish;
    regionStart_ = document_.GetStart();
    regionFinish_ = document_.GetFinish();
    if (regionFinish_ <= regionStart_) {
        if (loop_) {
            // A loop over nothing would never fill and never end.
            regionStart_ = 0;
            regionFinish_ = document_.TotalLength();
        } else {
            // Markers at 500 and 300 give an empty region at 500: a bounded recording then takes
            // no frames, an unbounded one inserts there.
            regionFinish_ = regionStart_;
        }
    }
    channels = document_.GetChannels();
    rate = document_.GetRate();
    monoSource = settings.recordMonoSource;
    storage_ = document_.CreateStorage(0, -1, AudioEditor::StorageOptions, true);
    if (!storage_)
        throw Serr::Exception(Serr::StatusInvalidParameter);
    // The overlay is laid last. The destructor does not run for a constructor that throws, so a
    // failed CreateStorage must leave nothing to clear.
    document_.SetRecordRegion(storage_.Get(), regionStart_);
}

DeviceRecorder::~DeviceRecorder()
{
    // Once LeaveDocument has run, neither call touches the document, which may be gone by then.
    Attach(nullptr);
    ClearOverlay();
}

int DeviceRecorder::Read(float* frames, int count)
{
    // The negative result ends the pump and becomes the chain's pump status, whereas a plain 0
    // would look like a normal end.
    if (Refused())
        return -Serr::StatusNotAvailable;
    const int n = source ? source->Read(frames, count) : 0;
    if (n <= 0)
        return n;
    return Write(frames, n);
}

int DeviceRecorder::Write(const float* frames, int n)
{
    // A document that would not take the recorder's holder would not stop this recording before an edit either.
    if (Refused())
        return 0;
    const int64_t selection = regionFinish_ - regionStart_;
    int64_t written = framesWritten_.load(std::memory_order_relaxed);
    int remaining = n;
    while (remaining > 0) {
        // With a selection of 1000, 900 frames written and 300 arriving, m is 100. A loop then
        // wraps and writes the other 200 from the start; a bounded recording answers 100 now and 0
        // on the next call.
        int64_t m = remaining;
        if (limit_ && written + remaining > selection)
            m = written < selection ? selection - written : 0;
        if (m <= 0) {
            // The check for a non-empty selection matters: with nothing to fill, m would stay 0
            // and this loop would spin forever.
            if (loop_ && selection > 0) {
                written = 0; // the recording wraps to the selection's start and overwrites it
                framesWritten_.store(0, std::memory_order_release);
                continue;
            }
            return n - remaining; // the selection is full
        }
        try {
            storage_->Write(frames + static_cast<int64_t>(n - remaining) * channels, written, static_cast<int>(m));
        } catch (const Serr::Exception& failure) {
            // The status is stored before the flag, so a thread that sees writeFailed also finds
            // the reason.
            writeStatus_.store(failure.code, std::memory_order_release);
            writeFailed.store(1);
            return n - remaining;
        } catch (const std::bad_alloc&) {
            writeStatus_.store(Serr::StatusNoMemory, std::memory_order_release);
            writeFailed.store(1);
            return n - remaining;
        }
        written += m;
        // The count is published only after the storage has taken the frames, so Position does not
        // run ahead of the recorded audio.
        framesWritten_.store(written, std::memory_order_release);
        remaining -= static_cast<int>(m);
    }
    return n;
}

long double DeviceRecorder::Position()
{
    return static_cast<long double>(regionStart_ + framesWritten_.load(std::memory_order_acquire)) / rate;
}

void DeviceRecorder::Attach(Train* chain)
{
    if (chain) {
        if (registered_ || documentStopped_ || committed_)
            return;
        // The holder is marked active before it is registered, so the document does not get to see
        // it inactive; a refusal takes the mark back.
        holder_.active.store(1);
        registered_ = document_.AddThreadHolder(&holder_);
        if (!registered_) {
            // Ten readers, or the document is being changed: a recording it would not stop cannot go on.
            holder_.active.store(0);
            refused_.store(true, std::memory_order_release);
            ClearOverlay();
        }
        return;
    }
    if (registered_) {
        holder_.active.store(0);
        document_.RemoveThreadHolder(&holder_);
        registered_ = false;
    }
}

void DeviceRecorder::Holder::Stop()
{
    // The recorder leaves the document first, while the document can still be reached to take the
    // overlay off.
    recorder_.LeaveDocument();
    RecordThreadHolder::Stop();
}

void DeviceRecorder::LeaveDocument()
{
    // This has to come before documentStopped_ is set, because ClearOverlay does nothing
    // afterwards.
    ClearOverlay();
    documentStopped_ = true;
    registered_ = false; // the document unregisters its holders itself
}

void DeviceRecorder::ClearOverlay()
{
    if (documentStopped_)
        return;
    // Another recording of the same document may have laid its own storage over it since.
    if (document_.GetRecordRegion().Get() == storage_.Get())
        document_.SetRecordRegion(nullptr, 0);
}

int DeviceRecorder::Commit()
{
    if (committed_)
        return Serr::StatusOk;
    if (documentStopped_) {
        committed_ = true;
        return Serr::StatusNotAvailable;
    }
    // Collects cues the pump queued since the main thread last asked. They are added even when no
    // audio was recorded.
    AddPendingCues();
    committed_ = true;
    // The holder must be gone before the splice: the edit stops the document's readers, and a
    // holder still registered would make the recorder's own edit count as an outside change.
    Attach(nullptr);
    ClearOverlay();
    // The length comes from the storage because framesWritten_ goes back to 0 each time a loop
    // wraps.
    const int64_t length = storage_->Length();
    if (length == 0)
        return Serr::StatusOk; // nothing was recorded: no step
    if (document_.GetChannels() != storage_->Channels())
        return Serr::StatusNotAvailable;
    try {
        Splice(length);
    } catch (const Serr::Exception& failure) {
        return failure.code;
    } catch (const std::bad_alloc&) {
        return Serr::StatusNoMemory;
    } catch (...) {
        return Serr::StatusUnknown;
    }
    return Serr::StatusOk;
}

void DeviceRecorder::Splice(int64_t length)
{
    const int64_t selection = regionFinish_ - regionStart_;
    document_.ReplaceRange(storage_, regionStart_, regionFinish_, InterfaceText(Text::Record));
    int64_t change = length - selection;
    MoveMarkers(length, change);
    // With a selection of 1000 and 400 frames recorded, change is -600: 600 silent frames follow
    // the recording, and change becomes 0 because the document keeps its length. An unbounded
    // recording of 400 keeps -600 and so adds the length flag.
    if (change < 0 && limit_) {
        PadSelection(regionStart_ + length, -change);
        change = 0;
    }
    window_.DeferUpdate(UpdateCommit | (change != 0 ? UpdateLength : 0));
}

void DeviceRecorder::MoveMarkers(int64_t length, int64_t change)
{
    // The finish marker moves when the setting asks for it, or when an unbounded recording is
    // shorter than the selection, since the old finish would then lie beyond the recorded audio.
    if (!setFinish_ && !(change < 0 && !limit_))
        return;
    const int64_t f = regionStart_ + length;
    // The start is lowered first so that the selection is not reversed. This happens only if the
    // start marker has moved since the region was taken.
    if (f < document_.GetStart())
        document_.SetStart(f);
    document_.SetFinish(f);
}

// A bounded recording that stopped before filling its selection: the rest of the selection becomes silence, inside
// the same undo step.
void DeviceRecorder::PadSelection(int64_t at, int64_t frames)
{
    // The silence is created before the change scope opens, so a failure to create it does not
    // interrupt a change already begun.
    RegionRef silence = document_.CreateStorage(frames, storage_->Channels(), AudioEditor::StorageSilence, false);
    AudioEditor::ChangeScope change(document_);
    document_.InsertLink(VirtualStorage::RegionLink(std::move(silence)), at);
}

void DeviceRecorder::QueueCue(double seconds, std::string name)
{
    std::lock_guard held(cueLock_);
    pendingCues_.push_back({seconds, std::move(name)});
}

void DeviceRecorder::AddPendingCues()
{
    std::vector<PendingCue> cues;
    {
        std::lock_guard held(cueLock_);
        // Swapping the queue out keeps the lock short: the pump can queue more cues while the
        // document takes these.
        cues.swap(pendingCues_);
    }
    if (cues.empty() || documentStopped_)
        return;
    char empty[] = "";
    for (PendingCue& pending : cues) {
        Sap::Cue cue{pending.seconds, pending.name.data(), empty};
        document_.Cues().Add(&cue);
    }
    document_.SetModified(true);
    window_.DeferUpdate(UpdateCues);
}

// ---- DeviceThresholdRecorder ----

DeviceThresholdRecorder::DeviceThresholdRecorder(RecorderWindow& window, const ControlSet& settings)
    : DeviceRecorder(window, settings), threshold_(static_cast<float>(settings.recordThreshold)),
      holdFrames_(static_cast<int64_t>(rate * settings.recordDuration + 0.5)), timeStamp_(settings.recordTimeStamp),
      format_(settings.recordTimeStampFormat), output_(Sfx::BlockFloats, 0.0f)
{
    // Whole frames: a ring whose size is not a multiple of the channel count would split a frame at its end.
    const auto samples = static_cast<int64_t>(rate * settings.recordPrebuffer * channels + 0.5);
    // At 44100 Hz in stereo, 0.0001 s gives 8.82 samples, rounded to 9 and cut to 8, which is four
    // whole frames.
    prebufferSize_ = static_cast<int>(samples - samples % channels);
    prebuffer_.assign(static_cast<size_t>(prebufferSize_), 0.0f);
}

bool DeviceThresholdRecorder::Loud(const float* frame) const
{
    // Either channel is enough, in either polarity; a sample exactly at the threshold counts as
    // quiet.
    return std::fabs(frame[0]) > threshold_ || (channels == 2 && std::fabs(frame[1]) > threshold_);
}

void DeviceThresholdRecorder::KeepInPrebuffer(const float* frame)
{
    std::copy(frame, frame + channels, prebuffer_.begin() + prebufferIndex_);
    prebufferIndex_ += channels;
    // The index lands exactly on the end because the size is a multiple of the channel count, so a
    // frame is never split.
    if (prebufferIndex_ >= prebufferSize_)
        prebufferIndex_ = 0;
    // The index and size count samples, while the fill counts frames. Once the ring is full, new
    // frames replace the oldest and the fill stays.
    if (static_cast<int64_t>(prebufferFill_) * channels < prebufferSize_)
        ++prebufferFill_;
}

bool DeviceThresholdRecorder::Flush(int& queued)
{
    // An empty queue must answer true here: Write would return 0 for it, which reads as a recorder
    // that takes no more.
    if (queued == 0)
        return true;
    const int written = Write(output_.data(), queued);
    queued = 0;
    return written != 0;
}

bool DeviceThresholdRecorder::WritePrebuffer()
{
    while (prebufferFill_ > 0) {
        const int g = std::min(prebufferFill_, Sfx::BlockFrames);
        // Finds the oldest frame. In a stereo ring of 8 samples with index 2 and 4 frames held, 2
        // - 8 = -6 wraps to 2, the slot the next frame would overwrite.
        int from = prebufferIndex_ - prebufferFill_ * channels;
        if (from < 0)
            from += prebufferSize_;
        for (int i = 0; i < g * channels; ++i) {
            output_[i] = prebuffer_[from];
            if (++from == prebufferSize_)
                from = 0;
        }
        const int written = Write(output_.data(), g);
        if (written == 0)
            return false;
        // Only the frames taken are subtracted, so the next pass starts at the first one not yet
        // written. At 0 the ring holds nothing that a later start could write twice.
        prebufferFill_ -= written;
    }
    return true;
}

int DeviceThresholdRecorder::Read(float* frames, int count)
{
    if (Refused())
        return -Serr::StatusNotAvailable;
    const int n = source ? source->Read(frames, count) : 0;
    if (n <= 0)
        return n;
    int queued = 0;
    for (int i = 0; i < n; ++i) {
        const float* frame = frames + static_cast<int64_t>(i) * channels;
        const bool loud = Loud(frame);
        // This runs before the loudness test and also while recording, so the loud frame that
        // starts a recording is already the newest in the ring and goes out with it.
        if (prebufferSize_ != 0)
            KeepInPrebuffer(frame);
        if (active_) {
            // With a hold of 3, a loud frame sets 3; the next two quiet frames are written at 2
            // and 1, and the third reaches 0 and ends the stretch. With a hold of 0 the counter
            // stays at 10 and recording goes on.
            if (loud)
                holdLeft_ = holdFrames_ != 0 ? holdFrames_ : 10;
            else if (holdFrames_ != 0)
                --holdLeft_;
            if (holdLeft_ != 0) {
                std::copy(frame, frame + channels, output_.begin() + static_cast<int64_t>(queued) * channels);
                ++queued;
            } else {
                active_ = false;
                // The prebuffer starts again with this frame; without a prebuffer there is nothing to start.
                prebufferFill_ = prebufferSize_ != 0 ? 1 : 0;
            }
        } else if (loud) {
            active_ = true;
            // The queue must be flushed before WritePrebuffer for a second reason: both use
            // output_, and the prebuffer would overwrite the queued frames.
            holdLeft_ = holdFrames_ != 0 ? holdFrames_ : 10;
            // The frames still queued from before go first, so the cue lands where the prebuffered audio begins.
            if (!Flush(queued))
                return 0;
            if (timeStamp_)
                QueueCue(static_cast<double>(Position()), StampText(format_));
            if (!WritePrebuffer())
                return 0;
        }
    }
    // The queue count is local to this call, so frames still waiting would be lost without this
    // flush.
    if (!Flush(queued))
        return 0;
    // Quiet input still answers the full count, because 0 would end the pump.
    return n;
}

std::string DeviceThresholdRecorder::StampText(const std::string& format)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[512] = {};
    // strftime returns 0 both for an empty result and for text that does not fit, so an overlong
    // stamp also falls back to the ctime form.
    size_t length = format.empty() ? 0 : std::strftime(text, sizeof text, format.c_str(), &local);
    if (length == 0) {
        // asctime_r gives the ctime form ("Wed Jun 30 21:49:08 1993\n") without the shared buffer.
        if (!asctime_r(&local, text))
            text[0] = 0;
        length = std::strlen(text);
        while (length > 0 && text[length - 1] == '\n')
            text[--length] = 0;
    }
    text[sizeof text - 1] = 0;
    std::string name(text, length);
    std::replace(name.begin(), name.end(), '\n', ' ');
    std::replace(name.begin(), name.end(), '\t', ' ');
    return name;
}
