// The dialog of the automatic cue placement: one cue inside every silent stretch of the selection, or cues at
// fixed intervals over the whole sound. OK stores the settings and places the cues; the caller reads CuesAdded
// afterwards. Opened modally by the cue points dialog. Main thread only.
#pragma once

#include "components/HDog.h"
#include "tools/cues/AutoCue.h"

class AudioEditor;
class QTabWidget;
class TNumBox;
class TRadio;
class TTimeBox;
class TTimeEdit;

class TAutoCueForm : public THDog {
    Q_OBJECT
public:
    TAutoCueForm(QWidget* owner, AudioEditor& sound);

    QTabWidget* PageControl;
    TNumBox* Threshold;
    TNumBox* Length;
    TTimeBox* Separation;
    TNumBox* Placement;
    TTimeEdit* Start;
    TTimeBox* Interval;
    TRadio* NamingRadios[3];

    bool CuesAdded() const { return cuesAdded_; }
    // The OK step: valid fields are stored under "Auto Cue" and the cues are placed.
    bool CloseQuery() override;

private:
    AudioEditor& sound_;
    AutoCueSettings settings_;
    bool cuesAdded_ = false;
};

// The note that a run stopped at the most cues one run places.
extern const char* const kAutoCueLimitText;
