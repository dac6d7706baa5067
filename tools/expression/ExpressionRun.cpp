/*
 * Evaluates a compiled expression over a sound's selection and collects the results in a new
 * storage. PrepareEvaluation wraps each sound in an AudioWave, compiles the text and hands back an
 * EvalTransform. The OK run in ApplyEvaluation pulls that transform to its end and swaps the
 * storage in, while MakeEvaluationPreview puts the same transform into a playing chain. Restart
 * has to come before Read, because it empties the waves and begins the run. Results gather in a
 * cached block and reach the storage only when that block is flushed, so a final flush must
 * precede any use of the storage.
 */
#include "tools/expression/ExpressionRun.h"

#include "engine/DocumentTrain.h"
#include "engine/EngineMessages.h"
#include "engine/ProgressFactory.h"
#include "engine/Serr.h"
#include "engine/Texts.h"

#include <algorithm>
#include <cstring>

namespace {

// Reads count frames from a source that may deliver them in pieces; frames it does not deliver (it ends early or
// fails) are silent.
template <class Source> void ReadWhole(Source&& read, float* frames, int64_t position, int count, int stride)
{
    int done = 0;
    // Captures done by reference, so it silences from wherever reading has got to when it is
    // called.
    const auto silenceRest = [&] {
        std::fill(frames + static_cast<size_t>(done) * stride, frames + static_cast<size_t>(count) * stride, 0.0f);
    };
    try {
        while (done < count) {
            const int got = read(frames + static_cast<size_t>(done) * stride, position + done, count - done);
            if (got <= 0)
                break;
            done += got;
        }
    } catch (...) {
        // The buffer may still hold the frames of an earlier block, so the tail is silenced before
        // the error goes on.
        silenceRest();
        throw;
    }
    silenceRest();
}

// Converts count doubles, each rounded to the float nearest to it as a single conversion rounds it, four at a time.
void ToFloats(const double* in, float* out, size_t count)
{
    // The lowered alignment lets the vectors start at any element, and may_alias permits them to
    // view plain arrays.
    typedef double Doubles __attribute__((vector_size(32), aligned(8), may_alias));
    typedef float Floats __attribute__((vector_size(16), aligned(4), may_alias));
    size_t k = 0;
    for (; k + 4 <= count; k += 4)
        *reinterpret_cast<Floats*>(out + k) =
            __builtin_convertvector(*reinterpret_cast<const Doubles*>(in + k), Floats);
    // The last zero to three values: with a count of 10, the loop above converts 0 to 7 and this
    // one 8 and 9.
    for (; k < count; ++k)
        out[k] = static_cast<float>(in[k]);
}

// Rounds down to a multiple of the block size, below zero too, where plain division would round
// towards zero: 5000 gives 4096, -1 gives -4096 and -4097 gives -8192.
int64_t BlockFirst(int64_t frame)
{
    const int64_t size = AudioWave::kBlockFrames;
    return frame >= 0 ? frame / size * size : -((-frame + size - 1) / size) * size;
}

// The progress window of the OK run: started and shown when made, finished and released when it goes.
class EvalProgress {
public:
    explicit EvalProgress(int64_t frames)
        : progress(StartProgress(InterfaceText(Text::EvaluateProgress), static_cast<double>(frames), 0.0))
    {
        progress->Show();
    }
    // Runs on an exception as well, so the window goes before a handler of ApplyEvaluation shows
    // its message.
    ~EvalProgress()
    {
        progress->Finish();
        progress->Release();
    }
    EvalProgress(const EvalProgress&) = delete;
    EvalProgress& operator=(const EvalProgress&) = delete;

    // Takes the frames still to do, not those done; ApplyEvaluation treats false as a cancel.
    bool Update(int64_t remaining) { return progress->Update(static_cast<double>(remaining)); }

private:
    Sfx::Progress* progress;
};

} // namespace

// ---------------------------------------------------------------------------------------------- AudioWave

AudioWave::AudioWave(AudioEditor& sound, int requestedChannels, RegionRef storage)
    : sound(sound), reader(sound.CreateReader()), storage(std::move(storage)), stride(sound.GetChannels())
{
    const bool all = sound.AllChannelsSelected();
    channels = all ? sound.GetChannels() : 1;
    // Added to each sample index, so that channel 0 of the expression lands on the second channel
    // when only that one is selected.
    channelOffset = !all && sound.GetChannelSelection() == 2 ? 1 : 0;
    start = sound.GetStart();
    end = sound.GetFinish();
    // Two channels here with one requested are mixed down; one channel here with two requested is
    // spread to both.
    mode = requestedChannels == channels ? Direct : requestedChannels < channels ? MixDown : Spread;
    // Blocks hold every channel of the sound, not just the edited ones, because the storage is
    // written in whole frames.
    for (Block& block : blocks)
        block.samples.assign(static_cast<size_t>(kBlockFrames) * stride, 0.0f);
}

void AudioWave::Reset()
{
    // An empty range, for which Holds answers false whatever the frame.
    for (Block& block : blocks)
        block.first = block.end = -1;
    readBlock = writeBlock = 0;
    // With nothing counted as stored, Fetch takes its samples from the sound again instead of the
    // last pass's results.
    written = 0;
    dirty = false;
}

// Both select methods fetch only after this finds nothing, so a block is never cached twice and a
// read sees values just written to it.
int AudioWave::FindBlock(int64_t frame) const noexcept
{
    for (int i = 0; i < 3; ++i)
        if (blocks[i].Holds(frame))
            return i;
    return -1;
}

// The result differs from both arguments: after 0 avoiding 1 gives 2, and after 2 avoiding 0 gives
// 1.
int AudioWave::NextSlot(int after, int avoid) const noexcept
{
    int slot = (after + 1) % 3;
    if (slot == avoid)
        slot = (slot + 1) % 3;
    return slot;
}

void AudioWave::Fetch(int slot, int64_t frame)
{
    Block& block = blocks[slot];
    block.first = BlockFirst(frame);
    block.end = block.first + kBlockFrames;
    // Frames outside the range are silent; those inside are read (a read that ends early leaves silence).
    const int64_t inside = block.first < 0 ? 0 : std::clamp<int64_t>(Length() - block.first, 0, kBlockFrames);
    const int count = static_cast<int>(inside);
    std::fill(block.samples.begin() + static_cast<ptrdiff_t>(count) * stride, block.samples.end(), 0.0f);
    if (count == 0)
        return;
    // Frames already stored come back from the storage, so an evicted block returns with its
    // results. The storage counts from the selection's start, the sound from its own, hence the
    // added start below.
    if (storage && block.first < written) {
        ReadWhole([&](float* f, int64_t p, int c) { return storage->Read(f, p, c); }, block.samples.data(), block.first,
                  count, stride);
    } else {
        ReadWhole([&](float* f, int64_t p, int c) { return reader->Read(f, p, c); }, block.samples.data(),
                  start + block.first, count, stride);
    }
}

void AudioWave::SelectReadBlock(int64_t frame)
{
    const int found = FindBlock(frame);
    if (found >= 0) {
        readBlock = found;
        return;
    }
    // The write block is avoided because it may hold results that are not stored yet.
    const int slot = NextSlot(readBlock, writeBlock);
    Fetch(slot, frame);
    readBlock = slot;
}

// Frames outside the selection read as 0. The channel matters only in Direct mode; the other modes
// give each channel the same value.
double AudioWave::Read(int64_t frame, int channel)
{
    if (frame < 0 || frame >= Length())
        return 0.0;
    if (!blocks[readBlock].Holds(frame))
        SelectReadBlock(frame);
    const Block& block = blocks[readBlock];
    const float* at = block.samples.data() + (frame - block.first) * stride + channelOffset;
    switch (mode) {
    case Direct:
        return at[channel];
    case MixDown:
        // The mean of the first two channels, added as doubles: 0.5 and -0.25 give 0.125.
        return (static_cast<double>(at[0]) + at[1]) / 2;
    case Spread:
        return at[0];
    }
    return 0.0;
}

// Stores the write block, cut off at the selection's end. Only Write and WriteFrames set dirty,
// and both require a storage, so there is one here.
void AudioWave::Flush()
{
    if (!dirty)
        return;
    const Block& block = blocks[writeBlock];
    const int count = static_cast<int>(std::min<int64_t>(kBlockFrames, Length() - block.first));
    storage->Write(block.samples.data(), block.first, count);
    // The maximum keeps the boundary from moving back when an earlier block is stored again.
    written = std::max(written, block.first + count);
    dirty = false;
}

void AudioWave::SelectWriteBlock(int64_t frame, bool select)
{
    // The flush comes first, since the slot may be refilled later and its values would be lost.
    Flush();
    if (!select)
        return;
    const int found = FindBlock(frame);
    if (found >= 0) {
        writeBlock = found;
        return;
    }
    // Avoids the read block, so an expression that reads one block and writes another does not
    // keep refetching.
    const int slot = NextSlot(writeBlock, readBlock);
    Fetch(slot, frame);
    writeBlock = slot;
}

// Answers false without a storage, as for a source, and for frames outside the selection.
bool AudioWave::Write(int64_t frame, int channel, double value)
{
    if (!storage || frame < 0 || frame >= Length())
        return false;
    if (!blocks[writeBlock].Holds(frame))
        SelectWriteBlock(frame, true);
    Block& block = blocks[writeBlock];
    block.samples[(frame - block.first) * stride + channelOffset + channel] = static_cast<float>(value);
    dirty = true;
    return true;
}

// Splits the frames at block borders and answers the number of values taken, not frames: 10 frames
// of two channels give 20. It stops early at the selection's end.
int64_t AudioWave::WriteFrames(int64_t frame, int frames, const double* values)
{
    int done = 0;
    while (done < frames) {
        const int64_t at = frame + done;
        if (!storage || at < 0 || at >= Length())
            break;
        if (!blocks[writeBlock].Holds(at))
            SelectWriteBlock(at, true);
        Block& block = blocks[writeBlock];
        // For 3000 frames from frame 3000 the first piece is 1096, up to the block's end at 4096,
        // and the second 1904.
        const int piece = static_cast<int>(std::min<int64_t>({frames - done, block.end - at, Length() - at}));
        float* out = block.samples.data() + (at - block.first) * stride + channelOffset;
        const double* in = values + static_cast<size_t>(done) * channels;
        // When every channel is edited, both sides are interleaved alike and a piece converts in
        // one go. Otherwise the loop steps over the other channels, which keep the samples Fetch
        // loaded.
        if (channels == stride) {
            ToFloats(in, out, static_cast<size_t>(piece) * stride);
        } else {
            for (int j = 0; j < piece; ++j, out += stride, in += channels)
                for (int channel = 0; channel < channels; ++channel)
                    out[channel] = static_cast<float>(in[channel]);
        }
        dirty = true;
        done += piece;
    }
    return static_cast<int64_t>(done) * channels;
}

int AudioWave::CopyOut(float* buffer, int64_t frame, int count)
{
    int done = 0;
    while (done < count) {
        const int64_t at = frame + done;
        // The cache is asked before the storage, because the block being written may be newer than
        // its stored copy.
        const int slot = FindBlock(at);
        int piece;
        if (slot >= 0) {
            const Block& block = blocks[slot];
            piece = static_cast<int>(std::min<int64_t>(count - done, block.end - at));
            std::memcpy(buffer + static_cast<size_t>(done) * stride, block.samples.data() + (at - block.first) * stride,
                        static_cast<size_t>(piece) * stride * sizeof(float));
        } else if (storage && at < written) {
            piece = storage->Read(buffer + static_cast<size_t>(done) * stride, at,
                                  static_cast<int>(std::min<int64_t>(count - done, written - at)));
            if (piece <= 0)
                break;
        } else {
            break;
        }
        done += piece;
    }
    return done;
}

// ---------------------------------------------------------------------------------------------- EvalTransform

EvalTransform::EvalTransform(std::vector<std::unique_ptr<AudioWave>> waves, int destination, int rate)
    : waves(std::move(waves)), destination(destination)
{
    // Null slots are passed on too, so a wave's index stays equal to its window's.
    for (const auto& wave : this->waves)
        sources.push_back(wave.get());
    channels = Destination().Stride();
    this->rate = rate;
    mask = -1;
}

int EvalTransform::Restart()
{
    // The old run ends before the waves it uses are emptied, and the new one begins only on empty
    // waves. A failed begin stays in result, which makes Read produce nothing.
    EndExpressionRun(expression);
    for (const auto& wave : waves)
        if (wave)
            wave->Reset();
    position = 0;
    result = BeginExpressionRun(expression, &Destination(), sources);
    return result;
}

// The argument is ignored: the samples come from the waves, not from a stage before this one.
bool EvalTransform::SetSource(Sfx::Transform*)
{
    return Restart() == ExprDone;
}

void EvalTransform::Rewind()
{
    Restart();
}

// Seconds since the selection's start, unlike StartTime and EndTime, which count from the sound's:
// 22050 frames at a rate of 44100 are 0.5.
long double EvalTransform::Position()
{
    return static_cast<long double>(position) / rate;
}

long double EvalTransform::StartTime()
{
    return static_cast<long double>(Destination().start) / rate;
}

long double EvalTransform::EndTime()
{
    return static_cast<long double>(Destination().end) / rate;
}

int EvalTransform::Read(float* frames, int count)
{
    int produced = 0;
    try {
        while (produced < count && result == ExprDone) {
            // Runs are kept to one block's length: 10000 frames go as 4096, 4096 and 1808.
            const int c = std::min(count - produced, kRunFrames);
            const int64_t before = expression.Frame();
            result = RunExpression(expression, static_cast<unsigned>(c));
            // The frames really evaluated are taken from the expression's own counter, as a run
            // may stop short. Those of a failing run are not counted.
            const int done = static_cast<int>(expression.Frame() - before);
            if (result != ExprDone || done == 0)
                break;
            // The OK run passes no buffer, as it needs only the storage filled.
            if (frames) {
                const int copied = Destination().CopyOut(frames, position, done);
                if (copied < 1)
                    break;
                frames += static_cast<size_t>(copied) * channels;
            }
            position += done;
            produced += done;
        }
    } catch (...) {
        // A failing storage or reader ends the stream; the OK run learns of it through the result.
        if (result == ExprDone)
            result = ExprCalculation;
    }
    return produced;
}

// ---------------------------------------------------------------------------------------------- the run

std::unique_ptr<EvalTransform> PrepareEvaluation(const EvaluationRequest& request, int& result, int& errorOffset)
{
    AudioEditor& target = *request.sounds.at(static_cast<size_t>(request.destination));
    const int64_t length = target.GetFinish() - target.GetStart();
    RegionRef storage = target.CreateStorage(length, -1, AudioEditor::StorageOptions, false);
    if (!storage)
        throw Serr::Exception(Serr::StatusInvalidParameter);
    auto destination = std::make_unique<AudioWave>(target, target.AllChannelsSelected() ? target.GetChannels() : 1,
                                                   std::move(storage));
    // Read before the loop moves the destination into its slot. Each source is asked for this
    // channel count and so picks its own mode.
    const int edited = destination->channels;
    std::vector<std::unique_ptr<AudioWave>> waves(request.sounds.size());
    for (size_t i = 0; i < request.sounds.size(); ++i) {
        if (static_cast<int>(i) == request.destination)
            waves[i] = std::move(destination);
        else if (request.sounds[i])
            waves[i] = std::make_unique<AudioWave>(*request.sounds[i], edited, nullptr);
    }
    auto transform = std::make_unique<EvalTransform>(std::move(waves), request.destination, target.GetRate());
    Expression& e = transform->expression;
    e.SetStart(request.n, request.t);
    e.x = request.x;
    e.y = request.y;
    e.f = request.f;
    // The length of one frame in seconds.
    e.T = 1.0 / target.GetRate();
    result = CompileExpression(e, request.text);
    // Taken before a failed compile returns, because the expression goes with the transform.
    errorOffset = e.ErrorOffset();
    if (result != ExprDone)
        return nullptr;
    return transform;
}

int ApplyEvaluation(std::unique_ptr<EvalTransform> transform, AudioEditor& destination)
{
    int result;
    const int64_t length = transform->Destination().end - transform->Destination().start;
    try {
        // Declared inside the try, so the window is closed before either handler runs.
        EvalProgress progress(length);
        result = transform->Restart();
        int64_t remaining = length;
        while (remaining > 0 && result == ExprDone) {
            // Each step is at most two runs of 4096 frames, with the progress updated between
            // steps: 20000 frames go as 8192, 8192 and 3616.
            const int produced = transform->Read(nullptr, static_cast<int>(std::min<int64_t>(remaining, 8192)));
            // Read answers only frames, so a failure has to be fetched separately.
            result = transform->Result();
            if (produced <= 0)
                break;
            remaining -= produced;
            if (!progress.Update(remaining))
                result = ExprCancelled;
        }
        // The last block is still only in the cache; without this flush its results would be
        // absent from the storage.
        transform->Destination().SelectWriteBlock(0, false);
    } catch (const Serr::Exception& status) {
        Messages().ShowError(StatusText(status.code), "");
        // The message is already shown, and the cancel code keeps the dialog from showing a second
        // one.
        result = ExprCancelled;
    } catch (...) {
        result = ExprCalculation;
    }
    // What is needed later is copied out before the transform goes. The run ends while its waves
    // still exist.
    RegionRef storage = transform->Destination().Storage();
    const int64_t start = transform->Destination().start;
    const int64_t finish = transform->Destination().end;
    EndExpressionRun(transform->expression);
    transform.reset();
    // An empty selection succeeds without replacing anything or marking the sound as modified.
    if (result != ExprDone || length == 0)
        return result;
    destination.ReplaceRange(std::move(storage), start, finish, InterfaceText(Text::Evaluate));
    destination.SetModified(true);
    return result;
}

std::unique_ptr<TrainEffect> MakeEvaluationPreview(std::unique_ptr<EvalTransform> transform, int& result)
{
    if (!transform)
        return nullptr; // the compile failed: its result stands
    auto train = std::make_unique<TrainEffect>(nullptr);
    train->deleteOnRelease = 0;
    // Joining the chain begins the run, which fails as OK's would (a wave that names a window without a sound).
    const bool joined = train->Append(transform.get());
    // Fetched while the transform is surely alive. If joining failed, the unique pointer still
    // owns the stage and deletes it on return.
    result = transform->Result();
    if (!joined)
        return nullptr;
    transform.release(); // the chain owns its stages
    return train;
}
