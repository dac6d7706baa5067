// The evaluator run: an expression applied to the selection of a sound. The destination and every other open
// sound are wrapped in an AudioWave; the expression is evaluated frame by frame into a new storage of the
// selection's length, which either plays as a preview or, for OK, replaces the selection as one undo step.
// EvalTransform is the processing stage through which both pull the results.
//
// Threads: everything is built and the OK run goes on the main thread; a preview's transform is read on the thread
// that pulls the preview chain (the dialog stops it before it runs anything else).
#pragma once

#include "engine/AudioEditor.h"
#include "engine/Region.h"
#include "sdk/Sfx.h"
#include "tools/expression/Expression.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TrainEffect;

// One sound as the expression sees it: frames counted from the start marker, the range ending at the finish
// marker, the edited channels (both when both are selected, else the one). Read through a cache of three blocks
// of 4096 frames; the destination's results go block by block into the new storage, whose blocks are filled from
// the sound first so that a channel not edited keeps its samples.
class AudioWave : public ExpressionWave {
public:
    static constexpr int kBlockFrames = 4096;
    enum Mode { Direct, MixDown, Spread };

    // requestedChannels: the channels the expression is evaluated for; storage: the destination's new storage,
    // null for a source.
    AudioWave(AudioEditor& sound, int requestedChannels, RegionRef storage);

    double Read(int64_t frame, int channel) override;
    bool Write(int64_t frame, int channel, double value) override;
    int64_t WriteFrames(int64_t frame, int frames, const double* values) override;
    // Moves the write block to the frame's block (select) after storing the current one when it holds new
    // values; with select clear only stores it (the final flush).
    void SelectWriteBlock(int64_t frame, bool select);
    // Copies the interleaved frames (all channels of the sound) from frame on; answers the frames copied, fewer
    // when a frame is neither cached nor stored yet.
    int CopyOut(float* buffer, int64_t frame, int count);
    // Forgets every cached block and everything stored: the next pass starts as the first did.
    void Reset();

    int Stride() const noexcept { return stride; }
    Mode ChannelMode() const noexcept { return mode; }
    const RegionRef& Storage() const noexcept { return storage; }
    int64_t WrittenBoundary() const noexcept { return written; }

private:
    struct Block {
        std::vector<float> samples;
        int64_t first = -1;
        int64_t end = -1;
        bool Holds(int64_t frame) const noexcept { return frame >= first && frame < end; }
    };

    int64_t Length() const noexcept { return end - start; }
    int FindBlock(int64_t frame) const noexcept;
    // The slot after `after`, cyclically, that is not `avoid`.
    int NextSlot(int after, int avoid) const noexcept;
    void Fetch(int slot, int64_t frame);
    void SelectReadBlock(int64_t frame);
    void Flush();

    AudioEditor& sound;
    std::unique_ptr<AudioEditor::Reader> reader;
    RegionRef storage;
    std::array<Block, 3> blocks;
    int64_t written = 0; // frames before it are in the new storage
    int readBlock = 0;
    int writeBlock = 0;
    int stride = 1;
    int channelOffset = 0;
    Mode mode = Direct;
    bool dirty = false;
};

// The stage both the preview and the OK run pull: each Read evaluates the next frames of the selection. A rewind
// or a new source restarts the run from the first frame with fresh waves, so every pass of a looped preview gives
// what OK writes.
class EvalTransform : public Sfx::Transform {
public:
    static constexpr int kRunFrames = 4096;

    // One wave slot per sound window in window order (null where a window holds no sound); destination indexes
    // the destination's slot. Channels = the destination sound's channels, rate = its rate.
    EvalTransform(std::vector<std::unique_ptr<AudioWave>> waves, int destination, int rate);

    Expression expression;

    // Both restart the run; SetSource answers whether it began.
    bool SetSource(Sfx::Transform* from) override;
    void Rewind() override;
    long double Position() override;
    long double StartTime() override;
    long double EndTime() override;
    // Evaluates up to count frames; with a buffer they are copied out (every channel of the sound). Answers the
    // frames produced; a failure ends the read (its code is Result()).
    int Read(float* frames, int count) override;

    // Ends any run and begins a new one from the first frame; the begin's result.
    int Restart();
    int Result() const noexcept { return result; }
    AudioWave& Destination() const noexcept { return *waves[destination]; }

private:
    std::vector<std::unique_ptr<AudioWave>> waves;
    std::vector<ExpressionWave*> sources;
    int destination;
    int result = 0;
    int64_t position = 0;
};

// What the dialog hands the run.
struct EvaluationRequest {
    std::vector<AudioEditor*> sounds; // one per sound window in window order; null for a window without a sound
    int destination = 0;              // index into sounds
    std::string text;
    double n = 0, t = 0, x = 0, y = 0, f = 500;
};

// The transform over the request's sounds with the expression compiled: null, with the compile's result and
// error offset, when the text does not compile. Allocation failures of the new storage leave as Serr::Exception.
std::unique_ptr<EvalTransform> PrepareEvaluation(const EvaluationRequest& request, int& result, int& errorOffset);

// The OK run: evaluates the whole selection under a progress window "赋值" and, on success, puts the result in
// place of the destination's selection as one undo step. Answers the result code: 14 for a cancel and for a status
// failure, whose text has been shown already. On failure the sound is unchanged.
int ApplyEvaluation(std::unique_ptr<EvalTransform> transform, AudioEditor& destination);

// The preview chain: plays the selection with the expression applied. The chain is not deleted when the player
// releases it; the caller keeps it until the next run, a stop or its closing. Null when the run cannot begin, with
// the result code OK would answer in `result` (ExprDone when it began).
std::unique_ptr<TrainEffect> MakeEvaluationPreview(std::unique_ptr<EvalTransform> transform, int& result);
