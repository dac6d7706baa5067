// How the pedal dialog learns which button combination means play, rewind and fast forward, one timer tick at a
// time. A combination held steadily for more than 1.2 seconds is taken for the highlighted pedal; it must be let
// go before the next pedal can take one. Five seconds without any pedal assign no button to the pedal waiting
// (never to the first). Once all three are taken, pressing the play combination again confirms.
#pragma once

#include <cstdint>

class PedalAssignment {
public:
    // The three masks start from the settings word (byte 0 play, 1 rewind, 2 fast forward).
    explicit PedalAssignment(uint32_t settings, int intervalMs = 50);

    struct Tick {
        bool RepaintCurrent = false; // the highlighted pedal's box blinks
        int Assigned = -1;           // the pedal assigned at this tick
        bool AllAssigned = false;    // the third pedal was assigned at this tick
        bool Confirmed = false;      // the play combination was pressed after all three were assigned
    };
    // One timer tick with the buttons down now (bit j for button j).
    Tick Step(uint8_t mask);

    // 0 play, 1 rewind, 2 fast forward, 3 all assigned.
    int Current() const { return step_; }
    uint8_t Mask(int pedal) const { return masks_[pedal]; }
    // The buttons seen at the last tick.
    uint8_t LiveMask() const { return last_; }
    // play | rewind << 8 | fast << 16.
    uint32_t SettingsWord() const;

private:
    int ticksPerSecond_;
    int step_ = 0;
    uint8_t masks_[3];
    uint8_t last_ = 0;
    int hold_ = -1;
    int idle_ = 0;
};
