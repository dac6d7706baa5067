// The specify-view dialog: where the visible range starts, and either its length in time or its ratio of frames
// to pixels. The length, the ratio and the choice between them are kept in the key "SpecifyViewForm"; the caller
// bounds and sets the start and reads the fields after OK.
//
// Main thread only.
#pragma once

#include "components/HDog.h"

class TNumBox;
class TRadio;
class TTimeBox;
class TTimeEdit;

class TSpecifyViewForm : public THDog {
    Q_OBJECT
public:
    explicit TSpecifyViewForm(QWidget* owner = nullptr);
    // After OK the length, the ratio and the choice go back to the key.
    ~TSpecifyViewForm() override;

    TTimeEdit* Start = nullptr;
    TRadio* LengthRadio = nullptr;
    TTimeBox* Length = nullptr; // at most 86399 s
    TRadio* RatioRadio = nullptr;
    TNumBox* Ratio = nullptr; // 0.01 to 1e12 frames a pixel

    // Enables the field of the checked choice only.
    void Select();
};
