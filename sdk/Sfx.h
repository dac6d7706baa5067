// Plug-in SDK, effects: processing stages, progress reporting, the effect object and the effect module record.
//
// BINARY CONTRACT: separately built plug-in modules call these classes through their virtual tables.
// The order of the virtual operations below is their slot order (declaration order under the Itanium
// C++ ABI). Never insert, reorder or remove a virtual operation, and never change a signature.
#pragma once

#include "sdk/Sbase.h"

#include <cstdint>

namespace Sfx {

// Largest block a caller of Transform::Read asks for; block buffers hold this many stereo frames.
constexpr int BlockFrames = 8192;
constexpr int BlockFloats = 2 * BlockFrames;

// Channel masks of a stereo stream.
constexpr int MaskBoth = -1;
constexpr int MaskLeft = 1;
constexpr int MaskRight = 2;

// A processing stage: pulls interleaved float frames from its source, changes them in place and hands
// them on. Derived stages that may meet an effect in one object inherit this class virtually.
class Transform {
public:
    virtual ~Transform() = default;         // slot 0
    virtual void Release() { delete this; } // slot 1

    // slot 2: stores the source and takes over its mask, channels and rate. False refuses the source.
    virtual bool SetSource(Transform* from)
    {
        source = from;
        if (from) {
            mask = from->ChannelMask();
            channels = from->Channels();
            rate = from->Rate();
        }
        return true;
    }
    virtual int Channels() { return channels; } // slot 3
    virtual int ChannelMask() { return mask; }  // slot 4
    virtual int Rate() { return rate; }         // slot 5
    virtual void Rewind()                       // slot 6
    {
        if (source)
            source->Rewind();
    }
    virtual long double Position() { return source ? source->Position() : 0.0L; }   // slot 7: seconds
    virtual long double StartTime() { return source ? source->StartTime() : 0.0L; } // slot 8: seconds
    virtual long double EndTime() { return source ? source->EndTime() : 0.0L; }     // slot 9: seconds

    // slot 10: fills up to count interleaved frames (count <= BlockFrames); answers the frames delivered,
    // 0 at the end of the stream, or minus a status code on failure.
    virtual int Read(float* frames, int count) = 0;
    virtual bool Seek(double seconds) { return false; } // slot 11
    virtual int Signal(Transform* target, uint8_t flag) // slot 12
    {
        if (target == this)
            return 0;
        return source ? source->Signal(target, flag) : 0;
    }

    Transform* source = nullptr; // not owned: the chain owns every stage
    int mask = MaskBoth;
    int channels = 2;
    int rate = 44100;
};

// Progress reporting of long operations. Calling order: Start, Show, Update..., Finish.
class Progress {
public:
    virtual ~Progress() = default;                                       // slot 0
    virtual void Release() { delete this; }                              // slot 1
    virtual void Start(const char* caption, double from, double to) = 0; // slot 2
    virtual void Show() = 0;                                             // slot 3
    virtual bool Update(double position) = 0;                            // slot 4: false = cancelled
    virtual void Finish() = 0;                                           // slot 5
};

// Ability flags of an effect (GetAbilities and the module record's entries).
enum : uint32_t {
    EffectHasSettings = 0x0001,
    EffectAnalyze = 0x0040,
    EffectAnalyzeRequired = 0x0080,
    EffectNotInChain = 0x0100,
    EffectUsesClipboard = 0x0200,
    EffectNeedsClipboard = 0x0400,
    EffectNotInChain2 = 0x0800,
    EffectKeepOtherChannel = 0x1000,
    EffectNeedsStereo = 0x2000,
    EffectRemovesParts = 0x4000,
    EffectKeepOtherChannel2 = 0x8000,
};

// An effect is a plug-in object whose second side is a processing stage. Releasing either side destroys
// the whole object.
class Effect : public Sbase::PluginObject, public virtual Transform {
public:
    void Release() override { delete this; } // both sides' slot 1

    // slot 7: an analysis pass before processing. The effect takes the progress reporter over; the
    // base has nothing to analyse and disposes of it.
    virtual bool Analyze(Progress* progress)
    {
        if (progress)
            progress->Release();
        return false;
    }
    // slot 8: accepting takes ownership of the reader; after a refusal the caller keeps it.
    virtual bool SetClipboardSource(Transform* reader, int index) { return false; }
};

// Module record entry of an effect.
struct EffectEntry {
    const char* name;
    uint32_t flags; // the same bits as the effect's GetAbilities
    uint32_t icon;  // low 16 bits: icon resource id
};

// The record an effect module hands to the host. Field order is part of the contract.
struct Interface {
    float version; // 1.0 .. below 2.0 accepted
    int32_t count;
    const EffectEntry* entries;
    Effect* (*create)(const char* name);
    int (*configure)(QWidget* mainWindow); // null when the module has no module-wide settings
};

// The entry function a module file exports as "_GetEffectInterface".
using GetInterfaceFunction = const Interface* (*)();

} // namespace Sfx
