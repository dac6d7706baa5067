/*
 * Steps a small state machine over the sampled button mask: a changed mask restarts both counters,
 * an unchanged one advances them until a mask is stored and step_ moves on.
 */
#include "shell/options/PedalAssignment.h"

PedalAssignment::PedalAssignment(uint32_t settings, int intervalMs)
    : ticksPerSecond_(1000 / (intervalMs > 0 ? intervalMs : 50)), masks_{static_cast<uint8_t>(settings & 0xFF),
                                                                         static_cast<uint8_t>((settings >> 8) & 0xFF),
                                                                         static_cast<uint8_t>((settings >> 16) & 0xFF)}
{
}

uint32_t PedalAssignment::SettingsWord() const
{
    return uint32_t{masks_[0]} | uint32_t{masks_[1]} << 8 | uint32_t{masks_[2]} << 16;
}

PedalAssignment::Tick PedalAssignment::Step(uint8_t mask)
{
    Tick tick;
    const int t = ticksPerSecond_;
    if (step_ == 3) {
        tick.Confirmed = mask == masks_[0];
        return tick;
    }
    tick.RepaintCurrent = true;
    if (mask != last_) {
        last_ = mask;
        hold_ = 0;
        idle_ = 0;
        return tick;
    }
    if (mask == 0 || hold_ == -1) {
        // Waiting for a press, or for the assigned combination to be let go; only a long idle wait goes on.
        if (!(idle_ > 5 * t && step_ != 0)) {
            if (mask == 0)
                ++idle_;
            return tick;
        }
    }
    ++hold_;
    // At 20 ticks a second hold_ must reach 25 (250 > 240), so 25 unchanged ticks after the change
    // assign. A long idle wait passes this test and stores mask 0.
    if (hold_ * 10 <= 12 * t && idle_ <= 5 * t)
        return tick;
    masks_[step_] = mask;
    // -1 keeps the combination still held from counting for the next pedal until a changed mask
    // resets hold_ to 0.
    hold_ = -1;
    idle_ = 0;
    tick.Assigned = step_;
    ++step_;
    tick.AllAssigned = step_ == 3;
    return tick;
}
