// What the engine and the layers above it use of the control window's transport: stopping devices,
// playing a range or a chain, the play-position queries. The GUI installs its control window at start-up;
// until then (tests, batch runs) a headless default answers: nothing plays and nothing is stopped.
// Every call runs on the main thread.
#pragma once

#include <cstdint>

class Train;
class TWaveView; // a sound window; the engine only passes it on

class TransportServices {
public:
    virtual ~TransportServices() = default;

    // Stops the playback (false) or record (true) device and waits until its thread has handled it.
    virtual void ControlStopDevice(bool record) {}
    // Stops playback and recording of that window (every window for null) and forgets it.
    virtual void ControlStopWave(TWaveView* window) {}
    virtual void ControlStopPlay() {}
    // Plays frames start..end of the window's sound; an end of -1 plays to the end.
    virtual void ControlPlayRange(TWaveView* window, int64_t start, int64_t end) {}
    // Takes the chain over: marks it in use, plays it and calls its Release when the playback is replaced
    // or ends. Without a device the playback ends at once.
    virtual void ControlPlayTrain(Train* train);
    virtual bool IsPlayingView(TWaveView* window) { return false; }
    virtual void VisualizePosition(TWaveView* window, int64_t frame) {}
    virtual void ControlPreviewStart() {}
    virtual void ControlPreviewFinish() {}
};

// Installs the control window's services; null restores the headless default. The caller keeps ownership
// and uninstalls before destroying them.
void SetTransportServices(TransportServices* services);
// The installed services (the headless default when none is installed).
TransportServices& Transport();
