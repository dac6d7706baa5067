// The insert-silence dialog: how many seconds of silence the Insert Silence command puts at the start marker. The
// last confirmed length is kept in the key "Insert Silence".
//
// Main thread only.
#pragma once

#include "components/DialogSettings.h"
#include "components/HDog.h"

class TTimeBox;

// What the dialog keeps: the last confirmed length.
struct InsertSilenceSettings : DialogSettings {
    InsertSilenceSettings() : DialogSettings("Insert Silence") {}
    double Seconds = 60;

protected:
    void Read(const KeptValues& values) override;
    void Write(SXRegistry& key) const override;
};

class TInsertSilenceForm : public THDog {
    Q_OBJECT
public:
    explicit TInsertSilenceForm(QWidget* owner = nullptr);

    // 0.0001 to 1000000 seconds; the caller reads its limited value after OK.
    TTimeBox* Time = nullptr;

    // Called after OK: the length goes back to the key (a store that refuses it is told).
    void KeepSettings();

private:
    InsertSilenceSettings kept_;
};

// Shows the dialog; true when it was confirmed, `seconds` then holding the length.
bool AskSilenceLength(QWidget* owner, double& seconds);
