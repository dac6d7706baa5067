// The chains that read sound documents: the chain of every effect run, preview and edit over a range of
// a document, the chain that mixes the clipboard sound into a document and the one that crossfades it
// with a document. Their first stage reads the document through a document reader.
#pragma once

#include "engine/AudioEditor.h"
#include "engine/Train.h"
#include "engine/Transform.h"

#include <cstdint>
#include <memory>

class TransformCrossfade;
class TransformMix;

// Reads frames start..end (end exclusive) of a document, at most one block per call, with the document's
// rate, channel count and channel selection.
class TransformReader : public Sfx::Transform, public FrameView {
public:
    // A negative start is taken as 0 and an end before the start as the start.
    TransformReader(AudioEditor* document, int64_t start, int64_t end);

    void Rewind() override;
    long double Position() override;
    long double StartTime() override;
    long double EndTime() override;
    int Read(float* frames, int count) override;
    // Where the document's storage holds the next frames in memory (at most one block, never past end).
    const float* View(int count, int& frames) override;
    // Moves to trunc(rate x seconds + 0.5); false, and the position unchanged, outside start..end (the end
    // itself is a valid target).
    bool Seek(double seconds) override;

    std::unique_ptr<AudioEditor::Reader> reader;
    int64_t position;
    int64_t start;
    int64_t end;
};

// The chain of an effect run, a preview or an edit. With the delete-on-release flag cleared (a preview, a
// chain editor) Release rewinds the chain and hands it back instead of destroying it.
class TrainEffect : public Train {
public:
    explicit TrainEffect(Sfx::Progress* progress);
    // Headed by a reader over the document's selection (start and finish markers).
    TrainEffect(AudioEditor* document, Sfx::Progress* progress);
    TrainEffect(AudioEditor* document, int64_t start, int64_t end, Sfx::Progress* progress);

    void Release() override;
    // Seeks the head reader to the frame; false without a head reader or outside its range.
    bool Seek(int64_t frame);

    uint8_t deleteOnRelease = 1;
    TransformReader* headReader = nullptr; // owned by the stage list

protected:
    // Appends a stage the chain takes over; a refused stage is released and status 20 thrown.
    template <class T> T* AppendOwned(std::unique_ptr<T> stage);
    // Appends what brings the stream of one document to another's rate and channels: the rate changes
    // where the stream has fewer channels; a one-channel selection of a stereo target gets the average on
    // both sides.
    void AdaptToDocument(AudioEditor& from, AudioEditor& to, int64_t frameLimit);
};

// Mixes the selection of one document into another from a position on: the mixed sound is brought to the
// target's rate and channels and added into the target's range by a TransformMix.
class TrainMix : public TrainEffect {
public:
    // frameLimit: the mixed sound's length at the target's rate, trunc(target rate x seconds + 0.5).
    TrainMix(AudioEditor* mixed, AudioEditor* target, int64_t targetStart, int64_t frameLimit, double volume);

    TransformMix* mix = nullptr;
};

// Crossfades the clipboard sound with a document over a length in seconds: at finish the document's last
// frames fade out while the clipboard's selection fades in; otherwise the clipboard's last frames fade out
// while the document's selection fades in. Delivers only the overlap.
class TrainCrossfade : public TrainEffect {
public:
    // frameLimit: the fade length at the document's rate, trunc(document rate x seconds + 0.5).
    TrainCrossfade(AudioEditor* document, AudioEditor* clipboard, int64_t frameLimit, double seconds, int outCurve,
                   int inCurve, bool atFinish);

    TransformCrossfade* crossfade = nullptr;
};
