// The dialog that edits one cue point (or adds a new one): its name, its position and its description. Opened by
// the cue points dialog and by the sound window's cue menu; after OK the list has been changed. Main thread only.
#pragma once

#include "components/HDog.h"

class QPlainTextEdit;
class QLineEdit;
class SXCueList;
class TAction;
class TButton;
class TTimeEdit;

class TEditCueForm : public THDog {
    Q_OBJECT
public:
    // index -1 adds a cue; a negative start or finish time leaves its button disabled.
    TEditCueForm(QWidget* owner, SXCueList& cues, int index, double startSeconds, double finishSeconds);

    QLineEdit* Name;
    TTimeEdit* Position;
    QPlainTextEdit* Description;
    TButton* Start;
    TButton* Finish;

    // OK is possible while both the name and the position hold text.
    bool CanAccept() const;
    // The OK step: the cue goes into the list (added or replaced).
    bool CloseQuery() override;

private:
    SXCueList& cues_;
    int index_;
    double start_;
    double finish_;
    double position_ = 0;
};
