// The undo records of the two rate commands: a resample (the samples are new, and the rate changes with them) and a
// change of the playback rate (only the rate and the cue times change). The samples' own record of a resample is
// the one the run pushed; the rate record takes it over and runs it inside its own undo and redo.
#pragma once

#include "engine/AudioEditor.h"
#include "engine/SXLists.h"

#include <memory>
#include <string>

class UndoResample : public AudioEditor::UndoData {
public:
    // inner: the record that restores the samples; may be null.
    UndoResample(std::string name, int rateBefore, int rateAfter, std::unique_ptr<AudioEditor::UndoData> inner);

    // The rate before comes back after the inner record's undo; redo is the mirror image.
    void Undo(AudioEditor& sound) override;
    void Redo(AudioEditor& sound) override;

    int rateBefore;
    int rateAfter;
    std::unique_ptr<AudioEditor::UndoData> inner;
};

class UndoRate : public UndoResample {
public:
    // Keeps a copy of the sound's cues as they are before the change.
    UndoRate(std::string name, int rateBefore, const SXCueList& cues);

    // Undo: the sound's cues are kept as the cues after and the cues before come back, with the rate before.
    void Undo(AudioEditor& sound) override;
    void Redo(AudioEditor& sound) override;

    SXCueList cuesBefore;
    SXCueList cuesAfter;
};

// Multiplies every cue's time by factor, in list order.
void ScaleCueTimes(SXCueList& cues, double factor);
