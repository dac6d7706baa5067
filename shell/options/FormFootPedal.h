// The pedal dialog of the control properties: the user holds each pedal (any combination of up to four buttons)
// until the next one lights up, and the three combinations become the play, rewind and fast-forward pedals.
#pragma once

#include "components/Dog.h"
#include "platform/ui/CustomControl.h"
#include "shell/options/PedalAssignment.h"

#include <cstdint>

class QLabel;
class QTimer;
class XJoystick;
class TFootPedalForm;

// One pedal's box: four cells, one per button.
class TPedalBox : public TCustomControl {
    Q_OBJECT
public:
    TPedalBox(TFootPedalForm* form, int pedal, QWidget* parent);

protected:
    void Paint() override;

private:
    TFootPedalForm* form_;
    int pedal_;
};

class TFootPedalForm : public TDog {
    Q_OBJECT
public:
    // settings is the pedal settings word, written when the third pedal is assigned; joystick may be null.
    TFootPedalForm(QWidget* owner, uint32_t* settings, XJoystick* joystick);

    QLabel* Instruction;
    TPedalBox* PlayBox;
    TPedalBox* RewindBox;
    TPedalBox* FastBox;
    QTimer* Timer;

    // One tick of the 50 ms timer: reads the device and moves the assignment on.
    void TimerEvent();
    // Draws one pedal's box: a sunken bevel, a frame that pulses for the pedal being assigned, and its mask.
    void PaintButtons(TPedalBox* box, int pedal);

    const PedalAssignment& Assignment() const { return assignment_; }
    // The frame level of the pulsing box (0 to 100).
    int BlinkLevel() const { return blinkLevel_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    TPedalBox* Box(int pedal) const;
    void RepaintBox(int pedal);

    uint32_t* settings_;
    XJoystick* joystick_;
    PedalAssignment assignment_;
    int blinkLevel_ = 0;
    int blinkStep_ = 10;
};
