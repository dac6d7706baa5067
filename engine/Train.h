// Chains of processing stages, their run loop with progress and cancellation, and the stages that connect
// a chain to regions and audio files.
#pragma once

#include "engine/Region.h"
#include "sdk/Sap.h"
#include "sdk/Sfx.h"

#include <cstdint>
#include <vector>

class MemoryStorage;
class TransformWriter;

// An ordered list of stages, each reading from the one before it. The chain owns its stages and its
// progress object; whoever lends one takes it back (Remove, SetProgress(nullptr)) before destroying it.
class Train {
public:
    explicit Train(Sfx::Progress* progress = nullptr, Sfx::Transform* first = nullptr);
    // Releases the stages first to last, then the progress object.
    virtual ~Train();
    // Marks the chain as taken by the preview player.
    virtual void MarkInUse();
    virtual void Release();

    Train(const Train&) = delete;
    Train& operator=(const Train&) = delete;

    // The n-th stage from the first; null past the end.
    Sfx::Transform* Item(int n) const;
    int Count() const { return static_cast<int>(stages.size()); }
    // Attaches the stage to the current last one. False (the caller keeps the stage) for null or when
    // its SetSource refuses.
    bool Append(Sfx::Transform* stage);
    // Appends a writer as Append does and remembers it: while it is the last stage, Run lets it have the chain's
    // frames made straight in its storage's memory where it can, rather than copied there from the run's buffer.
    bool AppendWriter(TransformWriter* writer);
    // Takes the stage out without releasing it; with reattach its successors are attached again to their
    // predecessors.
    void Remove(Sfx::Transform* stage, bool reattach);

    int Read(float* frames, int count);
    void Rewind();
    int Channels() const;
    int Rate() const;
    long double Position() const;

    // Replaces the progress object without releasing the old one.
    void SetProgress(Sfx::Progress* progress) { this->progress = progress; }
    Sfx::Progress* GetProgress() const { return progress; }
    bool InUse() const { return inUse != 0; }

    // Pulls the whole chain and answers the frames read. A failing stage throws Serr::Exception with its
    // status, a cancel through the progress object throws status 17; Finish is called on every way out.
    int64_t Run();

protected:
    // A chain kept for repeated use is handed back by the preview player.
    void ClearInUse() { inUse = 0; }

private:
    std::vector<Sfx::Transform*> stages;
    Sfx::Progress* progress;
    uint8_t inUse = 0;
    TransformWriter* writer = nullptr; // appended by AppendWriter, while it is in the list
};

// Writes whatever it reads into a region, from frame 0 on.
class TransformWriter : public Sfx::Transform {
public:
    // Takes a reference of its own on the target.
    explicit TransformWriter(Region* target);

    void Rewind() override;
    int Read(float* frames, int count) override;

    int64_t Written() const { return written; }
    // Read for a chain's run, which keeps none of the frames: they go straight into a memory storage's own memory
    // when they fit one of its blocks, else through `scratch` (room for Sfx::BlockFloats floats) as Read does.
    // Where its source is an UncachedRead, frames made in the storage's memory more than kCachedTailBytes before the
    // source's end (its EndTime) are made past the processor's caches: a long result is not read again soon enough
    // for them to keep it, and its end, which they would keep, is still made through them.
    int Pull(float* scratch, int count);

    static constexpr int64_t kCachedTailBytes = int64_t{2} << 20;

private:
    // Whether the frames from the source's position on reach further than kCachedTailBytes.
    bool FarFromEnd();

    RegionRef target;
    MemoryStorage* memory; // the target, when it is a memory storage
    int64_t written = 0;
};

// Reads an open audio file; owns the file object, closes its read side and releases it when destroyed.
class FileTransform : public Sfx::Transform {
public:
    explicit FileTransform(Sap::AudioFile* file);
    ~FileTransform() override;
    FileTransform(const FileTransform&) = delete;
    FileTransform& operator=(const FileTransform&) = delete;

    void Rewind() override;
    long double Position() override;
    long double StartTime() override;
    long double EndTime() override;
    // A failure of the file is a failure of the chain: minus its status (3 when a fault or an exception
    // carries none), never a silent end of the stream.
    int Read(float* frames, int count) override;

private:
    Sap::AudioFile* file;
    int64_t framesRead = 0;
    int64_t length = 0;
};

FileTransform* CreateFileTransform(Sap::AudioFile* file);

// Appends the stages that turn the chain's output into the format's rate and channel count; a rate
// change runs on the mono side of a channel conversion. With a frame limit (not -1) the rate change ends after that
// many frames of the new rate. Answers the last append's result.
bool AdaptTrainToFormat(Train* train, Sap::Format* format, int64_t frameLimit = -1);
