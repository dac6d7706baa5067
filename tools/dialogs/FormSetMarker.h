// The set-markers dialog: the start and finish markers typed as times or as frame numbers, with the selection's
// length optionally aligned to CD sectors (588 frames) or to 1024 frames. The caller's two markers are edited in
// place when the dialog closes with OK; the choices live under "Set Marker".
//
// Main thread only.
#pragma once

#include "components/HDog.h"

#include <cstdint>

class QRadioButton;
class TNumEdit;
class TRadioGroup;
class TTimeEdit;

// The finish that makes finish - start the nearest multiple of `block` frames that fits in `length`: the remainder
// is cut off, or rounded up to a whole block when it is more than half one and the sound is long enough. A
// finish before the start is left as it is.
int64_t AlignSelectionFinish(int64_t start, int64_t finish, int64_t length, int64_t block);

class TSetMarkerForm : public THDog {
    Q_OBJECT
public:
    TSetMarkerForm(QWidget* owner, int rate, int64_t length, int64_t* finish, int64_t* start);

    QRadioButton* ByTime = nullptr;
    TTimeEdit* TimeStart = nullptr;
    TTimeEdit* TimeFinish = nullptr;
    QRadioButton* BySample = nullptr;
    TNumEdit* SampleStart = nullptr;
    TNumEdit* SampleFinish = nullptr;
    // 0 none, 1 CD sectors of 588 frames, 2 blocks of 1024 frames.
    TRadioGroup* Alignment = nullptr;

    void ByTimeClick();
    void BySampleClick();
    // The markers from the chosen fields, aligned; a finish before the start is refused with its message.
    bool FormCloseQuery();
    bool CloseQuery() override;

private:
    void EnableGroups();

    int rate_;
    int64_t length_;
    int64_t* finish_;
    int64_t* start_;
};
