// The recorders, the end stages of record chains. DeviceRecorder writes the captured frames into a new growing
// storage that the document shows in place of its selection while recording, and obeys the recording mode: bounded
// by the selection (it ends when the selection is full), bounded and looping (it wraps to the selection's start and
// overwrites it), or unbounded. Commit splices the storage into the document as one undoable step named "录音",
// moves the markers and pads a bounded recording that stopped early with silence, so the selection keeps its length.
// DeviceThresholdRecorder records only while the input is loud: it starts at a sample above the threshold, writes
// the audio kept in its prebuffer first, stops after a hold time of quiet and can mark each start with a cue named
// after the date and time.
//
// The recorder registers a thread holder with its document while its chain holds it. A document that stops its
// readers (an edit, an undo, closing) stops the recording through that holder; the recording can then no longer be
// spliced where it was made, so Commit refuses it and leaves the storage to the caller. The control window stops a
// recording and commits it before it lets a window edit its document, so that the splice comes first.
//
// Threads: Read and Write on the pump thread; Position and DocumentTime also on the recording device thread; the
// constructor, Attach, Commit, AddPendingCues and the destructor on the main thread. Time-stamp cues are made on the
// pump thread and queued; the main thread adds them (AddPendingCues, and Commit), so the pump never waits for it.
#pragma once

#include "engine/AudioEditor.h"
#include "playback/ControlSet.h"
#include "playback/DevicePlayTrain.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// What a recorder needs of the sound window it records into.
class RecorderWindow {
public:
    virtual ~RecorderWindow() = default;
    virtual AudioEditor& Document() = 0;
    // Refresh at the next position update with these flags.
    virtual void DeferUpdate(int flags) = 0;
};

class DeviceRecorder : public DeviceRecordTransform {
public:
    // Refresh flags: after a commit, with the length flag added when the length changed; after cues were added.
    enum : int { UpdateCommit = 0x25F, UpdateLength = 0x20, UpdateCues = 0x81 };

    // Takes the mode, mono source and set-finish flag of the settings, the document's markers as the region and its
    // channels and rate; makes the growing storage (the document's storage mode) and lays it over the document from
    // the region's start. A looping recorder whose selection is empty or reversed loops over the whole sound; other
    // modes take a reversed selection as empty. Storage failures throw their status.
    DeviceRecorder(RecorderWindow& window, const ControlSet& settings);
    // Leaves the document (holder and overlay) without committing; never throws.
    ~DeviceRecorder() override;
    DeviceRecorder(const DeviceRecorder&) = delete;
    DeviceRecorder& operator=(const DeviceRecorder&) = delete;

    // ---- the pump thread ----

    // Reads the source and writes what it got; 0 ends the pump (the selection is full, or the storage refused).
    int Read(float* frames, int count) override;
    // Writes n frames at the write position, as the mode allows; answers the frames taken (n unless the recording
    // is over). A storage that refuses sets the write-failed flag and keeps its status (WriteStatus).
    int Write(const float* frames, int n);
    // Document seconds where the next frame goes.
    long double Position() override;
    double DocumentTime(double) override { return static_cast<double>(Position()); }
    void Rewind() override {}

    // ---- the main thread ----

    // With a chain: registers with the document (a refusal leaves a recorder that records nothing and reports
    // status 19). With null: leaves the document.
    void Attach(Train* chain) override;
    // Splices the recording into the document, once: 0, also when there was nothing to splice (no step then);
    // status 19 when the document changed or went while recording (the storage stays, see Storage); a storage or
    // memory status when the splice failed (the document is then as before). Call it after the pump has ended.
    int Commit();
    // Adds the time-stamp cues queued since the last call to the document's cue list.
    void AddPendingCues();

    // ---- queries ----

    int64_t FramesWritten() const { return framesWritten_.load(std::memory_order_acquire); }
    // The status of the write the storage refused (4 a full disk, 7 no memory); 0 when none did.
    int WriteStatus() const { return writeStatus_.load(std::memory_order_acquire); }
    // The document stopped the recording through its thread holder (it changed or went away).
    bool DocumentStopped() const { return documentStopped_; }
    bool Committed() const { return committed_; }
    // The document did not take the recorder's thread holder: nothing is recorded.
    bool Refused() const { return refused_.load(std::memory_order_acquire); }
    // The storage the recording grows in; after a refused commit it holds what was recorded.
    const RegionRef& Storage() const { return storage_; }
    int64_t RegionStart() const { return regionStart_; }
    int64_t RegionFinish() const { return regionFinish_; }

protected:
    // Queues a cue for the main thread (pump thread).
    void QueueCue(double seconds, std::string name);

private:
    class Holder : public RecordThreadHolder {
    public:
        explicit Holder(DeviceRecorder& recorder) : recorder_(recorder) {}
        void Stop() override;

    private:
        DeviceRecorder& recorder_;
    };
    struct PendingCue {
        double seconds;
        std::string name;
    };

    // The holder's stop, on the main thread while the document stops its readers: the document is about to change
    // or go, so the recorder never touches it again.
    void LeaveDocument();
    void ClearOverlay();
    // The phases of a commit.
    void Splice(int64_t length);
    void MoveMarkers(int64_t length, int64_t change);
    void PadSelection(int64_t at, int64_t frames);

    RecorderWindow& window_;
    AudioEditor& document_;
    int64_t regionStart_ = 0;
    int64_t regionFinish_ = 0;
    std::atomic<int64_t> framesWritten_{0};
    bool loop_ = false;
    bool limit_ = true;
    bool setFinish_ = true;
    RegionRef storage_;
    Holder holder_{*this};
    bool registered_ = false;
    bool documentStopped_ = false;
    bool committed_ = false;
    std::atomic<bool> refused_{false};
    std::atomic<int> writeStatus_{0};
    std::mutex cueLock_; // the queue below, between the pump and the main thread
    std::vector<PendingCue> pendingCues_;
};

class DeviceThresholdRecorder : public DeviceRecorder {
public:
    // Threshold, hold time, prebuffer, time-stamp flag and format from the settings.
    DeviceThresholdRecorder(RecorderWindow& window, const ControlSet& settings);

    // Passes every frame on to the recording only while active; answers the whole count read (recorded or not),
    // or 0 once the recorder takes no more.
    int Read(float* frames, int count) override;

    // The name of a time-stamp cue made now with the format: strftime's text (at most 511 bytes) with newlines and
    // tabs as blanks; the C library's ctime text without its newline for an empty format or an empty result.
    static std::string StampText(const std::string& format);

private:
    bool Loud(const float* frame) const;
    void KeepInPrebuffer(const float* frame);
    // Writes the k frames queued in the output block; false when the recorder took none of them.
    bool Flush(int& queued);
    // Writes the prebuffered frames, oldest first; false when the recorder took none of a piece.
    bool WritePrebuffer();

    float threshold_;
    int64_t holdFrames_;
    int64_t holdLeft_ = 0;
    int prebufferSize_; // samples, whole frames
    int prebufferIndex_ = 0;
    int prebufferFill_ = 0; // frames
    bool active_ = false;
    bool timeStamp_;
    std::string format_;
    std::vector<float> output_;
    std::vector<float> prebuffer_;
};
