// The auto-trim dialog: how much silence to keep, the level below which the sound counts as silent, and which
// end to trim. The last confirmed choice is kept in the key "AutoTrimForm".
//
// Main thread only.
#pragma once

#include "components/DialogSettings.h"
#include "components/HDog.h"

class TNumFrame;
class TRadio;
class TVolumeFrame;

// What the Auto Trim command needs: seconds of silence kept, the threshold as a gain, and the mode (1 leading
// silence, 2 trailing silence, 3 both).
struct AutoTrimChoice {
    double Seconds = 0.5;
    double Threshold = 0.0158;
    int Mode = 3;
};

// What the dialog keeps: the last confirmed choice (the mode as the index of its radio button).
struct AutoTrimSettings : DialogSettings {
    AutoTrimSettings() : DialogSettings("AutoTrimForm") {}
    double Length = 0.5;
    // Just above -36 dB, which the threshold has always started at.
    double Volume = 0.0158;
    static constexpr int BothEnds = 2;
    int TrimMode = BothEnds;

protected:
    void Read(const KeptValues& values) override;
    void Write(SXRegistry& key) const override;
};

class TAutoTrimForm : public THDog {
    Q_OBJECT
public:
    explicit TAutoTrimForm(QWidget* owner = nullptr);

    TNumFrame* Length = nullptr;    // 0 to 10 s, 3 decimals
    TVolumeFrame* Volume = nullptr; // -90 to 0 dB, read as a gain
    TRadio* TrimModes[3] = {};      // leading, trailing, both

    // The checked mode's index (0 leading, 1 trailing, 2 both).
    int TrimMode() const;
    AutoTrimChoice Choice();

    // Called after OK: the choice goes back to the key (a store that refuses it is told).
    void KeepSettings();

private:
    AutoTrimSettings kept_;
};

// Shows the dialog; true when it was confirmed, `choice` then holding the answer.
bool AskAutoTrim(QWidget* owner, AutoTrimChoice& choice);
