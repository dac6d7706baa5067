// The sound document: a virtual storage of region links plus everything else a sound has (channels, rate,
// cues and information, file name and save format, undo and redo, markers, channel selection), the readers
// that other threads read it through, and the thread holders that keep those readers safe while it changes.
//
// Threads: a sound has no lock for reading. Every thread that reads it registers a ThreadHolder first; before
// the link list changes, the main thread opens a ChangeScope, which stops every registered holder and refuses
// new registrations until the change is complete.
#pragma once

#include "engine/File.h"
#include "engine/Holders.h"
#include "engine/Region.h"
#include "engine/SXLists.h"
#include "engine/VirtualStorage.h"
#include "sdk/Sap.h"
#include "sdk/Sfx.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

enum class Text : int; // engine/Texts.h

class Train;

// The asker through which the sound's file objects question the user: a confirmation box of the installed
// engine messages (the headless default answers the default).
class SXAsker : public Sap::Asker {
public:
    int Ask(const char* question, int buttons, int defaultAnswer) noexcept override;
    // The sound owns its asker as a member; a file object must not destroy it.
    void Release() noexcept override {}
};

// Finishes a progress object when it goes; releases it too unless it belongs to someone else (a sound's
// progress owner, which batch processing keeps for many operations).
class ProgressHandle {
public:
    ProgressHandle() = default;
    ProgressHandle(Sfx::Progress* progress, bool owned) noexcept : progress_(progress), owned_(owned) {}
    ProgressHandle(ProgressHandle&& other) noexcept;
    ProgressHandle& operator=(ProgressHandle&& other) noexcept;
    ~ProgressHandle() { Reset(); }

    Sfx::Progress* Get() const noexcept { return progress_; }
    Sfx::Progress* operator->() const noexcept { return progress_; }
    explicit operator bool() const noexcept { return progress_ != nullptr; }
    void Reset() noexcept;

private:
    Sfx::Progress* progress_ = nullptr;
    bool owned_ = false;
};

// A frame position that the main thread moves while a player's worker reads it (the markers and the cursor):
// relaxed atomic loads and stores, so a reader meets an old or a new value, never a torn one.
class SharedFrame {
public:
    SharedFrame(int64_t value = 0) noexcept : value_(value) {}
    SharedFrame(const SharedFrame& other) noexcept : value_(other.Load()) {}
    SharedFrame& operator=(const SharedFrame& other) noexcept { return *this = other.Load(); }
    SharedFrame& operator=(int64_t value) noexcept
    {
        value_.store(value, std::memory_order_relaxed);
        return *this;
    }
    SharedFrame& operator+=(int64_t delta) noexcept { return *this = Load() + delta; }
    SharedFrame& operator-=(int64_t delta) noexcept { return *this = Load() - delta; }
    operator int64_t() const noexcept { return Load(); }
    int64_t Load() const noexcept { return value_.load(std::memory_order_relaxed); }

private:
    std::atomic<int64_t> value_;
};

class AudioEditor : public VirtualStorage {
public:
    static constexpr int kMaxThreadHolders = 10;
    // A one-channel delete rewrites a sound fragmented beyond this many links into one storage.
    static constexpr size_t kDefragmentLinks = 4000;
    static constexpr int kMarkerHistory = 5;

    // Storage modes of new material.
    enum : int { StorageMemory = 0, StorageFile = 1, StorageSilence = 2, StorageOptions = 3 };

    class Reader;

    // Something that reads the sound on another thread. Stop returns only once that thread no longer reads it.
    class ThreadHolder {
    public:
        virtual ~ThreadHolder() = default;
        virtual void Stop() = 0;
    };

    // An undo record: Undo and Redo exchange the sound's state with the one the record keeps.
    class UndoData {
    public:
        explicit UndoData(std::string name) : name(std::move(name)) {}
        virtual void Undo(AudioEditor& sound) = 0;
        virtual void Redo(AudioEditor& sound) = 0;
        virtual ~UndoData() = default;

        std::string name;
    };

    // Opened by every operation that changes the links: stops the registered holders and refuses new ones
    // until it ends. Scopes nest; registrations are accepted again when the outermost one ends.
    class ChangeScope {
    public:
        explicit ChangeScope(AudioEditor& sound);
        ~ChangeScope();
        ChangeScope(const ChangeScope&) = delete;
        ChangeScope& operator=(const ChangeScope&) = delete;

    private:
        AudioEditor& sound_;
    };

    // Empty: no links, mono, 44100 Hz, temporary-file storage.
    AudioEditor();
    // The same links (regions shared) and a copy of the other sound's state.
    AudioEditor(const AudioEditor& other);
    // A new sound of floor(rate * seconds + 0.5) frames of silence. Channels other than 1 or 2: status 16
    // (more than two) or 20; a rate below 1: status 20.
    AudioEditor(double seconds, int rate, int channels, int storageMode);
    // Where a new sound gets its save format (the default save format, else the built-in "Wave" type). The
    // file-type layer installs one; the headless default gives none, and a new sound then has no format.
    class FormatSource {
    public:
        virtual ~FormatSource() = default;
        // A new format that the sound takes over, or null.
        virtual Sap::Format* NewSoundFormat() = 0;
    };
    // How a sound file is opened for reading (the format manager's road). The file-type layer installs one; the
    // headless default opens nothing (status 15).
    class FileOpener {
    public:
        virtual ~FileOpener() = default;
        // The file object of the file `source` holds open, opened for reading with the lists and the asker attached
        // (no asker when quiet), or a status exception. A built-in type reads through `source` itself.
        virtual Sap::AudioFile* OpenAudioFile(const SourceRef& source, Sap::CueList* cues, Sap::InfoList* info,
                                              Sap::Asker* asker, bool quiet) = 0;
    };
    // Reads the cues of a cue sheet into a list, for the option UseCueFile. The cue-point tools install one; the
    // headless default reads nothing.
    class CueSheetReader {
    public:
        virtual ~CueSheetReader() = default;
        virtual void ReadCueSheet(const char* path, Sap::CueList& cues) = 0;
    };
    // Each installs its hook; null restores the headless default. The caller keeps ownership and uninstalls it
    // before destroying it. Main thread only.
    static void SetNewSoundFormatSource(FormatSource* source) noexcept;
    static void SetFileOpener(FileOpener* opener) noexcept;
    static void SetCueSheetReader(CueSheetReader* reader) noexcept;
    // Opens a sound file: resolves the name and opens the file once, shares the storage of a sound already reading
    // that file, else hands the open file to the installed file opener and reads it in place or, for types that
    // ask for it, decodes it whole into a new storage. Failures leave as status exceptions (2 a name that leads to
    // no readable file, 7, 15, 16 for more than two channels, 17, 20 ...).
    AudioEditor(const std::string& path, int storageMode, Sfx::Progress* progressOwner, bool quiet);
    AudioEditor& operator=(const AudioEditor&) = delete;
    // Stops the registered threads, then drops the undo and redo records and the links.
    ~AudioEditor() override;

    // ---- storage, progress, state ----

    // A new storage holding one reference (channels -1: the sound's; mode 3: the sound's mode); null for an
    // unknown mode. Out of memory: status 7; the temporary file's failures (1, 4) pass through.
    RegionRef CreateStorage(int64_t frames, int channels, int mode, bool growable);
    // Into the progress owner when one is set, else a new progress object; started, not shown.
    ProgressHandle StartProgress(const char* title, double from, double to);
    // Copies the whole sound through the reader into the target (progress "碎片整理"); cancel: status 17.
    void Defragment(Reader& reader, Region& target);
    // The storage of an opened file: decoded whole into a new storage (the format's flag 8), which grows as the
    // frames arrive and so never holds more than the data decodes to, else read in place. Null for a file of no
    // frames.
    RegionRef OpenStorage(const Referencer<Sap::AudioFile>& file, Sap::Format& format, const std::string& path,
                          const FileIdentity& identity);
    // Reads the whole file into the storage (progress "音频解压"); cancel: status 17.
    void DecodeFile(Sap::AudioFile& file, Region& storage, int channels);
    bool SetRate(int rate);
    bool SetChannels(int channels);
    void CopyState(const AudioEditor& other);
    // The other sound's links (shared) and state; the caller has stopped the threads.
    void CopyFrom(const AudioEditor& other);

    int GetChannels() const noexcept { return channels_; }
    int GetRate() const noexcept { return rate_; }
    const std::string& GetFileName() const noexcept { return fileName_; }
    void SetFileName(std::string name) { fileName_ = std::move(name); }
    Sap::Format* GetFormat() const noexcept { return format_.Get(); }
    // Takes the format over (null clears it).
    void SetFormat(Sap::Format* format);
    bool IsModified() const noexcept { return modified_; }
    // Moves with every change of the links (each change scope opened and closed): an unchanged count means
    // unchanged frames.
    uint64_t ChangeCount() const noexcept { return changes_.load(); }
    void SetModified(bool modified) noexcept { modified_ = modified; }
    bool IsNewSound() const noexcept { return newSound_; }
    void SetNewSound(bool newSound) noexcept { newSound_ = newSound; }
    int GetChannelSelection() const noexcept { return channelSelection_; }
    void SetChannelSelection(int selection) noexcept { channelSelection_ = selection; }
    int GetStorageMode() const noexcept { return storageMode_; }
    Sfx::Progress* GetProgressOwner() const noexcept { return progressOwner_; }
    void SetProgressOwner(Sfx::Progress* owner) noexcept { progressOwner_ = owner; }
    SXCueList& Cues() noexcept { return cues_; }
    const SXCueList& Cues() const noexcept { return cues_; }
    SXInfoList& Info() noexcept { return info_; }
    Sap::Asker* GetAsker() noexcept { return &asker_; }
    size_t LinkCount() const noexcept { return links_.size(); }
    // True when the selection covers every channel (both selected, or a mono sound).
    bool AllChannelsSelected() const noexcept { return channelSelection_ == -1 || channels_ != 2; }

    // ---- readers and thread holders ----

    std::unique_ptr<Reader> CreateReader();
    // False (nothing registered) when 10 holders are registered or while the sound is being changed: a
    // refused thread skips its work and registers again later.
    bool AddThreadHolder(ThreadHolder* holder);
    // Never waits for StopThreads, so a stopping thread may call it; a holder removed before StopThreads reaches
    // it is not stopped.
    void RemoveThreadHolder(ThreadHolder* holder);
    // Stops and unregisters every holder, the newest first. Main thread only.
    void StopThreads();
    bool IsPlaying();
    bool IsRecording();
    // The storage a recording grows in and the frame where it starts; null clears it. The sound keeps a
    // reference of its own, so a reader never meets a storage the recorder has already dropped.
    void SetRecordRegion(Region* region, int64_t position);
    RegionRef GetRecordRegion(int64_t* position = nullptr);

    // ---- undo, redo and markers ----

    // The record kept, or null when undo is off (UndoLevels below 1).
    UndoData* PushUndo(const std::string& name);
    // A cue-list record; added at once when asked, else handed to the caller to add later.
    std::unique_ptr<UndoData> PushCueUndo(const std::string& name, bool add);
    void AddUndo(std::unique_ptr<UndoData> record, bool keepRedo);
    void TrimUndo(int levels);
    std::unique_ptr<UndoData> PopUndo();
    void RenameNewestUndo(const std::string& name);
    // Null when undo is off, the list is empty or the index is past its end.
    const char* GetUndoName(int index) const;
    const char* GetRedoName() const;
    bool CanUndo() const noexcept { return !undo_.empty(); }
    bool CanRedo() const noexcept { return !redo_.empty(); }
    size_t UndoCount() const noexcept { return undo_.size(); }
    size_t RedoCount() const noexcept { return redo_.size(); }
    // With discard the record is deleted instead of moving to the redo list (rolling back a failed edit).
    void Undo(bool discard = false);
    void Redo();

    int64_t GetCursor() const noexcept { return cursor_; }
    int64_t GetStart() const noexcept { return start_; }
    int64_t GetFinish() const noexcept { return finish_; }
    void SetStart(int64_t start) noexcept { start_ = start; }
    void SetFinish(int64_t finish) noexcept { finish_ = finish; }
    void SetCursorPosition(int64_t cursor) noexcept;
    void PushMarkerHistory() noexcept;
    bool PopMarkerHistory() noexcept;
    bool HasMarkerHistory() const noexcept { return ringCount_ > 0; }

    // ---- editing ----

    void CopySelectionTo(AudioEditor& target);
    void Copy();
    void Cut(bool undo);
    void Delete(bool undo);
    void Trim(bool undo);
    void AutoTrim(double keepSeconds, double threshold, int flags, bool undo);
    bool Paste(int64_t position, bool undo);
    bool Replace(bool undo);
    bool Overwrite(bool undo);
    // Replaces frames from..to by one link to the region, taking over the caller's reference; pushes an
    // undo record first when a name is given. Markers and cues stay.
    void ReplaceRange(RegionRef region, int64_t from, int64_t to, const char* name);
    void InsertSilence(int64_t frames, bool undo);
    void Mute(bool undo);
    // Mix and crossfade compute their result into a new storage first: a failure there (no room for the result, a
    // fault or a failed write in the run, a cancel) is shown here, a cancel silently, and leaves the sound as it was.
    void Mix(int64_t position, double volume, bool undo);
    void Crossfade(double seconds, int fadeOutCurve, int fadeInCurve, bool atFinish);
    // Runs the chain over the selection and puts its output in its place; failures (a fault inside the chain's run
    // as an SException) reach the caller.
    void ApplyTrain(Train& train);
    // Runs the chain over the selection into a new storage and puts its output in place as one undo step. A failure
    // before the splice (no room for the result, a fault or a failed write in the run, a cancel) is shown here, a
    // cancel silently, and leaves the sound, its undo list and its selection as they were: false.
    bool ApplyEffect(const std::string& name, Train& train, double progressFrom, double progressTo,
                     Sfx::Transform* source);
    // Runs the chain and shows what went wrong (nothing for a cancel); true when it failed.
    bool RunTrain(Train& train);

    bool PasteFrom(int64_t position, AudioEditor& source, bool undo);
    void DeleteChannelRange(int64_t from, int64_t to, int selection);
    void ReplaceChannelRange(RegionRef monoRegion, int64_t at, int selection, const char* name);

private:
    friend class Reader;
    friend class ChangeScope;

    void InitState();
    // Undoes and discards the record an operation pushed when it is still the newest one: rolls a failed
    // edit back without touching older records.
    void Rollback(UndoData* pushed);
    // A snapshot to put back when an operation that changes the sound in several steps fails halfway and pushed
    // no record it could roll back (none asked for, or no undo levels); null when there is a record.
    std::unique_ptr<AudioEditor> SnapshotUnless(UndoData* pushed) const;
    // Rolls the pushed record back, or else puts the snapshot back (keeping the progress owner).
    void Restore(UndoData* pushed, const AudioEditor* snapshot);
    UndoData* PushUndoIf(bool undo, Text name);
    // A progress object the caller owns: a new one, or a stand-in forwarding to the progress owner.
    Sfx::Progress* NewOwnedProgress(const char* title, double from, double to);
    // Splices a chain's output over the selection and moves the cues and markers with the change of length.
    void PlaceOutput(RegionRef storage);
    // Splices the output over start..finish in both channels, whatever the channel selection.
    void ReplaceSelection(RegionRef storage);
    // Runs the chain into the storage through a writer that is taken out of the chain again afterwards, as
    // ApplyTrain does. True when it failed (already reported).
    bool RunInto(Train& train, Region& storage);
    static int OtherSelection(int selection) noexcept { return selection == 2 ? 1 : 2; }
    // Index 0 for the left channel (selection 1), 1 for the right.
    static int SelectedIndex(int selection) noexcept { return selection == 2 ? 1 : 0; }
    int64_t SecondsToFrames(double seconds) const noexcept;
    double FramesToSeconds(int64_t frames) const noexcept { return static_cast<double>(frames) / rate_; }

    int channels_ = 1;
    SXCueList cues_;
    SXInfoList info_;
    SXAsker asker_;
    int rate_ = 44100;
    std::list<std::unique_ptr<UndoData>> undo_; // newest first
    std::list<std::unique_ptr<UndoData>> redo_; // newest first
    bool modified_ = false;
    int storageMode_ = StorageFile;
    std::string fileName_;
    Referencer<Sap::Format> format_;
    bool newSound_ = false;
    Sfx::Progress* progressOwner_ = nullptr;
    int64_t history_[kMarkerHistory][2] = {};
    int ringIndex_ = 0;
    int ringCount_ = 0;
    SharedFrame cursor_ = 0;
    SharedFrame start_ = 0;
    SharedFrame finish_ = 0;
    int channelSelection_ = -1;

    std::mutex recordLock_; // guards the two recording fields below
    RegionRef recordRegion_;
    int64_t recordPosition_ = 0;

    // Counts the change scopes opened and closed: a reader that finds it moved finds its link again instead of
    // trusting a position in a list that has changed since.
    std::atomic<uint64_t> changes_{0};
    std::vector<ThreadHolder*> holders_; // guarded by holderLock_
    bool stopping_ = false;              // guarded by gateLock_
    int changing_ = 0;                   // open change scopes; guarded by gateLock_
    std::mutex holderLock_;
    std::mutex gateLock_;
};

// Walks the links of one sound. A reader must not be used across a change of its sound's links: a thread
// holder that owns one makes a new one when its thread starts again.
class AudioEditor::Reader {
public:
    explicit Reader(AudioEditor& sound);

    // Frames at position, interleaved with the sound's channel count; a recording in progress is laid over
    // the sound from its start on. At or past the end (or a count of 0 or less): 0.
    int Read(float* frames, int64_t position, int count);
    // Continues in the current link without finding the position again.
    int ReadOn(float* frames, int64_t position, int count);
    // The frames Read would deliver from position on where their link holds them in memory as they read (see
    // Region::View): at most count, never past the link's end, or past the end of the run of links that go on in one
    // storage as ReadRun reads them. Null while a recording lies over them.
    const float* View(int64_t position, int count, int& frames);

private:
    // Finds the link of position and cuts count to the sound's end; false when there is nothing to read.
    bool Locate(int64_t position, int& count);
    void Reposition(int64_t position);
    // Reads from the current link on, in one read of the storage where the links after it are plain parts that
    // go on in the same storage where it stops (a sound cut into links never moved apart), and leaves the reader
    // at the last link the read reached.
    int ReadRun(float* frames, int64_t position, int count);
    // Links from the current one on that are plain parts going on in one storage: the storage, where position lies
    // in it, the frames of the run from position on (at most count) and the run's last link.
    struct Run {
        Region* storage = nullptr;
        int64_t at = 0;
        int frames = 0;
        VirtualStorage::Links::const_iterator last;
    };
    // The run from position, the current link's frame; false when the current link alone holds count frames from
    // there or no link after it goes on in its storage.
    bool FindRun(int64_t position, int count, Run& run) const;
    // Leaves the reader at the link of the frame before `stop`, moving no further than the run's last link.
    void StayInRun(const Run& run, int64_t stop);

    VirtualStorage::Links::const_iterator link_;
    int64_t linkStart_ = 0;
    uint64_t changes_ = 0; // the sound's change count when the link was found
    AudioEditor& sound_;
};

// Owns one reader of a sound.
class AEReader {
public:
    explicit AEReader(AudioEditor& sound) : reader_(sound.CreateReader()) {}
    AudioEditor::Reader* operator->() const noexcept { return reader_.get(); }
    AudioEditor::Reader& operator*() const noexcept { return *reader_; }
    AudioEditor::Reader* Get() const noexcept { return reader_.get(); }

private:
    std::unique_ptr<AudioEditor::Reader> reader_;
};

// A holder for a device thread: Stop asks the control window to stop the device while it works on this sound.
class DeviceThreadHolder : public AudioEditor::ThreadHolder {
public:
    std::atomic<int32_t> active{0};
};

class PlayThreadHolder : public DeviceThreadHolder {
public:
    void Stop() override;
};

class RecordThreadHolder : public DeviceThreadHolder {
public:
    void Stop() override;
};

// The process-wide clipboard sound that Copy and Cut fill and Paste, Replace, Overwrite, Mix and Crossfade read.
AudioEditor& ClipboardSound();
