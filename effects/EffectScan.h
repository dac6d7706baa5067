// The analysis pass of an effect: a chain headed by the effect's own source, lent for the pass, with measuring
// stages after it, run under a progress object. Whatever way the pass ends, the source is rewound and taken back
// out of the chain before the chain goes, so the chain never releases a stage it does not own.
#pragma once

#include "engine/Train.h"
#include "sdk/Sfx.h"

#include <memory>

enum class Text : int; // engine/Texts.h

class ScanTrain {
public:
    // With keepProgress the progress object stays the caller's; otherwise the pass takes it over and releases it
    // when it ends.
    ScanTrain(Sfx::Transform* source, Sfx::Progress* progress, bool keepProgress);
    ~ScanTrain();
    ScanTrain(const ScanTrain&) = delete;
    ScanTrain& operator=(const ScanTrain&) = delete;

    // Appends a measuring stage the chain takes over; null (the stage released) when it refuses the stream.
    template <class T> T* Add(std::unique_ptr<T> stage)
    {
        T* const added = stage.get();
        if (!train.Append(added))
            return nullptr;
        stage.release();
        return added;
    }

    // Rewinds the source, starts the progress with the caption over its start to end time and runs the chain. False
    // when there is no source or the run ended with a status exception (a cancel among them); other exceptions pass.
    bool Run(Text caption);

private:
    Train train;
    Sfx::Transform* source;
    bool keepProgress;
};
