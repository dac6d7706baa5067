// The set-cursor dialog: a time to move the play position to. The caller fills the choices (a time, a blank and a
// label each; only the time counts) and the bounds, and reads the time after OK.
//
// Main thread only.
#pragma once

#include "components/HDog.h"

class TTimeBox;

class TSetCursorForm : public THDog {
    Q_OBJECT
public:
    explicit TSetCursorForm(QWidget* owner = nullptr);

    // Up to 1e9 seconds, 5 decimals; the text before the first blank is the time.
    TTimeBox* Time = nullptr;
};
