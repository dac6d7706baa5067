// Plug-in SDK, visuals: the visual object, the state block it is told, the per-frame draw data, the mouse
// events and the visual module record.
//
// BINARY CONTRACT: separately built plug-in modules call these classes through their virtual tables.
// The order of the virtual operations below is their slot order (declaration order under the Itanium
// C++ ABI). Never insert, reorder or remove a virtual operation, never change a signature, and never
// reorder a field.
//
// Threads: the host calls a visual only while it holds the lock of the pane that shows it, so Draw, SetState
// and Input of one visual never overlap. Draw runs on the refresh thread; SetState and Input on the GUI thread
// or the refresh thread. Settings pages, ReadConfig and WriteConfig run on the GUI thread without that lock:
// a visual whose page changes what Draw reads hands the change over itself (the built-ins post it).
#pragma once

#include "sdk/Sbase.h"

#include <cstdint>

class QPainter;

namespace Sap {
class InfoList;
class CueList;
} // namespace Sap

namespace Svp {

// Ability flags (the module record's entries and GetAbilities).
enum : uint32_t {
    VisualHasSettings = 0x001, // a settings page and a stored settings blob
    VisualStatusPane = 0x040,  // may be chosen for the Status pane
    VisualLevelPane = 0x080,   // ... the Level pane
    VisualLeftPane = 0x100,    // ... the Left pane
    VisualRightPane = 0x200,   // ... the Right pane
    VisualTracksLeave = 0x400, // wants the pointer-left event
    VisualOpenGL = 0x800,      // draws through OpenGL (informative: the host decides per pane)
};

// Field masks of State: bit i selects field i.
enum : int {
    StateWidth = 0x001,
    StateHeight = 0x002,
    StateChannels = 0x004,
    StateChannelSelector = 0x008,
    StateRate = 0x010,
    StatePlay = 0x020,
    StateRecord = 0x040,
    StateFrameRate = 0x080,
    StateInfo = 0x100,
    StateCues = 0x200,
    StateAll = 0x3FF,
};

// Transport states of State::playState and State::recordState.
enum : int { PlayStopped = 0, PlayPaused = 1, Playing = 2, PlayRewinding = 3, PlayForward = 4 };
enum : int { RecordOff = 0, Recording = 1, RecordPaused = 2 };

// What a visual is told about its pane and the sound. The host keeps one per pane and passes it to SetState.
class State {
public:
    virtual ~State() = default; // the only virtual operation

    int width = 0;                 // pixels of the drawing surface
    int height = 0;                // pixels of the drawing surface
    int channels = 2;              // of the sound being played: 1 or 2
    int channelSelector = 3;       // what the pane shows: 1 left, 2 right, 3 both
    int rate = 44100;              // samples per second of the data
    int playState = PlayStopped;   // PlayStopped .. PlayForward
    int recordState = RecordOff;   // RecordOff .. RecordPaused
    int framesPerSecond = 60;      // refresh rate of the visual thread
    Sap::InfoList* info = nullptr; // of the active document, or null; not owned
    Sap::CueList* cues = nullptr;  // of the active document, or null; not owned
};

// Copies the fields of `from` whose mask bit is set.
inline void CopyState(State& to, const State& from, int mask)
{
    if (mask & StateWidth)
        to.width = from.width;
    if (mask & StateHeight)
        to.height = from.height;
    if (mask & StateChannels)
        to.channels = from.channels;
    if (mask & StateChannelSelector)
        to.channelSelector = from.channelSelector;
    if (mask & StateRate)
        to.rate = from.rate;
    if (mask & StatePlay)
        to.playState = from.playState;
    if (mask & StateRecord)
        to.recordState = from.recordState;
    if (mask & StateFrameRate)
        to.framesPerSecond = from.framesPerSecond;
    if (mask & StateInfo)
        to.info = from.info;
    if (mask & StateCues)
        to.cues = from.cues;
}

// The OpenGL side of a pane: the host's context and a framebuffer of the surface's size. No virtual
// destructor: the host owns it.
class GlContext {
public:
    // slot 0: makes the context current on the calling thread, drawing into the pane's framebuffer with the
    // viewport set to the whole surface; false when that cannot be done (draw nothing through OpenGL then).
    virtual bool MakeCurrent() = 0;
    // slot 1: finishes the drawing, copies the framebuffer into the surface's pixels and releases the context.
    // Call it after every MakeCurrent that answered true, also when drawing failed.
    virtual void DoneCurrent() = 0;

protected:
    ~GlContext() = default;
};

// Data states of DrawInfo::dataState.
enum : int {
    DataNone = 0,    // nothing plays or records: no samples, no spectrum
    DataHeld = 1,    // paused, or a still picture after its first frame: the data did not change
    DataRunning = 2, // a device runs: the newest frame is the last of the 2048
    DataStill = 3,   // the first frame of a still picture: frame 1024 is the chosen position
};

constexpr int SampleFrames = 2048; // stereo frames of DrawInfo::samples
constexpr int SpectrumBins = 1024; // (left, right) pairs of DrawInfo::spectrum

// One frame's data, filled by the host and read-only for the visual.
struct DrawInfo {
    // The surface's painter, active for the whole Draw and transformed so that screen coordinates (0 at the
    // top) reach the bottom-up rows. Fills, text and images land exactly; Qt's rule for aliased one-pixel
    // strokes puts them one row off under the reflection, so a visual that needs exact single pixels writes
    // them into `pixels`. Null when the pane has no surface.
    QPainter* dc;
    GlContext* gl;         // null when the pane has no OpenGL context
    uint16_t* pixels;      // the surface: 5-6-5 pixels, bottom-up rows (see SurfaceRow)
    int dataState;         // DataNone .. DataStill
    double time;           // seconds: the running device's position, a still picture's position, 0 without data
    const float* samples;  // SampleFrames interleaved (left, right) frames, nominal -1..+1; null without data
    const float* spectrum; // SpectrumBins (left, right) levels in dB, never below -100; null without data
};

// Bytes of one surface row: two per pixel, padded to a multiple of four.
constexpr int SurfaceRowBytes(int width)
{
    return (2 * width + 3) & ~3;
}

// The first pixel of screen row y (0 at the top) of a surface of that size.
inline uint16_t* SurfaceRow(uint16_t* pixels, int width, int height, int y)
{
    return reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(pixels) +
                                       static_cast<intptr_t>(SurfaceRowBytes(width)) * (height - 1 - y));
}

// Mouse event codes of Event::code.
enum : int {
    EventEnter = 257,      // the pointer entered the pane (before the first move)
    EventLeave = 258,      // the pointer left (only for visuals with VisualTracksLeave; x and y are 0)
    EventMove = 259,       // the pointer moved
    EventButtonUp = 260,   // the left button was released after a press in this pane
    EventButtonDown = 261, // the left button was pressed
};

struct Event {
    int code;
    int x; // pixels in the pane
    int y;
    uint8_t button; // 1 while the left button is held since a press in this pane
};

// A visual: a plug-in object that draws one picture per frame into its pane's surface.
class Visual : public Sbase::PluginObject, public State {
public:
    // slot 7: draws one frame; true when the surface changed and must be shown.
    virtual bool Draw(const DrawInfo* info) { return false; }
    // slot 8: copies the fields whose mask bit is set, then marks the visual dirty. Overrides call this first.
    virtual void SetState(const State* state, int mask)
    {
        if (state)
            CopyState(*this, *state, mask);
        dirty = 1;
    }
    // slot 9: a mouse event; the host ignores the answer.
    virtual int Input(const Event* event) { return 0; }

    // Set after construction and by every SetState; a visual clears it once it has redrawn its whole picture.
    uint8_t dirty = 1;
};

// An entry of a module record: the display name, which is also the name a visual is created and stored by.
struct Entry {
    const char* name;
    uint32_t flags; // the visual's ability flags
};

// The record a visual module hands to the host. Field order is part of the contract.
struct Interface {
    float version; // 1.0 .. below 2.0 accepted
    int32_t count;
    const Entry* entries;                  // in display order
    Visual* (*create)(const char* name);   // exact byte comparison with an entry name; null for an unknown name
    int (*configure)(QWidget* mainWindow); // module-wide settings, or null
};

// The entry function a module file exports as "_GetVisualInterface".
using GetInterfaceFunction = const Interface* (*)();

} // namespace Svp
