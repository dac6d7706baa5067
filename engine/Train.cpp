/*
 * Runs audio through a list of stages by pulling: a read asks the last stage, which reads from its
 * source, and so on back to the first. Run repeats this until a stage answers 0 for the end or a
 * negative status for a failure, which it turns into an exception. FileTransform feeds a chain
 * from an audio file, and TransformWriter stores what passes through it in a region. Stages must
 * be appended in processing order, since each is attached to the one that is last at that moment.
 */
#include "engine/Train.h"

#include "engine/MemoryStorage.h"
#include "engine/Resample.h"
#include "engine/SException.h"
#include "engine/Serr.h"
#include "engine/Transform.h"

#include <algorithm>
#include <memory>

// ---- Train ----

Train::Train(Sfx::Progress* progressObject, Sfx::Transform* first) : progress(progressObject)
{
    // The first stage is taken as it stands, without a SetSource call.
    if (first)
        stages.push_back(first);
}

Train::~Train()
{
    for (Sfx::Transform* stage : stages)
        stage->Release();
    if (progress)
        progress->Release();
}

void Train::MarkInUse()
{
    inUse = 1;
}

// The chain destroys itself, so Release may only be called on one made with new, and nothing may
// use it afterwards.
void Train::Release()
{
    delete this;
}

Sfx::Transform* Train::Item(int n) const
{
    return n >= 0 && n < Count() ? stages[n] : nullptr;
}

bool Train::Append(Sfx::Transform* stage)
{
    if (!stage)
        return false;
    // Attaching comes before listing, so a refused stage never enters the chain and is not
    // released by it.
    if (!stage->SetSource(stages.empty() ? nullptr : stages.back()))
        return false;
    stages.push_back(stage);
    return true;
}

bool Train::AppendWriter(TransformWriter* stage)
{
    if (!Append(stage))
        return false;
    writer = stage;
    return true;
}

void Train::Remove(Sfx::Transform* stage, bool reattach)
{
    if (!stage)
        return;
    const auto found = std::find(stages.begin(), stages.end(), stage);
    if (found == stages.end())
        return;
    // Taking B out of A, B, C attaches C to A; taking A out attaches B to null. Every later stage
    // is attached again, not just the next, because a stage may derive values from its source in
    // SetSource, as TransformDoppler does with rate and start time.
    if (reattach) {
        Sfx::Transform* previous = nullptr;
        bool after = false;
        for (Sfx::Transform* each : stages) {
            if (each == stage) {
                after = true;
                continue;
            }
            if (after)
                each->SetSource(previous);
            previous = each;
        }
    }
    stages.erase(found);
    // Run compares this pointer with the last stage, so it must not outlive the stage's place in
    // the list.
    if (stage == writer)
        writer = nullptr;
}

int Train::Read(float* frames, int count)
{
    return stages.empty() ? 0 : stages.back()->Read(frames, count);
}

void Train::Rewind()
{
    if (!stages.empty())
        stages.back()->Rewind();
}

int Train::Channels() const
{
    return stages.empty() ? 2 : stages.back()->Channels();
}

int Train::Rate() const
{
    return stages.empty() ? 44100 : stages.back()->Rate();
}

long double Train::Position() const
{
    return stages.empty() ? 0.0L : stages.back()->Position();
}

int64_t Train::Run()
{
    TransformBuffer buffer;
    // Finish hides the progress window on every way out of the loop, exceptions included.
    struct Finisher {
        Sfx::Progress* progress;
        ~Finisher()
        {
            if (progress)
                progress->Finish();
        }
    } finisher{progress};
    if (progress)
        progress->Show();
    // A writer with stages after it must be read the ordinary way, because those stages need its
    // frames.
    TransformWriter* const tail = !stages.empty() && stages.back() == writer ? writer : nullptr;
    int64_t total = 0;
    for (;;) {
        const int n = tail ? tail->Pull(buffer.items, Sfx::BlockFrames) : Read(buffer.items, Sfx::BlockFrames);
        if (n < 1) {
            // A stage's answer of -3 becomes an exception with status 3.
            if (n < 0)
                throw Serr::Exception(-n);
            return total;
        }
        total += n;
        // The block just pulled has already passed through the chain, so a cancel does not undo
        // what a writer stored.
        if (progress && !progress->Update(static_cast<double>(Position())))
            throw Serr::Exception(Serr::StatusCancelled);
    }
}

// ---- TransformWriter ----

TransformWriter::TransformWriter(Region* region)
    : target(RegionRef::Retain(region)), memory(dynamic_cast<MemoryStorage*>(region))
{
}

void TransformWriter::Rewind()
{
    written = 0;
    Sfx::Transform::Rewind();
}

int TransformWriter::Read(float* frames, int count)
{
    const int n = source ? source->Read(frames, count) : 0;
    // Zero and negative answers pass on unchanged, so the end or a failure reaches Run and nothing
    // is written.
    if (n <= 0)
        return n;
    target->Write(frames, written, n);
    written += n;
    return n;
}

int TransformWriter::Pull(float* scratch, int count)
{
    // Only at the storage's end: frames below it are published, and a chain must not be seen filling them.
    float* const lent =
        memory && source && written == memory->Length() ? memory->Lend(count, Sfx::BlockFloats) : nullptr;
    // Without lent memory the frames take the copying way through scratch.
    if (!lent)
        return Read(scratch, count);
    // The lend ends on every way out; frames count only once the source has delivered them.
    struct Lend {
        MemoryStorage& storage;
        // Stays 0 if the source fails or throws, so the lend then ends with no frames added.
        int filled = 0;
        ~Lend() { storage.EndLend(filled); }
    } lend{*memory};
    auto* const uncached = dynamic_cast<UncachedRead*>(source);
    const int n = uncached && FarFromEnd() ? uncached->ReadUncached(lent, count) : source->Read(lent, count);
    if (n <= 0)
        return n;
    lend.filled = std::min(n, count);
    written += lend.filled;
    return lend.filled;
}

// Needs a source, which Pull has checked before lending. Stereo at 44100 takes 352800 bytes a
// second, so the answer is true while more than about 5.9 seconds remain.
bool TransformWriter::FarFromEnd()
{
    const long double frames = (source->EndTime() - source->Position()) * source->Rate();
    return frames * source->Channels() * static_cast<long double>(sizeof(float)) > kCachedTailBytes;
}

// ---- FileTransform ----

FileTransform::FileTransform(Sap::AudioFile* audioFile) : file(audioFile)
{
    // Without a file the length stays 0 and Read answers 0, an empty stream.
    if (!file)
        return;
    if (Sap::Format* format = file->GetFormat()) {
        rate = format->GetRate();
        channels = format->GetChannels();
        format->Release();
    }
    length = file->GetLength();
}

FileTransform::~FileTransform()
{
    if (!file)
        return;
    Sap::AudioFile* owned = file;
    ReleaseGuarded([owned] {
        owned->CloseRead();
        owned->Release();
    });
}

FileTransform* CreateFileTransform(Sap::AudioFile* file)
{
    return new FileTransform(file);
}

void FileTransform::Rewind()
{
    if (file)
        file->Seek(0);
    framesRead = 0;
}

long double FileTransform::Position()
{
    return rate > 0 ? static_cast<long double>(framesRead) / rate : 0.0L;
}

long double FileTransform::StartTime()
{
    return 0.0L;
}

long double FileTransform::EndTime()
{
    return rate > 0 ? static_cast<long double>(length) / rate : 0.0L;
}

int FileTransform::Read(float* frames, int count)
{
    if (!file)
        return 0;
    int n;
    try {
        // The file object may be a plug-in's: a processor fault inside it arrives as SException.
        n = GuardedCall([&] { return file->Read(frames, count); });
    } catch (const Serr::Exception& failure) {
        // The answer must be negative: a code of 0 passed on as it is would look like the end of
        // the stream.
        return failure.code > 0 ? -failure.code : -Serr::StatusCannotRead;
    } catch (...) {
        return -Serr::StatusCannotRead;
    }
    if (n < 1)
        return n;
    framesRead += n;
    return n;
}

// ---- AdaptTrainToFormat ----

namespace {

// Appends a stage the chain then owns; a refused stage is released here.
bool AppendOwned(Train* train, std::unique_ptr<Sfx::Transform> stage)
{
    if (!stage || !train->Append(stage.get()))
        return false;
    // The unique_ptr lets go only after the chain has accepted the stage, so there is one owner at
    // every point.
    stage.release();
    return true;
}

} // namespace

bool AdaptTrainToFormat(Train* train, Sap::Format* format, int64_t frameLimit)
{
    if (!train || !format)
        return false;
    const int rate = format->GetRate();
    const int channels = format->GetChannels();
    std::unique_ptr<Sfx::Transform> resampler;
    // A rate of 0 stands for every rate: nothing to convert.
    if (rate > 0 && rate != train->Rate())
        resampler = std::make_unique<TransformResample>(train->Rate(), rate, frameLimit);
    // Going from stereo to mono, the channels are merged first, so the rate change has one channel
    // to process instead of two.
    if (channels < train->Channels()) {
        AppendOwned(train, std::make_unique<TransformToMono>(2));
        return AppendOwned(train, std::move(resampler));
    }
    if (channels > train->Channels()) {
        // Going from mono to stereo, the rate change comes first for the same reason. A null
        // resampler, meaning no rate change, is simply skipped.
        AppendOwned(train, std::move(resampler));
        return AppendOwned(train, std::make_unique<TransformToStereo>());
    }
    // With equal channels and no rate change nothing is appended and the answer is false, so false
    // alone does not mean a stage was refused.
    return AppendOwned(train, std::move(resampler));
}
