/*
 * Runs a measuring pass over a source the chain only borrows: the constructor lends it, Run drives
 * the chain, and the destructor ends the loan.
 */
#include "effects/EffectScan.h"

#include "engine/Serr.h"
#include "engine/Texts.h"

ScanTrain::ScanTrain(Sfx::Transform* from, Sfx::Progress* progress, bool keep)
    : train(progress, from), source(from), keepProgress(keep)
{
}

ScanTrain::~ScanTrain()
{
    if (source) {
        source->Rewind();
        train.Remove(source, false);
    }
    // Members are destroyed after this body, so the chain must drop a kept progress object here.
    if (keepProgress)
        train.SetProgress(nullptr);
}

bool ScanTrain::Run(Text caption)
{
    if (!source)
        return false;
    // The pass measures the whole range, wherever earlier reading left the source.
    source->Rewind();
    if (Sfx::Progress* progress = train.GetProgress())
        progress->Start(InterfaceText(caption), static_cast<double>(source->StartTime()),
                        static_cast<double>(source->EndTime()));
    try {
        train.Run();
    } catch (const Serr::Exception&) {
        return false;
    }
    return true;
}
