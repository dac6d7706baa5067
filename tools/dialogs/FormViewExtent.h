// The specify-view dialog: where the visible range starts, and either its length in time or its ratio of frames
// to pixels. The length, the ratio and the choice between them are kept in the key "SpecifyViewForm"; the caller
// bounds and sets the start and reads the fields after OK.
//
// Main thread only.
#pragma once

#include "components/DialogSettings.h"
#include "components/HDog.h"

class TNumBox;
class TRadio;
class TTimeBox;
class TTimeEdit;

// What the dialog keeps: the length, the ratio and the choice between them.
struct SpecifyViewSettings : DialogSettings {
    SpecifyViewSettings() : DialogSettings("SpecifyViewForm") {}
    double Length = 60;
    double Ratio = 1;
    bool ByLength = true;

protected:
    void Read(const KeptValues& values) override;
    void Write(SXRegistry& key) const override;
};

class TSpecifyViewForm : public THDog {
    Q_OBJECT
public:
    explicit TSpecifyViewForm(QWidget* owner = nullptr);

    TTimeEdit* Start = nullptr;
    TRadio* LengthRadio = nullptr;
    TTimeBox* Length = nullptr; // at most 86399 s
    TRadio* RatioRadio = nullptr;
    TNumBox* Ratio = nullptr; // 0.01 to 1e12 frames a pixel

    // Enables the field of the checked choice only.
    void Select();

    // Called after OK: the length, the ratio and the choice go back to the key (a store that refuses them is told).
    void KeepSettings();

private:
    SpecifyViewSettings kept_;
};
