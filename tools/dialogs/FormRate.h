// The sample-rate dialog of the playback-rate and resample commands: a number box with the common rates, a fader
// and a ruler in kilohertz. The caller sets the caption, the rate and the help topic, and reads the rate back.
//
// Main thread only.
#pragma once

#include "components/HDog.h"

class TDogAxis;
class TFader;
class TNumBox;

class TRateForm : public THDog {
    Q_OBJECT
public:
    explicit TRateForm(QWidget* owner = nullptr);

    // 1000 to 192000 Hz, steps of 100.
    TNumBox* Rate = nullptr;
    TFader* RateFader = nullptr;
    TDogAxis* RateAxis = nullptr;
};
