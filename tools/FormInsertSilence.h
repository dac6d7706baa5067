// The insert-silence dialog: how many seconds of silence the Insert Silence command puts at the start marker. The
// last confirmed length is kept in the key "Insert Silence".
//
// Main thread only.
#pragma once

#include "components/HDog.h"

class TTimeBox;

class TInsertSilenceForm : public THDog {
    Q_OBJECT
public:
    explicit TInsertSilenceForm(QWidget* owner = nullptr);
    // After OK the length goes back to the key.
    ~TInsertSilenceForm() override;

    // 0.0001 to 1000000 seconds; the caller reads its limited value after OK.
    TTimeBox* Time = nullptr;
};

// Shows the dialog; true when it was confirmed, `seconds` then holding the length.
bool AskSilenceLength(QWidget* owner, double& seconds);
