/*
 * Moves a sound between the rates before and after a command. Each record saves the state it is
 * about to replace and then puts the opposite one in place, so undo and redo can alternate.
 */
#include "engine/RateUndo.h"

#include <utility>

UndoResample::UndoResample(std::string name, int before, int after, std::unique_ptr<AudioEditor::UndoData> samples)
    : UndoData(std::move(name)), rateBefore(before), rateAfter(after), inner(std::move(samples))
{
}

void UndoResample::Undo(AudioEditor& sound)
{
    rateAfter = sound.GetRate();
    if (inner)
        inner->Undo(sound);
    // Set last, so that the rate ends at rateBefore whatever the inner record did to it.
    sound.SetRate(rateBefore);
}

void UndoResample::Redo(AudioEditor& sound)
{
    rateBefore = sound.GetRate();
    if (inner)
        inner->Redo(sound);
    sound.SetRate(rateAfter);
}

// The old rate fills both places for now: the first Undo stores the real rate and cues after the
// change, which Redo needs.
UndoRate::UndoRate(std::string name, int before, const SXCueList& cues)
    : UndoResample(std::move(name), before, before, nullptr), cuesBefore(cues)
{
}

void UndoRate::Undo(AudioEditor& sound)
{
    cuesAfter = sound.Cues();
    rateAfter = sound.GetRate();
    sound.SetRate(rateBefore);
    sound.Cues() = cuesBefore;
}

void UndoRate::Redo(AudioEditor& sound)
{
    cuesBefore = sound.Cues();
    rateBefore = sound.GetRate();
    sound.SetRate(rateAfter);
    sound.Cues() = cuesAfter;
}

void ScaleCueTimes(SXCueList& cues, double factor)
{
    for (int i = 0; i < cues.count; ++i)
        if (const Sap::Cue* cue = cues.At(i))
            cues.SetPosition(i, cue->position * factor);
}
